#include "window/frames/FrameLayout.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "window/WindowLook.h"

namespace varnel {
namespace {

constexpr int kMargin = 8;          // white paper around the ruled cells
constexpr int kRowHeight = 28;      // a single-line editor's row
constexpr int kCaptionPadding = 8;  // besides the label's own margin, so no caption looks cramped
constexpr int kFillMemoMinimum = 120;
constexpr int kMemoPageHeight = 440;

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

// What both editor kinds share: the face, no border, and cells they fill.
void DressEditor(QWidget* editor, ui::DataEdit& edit) {
  editor->setFont(EditorFont());
  edit.SetBorderless(true);
  editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace

QColor CaptionColor() {
  return QColor(4, 125, 193);
}

QColor NoteColor() {
  return QColor(0, 138, 0);
}

QFont CaptionFont() {
  return WindowFont(QStringLiteral("sans-serif"), 13, false, QFont::SansSerif);
}

QFont EditorFont() {
  // Where the face is missing, a serif CJK face stands in.
  return WindowFont(QStringLiteral("宋体"), 16, false, QFont::Serif);
}

FormSheet::FormSheet(QWidget* panel)
    : QObject(panel), panel_(panel), grid_(new QGridLayout(panel)) {
  grid_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  // One pixel between cells: the rules are drawn into these gaps.
  grid_->setHorizontalSpacing(1);
  grid_->setVerticalSpacing(1);
  panel_->installEventFilter(this);
}

QLabel* FormSheet::Note(const QString& text) {
  auto* note = new QLabel(text, panel_);
  note->setFont(CaptionFont());
  SetWidgetColor(note, QPalette::WindowText, NoteColor());
  note->setContentsMargins(0, 0, 0, 6);
  note->setWordWrap(true);  // a narrow panel wraps it rather than widen
  ++row_;
  column_ = 0;
  Place(note, -1, false);
  return note;
}

void FormSheet::NextRow() {
  ++row_;
  column_ = 0;
}

QLabel* FormSheet::CaptionLabel(const QString& text) {
  auto* caption = new QLabel(text, panel_);
  caption->setFont(CaptionFont());
  SetWidgetColor(caption, QPalette::WindowText, CaptionColor());
  caption->setMargin(4);
  return caption;
}

void FormSheet::Pair(const QString& caption, QWidget* editor, int editorColumns) {
  QLabel* label = CaptionLabel(caption);
  label->setAlignment(Qt::AlignCenter);
  captions_.push_back(label);
  captionColumns_.push_back(column_);
  Place(label, 1, true);
  Place(editor, editorColumns, true);
}

void FormSheet::Heading(const QString& caption) {
  NextRow();
  QLabel* label = CaptionLabel(caption);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Place(label, -1, true);
}

void FormSheet::Whole(QWidget* editor) {
  NextRow();
  Place(editor, -1, true);
}

void FormSheet::TextRows(
    const std::vector<std::pair<const char*, const char*>>& captionsAndFields) {
  for (const auto& [caption, field] : captionsAndFields) {
    NextRow();
    Pair(QString::fromUtf8(caption), Text(field));
  }
}

void FormSheet::Place(QWidget* widget, int columns, bool ruled) {
  grid_->addWidget(widget, row_, column_, 1, columns);
  if (columns > 0) {
    column_ += columns;
    columns_ = std::max(columns_, column_);
  }
  if (ruled) ruled_.push_back(widget);
}

ui::DBTextEdit* FormSheet::Text(const std::string& field, bool takesRule) {
  auto* edit = new ui::DBTextEdit(panel_);
  edit->setObjectName(ToQ(takesRule ? "DB" + field : field));
  DressEditor(edit, *edit);
  edit->setTextMargins(4, 0, 4, 0);
  edit->setMinimumHeight(kRowHeight);
  // Never so narrow that a date or a code is cut off: a narrow panel scrolls instead.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 16);
  return edit;
}

ui::DBMemo* FormSheet::Memo(const std::string& field, int maxLength, int height) {
  auto* memo = new ui::DBMemo(panel_);
  memo->setObjectName(ToQ("DB" + field));
  DressEditor(memo, *memo);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap
  memo->setTabChangesFocus(true);  // Tab goes on to the next field, as in every other editor
  memo->SetMaxLength(maxLength);
  if (height > 0) {
    memo->setFixedHeight(height);
  } else {
    memo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    memo->setMinimumHeight(kFillMemoMinimum);
  }
  return memo;
}

void FormSheet::Finish(int width, int minHeight, const std::vector<QWidget*>& tabOrder) {
  int captionWidth = 0;
  for (QLabel* caption : captions_)
    captionWidth = std::max(captionWidth, caption->sizeHint().width());
  for (QLabel* caption : captions_) caption->setFixedWidth(captionWidth + kCaptionPadding);
  // Captions keep their width; the editors' columns share the rest alike.
  for (int column = 0; column < std::max(columns_, 1); ++column) {
    const bool captionColumn =
        std::find(captionColumns_.begin(), captionColumns_.end(), column) != captionColumns_.end();
    grid_->setColumnStretch(column, captionColumn ? 0 : 1);
    if (!captionColumn) grid_->setColumnMinimumWidth(column, 1);
  }
  grid_->setRowStretch(row_, 1);
  // As wide as designed where there is room, narrower down to what the captions and editors
  // need; as high as its rows at that width.
  panel_->setMaximumWidth(width);
  panel_->setMinimumHeight(minHeight);
  for (std::size_t i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

bool FormSheet::eventFilter(QObject* watched, QEvent* event) {
  // The panel paints nothing of its own; its white background (the frame base's) is filled
  // before the paint event reaches it, so the rules go on top of it, into the gaps between
  // the cells.
  if (watched == panel_ && event->type() == QEvent::Paint) PaintRules();
  return QObject::eventFilter(watched, event);
}

void FormSheet::PaintRules() {
  QPainter painter(panel_);
  painter.setPen(QPen(CaptionColor(), 1));
  for (QWidget* widget : ruled_) {
    // Every ruled widget fills its cell (none is placed with an alignment), so its geometry is
    // the cell's. A one-pixel pen draws a rectangle one pixel wider and higher than it is
    // given: the outline lands exactly on the gap around the cell.
    if (!widget->isHidden()) painter.drawRect(widget->geometry().adjusted(-1, -1, 0, 0));
  }
}

void BuildMemoPage(QWidget* panel, const QString& caption, const std::string& field,
                   int maxLength) {
  auto* sheet = new FormSheet(panel);
  sheet->Heading(caption);
  sheet->Whole(sheet->Memo(field, maxLength, 0));
  sheet->Finish(kPanelWidth, kMemoPageHeight);
}

}  // namespace varnel
