// The call context: process-wide state that the exports record and everything else reads. It
// lives from one export call to the next and is never reset. A function that is handed one of
// these values as a parameter uses the parameter.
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

// Developer diagnostics (missing tables and columns in a data block, unknown frame classes)
// are always on.
inline constexpr bool ShowDiagnostics = true;

// The registry value read when the data-entry window was created; the maintenance editors are
// offered while it holds kMaintenanceCodeValue.
extern std::string MaintenanceCode;
inline constexpr const char* kMaintenanceCodeValue = "57169905";
inline bool InMaintenanceMode() {
  return MaintenanceCode == kMaintenanceCodeValue;
}

}  // namespace varnel
