/*
 * Data-bound editors (a single-line edit and a memo), code trees and a record grid that join Qt
 * widgets to data::DataSet. DataEdit is the editors' shared base: it links itself to its source's
 * data set, loads the field's text on Refresh, cuts text that passes the byte limit in UserEdited,
 * and writes the text back in Commit when focus leaves. The data set calls it back through
 * DataSetChanged, RecordChanged and StateChanged. The form's handlers are each called through
 * Safely, so a throw becomes a message instead of crossing Qt's event handling. DataSetModel
 * presents the data set's rows, plus a pending insert, as a table for RecordGrid, which keeps the
 * selection and the current record in step.
 */
#include "platform/ui/DataControls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"

namespace ui {

namespace {

FailureDisplay& Display() {
  // One display for the whole process, set by SetFailureDisplay. While it is empty, Safely falls
  // back to a message box.
  static FailureDisplay display;
  return display;
}

}  // namespace

void SetFailureDisplay(FailureDisplay display) {
  Display() = std::move(display);
}

// Runs a handler; whatever it throws is shown, never passed on into Qt's event handling.
template <class Handler>
void Safely(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    // An installed display takes the exception whole. Otherwise the rethrow below tells a
    // std::exception, whose what() text is shown, from anything else.
    if (Display()) {
      Display()(std::current_exception());
      return;
    }
    try {
      throw;
    } catch (const std::exception& e) {
      ShowMessage({Owner::Application(), "提示：", e.what()});
    } catch (...) {
      ShowMessage({Owner::Application(), "提示：", "Unknown failure"});
    }
  }
}
namespace {

char KeyOf(const QKeyEvent* event) {
  // Translates keys to the character codes the handlers take: backspace 8, return 13, escape 27,
  // tab 9. Other keys give the first byte of their UTF-8 text, or 0 when they type nothing
  // (arrows, function keys), which callers treat as no key.
  switch (event->key()) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Tab:
      return 9;
    default: {
      const QByteArray text = event->text().toUtf8();
      return text.isEmpty() ? 0 : text[0];
    }
  }
}

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// ---- DataEdit ----

DataEdit::~DataEdit() {
  // Takes this editor off the data set's link list before it is destroyed.
  Detach();
}

void DataEdit::SetDataBinding(data::DataSource* source, const std::string& fieldName) {
  // Leaves the old data set before switching, then shows the new field's value at once.
  Detach();
  source_ = source;
  fieldName_ = fieldName;
  Attach();
  Refresh();
}

void DataEdit::Attach() {
  // linked_ remembers which data set holds the link, because the source may later give another one
  // (see Refresh).
  linked_ = source_ ? source_->GetDataSet() : nullptr;
  if (linked_) linked_->AddLink(this);
}

void DataEdit::Detach() {
  if (linked_) linked_->RemoveLink(this);
  linked_ = nullptr;
}

data::Field* DataEdit::BoundField() const {
  data::DataSet* dataSet = source_ ? source_->GetDataSet() : nullptr;
  // The field is looked up by name each time, so it follows the data set the source gives now. It
  // is null without a source, a data set or a name.
  return dataSet && !fieldName_.empty() ? dataSet->FindField(fieldName_) : nullptr;
}

void DataEdit::SetLayoutReadOnly(bool readOnly) {
  layoutReadOnly_ = readOnly;
  UpdateReadOnly();
}

void DataEdit::SetBackgroundColor(const QColor& color) {
  // A borderless editor paints no panel of its own: the widget fills its background.
  QPalette palette = Widget()->palette();
  palette.setColor(QPalette::Base, color);
  palette.setColor(QPalette::Window, color);
  Widget()->setPalette(palette);
  Widget()->setAutoFillBackground(true);
}

QColor DataEdit::BackgroundColor() const {
  // Widget() is not const, hence the cast; only the palette is read.
  return const_cast<DataEdit*>(this)->Widget()->palette().color(QPalette::Base);
}

