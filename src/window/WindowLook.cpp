#include "window/WindowLook.h"

#include <QWidget>

#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/ui/Dialogs.h"

namespace varnel {

QFont WindowFont(const QString& family, int pixels, bool bold, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

void SetWidgetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
  if (role == QPalette::Window) widget->setAutoFillBackground(true);
}

void ShowPlainMessage(QWidget* from, const std::string& text) {
  // A plain message carries the application's title, as the window's caption gives it.
  ui::Message box;
  box.owner = from ? ui::Owner::Of(from->window()) : ui::Owner::Application();
  box.caption = WindowCaption(CurrentAwardType);
  box.text = text;
  ui::ShowMessage(box);
}

}  // namespace varnel
