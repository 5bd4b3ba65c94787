// State shared by the host interface's functions.
#pragma once

#include <string>

namespace varnel::host {

// The text VarnelHostLastError() hands out.
std::string& LastError();

}  // namespace varnel::host