void DataEdit::SetBorderless(bool borderless) {
  // Both casts are tried: a QLineEdit has its own frame flag, while a QPlainTextEdit is a QFrame.
  if (auto* line = qobject_cast<QLineEdit*>(Widget())) line->setFrame(!borderless);
  if (auto* frame = qobject_cast<QFrame*>(Widget()))
    frame->setFrameShape(borderless ? QFrame::NoFrame : QFrame::StyledPanel);
}

void DataEdit::UpdateReadOnly() {
  // Read-only when the layout says so, when unbound, or when the source does not allow control
  // editing now. This is worked out again on every refresh and state change.
  SetWidgetReadOnly(layoutReadOnly_ || !source_ || !source_->CanControlEdit());
}

void DataEdit::Refresh() {
  // When the source now gives another data set, the link moves to it before the value is read.
  if (source_ && source_->GetDataSet() != linked_) {
    Detach();
    Attach();
  }
  // refreshing_ marks the SetText below as the program's, so UserEdited and RecordChanged ignore
  // the notices it causes.
  refreshing_ = true;
  data::Field* field = BoundField();
  // A closed or empty data set shows empty text. A record being inserted is shown even when the
  // data set is otherwise empty.
  const bool active = field && field->Owner().Active() && !field->Owner().IsEmpty();
  const bool inserting = field && field->Owner().GetState() == data::DataSet::State::Insert;
  SetText(active || inserting ? field->AsString() : std::string());
  refreshing_ = false;
  // What was just loaded is not the person's edit, so Commit has nothing to write.
  modified_ = false;
  UpdateReadOnly();
}

void DataEdit::UserEdited() {
  if (refreshing_) return;
  const std::string text = Text();
  // The limit cuts what is inserted (typed or pasted) where the text reaches it, at a character
  // boundary, as an edit box does; it never cuts what is there (a text loaded longer than the
  // limit may still shrink). A paste that was cut says so, with the limit.
  const std::size_t length = gbk::ByteLength(text);
  if (maxLength_ > 0 && length > static_cast<std::size_t>(maxLength_) &&
      length > gbk::ByteLength(accepted_)) {
    const QString now = QString::fromStdString(text);
    const QString before = QString::fromStdString(accepted_);
    // The cursor is clamped into the text so that the slices below stay in range.
    const int cursor = std::clamp(CursorPosition(), 0, static_cast<int>(now.size()));
    // now = before[0, start) + inserted + before[end of the replaced part, ...); the cursor
    // stands after the insertion.
    const int suffixLength = std::min<int>(now.size() - cursor, before.size());
    int start = 0;
    while (start < cursor && start < before.size() - suffixLength && now[start] == before[start])
      ++start;
    const std::string prefix = now.left(start).toStdString();
    const std::string suffix = now.mid(cursor).toStdString();
    const std::string inserted = now.mid(start, cursor - start).toStdString();
    // Bytes are counted with gbk::ByteLength, as maxLength_ is. room is 0 when the prefix and
    // suffix alone fill the limit, and then nothing inserted is kept.
    const std::size_t room =
        static_cast<std::size_t>(maxLength_) > gbk::ByteLength(prefix) + gbk::ByteLength(suffix)
            ? maxLength_ - gbk::ByteLength(prefix) - gbk::ByteLength(suffix)
            : 0;
    const std::string kept = gbk::Truncate(inserted, room);
    // The shortened text is set as the program's, so the editor's change signal from this SetText
    // does not re-enter UserEdited.
    refreshing_ = true;
    SetText(prefix + kept + suffix);
    // The cursor counts QString units, so it goes after the kept part measured as a QString, not
    // in bytes.
    SetCursorPosition(start + static_cast<int>(QString::fromStdString(kept).size()));
    refreshing_ = false;
    // Only an insertion of more than one character, such as a paste, gets a message; a single
    // typed character is cut without one.
    if (QString::fromStdString(inserted).size() > 1) {
      ShowMessage({Owner::Of(Widget()->window()), "提示",
                   "这一项最多填写" + std::to_string(maxLength_) + "个字节（" +
                       std::to_string(maxLength_ / 2) +
                       "个汉字，一个汉字占两个字节），粘贴的内容超出的部分已截去。"});
    }
    if (kept.empty()) return;
    // With something kept, the second pass sees the shortened text and goes on as for any edit.
    UserEdited();
    return;
  }
  // accepted_ is what the next edit's growth check above compares against.
  accepted_ = text;
  modified_ = true;
  // Only a person's accepted edit reaches this notice; Refresh and the cut-down SetText above
  // return early.
  Safely([&] {
    if (Events.OnEditValueChanged) Events.OnEditValueChanged(Widget());
  });
}

