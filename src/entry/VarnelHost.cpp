// The host interface of varnel_host.h.
#include "varnel_host.h"

#include <iostream>
#include <memory>
#include <string>

#include "entry/HostState.h"
#include "platform/ui/Dialogs.h"
#include "update/NetUrlJK.h"

namespace varnel::host {

std::string& LastError() {
  static std::string text;
  return text;
}

}  // namespace varnel::host

using namespace varnel;

extern "C" {

int VarnelHostSetUi(const char* mode, int answerYes) {
  host::LastError().clear();
  const std::string name = mode ? mode : "";
  if (name == "qt") {
    ui::SetDialogBackend(std::make_shared<ui::QtDialogs>());
  } else if (name == "console") {
    ui::SetDialogBackend(std::make_shared<ui::ConsoleDialogs>(answerYes != 0, std::cout, std::cerr));
  } else {
    host::LastError() = "unknown user interface '" + name + "' (use qt or console)";
    return 2;
  }
  return 0;
}

const char* VarnelHostLastError(void) { return host::LastError().c_str(); }

int VarnelHostCheckForUpdate(const char* baseDir, const char* endpoint, const char** summary) {
  static std::string text;  // valid until the next call, as varnel_host.h promises
  host::LastError().clear();
  const std::string folder = baseDir && *baseDir ? baseDir : ".";
  const UpdateOutcome outcome = RunUpdateCheck(folder, endpoint ? endpoint : "");
  text = outcome.Summary();
  if (summary) *summary = text.c_str();
  if (outcome.kind == UpdateOutcome::Kind::Failed || outcome.kind == UpdateOutcome::Kind::NotRun) {
    host::LastError() = text;
    return 1;
  }
  return 0;
}

}  // extern "C"
