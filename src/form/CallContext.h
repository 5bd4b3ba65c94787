// The call record: what the exports were last told. The exports write it as each call comes in
// and it lives from one call to the next, never reset. Only the exports (entry/) and the
// data-entry window read it, and each builds a FormContext from it once; everything below them
// is handed that context.
#pragma once

#include <string>

#include "form/FormContext.h"

namespace varnel {

extern int CurrentAwardType;
extern int CurrentYear;
extern std::string CurrentDocumentPath;  // folder of base.orv, no trailing separator (UTF-8)
extern std::string CurrentPersonGuid;
extern std::string SavedShortDateFormat;

// The context of a visit as the exports last recorded it.
inline FormContext RecordedFormContext() {
  return {CurrentAwardType, CurrentYear, CurrentDocumentPath, CurrentPersonGuid};
}

// The registry value read when the data-entry window was created; the maintenance editors are
// offered while it holds kMaintenanceCodeValue.
extern std::string MaintenanceCode;
inline constexpr const char* kMaintenanceCodeValue = "57169905";
inline bool InMaintenanceMode() {
  return MaintenanceCode == kMaintenanceCodeValue;
}

}  // namespace varnel
