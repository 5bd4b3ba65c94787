// What the component asks of its windows: the data-entry window, the report window, the Qt
// message boxes and the code database's update (with its progress window). They live in a
// module of their own, libvarnel-window.so, with the toolkit and the HTTP client it needs, so
// that a process which shows no window loads none of them. Programs that link the windows in
// (the tests, the screenshots) register them with SetWindowModule.
#pragma once

#include <memory>
#include <string>

#include "platform/dialogs/Dialogs.h"

class QWidget;

namespace ui {

// What came of the code database's update check.
struct UpdateCheckResult {
  enum class Status { Ran, Failed, NotRun };  // ran: updated, or nothing to do
  Status status = Status::NotRun;
  std::string summary;  // what happened, one sentence
};

class WindowModule {
 public:
  virtual ~WindowModule() = default;

  // True when the process runs a Qt application that can show windows.
  virtual bool HasApplication() = 0;
  // The Qt dialog backend; starts a Qt application first when the process has none.
  virtual std::shared_ptr<DialogBackend> QtDialogs() = 0;

  // The data-entry window: null while it is not open.
  virtual QWidget* MainWindow() = 0;
  // Shows the data-entry window, creating it when it is not open. Raises varnel::Error when
  // the process cannot show windows.
  virtual void ShowMainWindow() = 0;
  // Whether the person chose, in the window, to type a section in the word processor.
  virtual bool WordProcessorWanted() = 0;
  // Runs the report window modally over `parent` with `text`; 1 once it has closed.
  virtual int RunTipWindow(QWidget* parent, const std::string& text) = 0;
  // Runs the application's event loop until its last window has closed.
  virtual int RunEventLoop() = 0;

  // The code database's update for the base.orv in `baseFolder` from `endpoint` (the
  // configured one when empty); `baseInUse` when a data-entry window has base.orv open (a new
  // version then waits for the next start). What happened, and never throws.
  virtual UpdateCheckResult RunUpdateCheck(const std::string& baseFolder,
                                           const std::string& endpoint, bool baseInUse) = 0;
};

// The window module, loaded on first use from beside the library that holds this code. Raises
// varnel::Error when it cannot be loaded.
WindowModule& Windows();
// The module when it is loaded already, else null: nothing is loaded.
WindowModule* LoadedWindowModule();
// The module when it is loaded, or when the process already runs the toolkit (a Qt host), so
// that loading it costs nothing; else null.
WindowModule* RunningWindowModule();
// For programs that link the windows in: the module to use instead of loading one.
void SetWindowModule(WindowModule* module);

// The module's entry point, looked up by name after loading.
using WindowModuleEntry = WindowModule* (*)();
inline constexpr const char* kWindowModuleEntry = "VarnelWindowModule";
inline constexpr const char* kWindowModuleFile = "libvarnel-window.so";

}  // namespace ui
