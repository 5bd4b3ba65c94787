// Data-aware Qt controls: editors bound to a field of a dataset through a data source, the
// code trees (plain and with check boxes) and the record grid. Each editor raises the events a
// column rule hooks (click, double-click, key press, focus change, edit-value change and
// validation); a handler may be saved and replaced, as a rule binding does.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTreeView>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/ui/CodeTreeModel.h"

namespace ui {

// What the controls do with a failure of a handler they raised: it never goes through Qt's
// event handling. The system installs its error display; until then the text is shown in a
// box titled "提示：".
using FailureDisplay = std::function<void(std::exception_ptr failure)>;
void SetFailureDisplay(FailureDisplay display);

struct EditEvents {
  std::function<void(QWidget* sender)> OnClick;
  std::function<void(QWidget* sender)> OnDblClick;
  // The key as a character: 8 for Backspace, 13 for Enter, else the typed character's first
  // byte. A handler that sets it to 0 swallows the key.
  std::function<void(QWidget* sender, char& key)> OnKeyPress;
  std::function<void(QWidget* sender)> OnFocusChanged;
  std::function<void(QWidget* sender)> OnEditValueChanged;
  // F4 or Alt+Down: the person asks for the field's list of choices.
  std::function<void(QWidget* sender)> OnDropDown;
  // The value about to be committed; setting `error` refuses it, `errorText` says why.
  std::function<void(QWidget* sender, std::string& displayValue, std::string& errorText,
                     bool& error)>
      OnValidate;
};

// What the single-line and the memo editor share: the binding to a field, the events, the
// length limit in GBK bytes and the looks a rule sets.
class DataEdit : public data::DataLink {
 public:
  virtual ~DataEdit();

  void SetDataBinding(data::DataSource* source, const std::string& fieldName);
  data::DataSource* Source() const { return source_; }
  const std::string& DataField() const { return fieldName_; }
  data::Field* BoundField() const;

  virtual QWidget* Widget() = 0;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string SelectedText() const = 0;
  virtual void SelectAll() = 0;
  virtual int CursorPosition() const = 0;  // in characters
  virtual void SetCursorPosition(int position) = 0;

  // Most GBK bytes the user may type; 0 means no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int bytes) { maxLength_ = bytes; }
  // Read-only by layout or rule, whatever the dataset's state.
  void SetLayoutReadOnly(bool readOnly);
  bool LayoutReadOnly() const { return layoutReadOnly_; }
  void SetBackgroundColor(const QColor& color);
  QColor BackgroundColor() const;
  void SetBorderless(bool borderless);
  void SetHotTrack(bool hotTrack) { hotTrack_ = hotTrack; }
  bool HotTrack() const { return hotTrack_; }

  // The field's caption, which messages about its value name (the field's name until set).
  void SetCaption(const std::string& caption) { caption_ = caption; }
  const std::string& Caption() const { return caption_.empty() ? fieldName_ : caption_; }

  // Validates and writes the edited text into the field; false when the value was refused
  // (said in a message that names the field).
  bool Commit();
  // Takes up a change of the source's automatic edit or the dataset's read-only switch, which
  // raise no notification of their own.
  void RefreshReadOnly() { UpdateReadOnly(); }
  bool Modified() const { return modified_; }

  EditEvents Events;

 protected:
  void Refresh();
  void UserEdited();
  void HandleKey(char& key);
  // F4 or Alt+Down handed to OnDropDown; true when it took the key.
  bool HandleDropDown(const QKeyEvent* event);
  void UpdateReadOnly();
  virtual void SetWidgetReadOnly(bool readOnly) = 0;
  // A text the program sets counts as accepted, whatever its length.
  void Accept(const std::string& text) { accepted_ = text; }

  // data::DataLink
  void DataSetChanged() override;
  void RecordChanged(data::Field* field) override;
  void StateChanged() override;

 private:
  void Attach();
  void Detach();

  data::DataSource* source_ = nullptr;
  data::DataSet* linked_ = nullptr;
  std::string fieldName_;
  std::string caption_;
  int maxLength_ = 0;
  bool layoutReadOnly_ = false;
  bool hotTrack_ = true;
  bool modified_ = false;
  bool refreshing_ = false;
  std::string accepted_;  // the text before the edit under way: what a refused edit goes back to
};

class DBTextEdit : public QLineEdit, public DataEdit {
  Q_OBJECT

 public:
  explicit DBTextEdit(QWidget* parent = nullptr);
  QWidget* Widget() override { return this; }
  std::string Text() const override { return text().toStdString(); }
  void SetText(const std::string& text) override;
  std::string SelectedText() const override { return selectedText().toStdString(); }
  void SelectAll() override { selectAll(); }
  int CursorPosition() const override { return cursorPosition(); }
  void SetCursorPosition(int position) override { setCursorPosition(position); }