bool DataEdit::HandleDropDown(const QKeyEvent* event) {
  // F4 or Alt+Down goes to the drop-down handler only when one is set; otherwise the key goes on
  // to the editor.
  const bool dropDown = event->key() == Qt::Key_F4 ||
                        (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier));
  if (!dropDown || !Events.OnDropDown) return false;
  Safely([this] { Events.OnDropDown(Widget()); });
  return true;
}

void DataEdit::HandleKey(char& key) {
  Safely([&] {
    // The handler gets the key by reference and may change it; setting it to 0 swallows the key
    // (see keyPressEvent).
    if (Events.OnKeyPress) Events.OnKeyPress(Widget(), key);
  });
}

bool DataEdit::Commit() {
  // Nothing was typed since the last load or commit, so there is nothing to write and the focus
  // may leave.
  if (!modified_) return true;
  std::string value = Text();
  std::string errorText;
  bool error = false;
  // A character the form's document could not hold (pasted in) is refused here, where the
  // person can still take it out.
  if (const auto bad = support::FindNonXmlChar(value)) {
    errorText =
        "内容中有不能保存的字符（" + support::DescribeChar(bad->code) + "），请删除后再保存";
    error = true;
  }
  Safely([&] {
    // Skipped when the text already failed the XML check. The handler refuses the value by setting
    // error, may give errorText, and may change value before it is written.
    if (!error && Events.OnValidate) Events.OnValidate(Widget(), value, errorText, error);
  });
  if (error) {
    // A refusal with an empty errorText shows no message.
    if (!errorText.empty()) ShowMessage({Owner::Of(Widget()->window()), "提示", errorText});
    return false;
  }
  data::Field* field = BoundField();
  // Without a field, or when the source will not start an edit, the person's text is dropped. The
  // editor shows the stored value again and the commit counts as done.
  if (!field || !source_->BeginControlEdit()) {
    Refresh();
    return true;
  }
  try {
    // RecordChanged, which the data set may call during SetAsString, is skipped while refreshing_
    // is set, so the editor keeps the person's text.
    refreshing_ = true;
    field->SetAsString(value);
    refreshing_ = false;
  } catch (const data::DataError& e) {
    // Cleared here too, because the throw skipped the line that clears it above.
    refreshing_ = false;
    std::string text = Caption() + " ";
    // The message follows the field's type. modified_ stays set, so the next Commit tries again.
    switch (field->DataType()) {
      case data::FieldType::Integer:
        text += "应为数字，“" + value + "”不是数字";
        break;
      case data::FieldType::Date:
        text += "应为日期，如2008-01-01，“" + value + "”不是日期";
        break;
      case data::FieldType::Text:
        text += "的内容未能保存：" + e.Message();
        break;
    }
    ShowMessage({Owner::Of(Widget()->window()), "提示", text});
    return false;
  }
  modified_ = false;
  return true;
}

void DataEdit::DataSetChanged() {
  Refresh();
}

void DataEdit::RecordChanged(data::Field* field) {
  // A change to another field leaves this editor alone; a null field means the whole record
  // changed. Names are compared with data::SameName.
  if (!refreshing_ && (!field || data::SameName(field->FieldName(), fieldName_))) Refresh();
}

