// The windows of the component behind the interface the rest of it calls: the data-entry
// window, the report window, the Qt message boxes and the code database's update.
#pragma once

#include "platform/dialogs/WindowModule.h"
#include "update/NetUrlJK.h"

namespace varnel {

// The windows, one for the process.
ui::WindowModule& TheWindows();

// Makes this program's own windows the ones the component uses (for programs that link them
// in rather than loading libvarnel-window.so).
void InstallWindowModule();

// The limits of the update checks the windows run for the host: the defaults, unless a
// ScopedUpdateLimits says otherwise for its lifetime (tests use short deadlines and small
// caps).
const UpdateLimits& HostUpdateLimits();
class ScopedUpdateLimits {
 public:
  explicit ScopedUpdateLimits(const UpdateLimits& limits);
  ~ScopedUpdateLimits();
  ScopedUpdateLimits(const ScopedUpdateLimits&) = delete;
  ScopedUpdateLimits& operator=(const ScopedUpdateLimits&) = delete;

 private:
  UpdateLimits previous_;
};

}  // namespace varnel
