/*
 * Gathers the looks that the window's parts share: a table of CJK face substitutions made once per
 * process, a font builder, palette and grid styling, and the plain message box whose caption comes
 * from the window's visit. InstallFaceSubstitutions uses a function-local static set up by a
 * lambda, so the substitutions are inserted on the first call only and later calls do nothing. The
 * other helpers keep no state and may be called in any order.
 */
#include "window/WindowLook.h"

#include <QHeaderView>
#include <QWidget>

#include "form/AwardTables.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ui/DataControls.h"
#include "window/WindowVisit.h"

namespace varnel {

void InstallFaceSubstitutions() {
  // The static's initialiser runs once, the first time control reaches it, even when several
  // threads call at the same time, so the lists are never inserted twice.
  static const bool installed = [] {
    const QStringList ming = {"AR PL UMing CN", "Noto Serif CJK SC", "WenQuanYi Micro Hei"};
    const QStringList kai = {"AR PL UKai CN", "AR PL UMing CN", "WenQuanYi Micro Hei"};
    const QStringList hei = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "AR PL UMing CN"};
    // Each list is tried in order when the Chinese face is absent. 宋体 and 仿宋_GB2312 share the Ming
    // list, so both fall back to the same serif faces.
    QFont::insertSubstitutions(QStringLiteral("宋体"), ming);
    QFont::insertSubstitutions(QStringLiteral("仿宋_GB2312"), ming);
    QFont::insertSubstitutions(QStringLiteral("楷体_GB2312"), kai);
    QFont::insertSubstitutions(QStringLiteral("黑体"), hei);
    return true;
  }();
  (void)installed;
}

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
  // Only the Window role turns on auto-fill, because without it a child widget's window colour is
  // not painted. Roles such as WindowText need no fill.
  if (role == QPalette::Window) widget->setAutoFillBackground(true);
}

void SetRecordGridLook(ui::RecordGrid* grid) {
  grid->horizontalHeader()->setStyleSheet(
      "QHeaderView::section { background-color: rgb(200,232,255); padding: 2px; "
      "border: 0px; border-right: 1px solid rgb(160,190,215); "
      "border-bottom: 1px solid rgb(160,190,215); }");
  // Rows are 22 pixels high and the row indicator is 18 pixels wide whatever the font, which keeps
  // the grids compact.
  grid->verticalHeader()->setDefaultSectionSize(22);
  grid->verticalHeader()->setFixedWidth(18);
  grid->setAlternatingRowColors(false);
}

void ShowPlainMessage(QWidget* from, const std::string& text) {
  // A plain message carries the application's title, as the window's caption gives it.
  ui::Message box;
  box.owner = from ? ui::Owner::Of(from->window()) : ui::Owner::Application();
  box.caption = WindowCaption(WindowForm().awardType);
  box.text = text;
  ui::ShowMessage(box);
}

}  // namespace varnel