void DataEdit::StateChanged() {
  // An editor holding unsaved typing keeps it through a state change; only its read-only state is
  // updated.
  if (!modified_) Refresh();
  UpdateReadOnly();
}

// ---- DBTextEdit ----

DBTextEdit::DBTextEdit(QWidget* parent) : QLineEdit(parent) {
  // textEdited is emitted only for a person's edits, not for setText.
  connect(this, &QLineEdit::textEdited, this, [this] { UserEdited(); });
  // Return writes the value without leaving the editor.
  connect(this, &QLineEdit::returnPressed, this, [this] { Commit(); });
}

void DBTextEdit::SetText(const std::string& text) {
  Accept(text);
  setText(ToQ(text));
  // Typing goes on at the end; an editor the user is not in shows its text from the start.
  setCursorPosition(hasFocus() ? static_cast<int>(this->text().size()) : 0);
}

void DBTextEdit::keyPressEvent(QKeyEvent* event) {
  if (HandleDropDown(event)) return;
  char key = KeyOf(event);
  if (key != 0) {
    HandleKey(key);
    // The handler set the key to 0, so the editor never receives it.
    if (key == 0) return;
  }
  QLineEdit::keyPressEvent(event);
}

void DBTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  Safely([this] {
    if (Events.OnClick) Events.OnClick(this);
  });
}

void DBTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  Safely([this] {
    if (Events.OnDblClick) Events.OnDblClick(this);
  });
}

void DBTextEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  Safely([this] {
    if (Events.OnFocusChanged) Events.OnFocusChanged(this);
  });
}

void DBTextEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A refused value takes the focus back through a zero-delay timer, which runs after the focus
  // change has finished.
  if (!Commit()) QTimer::singleShot(0, this, [this] { setFocus(); });
  Safely([this] {
    if (Events.OnFocusChanged) Events.OnFocusChanged(this);
  });
}

// ---- DBMemo ----

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // textChanged is also emitted by setPlainText; refreshing_ keeps those changes from counting as
  // edits.
  connect(this, &QPlainTextEdit::textChanged, this, [this] { UserEdited(); });
}

void DBMemo::SetText(const std::string& text) {
  Accept(text);
  setPlainText(ToQ(text));
}

void DBMemo::SetCursorPosition(int position) {
  QTextCursor cursor = textCursor();
  // Capped at the text's length, so a position past the end lands at the end.
  cursor.setPosition(std::min(position, static_cast<int>(toPlainText().size())));
  setTextCursor(cursor);
}

std::string DBMemo::SelectedText() const {
  // QTextCursor::selectedText separates paragraphs with U+2029, which is turned back into line
  // feeds.
  return textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n').toStdString();
}

void DBMemo::keyPressEvent(QKeyEvent* event) {
  if (HandleDropDown(event)) return;
  char key = KeyOf(event);
  if (key != 0) {
    HandleKey(key);
    if (key == 0) return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  Safely([this] {
    if (Events.OnClick) Events.OnClick(this);
  });
}

void DBMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseDoubleClickEvent(event);
  Safely([this] {
    if (Events.OnDblClick) Events.OnDblClick(this);
  });
}

void DBMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  Safely([this] {
    if (Events.OnFocusChanged) Events.OnFocusChanged(this);
  });
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // Unlike the single-line editor, a refused value here does not take the focus back.
  Commit();
  Safely([this] {
    if (Events.OnFocusChanged) Events.OnFocusChanged(this);
  });
}

// ---- trees ----

namespace {

// Rows as high as the face's line with a little air, whatever face stands in for the one asked
// for: a code tree's rows never overlap.
class RoomyRows : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The row is at least the font's line height plus 6 pixels; a taller hint from the style
    // stays.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 6));
    return size;
  }
};

}  // namespace

