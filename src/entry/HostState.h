// State shared by the host interface's functions.
#pragma once

#include <exception>
#include <string>

namespace varnel::host {

// The text VarnelHostLastError() hands out.
std::string& LastError();

// Runs a host request: 0 when it succeeded, else 1 with the failure's text kept for
// VarnelHostLastError(). Nothing crosses the C boundary.
template <class Body>
int Run(Body&& body) {
  LastError().clear();
  try {
    body();
    return 0;
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "unknown failure";
  }
  return 1;
}

}  // namespace varnel::host
