#include "window/FormMain.h"

namespace varnel {

std::string MaintenanceCode;

}  // namespace varnel