CodeTree::CodeTree(bool checkable, QWidget* parent)
    : QTreeView(parent), model_(new CodeTreeModel(checkable, this)) {
  setModel(model_);
  setItemDelegate(new RoomyRows(this));
  setHeaderHidden(true);
  // Every row is sized from one, which is enough because RoomyRows gives all rows the same height.
  setUniformRowHeights(true);
  // Marks change through the check box, never through an item editor.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

std::optional<int> CodeTree::CurrentNode() const {
  const int node = model_->NodeAt(currentIndex());
  if (node < 0) return std::nullopt;
  return node;
}

void CodeTree::GoTo(int node) {
  const QModelIndex index = model_->IndexOf(node);
  setCurrentIndex(index);
  scrollTo(index);
}

CodeTreeView::CodeTreeView(QWidget* parent) : CodeTree(false, parent) {}

void CodeTreeView::keyPressEvent(QKeyEvent* event) {
  // Return, Enter or a bare Space on a current node act as a double click. Space with modifiers,
  // or any key with no current node, goes to the tree.
  const bool pick = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                    (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier);
  if (pick && CurrentNode()) {
    Safely([this] {
      if (OnDblClick) OnDblClick(this);
    });
    return;
  }
  QTreeView::keyPressEvent(event);
}

bool NodeStartsWith(const CodeTreeModel& model, int node, const QString& text) {
  const QString& shown = model.Text(node);
  // Matches the whole "code-name" text or, after its first dash, the name alone, ignoring case:
  // "ab" matches "01-Abc".
  if (shown.startsWith(text, Qt::CaseInsensitive)) return true;
  const int dash = shown.indexOf('-');
  return dash >= 0 && QStringView(shown).mid(dash + 1).startsWith(text, Qt::CaseInsensitive);
}

std::optional<int> FindNodeByStart(const CodeTree& tree, const QString& text) {
  const CodeTreeModel& model = tree.Model();
  const int count = model.Count();
  if (text.isEmpty() || count == 0) return std::nullopt;
  // The model's numbers are the display order.
  const int from = tree.CurrentNode().value_or(-1) + 1;
  for (int k = 0; k < count; ++k) {
    const int node = (from + k) % count;
    if (NodeStartsWith(model, node, text)) return node;
  }
  return std::nullopt;
}

void CodeTreeView::keyboardSearch(const QString& key) {
  // Keys typed in quick succession make one text; a node already current that still matches
  // the longer text stays.
  const bool goesOn =
      typing_.isValid() && !typing_.hasExpired(QApplication::keyboardInputInterval());
  // Keys within the keyboard input interval add up: "1" then "2" searches "12".
  search_ = goesOn ? search_ + key : key;
  typing_.start();
  const std::optional<int> current = CurrentNode();
  // A current node that still matches the longer text is kept; a single key moves on to the next
  // match instead.
  if (current && search_.size() > 1 && NodeStartsWith(Model(), *current, search_)) return;
  if (const std::optional<int> node = FindNodeByStart(*this, search_)) GoTo(*node);
}

void CheckTreeView::keyboardSearch(const QString& search) {
  // Each key is a search of its own, starting after the current node.
  if (const std::optional<int> node = FindNodeByStart(*this, search)) GoTo(*node);
}

void CodeTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  Safely([this] {
    if (OnDblClick) OnDblClick(this);
  });
}

CheckTreeView::CheckTreeView(QWidget* parent) : CodeTree(true, parent) {
  // Asked before a person's mark changes; the handler refuses it by setting allow to false.
  Model().MarkAsked = [this](int, bool) {
    bool allow = true;
    Safely([&] {
      if (OnStateChanging) OnStateChanging(this, allow);
    });
    return allow;
  };
  // Reported only for a person's marks, since SetChecked emits no Marked.
  connect(&Model(), &CodeTreeModel::Marked, this, [this] {
    Safely([this] {
      if (OnStateChange) OnStateChange(this);
    });
  });
}

// ---- record grid ----

