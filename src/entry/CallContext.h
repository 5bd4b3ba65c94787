// The call context: process-wide state that the exports record and everything else reads. It
// lives from one export call to the next and is never reset.
#pragma once

#include <string>

namespace varnel {

class TFrmMain;
class TDM;

extern int CurrentAwardType;
extern int CurrentYear;
extern std::string CurrentDocumentPath;  // folder of base.orv, no trailing separator (UTF-8)
extern std::string CurrentPersonGuid;
extern std::string SavedShortDateFormat;

// The data-entry window counts as open exactly while FrmMain is set.
extern TFrmMain* FrmMain;
// The one data module, created on demand by the window or by a job export.
extern TDM* DM;

}  // namespace varnel
