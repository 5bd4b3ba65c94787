// What the two code-table editors share: the query over one code table of the base database,
// edited in place, and the commands of their buttons.
//
// Invariants:
//  1. Every append, change and delete is one statement on DM's connection, committed when it
//     is posted: what was posted is in the file, what was not is never half there.
//  2. Table and column names reach a statement only as quoted identifiers (the table from the
//     field rules, the columns fixed here); values only as bound parameters.
//  3. A value is posted only when it fits every field of the form that a rule picks it into;
//     an empty text is posted as no value, which the code and name columns refuse.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/data/DataSet.h"
#include "platform/jet/Jet.h"
#include "platform/ui/DataControls.h"
#include "window/editors/EditorDialog.h"

namespace varnel {

// What the editors say of a row the database refused.
inline constexpr const char* kRefusedPost = "数据有重复，请检查！";

// A value longer than the fields it is picked into: refused before the database sees it.
class TooLongError : public Error {
 public:
  using Error::Error;
};

class CodeTableQuery : public jet::Query {
 public:
  using jet::Query::Query;

  struct Limit {
    std::size_t bytes = 0;  // GBK bytes
    std::string title;      // the column as the editor names it
  };
  // The most a column (any case) may hold.
  void SetLimit(const std::string& column, Limit limit);
  const Limit* LimitOf(const std::string& column) const;

 protected:
  // TooLongError for a value over its limit; a refusal of the database as kRefusedPost.
  void ApplyInsert(Row& row, Bookmark id) override;
  void ApplyUpdate(const Row& before, const Row& after, Bookmark id) override;

 private:
  // Empty texts become no value; the first changed value over its limit raises.
  Row Checked(const Row& row, const Row* before) const;
  std::map<std::string, Limit> limits_;
};

// For each column of `table`, the fewest GBK bytes among the fields of the form's tables that
// the field rules pick it into (by upper-cased column name; columns no rule picks are absent).
std::map<std::string, std::size_t> PickedFieldSizes(jet::Connection& connection,
                                                    const std::string& table);

class TCodeTableEdit : public TEditorDialog {
  Q_OBJECT

  // First, so that it outlives the query over it.
  jet::Connection unconnected_;  // when no store is open: opening then fails

 public:
  // Opens the named code table ordered by the editor's code column; nothing for an empty name.
  // A table the base database lacks, or one without the editor's columns, raises with a
  // message that names it.
  void OpenTable(const std::string& name);
  ~TCodeTableEdit() override;

  std::unique_ptr<CodeTableQuery> qrycode;
  data::DataSource DataSource1;

 protected:
  TCodeTableEdit(const char* caption, int width, int height, std::string orderColumn,
                 std::vector<ui::GridColumn> columns);

  // The grid showing qrycode; the descendant builds it.
  virtual ui::RecordGrid* Grid() const = 0;
  // Hands what is being typed to the record; false when an editor refused its value.
  virtual bool CommitEditors();

  // "增加": a new row at the end (a row being edited is posted first).
  void AppendRow();
  // "删除": the current row, after the question, stored at once.
  void DeleteRow();
  // The post of "确定" and "保存": the current row in edit state, posted. A value over its
  // limit is said and the dialog stays; any other refusal is said and the dialog closes.
  void PostAndClose();

  std::vector<ui::GridColumn> columns_;

 private:
  // Runs a step that may post; false after saying why the post was refused.
  bool Posting(const std::function<void()>& step, bool& tooLong);

  jet::Connection& base_;  // DM's connection to the base database
  std::string orderColumn_;
};

}  // namespace varnel
