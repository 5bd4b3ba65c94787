#include "platform/data/DataSet.h"

#include <algorithm>
#include <charconv>

#include "platform/support/Text.h"
#include "platform/win/Gbk.h"

namespace data {
namespace {

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  text = support::TrimView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

const DataSet::Row& EmptyRow(std::size_t size) {
  static thread_local DataSet::Row empty;
  if (empty.size() < size) empty.resize(size);
  return empty;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return support::SameTextAscii(a, b);
}

// ---- Field ----

const Value& Field::AsValue() const {
  const auto& row = owner_.ActiveRow();
  return row.at(index_);
}

bool Field::IsNull() const {
  return std::holds_alternative<std::monostate>(AsValue());
}

std::string ValueToText(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  if (const auto* date = std::get_if<Date>(&value)) return DateToText(*date);
  return {};
}

std::string Field::AsString() const {
  return ValueToText(AsValue());
}

std::int32_t Field::AsInteger() const {
  const Value& value = AsValue();
  if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (support::TrimView(*text).empty()) return 0;
    if (auto parsed = ParseInteger(*text)) return *parsed;
    throw DataError("'" + *text + "' is not a valid integer value");
  }
  if (std::holds_alternative<Date>(value))
    throw DataError("Field '" + def_.name + "' holds a date, not an integer");
  return 0;
}

std::optional<Date> Field::AsDate() const {
  const Value& value = AsValue();
  if (const auto* date = std::get_if<Date>(&value)) return *date;
  if (const auto* text = std::get_if<std::string>(&value)) return TextToDate(*text);
  return std::nullopt;
}

void Field::SetAsString(std::string_view text) {
  switch (def_.type) {
    case FieldType::Text:
      Store(def_.size > 0 ? gbk::Truncate(text, static_cast<std::size_t>(def_.size))
                          : std::string(text));
      return;
    case FieldType::Integer:
      if (support::TrimView(text).empty()) return Store(std::monostate());
      if (auto parsed = ParseInteger(text)) return Store(*parsed);
      throw DataError("'" + std::string(text) + "' is not a valid integer value");
    case FieldType::Date:
      if (support::TrimView(text).empty()) return Store(std::monostate());
      if (auto parsed = TextToDate(text)) return Store(*parsed);
      throw DataError("'" + std::string(text) + "' is not a valid date");
  }
}

void Field::SetAsInteger(std::int32_t value) {
  if (def_.type == FieldType::Text) return SetAsString(std::to_string(value));
  if (def_.type != FieldType::Integer)
    throw DataError("Field '" + def_.name + "' cannot hold an integer");
  Store(value);
}

void Field::SetAsDate(const Date& date) {
  if (def_.type == FieldType::Text) return SetAsString(DateToText(date));
  if (def_.type != FieldType::Date) throw DataError("Field '" + def_.name + "' cannot hold a date");
  Store(date);
}

void Field::Clear() {
  Store(std::monostate());
}

void Field::Store(Value value) {
  owner_.EditableValue(index_) = std::move(value);
  owner_.NotifyRecordChanged(this);
}

// ---- DataSet ----

void DataSet::SetFieldDefs(const std::vector<FieldDef>& defs) {
  fields_.clear();
  for (std::size_t i = 0; i < defs.size(); ++i)
    fields_.push_back(std::make_unique<Field>(*this, defs[i], static_cast<int>(i)));
}

Field* DataSet::FindField(std::string_view name) {
  for (auto& field : fields_)
    if (SameName(field->FieldName(), name)) return field.get();
  return nullptr;
}

Field& DataSet::FieldByName(std::string_view name) {
  if (Field* field = FindField(name)) return *field;
  throw DataError("Field '" + std::string(name) + "' not found");
}

void DataSet::CheckActive() const {
  if (state_ == State::Inactive)
    throw DataError("Cannot perform this operation on a closed dataset");
}

void DataSet::CheckBrowse(const char*) {
  CheckActive();
  if (state_ == State::Edit || state_ == State::Insert) Post();
}

void DataSet::Open() {
  if (Active()) return;
  rows_.clear();
  ids_.clear();
  OnBeforeOpen();
  state_ = State::Browse;
  First();
  NotifyStateChanged();
}

void DataSet::LoadRows(std::vector<Row> rows) {
  rows_ = std::move(rows);
  ids_.resize(rows_.size());
  for (auto& id : ids_) id = nextId_++;
}

void DataSet::Close() {
  if (!Active()) return;
  rows_.clear();
  ids_.clear();
  buffer_.clear();
  current_ = -1;
  eof_ = bof_ = true;
  SetState(State::Inactive);
  NotifyDataSetChanged();
}

void DataSet::First() {
  CheckBrowse("First");
  current_ = rows_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = rows_.empty();
  NotifyDataSetChanged();
}

void DataSet::Last() {
  CheckBrowse("Last");
  current_ = static_cast<int>(rows_.size()) - 1;
  eof_ = true;
  bof_ = rows_.empty();
  NotifyDataSetChanged();
}

void DataSet::Next() {
  CheckBrowse("Next");
  if (current_ + 1 < static_cast<int>(rows_.size())) {
    ++current_;
    bof_ = false;
  } else {
    eof_ = true;
  }
  NotifyDataSetChanged();
}

void DataSet::Prior() {
  CheckBrowse("Prior");
  if (current_ > 0) {
    --current_;
    eof_ = false;
  } else {
    bof_ = true;
  }
  NotifyDataSetChanged();
}

void DataSet::MoveTo(int recNo) {
  CheckBrowse("MoveTo");
  if (recNo < 1 || recNo > RecordCount())
    throw DataError("Record " + std::to_string(recNo) + " not found");
  current_ = recNo - 1;
  eof_ = bof_ = false;
  NotifyDataSetChanged();
}

DataSet::Bookmark DataSet::GetBookmark() const {
  return current_ >= 0 && current_ < static_cast<int>(ids_.size()) ? ids_[current_] : 0;
}

bool DataSet::BookmarkValid(Bookmark bookmark) const {
  return bookmark != 0 && std::find(ids_.begin(), ids_.end(), bookmark) != ids_.end();
}

void DataSet::GotoBookmark(Bookmark bookmark) {
  CheckBrowse("GotoBookmark");
  const auto it = std::find(ids_.begin(), ids_.end(), bookmark);
  if (it == ids_.end()) throw DataError("Record not found");
  current_ = static_cast<int>(it - ids_.begin());
  eof_ = bof_ = false;
  NotifyDataSetChanged();
}

void DataSet::Append() {
  CheckBrowse("Append");
  if (readOnly_) throw DataError("Cannot modify a read-only dataset");
  buffer_.assign(fields_.size(), std::monostate());
  insertAt_ = static_cast<int>(rows_.size());
  SetState(State::Insert);
  NotifyDataSetChanged();
}

void DataSet::Insert() {
  CheckBrowse("Insert");
  if (readOnly_) throw DataError("Cannot modify a read-only dataset");
  buffer_.assign(fields_.size(), std::monostate());
  insertAt_ = std::max(current_, 0);
  SetState(State::Insert);
  NotifyDataSetChanged();
}

void DataSet::Edit() {
  CheckActive();
  if (state_ == State::Edit || state_ == State::Insert) return;
  if (readOnly_) throw DataError("Cannot modify a read-only dataset");
  if (rows_.empty()) return Append();
  buffer_ = rows_[current_];
  SetState(State::Edit);
}

void DataSet::Post() {
  CheckActive();
  if (state_ == State::Insert) {
    const Bookmark id = nextId_++;
    ApplyInsert(buffer_, id);
    rows_.insert(rows_.begin() + insertAt_, buffer_);
    ids_.insert(ids_.begin() + insertAt_, id);
    current_ = insertAt_;
  } else if (state_ == State::Edit) {
    ApplyUpdate(rows_[current_], buffer_, ids_[current_]);
    rows_[current_] = buffer_;
  } else {
    return;
  }
  buffer_.clear();
  eof_ = bof_ = false;
  SetState(State::Browse);
  NotifyDataSetChanged();
}

void DataSet::Cancel() {
  if (state_ != State::Edit && state_ != State::Insert) return;
  buffer_.clear();
  SetState(State::Browse);
  NotifyDataSetChanged();
}

void DataSet::Delete() {
  CheckActive();
  if (state_ == State::Insert) return Cancel();
  if (readOnly_) throw DataError("Cannot modify a read-only dataset");
  if (state_ == State::Edit) Cancel();
  if (rows_.empty()) throw DataError("Cannot perform this operation on an empty dataset");
  ApplyDelete(rows_[current_], ids_[current_]);
  rows_.erase(rows_.begin() + current_);
  ids_.erase(ids_.begin() + current_);
  if (current_ >= static_cast<int>(rows_.size())) current_ = static_cast<int>(rows_.size()) - 1;
  eof_ = rows_.empty();
  bof_ = rows_.empty();
  NotifyDataSetChanged();
}

const DataSet::Row& DataSet::ActiveRow() const {
  if (state_ == State::Edit || state_ == State::Insert) return buffer_;
  if (current_ >= 0 && current_ < static_cast<int>(rows_.size())) return rows_[current_];
  return EmptyRow(fields_.size());
}

Value& DataSet::EditableValue(int index) {
  if (state_ != State::Edit && state_ != State::Insert)
    throw DataError("Dataset not in edit or insert mode");
  return buffer_.at(index);
}

void DataSet::EnableControls() {
  if (disabled_ > 0 && --disabled_ == 0 && changedWhileDisabled_) {
    changedWhileDisabled_ = false;
    NotifyDataSetChanged();
  }
}

void DataSet::AddLink(DataLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void DataSet::RemoveLink(DataLink* link) {
  std::erase(links_, link);
}

void DataSet::NotifyDataSetChanged() {
  if (disabled_ > 0) {
    changedWhileDisabled_ = true;
    return;
  }
  for (DataLink* link : std::vector<DataLink*>(links_)) link->DataSetChanged();
}

void DataSet::NotifyRecordChanged(Field* field) {
  if (disabled_ > 0) {
    changedWhileDisabled_ = true;
    return;
  }
  for (DataLink* link : std::vector<DataLink*>(links_)) link->RecordChanged(field);
}

void DataSet::NotifyStateChanged() {
  if (disabled_ > 0) return;
  for (DataLink* link : std::vector<DataLink*>(links_)) link->StateChanged();
}

void DataSet::SetState(State state) {
  if (state_ == state) return;
  state_ = state;
  NotifyStateChanged();
}

// ---- DataSource ----

bool DataSource::CanControlEdit() const {
  if (!dataSet_ || !dataSet_->Active() || dataSet_->ReadOnly()) return false;
  const auto state = dataSet_->GetState();
  return state == DataSet::State::Edit || state == DataSet::State::Insert || autoEdit_;
}

bool DataSource::BeginControlEdit() {
  if (!CanControlEdit()) return false;
  const auto state = dataSet_->GetState();
  if (state != DataSet::State::Edit && state != DataSet::State::Insert) dataSet_->Edit();
  return true;
}

// ---- MemTable ----

MemTable::MemTable(std::string name, std::vector<FieldDef> defs) : name_(std::move(name)) {
  SetFieldDefs(defs);
}

}  // namespace data
