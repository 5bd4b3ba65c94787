#include "form/CallContext.h"

namespace varnel {

int CurrentAwardType = 0;
int CurrentYear = 0;
std::string CurrentDocumentPath;
std::string CurrentPersonGuid;
std::string SavedShortDateFormat;
std::string MaintenanceCode;

}  // namespace varnel
