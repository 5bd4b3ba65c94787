// What libvarnel.so does when it is loaded: once the host's Qt application exists (or at once,
// when it already does), the toolkit's own texts are switched to Chinese.
#include <QCoreApplication>

#include "platform/ui/Dialogs.h"

namespace {

void InstallTranslationsAtStartup() {
  ui::InstallToolkitTranslations();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallTranslationsAtStartup)