DataSetModel::DataSetModel(data::DataSet* dataSet, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns)) {
  // Linked so that the data set calls DataSetChanged and RecordChanged; the destructor removes the
  // link.
  if (dataSet_) dataSet_->AddLink(this);
  ResolveFields();
}

void DataSetModel::ResolveFields() {
  // fieldIndex_ maps each column to the data set's field number, or -1 where it has no such field.
  // Such a column shows empty text and cannot be edited.
  fieldIndex_.clear();
  for (const GridColumn& column : columns_) {
    const data::Field* field = dataSet_ ? dataSet_->FindField(column.fieldName) : nullptr;
    fieldIndex_.push_back(field ? field->Index() : -1);
  }
}

DataSetModel::~DataSetModel() {
  if (dataSet_) dataSet_->RemoveLink(this);
}

void DataSetModel::DataSetChanged() {
  // writing_ is set only inside setData.
  if (writing_) {
    // A cell being written starts the edit: the rows stay, only the current one changed.
    const int row = CurrentRow();
    if (row >= 0 && !columns_.empty())
      emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole});
    // Every row header is repainted, since the indicator that headerData shows follows the current
    // row and its state.
    emit headerDataChanged(Qt::Vertical, 0, std::max(0, rowCount() - 1));
    return;
  }
  // Any other change rebuilds the model and looks up the field numbers again.
  beginResetModel();
  ResolveFields();
  endResetModel();
}

void DataSetModel::RecordChanged(data::Field*) {
  const int row = CurrentRow();
  // With no current row or no columns, the change is handled as a change of the whole data set.
  if (row < 0 || columns_.empty()) return DataSetChanged();
  emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole});
}

int DataSetModel::CurrentRow() const {
  if (!dataSet_ || !dataSet_->Active()) return -1;
  // A record being inserted sits at its pending position. Otherwise RecNo counts from 1, so record
  // 1 is row 0.
  if (const int inserting = dataSet_->PendingInsertIndex(); inserting >= 0) return inserting;
  return dataSet_->RecNo() - 1;
}

const data::DataSet::Row& DataSetModel::RowOfView(int row) const {
  const int inserting = dataSet_->PendingInsertIndex();
  // The current row, while it is edited or inserted, shows the active row's unposted values. Other
  // rows read stored rows, shifted by one past a pending insert: with the insert at row 2, view
  // row 3 reads stored row 2.
  if (row == CurrentRow() && dataSet_->GetState() != data::DataSet::State::Browse)
    return dataSet_->ActiveRow();
  return dataSet_->RowAt(inserting >= 0 && row > inserting ? row - 1 : row);
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !dataSet_ || !dataSet_->Active()) return 0;
  // A pending insert adds a row that is not stored yet.
  return dataSet_->RecordCount() + (dataSet_->PendingInsertIndex() >= 0 ? 1 : 0);
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() ||
      index.row() >= rowCount())
    return {};
  const int field = fieldIndex_.at(index.column());
  // A column with no field shows empty text.
  if (field < 0) return QString();
  return ToQ(data::ValueToText(RowOfView(index.row()).at(field)));
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // A header still laid out for the model before this one may ask beyond the columns.
  if (orientation == Qt::Horizontal && (section < 0 || section >= columnCount())) return {};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return ToQ(columns_.at(section).title);
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  // The row indicator: the current record, "*" while it is a new one.
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) {
    if (section != CurrentRow()) return QString();
    // The current row shows a right-pointing triangle, or "*" while a new record is pending.
    return dataSet_->PendingInsertIndex() >= 0 ? QStringLiteral("*") : QStringLiteral("\u25B6");
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (editable_ && index.isValid() && dataSet_ && dataSet_->Active() && !dataSet_->ReadOnly() &&
      fieldIndex_.at(index.column()) >= 0)
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  // The view moves the cursor to a row before it edits there.
  if (index.row() != CurrentRow()) return false;
  data::Field& field = dataSet_->Fields(fieldIndex_.at(index.column()));
  const std::string text = value.toString().toStdString();
  // An unchanged value is accepted without starting an edit.
  if (text == field.AsString()) return true;
  writing_ = true;
  // Clears writing_ on every way out, the return in the catch included.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{writing_};
  try {
    // While writing_ is set, change notices during Edit and the write repaint the current row
    // instead of resetting the model.
    dataSet_->Edit();
    // An empty cell clears the field instead of setting it from empty text.
    if (text.empty())
      field.Clear();
    else
      field.SetAsString(text);
  } catch (const std::exception& e) {
    ShowMessage({Owner::Application(), "提示：", e.what()});
    return false;
  }
  return true;
}

