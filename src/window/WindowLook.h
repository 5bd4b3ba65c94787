// What the data-entry window's parts share in looks and messages: faces, colours and the plain
// message box.
#pragma once

#include <QFont>
#include <QPalette>
#include <string>

class QWidget;
namespace ui {
class RecordGrid;
}

namespace varnel {

// Maps the faces the window asks for by their Chinese names ("宋体", "黑体", "楷体_GB2312",
// "仿宋_GB2312") to the CJK faces installed here (AR PL UMing/UKai, WenQuanYi), once per process.
void InstallFaceSubstitutions();

// A face by the system's name ("宋体", "黑体", ...) at a size in pixels; where the face is
// missing, fontconfig finds one of the hinted kind.
QFont WindowFont(const QString& family, int pixels, bool bold = false,
                 QFont::StyleHint hint = QFont::AnyStyle);

// Sets one colour of the widget's palette; a window colour also fills its background.
void SetWidgetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color);

// The record grids' looks: light-blue titles, compact rows, a narrow row indicator.
void SetRecordGridLook(ui::RecordGrid* grid);

// A plain message with an OK button, owned by the window that holds `from`.
void ShowPlainMessage(QWidget* from, const std::string& text);

}  // namespace varnel
