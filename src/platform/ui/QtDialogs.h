// The dialog service's Qt backend: message boxes and modal windows as real windows.
#pragma once

#include "platform/dialogs/Dialogs.h"

namespace ui {

class QtDialogs : public DialogBackend {
 public:
  Answer ShowMessage(const Message& message) override;
  int ShowModal(const ModalWindow& window) override;
  bool HasWindows() const override { return true; }
};

// Loads Qt's own Chinese translations into the running application, so that the toolkit's
// built-in texts (standard buttons, editor context menus) appear in Chinese. Returns true when
// a translation was installed; idempotent.
bool InstallToolkitTranslations();

}  // namespace ui
