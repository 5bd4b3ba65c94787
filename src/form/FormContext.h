// FormContext: what one visit to a form is about. It is built once where a call comes in (an
// export, a command of the host program, the data-entry window as it opens) and handed down;
// nothing below those reads the call record of CallContext.h.
#pragma once

#include <string>

namespace varnel {

struct FormContext {
  int awardType = 0;
  int year = 0;
  std::string baseFolder;  // folder of base.orv, no trailing separator (UTF-8)
  // The form's person: empty until the store has made sure of the person record
  // (TDM::EnsurePersonGuid), which then keeps it here.
  std::string personGuid;
};

}  // namespace varnel
