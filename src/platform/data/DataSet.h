// Datasets: named typed fields, ordered rows, a cursor with bookmarks, and the browse / edit /
// insert states of a data-entry toolkit's dataset. Memory tables and query results share this
// one interface, so the record grid and the data-aware editors bind to either.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Error.h"
#include "platform/data/DateText.h"

namespace data {

class DataError : public varnel::Error {
 public:
  using varnel::Error::Error;
};

enum class FieldType { Text, Integer, Date };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  int size = 0;  // text: the most GBK bytes it holds; 0 means no limit
};

using Value = std::variant<std::monostate, std::string, std::int32_t, Date>;

class DataSet;

// The text form of a value: a text as stored, an integer in decimal, a date in the regional
// short date format, empty for null.
std::string ValueToText(const Value& value);

// One field of the current record. Reads and writes go to the record under the cursor (or the
// record being edited or inserted).
class Field {
 public:
  Field(DataSet& owner, FieldDef def, int index)
      : owner_(owner), def_(std::move(def)), index_(index) {}

  const std::string& FieldName() const { return def_.name; }
  FieldType DataType() const { return def_.type; }
  int Size() const { return def_.size; }
  int Index() const { return index_; }
  bool IsDateTime() const { return def_.type == FieldType::Date; }
  DataSet& Owner() const { return owner_; }

  bool IsNull() const;
  const Value& AsValue() const;
  // The text form: a text as stored, an integer in decimal, a date in the regional short date
  // format, empty for null.
  std::string AsString() const;
  // Text converts (empty reads 0; anything else not a number raises); null reads 0.
  std::int32_t AsInteger() const;
  std::optional<Date> AsDate() const;

  // A text longer than the field is cut at a character boundary. An integer field takes only a
  // number, a date field only a date in the regional format (else DataError); empty clears.
  void SetAsString(std::string_view text);
  void SetAsInteger(std::int32_t value);
  void SetAsDate(const Date& date);
  void Clear();

 private:
  void Store(Value value);

  DataSet& owner_;
  FieldDef def_;
  int index_;
};

// What a bound control (through its data source) hears of its dataset.
class DataLink {
 public:
  virtual ~DataLink() = default;
  // Opened, closed, scrolled, rows added or removed: everything may have changed.
  virtual void DataSetChanged() {}
  // One field of the current record changed while editing.
  virtual void RecordChanged(Field*) {}
  virtual void StateChanged() {}
};

class DataSet {
 public:
  enum class State { Inactive, Browse, Edit, Insert };
  using Bookmark = std::uint64_t;  // a row's identity; survives inserts and deletes of others
  using Row = std::vector<Value>;

  DataSet() = default;
  virtual ~DataSet() = default;
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // Fields.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  Field& Fields(int index) { return *fields_.at(index); }
  const Field& Fields(int index) const { return *fields_.at(index); }
  Field* FindField(std::string_view name);    // ignores case; the first of that name
  Field& FieldByName(std::string_view name);  // DataError when there is none

  // Opening and closing. Opening a memory table leaves it empty.
  bool Active() const { return state_ != State::Inactive; }
  void Open();
  void Close();
  State GetState() const { return state_; }

  // Cursor.
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  bool IsEmpty() const { return rows_.empty(); }
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int RecNo() const { return current_ + 1; }  // 1-based; 0 when there is no row
  void MoveTo(int recNo);
  Bookmark GetBookmark() const;
  bool BookmarkValid(Bookmark bookmark) const;
  void GotoBookmark(Bookmark bookmark);

  // Editing. Edit on an empty dataset appends; Post stores, Cancel discards.
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool CanModify() const { return !readOnly_; }

  // Change notifications to bound controls are held back while disabled (counted).
  void DisableControls() { ++disabled_; }
  void EnableControls();
  bool ControlsDisabled() const { return disabled_ > 0; }
  void AddLink(DataLink* link);
  void RemoveLink(DataLink* link);

  // The record the fields read and write.
  const Row& ActiveRow() const;
  // A stored row by position, without moving the cursor.
  const Row& RowAt(int index) const { return rows_.at(index); }
  // Where the record being inserted will stand among the stored rows; -1 when none is.
  int PendingInsertIndex() const { return state_ == State::Insert ? insertAt_ : -1; }

 protected:
  void SetFieldDefs(const std::vector<FieldDef>& defs);
  void ClearFieldDefs() { fields_.clear(); }
  // Rows of a query result are filled by the query itself.
  void LoadRows(std::vector<Row> rows);
  Bookmark BookmarkAt(int index) const { return ids_.at(index); }
  // Storage hooks: a query result writes each change through to its table.
  virtual void OnBeforeOpen() {}
  virtual void ApplyInsert(Row&, Bookmark) {}
  virtual void ApplyUpdate(const Row&, const Row&, Bookmark) {}
  virtual void ApplyDelete(const Row&, Bookmark) {}

 private:
  friend class Field;
  void CheckActive() const;
  void CheckBrowse(const char* operation);
  Value& EditableValue(int index);
  void NotifyDataSetChanged();
  void NotifyRecordChanged(Field* field);
  void NotifyStateChanged();
  void SetState(State state);

  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<Row> rows_;
  std::vector<Bookmark> ids_;
  Bookmark nextId_ = 1;
  int current_ = -1;
  bool eof_ = true;
  bool bof_ = true;
  State state_ = State::Inactive;
  Row buffer_;         // the record being edited or inserted
  int insertAt_ = -1;  // where an inserted record goes
  int disabled_ = 0;
  bool changedWhileDisabled_ = false;
  bool readOnly_ = false;
  std::vector<DataLink*> links_;
};

// A memory table with persistent fields, filled by the program.
class MemTable : public DataSet {
 public:
  MemTable(std::string name, std::vector<FieldDef> defs);
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// Binds controls to a dataset; the controls' single point of contact. With AutoEdit on, a
// control that the user changes puts the dataset into editing by itself; with it off, the
// controls can change the dataset only while the program has put it into editing.
class DataSource {
 public:
  explicit DataSource(DataSet* dataSet = nullptr) : dataSet_(dataSet) {}
  DataSet* GetDataSet() const { return dataSet_; }
  void SetDataSet(DataSet* dataSet) { dataSet_ = dataSet; }
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
  // True when a control may write into the current record now (starting the edit if AutoEdit
  // allows it).
  bool BeginControlEdit();
  // True when a control could write: the dataset is editing, or AutoEdit would start it.
  bool CanControlEdit() const;

 private:
  DataSet* dataSet_;
  bool autoEdit_ = false;
};

bool SameName(std::string_view a, std::string_view b);

}  // namespace data
