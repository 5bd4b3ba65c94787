// The windows of the component behind the interface the rest of it calls: the data-entry
// window, the report window, the Qt message boxes and the code database's update.
#pragma once

#include "platform/dialogs/WindowModule.h"

namespace varnel {

// The windows, one for the process.
ui::WindowModule& TheWindows();

// Makes this program's own windows the ones the component uses (for programs that link them
// in rather than loading libvarnel-window.so).
void InstallWindowModule();

}  // namespace varnel
