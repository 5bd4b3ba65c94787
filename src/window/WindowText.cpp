#include "window/WindowText.h"

#include <QWidget>

#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/ui/Dialogs.h"

namespace varnel {

void ShowPlainMessage(QWidget* from, const std::string& text) {
  // A plain message carries the application's title, as the window's caption gives it.
  ui::Message box;
  box.owner = from ? ui::Owner::Of(from->window()) : ui::Owner::Application();
  box.caption = WindowCaption(CurrentAwardType);
  box.text = text;
  ui::ShowMessage(box);
}

}  // namespace varnel
