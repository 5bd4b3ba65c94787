/*
 * Checks and posts the rows of one code table opened over DM's base connection. OpenTable opens
 * the query, then reads the field rules in TB_LL_COLLIST to learn how many GBK bytes each column
 * may hold in the form's tables, and stores those as limits on the query. On each insert or
 * update, Checked turns empty texts into no value and raises TooLongError for a changed text over
 * its limit before the database sees it. A database refusal comes back as kRefusedPost, and
 * Posting turns either failure into a message for the user.
 */
#include "window/editors/CodeTableEdit.h"

#include <algorithm>
#include <charconv>

#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"
#include "store/DataModule.h"
#include "window/WindowLook.h"
#include "window/WindowVisit.h"

namespace varnel {
namespace {

// The form's memory table of that name.
data::MemTable* FormTable(const std::string& name) {
  // With no data module there are no form tables, so every rule is skipped and no limits are set.
  if (!DM) return nullptr;
  for (data::MemTable* table : {&DM->T_ZJ_SPECIALIST, &DM->T_RZ_ADMINEXP, &DM->T_CJ_ACHIEVEMENT})
    if (data::SameName(table->Name(), name)) return table;
  return nullptr;
}

// Reads LL_WIDTH as a whole number after trimming. Text that is not entirely digits, such as "12a"
// or "-3", gives 0, which the caller treats as no width.
std::size_t ParsedWidth(const std::string& text) {
  const std::string trimmed = support::Trim(text);
  std::size_t width = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), width);
  return error == std::errc() && end == trimmed.data() + trimmed.size() ? width : 0;
}

}  // namespace

// ---- CodeTableQuery ----

void CodeTableQuery::SetLimit(const std::string& column, Limit limit) {
  // Keys are upper-cased so that LimitOf finds a limit whatever case the column is named in. A
  // second call for the same column replaces the first.
  limits_[support::UpperAscii(column)] = std::move(limit);
}

const CodeTableQuery::Limit* CodeTableQuery::LimitOf(const std::string& column) const {
  const auto it = limits_.find(support::UpperAscii(column));
  return it == limits_.end() ? nullptr : &it->second;
}

CodeTableQuery::Row CodeTableQuery::Checked(const Row& row, const Row* before) const {
  Row checked = row;
  for (int i = 0; i < FieldCount(); ++i) {
    // A value that was there before is not the user's to answer for.
    if (before && (*before)[i] == row[i]) continue;
    data::Value& value = checked[i];
    const auto* text = std::get_if<std::string>(&value);
    if (!text) continue;
    // An empty text becomes no value even when the column has no limit, so a column that refuses
    // nulls rejects the row instead of storing an empty string.
    if (text->empty()) {
      value = std::monostate();
      continue;
    }
    const Limit* limit = LimitOf(Fields(i).FieldName());
    // Length is counted in GBK bytes, so a limit of 10 admits five Chinese characters or ten ASCII
    // letters, and exactly 10 bytes passes. A limit of 0 means no limit.
    const std::size_t bytes = gbk::ByteLength(*text);
    if (limit && limit->bytes > 0 && bytes > limit->bytes)
      throw TooLongError(limit->title + "太长：最多" + std::to_string(limit->bytes) +
                         "个字节（一个汉字占两个字节），现有" + std::to_string(bytes) + "个字节");
  }
  return checked;
}

void CodeTableQuery::ApplyInsert(Row& row, Bookmark id) {
  // Checked runs outside the try, so TooLongError reaches the caller unchanged. The checked row is
  // copied back only after the database accepted it.
  Row checked = Checked(row, nullptr);
  try {
    jet::Query::ApplyInsert(checked, id);
  } catch (const jet::JetError&) {
    // Only database errors are turned into kRefusedPost; other exceptions pass through as they
    // are.
    throw Error(kRefusedPost);
  }
  row = std::move(checked);
}

void CodeTableQuery::ApplyUpdate(const Row& before, const Row& after, Bookmark id) {
  // Passing the before row lets Checked skip unchanged values, so an old value over a limit does
  // not block an edit of another field.
  const Row checked = Checked(after, &before);
  try {
    jet::Query::ApplyUpdate(before, checked, id);
  } catch (const jet::JetError&) {
    throw Error(kRefusedPost);
  }
}