// Keeps the editor of the cell being edited, so that a command can hand its text over.
class RecordGrid::CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // QPointer becomes null when the editor is destroyed, so CommitEdit sees an editor that has
    // closed as null.
    editor_ = editor;
    return editor;
  }
  mutable QPointer<QWidget> editor_;
};

RecordGrid::RecordGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  delegate_ = new CellDelegate(this);
  setItemDelegate(delegate_);
  UpdateEditing();
}

void RecordGrid::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  UpdateEditing();
}

void RecordGrid::SetCellEditing(bool cellEditing) {
  cellEditing_ = cellEditing;
  UpdateEditing();
}

void RecordGrid::UpdateEditing() {
  const bool editable = cellEditing_ && !readOnly_;
  if (model_) model_->SetEditable(editable);
  // With editing on, any key starts editing the current cell.
  setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed
                           : QAbstractItemView::NoEditTriggers);
}

void RecordGrid::CommitEdit() {
  QWidget* editor = delegate_->editor_;
  // Acts only while a cell editor is open: commitData writes its text through setData before the
  // editor closes.
  if (state() != QAbstractItemView::EditingState || !editor) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void RecordGrid::SetData(data::DataSet* dataSet, std::vector<GridColumn> columns) {
  // The old model goes, and with it its connections and its link to the old data set.
  delete model_;
  model_ = new DataSetModel(dataSet, std::move(columns), this);
  setModel(model_);
  UpdateEditing();
  // Hidden columns stay in the model, so column numbers keep matching the GridColumn list.
  for (int c = 0; c < model_->columnCount(); ++c) setColumnHidden(c, !model_->Columns()[c].visible);
  FitColumns();
  // What the rows show changes the widths they need.
  connect(model_, &QAbstractItemModel::modelReset, this, &RecordGrid::FitColumns);
  connect(model_, &QAbstractItemModel::dataChanged, this, &RecordGrid::FitColumns);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &RecordGrid::FitColumns);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Ignores the moves SyncSelection makes itself, so following the data set never starts
            // a move of the data set.
            if (syncing_ || !current.isValid()) return;
            data::DataSet* data = model_->DataSet();
            if (!data || current.row() == model_->CurrentRow()) return;
            try {
              // A pending new record is posted first, where the view shows it, so the view's
              // rows are the stored rows by then.
              data->MoveTo(current.row() + 1);
            } catch (const std::exception& e) {
              ShowMessage({Owner::Application(), "提示：", e.what()});
              // The move failed, so the selection goes back to the data set's current row.
              SyncSelection();
            }
          });
  connect(model_, &QAbstractItemModel::modelReset, this, &RecordGrid::SyncSelection);
  SyncSelection();
}

void RecordGrid::FitColumns() {
  if (!model_) return;
  for (int c = 0; c < model_->columnCount(); ++c) {
    if (!model_->Columns()[c].visible) continue;
    // The column's own width is the least it takes; its title and every value fit whole.
    const int content = std::max(sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c));
    setColumnWidth(c, std::max(model_->Columns()[c].width, content));
  }
}

void RecordGrid::SyncSelection() {
  const int row = model_ ? model_->CurrentRow() : -1;
  // With no active data set or no current record, the selection is left as it is.
  if (row < 0) return;
  syncing_ = true;
  selectRow(row);
  syncing_ = false;
}

}  // namespace ui
