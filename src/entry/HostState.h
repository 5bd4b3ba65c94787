// State shared by the host interface's functions.
#pragma once

#include <exception>
#include <string>

#include "platform/dialogs/WindowModule.h"

namespace varnel::host {

// The text VarnelHostLastError() hands out.
std::string& LastError();

// Whether the last job export (DataCheck, WordUnLock, BuildDataFile) ran to its end, for
// VarnelHostLastJobRanToEnd().
bool& LastJobRanToEnd();

// The update check the last OpenMain ran, for VarnelHostLastOpenUpdate() (none ran before).
ui::UpdateCheckResult& LastOpenUpdate();
// An update check's status as the host interface numbers it: 0 ran, 1 failed, 2 none ran.
int UpdateStatusNumber(ui::UpdateCheckResult::Status status);

// Runs a host request: 0 when it succeeded, else `failure` with the failure's text kept for
// VarnelHostLastError(). Nothing crosses the C boundary.
template <class Body>
int Run(Body&& body, int failure = 1) {
  LastError().clear();
  try {
    body();
    return 0;
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "unknown failure";
  }
  return failure;
}

}  // namespace varnel::host
