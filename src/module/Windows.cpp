#include "module/Windows.h"

#include <QApplication>
#include <memory>

#include "platform/Error.h"
#include "platform/dialogs/WindowModule.h"
#include "platform/ui/QtDialogs.h"
#include "update/NetUrlJK.h"
#include "window/FormMain.h"
#include "window/FormTip.h"

namespace varnel {
namespace {

UpdateLimits& Limits() {
  static UpdateLimits limits;
  return limits;
}

class QtWindows final : public ui::WindowModule {
 public:
  bool HasApplication() override {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  }

  std::shared_ptr<ui::DialogBackend> QtDialogs() override {
    StartApplication();
    if (!dialogs_) dialogs_ = std::make_shared<ui::QtDialogs>();
    return dialogs_;
  }

  QWidget* MainWindow() override { return FrmMain; }

  void ShowMainWindow() override {
    // A host that chose real windows gets its application now; one that chose the console has
    // no windows to show.
    if (!HasApplication() && ui::Dialogs().HasWindows()) StartApplication();
    if (!HasApplication())
      throw Error("The data-entry window needs a display; this process has no windows");
    TFrmMain::ShowOpen();
  }

  bool WordProcessorWanted() override { return TFrmMain::WordProcessorWanted; }

  int RunTipWindow(QWidget* parent, const std::string& text) override {
    TFrmTip tip(parent);
    tip.SetText(text);
    tip.exec();
    return 1;
  }

  int RunEventLoop() override {
    if (!HasApplication()) throw Error("There is no window to wait for: no Qt application runs");
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
  }

  ui::UpdateCheckResult RunUpdateCheck(const std::string& baseFolder, const std::string& endpoint,
                                       bool baseInUse) override {
    const UpdateOutcome outcome =
        varnel::RunUpdateCheck(baseFolder, endpoint, baseInUse, HostUpdateLimits());
    using Status = ui::UpdateCheckResult::Status;
    switch (outcome.kind) {
      case UpdateOutcome::Kind::Failed:
        return {Status::Failed, outcome.Summary()};
      case UpdateOutcome::Kind::NotRun:
        return {Status::NotRun, outcome.Summary()};
      default:
        return {Status::Ran, outcome.Summary()};
    }
  }

 private:
  // A process that asked for windows and has no Qt application gets one, for the rest of its
  // life: it is never destroyed, so that nothing of the toolkit runs in the process's exit.
  void StartApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "varnel";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::InstallToolkitTranslations();
  }

  std::shared_ptr<ui::DialogBackend> dialogs_;
};

}  // namespace

ui::WindowModule& TheWindows() {
  static QtWindows windows;
  return windows;
}

void InstallWindowModule() {
  ui::SetWindowModule(&TheWindows());
}

const UpdateLimits& HostUpdateLimits() {
  return Limits();
}

ScopedUpdateLimits::ScopedUpdateLimits(const UpdateLimits& limits) : previous_(Limits()) {
  Limits() = limits;
}

ScopedUpdateLimits::~ScopedUpdateLimits() {
  Limits() = previous_;
}

}  // namespace varnel