std::map<std::string, std::size_t> PickedFieldSizes(jet::Connection& connection,
                                                    const std::string& table) {
  std::map<std::string, std::size_t> sizes;
  jet::Query rules(connection);
  rules.Open(
      "select BL_TNAME, LL_CNAME, LL_WIDTH, LL_FKFieldName, LL_CNAME2, LL_FKFieldName2 "
      "from TB_LL_COLLIST where LL_FKTABLE = ?",
      {table});
  // Keeps the smallest size per column across all rules: a rule giving 40 and another giving 20
  // for the same column leaves 20. Blank column names and a size of 0 add nothing.
  auto pick = [&](const std::string& column, std::size_t size) {
    if (support::Trim(column).empty() || size == 0) return;
    const std::string key = support::UpperAscii(support::Trim(column));
    const auto it = sizes.find(key);
    sizes[key] = it == sizes.end() ? size : std::min(it->second, size);
  };
  for (rules.First(); !rules.Eof(); rules.Next()) {
    // Rules whose BL_TNAME names none of the three form tables are skipped.
    data::MemTable* form = FormTable(rules.FieldByName("BL_TNAME").AsString());
    if (!form) continue;
    // A field counts only when it exists, is text and has a positive size; otherwise the size is
    // 0, which pick ignores.
    auto fieldSize = [form](const std::string& name) -> std::size_t {
      const data::Field* field = form->FindField(support::Trim(name));
      return field && field->DataType() == data::FieldType::Text && field->Size() > 0
                 ? static_cast<std::size_t>(field->Size())
                 : 0;
    };
    // The picked field takes no more than its editor lets the user type.
    std::size_t size = fieldSize(rules.FieldByName("LL_CNAME").AsString());
    // The width can only tighten the size. A field size of 40 with a width of 30 gives 30, and a
    // size of 0 with a width of 30 gives 30. A width of 0 leaves the field size as it is.
    if (const std::size_t width = ParsedWidth(rules.FieldByName("LL_WIDTH").AsString()); width > 0)
      size = size == 0 ? width : std::min(size, width);
    pick(rules.FieldByName("LL_FKFieldName").AsString(), size);
    // The second pick takes only the second field's size; LL_WIDTH does not apply to it.
    pick(rules.FieldByName("LL_FKFieldName2").AsString(),
         fieldSize(rules.FieldByName("LL_CNAME2").AsString()));
  }
  return sizes;
}

// ---- TCodeTableEdit ----

TCodeTableEdit::TCodeTableEdit(const char* caption, int width, int height, std::string orderColumn,
                               std::vector<ui::GridColumn> columns)
    : TEditorDialog(caption, width, height),
      columns_(std::move(columns)),
      base_(DM ? DM->conBase : unconnected_),
      orderColumn_(std::move(orderColumn)) {
  // The query is built over base_, which refers to unconnected_ when there is no DM, so
  // OpenTable's connection check stops before any statement is run.
  qrycode = std::make_unique<CodeTableQuery>(base_);
  DataSource1.SetDataSet(qrycode.get());
  DataSource1.SetAutoEdit(true);
}

TCodeTableEdit::~TCodeTableEdit() {
  UnbindDataControls(this);
}

void TCodeTableEdit::OpenTable(const std::string& name) {
  if (name.empty()) return;
  // The checks run in order: connection, then whether the table exists, then opening the query.
  // Each failure raises an Error that names the table.
  if (!base_.Connected()) throw Error("基础数据库没有打开，不能维护代码表" + name);
  if (!base_.TableExists(name)) throw Error("基础数据库中没有代码表" + name + "，请检查字段规则");
  try {
    qrycode->Open("select * from " + jet::QuoteIdentifier(name) + " order by " +
                  jet::QuoteIdentifier(orderColumn_));
  } catch (const jet::JetError& e) {
    throw Error("代码表" + name + "打不开：" + e.Message());
  }
  // Limits are set only for the editor's own columns and carry their grid titles, so a
  // TooLongError message names the column as the user sees it.
  const auto sizes = PickedFieldSizes(base_, name);
  for (const ui::GridColumn& column : columns_)
    if (const auto it = sizes.find(support::UpperAscii(column.fieldName)); it != sizes.end())
      qrycode->SetLimit(column.fieldName, {it->second, column.title});
}

bool TCodeTableEdit::CommitEditors() {
  // The grid's commit cannot refuse here. Descendants with their own editors check those first,
  // then call this.
  Grid()->CommitEdit();
  return true;
}

bool TCodeTableEdit::Posting(const std::function<void()>& step, bool& tooLong) {
  // tooLong is reset so that the caller reads it for this step only. TooLongError is caught first
  // so that its own message is shown; every other std::exception is reported as kRefusedPost,
  // whatever its cause.
  tooLong = false;
  try {
    step();
    return true;
  } catch (const TooLongError& e) {
    tooLong = true;
    ui::ShowMessage({ui::Owner::Of(this), "提示！", e.Message()});
  } catch (const std::exception&) {
    ShowPlainMessage(this, kRefusedPost);
  }
  return false;
}

void TCodeTableEdit::AppendRow() {
  if (!CommitEditors()) return;
  bool tooLong = false;
  // The result is ignored: a refusal has already been shown and the dialog stays open.
  Posting([this] { qrycode->Append(); }, tooLong);
}

void TCodeTableEdit::DeleteRow() {
  // With the query closed or empty there is nothing to delete, so no question is asked.
  if (!qrycode->Active() || qrycode->IsEmpty()) return;
  const ui::Message question{ui::Owner::Of(this), "提示：", "删除后数据不可恢复，是否删除？",
                             ui::Buttons::YesNo};
  if (ui::ShowMessage(question) != ui::Answer::Yes) return;
  qrycode->Delete();
}

void TCodeTableEdit::PostAndClose() {
  if (!CommitEditors()) return;
  bool tooLong = false;
  Posting(
      [this] {
        // Edit puts the current row into edit state, so Post has a row to post even when the user
        // changed nothing.
        qrycode->Edit();
        qrycode->Post();
      },
      tooLong);
  // A value over its limit is the user's to shorten; any other refusal ends the dialog.
  if (tooLong) return;
  CloseChanged();
}

}  // namespace varnel