 protected:
  void SetWidgetReadOnly(bool readOnly) override { setReadOnly(readOnly); }
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class DBMemo : public QPlainTextEdit, public DataEdit {
  Q_OBJECT

 public:
  explicit DBMemo(QWidget* parent = nullptr);
  QWidget* Widget() override { return this; }
  std::string Text() const override { return toPlainText().toStdString(); }
  void SetText(const std::string& text) override;
  std::string SelectedText() const override;
  void SelectAll() override { selectAll(); }
  int CursorPosition() const override { return textCursor().position(); }
  void SetCursorPosition(int position) override;

 protected:
  void SetWidgetReadOnly(bool readOnly) override { setReadOnly(readOnly); }
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// The view of a code tree, over a model of its own. The nodes are the model's numbers.
class CodeTree : public QTreeView {
  Q_OBJECT

 public:
  CodeTree(bool checkable, QWidget* parent);
  CodeTreeModel& Model() { return *model_; }
  const CodeTreeModel& Model() const { return *model_; }
  // The node with the keyboard's focus, if any.
  std::optional<int> CurrentNode() const;
  // Makes `node` current and scrolls it into view.
  void GoTo(int node);

 private:
  CodeTreeModel* model_;
};

// A tree of codes for a single choice.
// From the keyboard: the arrows move, Enter and Space pick as a double-click does, and typed
// text jumps to the next node whose code or name begins with it.
class CodeTreeView : public CodeTree {
  Q_OBJECT

 public:
  explicit CodeTreeView(QWidget* parent = nullptr);
  std::function<void(QWidget* sender)> OnDblClick;
  void keyboardSearch(const QString& key) override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString search_;        // the keys typed so far
  QElapsedTimer typing_;  // since the last of them
};

// True when the node's text, or the name after its code and "-", begins with `text`,
// ignoring case.
bool NodeStartsWith(const CodeTreeModel& model, int node, const QString& text);
// The next node of `tree` after the current one (wrapping round) that NodeStartsWith `text`;
// none when no node does.
std::optional<int> FindNodeByStart(const CodeTree& tree, const QString& text);

// A tree of codes with check boxes, for a multiple choice. A person's change of a check mark
// is asked first (OnStateChanging may refuse it) and reported after (OnStateChange). Marks set
// by the program (Model().SetChecked) raise neither.
class CheckTreeView : public CodeTree {
  Q_OBJECT

 public:
  explicit CheckTreeView(QWidget* parent = nullptr);
  void keyboardSearch(const QString& search) override;

  std::function<void(QWidget* sender, bool& allow)> OnStateChanging;
  std::function<void(QWidget* sender)> OnStateChange;
};

// The rows of a dataset as a table: the record grid's model. The rows stay in the dataset; the
// model reads them when the view asks, the record being edited or inserted from its buffer.
// Moving the selection moves the dataset's cursor.
struct GridColumn {
  std::string fieldName;
  std::string title;
  int width = 80;
  bool visible = true;
};

class DataSetModel : public QAbstractTableModel, public data::DataLink {
  Q_OBJECT

 public:
  DataSetModel(data::DataSet* dataSet, std::vector<GridColumn> columns, QObject* parent = nullptr);
  ~DataSetModel() override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes a cell of the current record into the record being edited (starting the edit), as
  // a field of the dataset takes it; an empty text leaves the field without a value. A value
  // the field refuses is shown and not taken.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Cells can be written only while this is on and the dataset is not read-only.
  void SetEditable(bool editable) { editable_ = editable; }
  bool Editable() const { return editable_; }
  const std::vector<GridColumn>& Columns() const { return columns_; }
  data::DataSet* DataSet() const { return dataSet_; }
  // The view's row of the dataset's current record (the one being inserted, when one is).
  int CurrentRow() const;

  void DataSetChanged() override;
  void RecordChanged(data::Field*) override;
  void StateChanged() override { DataSetChanged(); }

 private:
  // The values a view row shows: a stored row, or the edit buffer.
  const data::DataSet::Row& RowOfView(int row) const;
  // Finds each column's field (a query has its fields only once it is open).
  void ResolveFields();
  data::DataSet* dataSet_;
  std::vector<GridColumn> columns_;
  std::vector<int> fieldIndex_;  // per column; -1 for a field the dataset lacks
  bool editable_ = false;
  bool writing_ = false;  // a cell is being written: the row count stays, the view keeps its editor
};

// Choosing another row posts a pending record first, as any move of the cursor does; a post
// the dataset refuses is shown and the selection stays where the record is. With cell editing
// on (off unless asked for), a writable grid edits its cells in place: what is typed goes into
// the current record, which is posted when the row is left.
class RecordGrid : public QTableView {
  Q_OBJECT

 public:
  explicit RecordGrid(QWidget* parent = nullptr);
  void SetData(data::DataSet* dataSet, std::vector<GridColumn> columns);
  DataSetModel* Model() const { return model_; }
  // A read-only grid lets the user move between records but never starts an edit.
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return readOnly_; }
  void SetCellEditing(bool cellEditing);
  bool CellEditing() const { return cellEditing_; }
  // Hands the text of a cell being edited to the record and closes its editor, as leaving the
  // cell does.
  void CommitEdit();
  // Widens every shown column to its title and its values; a column's own width is the least
  // it gets.
  void FitColumns();

 private:
  class CellDelegate;
  void SyncSelection();
  void UpdateEditing();
  bool readOnly_ = true;
  bool cellEditing_ = false;
  DataSetModel* model_ = nullptr;
  CellDelegate* delegate_ = nullptr;
  bool syncing_ = false;
};

}  // namespace ui
