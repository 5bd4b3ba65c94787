// What libvarnel-window.so does when it is loaded: it hands the component its windows, and
// once the host's Qt application exists (or at once, when it already does) the toolkit's own
// texts are switched to Chinese.
#include <QCoreApplication>

#include "module/Windows.h"
#include "platform/ui/QtDialogs.h"

namespace {

void InstallTranslationsAtStartup() {
  ui::InstallToolkitTranslations();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallTranslationsAtStartup)

extern "C" __attribute__((visibility("default"))) ui::WindowModule* VarnelWindowModule() {
  return &varnel::TheWindows();
}
