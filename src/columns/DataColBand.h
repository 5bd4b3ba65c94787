// The rules of a section's fields (TDataCol, one per row of TB_LL_COLLIST), their list
// (TDataCols), and the band (TDataColBand) that binds them to a frame's data-aware editors,
// drives the code trees and the prompt, and checks records.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "columns/BuildTree.h"
#include "platform/data/DataSet.h"
#include "platform/jet/Jet.h"
#include "platform/ui/DataControls.h"

namespace varnel {

class TDataColBand;

class TDataCol {
 public:
  TDataCol() = default;
  ~TDataCol();
  TDataCol(const TDataCol&) = delete;
  TDataCol& operator=(const TDataCol&) = delete;

  // Rule values, named as the rule table's columns.
  int LL_ID = 0;
  std::string BL_TNAME, LL_CNAME, LL_CCNAME, LL_ORATYPE, LL_ADPTYPE, LL_WIDTH, LL_DEC;
  bool LL_ISPKEY = false;
  std::string LL_FKTABLE, LL_INITVALUE, LL_VALUERANGE, LL_ARROWORDER, LL_TABORDER;
  bool LL_NULLVAILD = false, LL_INQUEVAILD = false, LL_RETTXT = false, LL_ONLYREAD = false;
  std::string LL_DWONAME, LL_PROMPT, LL_DPCNAME;
  bool LL_ISNAME = false, LL_NOSPACE = false;
  std::string LL_FKTABLEID, LL_FKTABLEName, LL_FKFieldName, LL_CNAME2, LL_FKFieldName2;
  bool LL_EMAILVAILD = false, LL_RYIDVAILD = false, LL_TELNOVAILD = false, LL_Multi = false;

  // Context, set by the band.
  int AwardType = 0;
  jet::Connection* Connection = nullptr;
  data::DataSet* DataSet = nullptr;
  // A click or the focus on the column's editor, and a double-click on it: told the column.
  std::function<void(TDataCol& column)> OnActivate;
  std::function<void(TDataCol& column)> OnDblClick;
  std::function<void(QWidget* sender, char& key)> OnKeyPress;
  // F4 or Alt+Down in the column's editor: its code tree takes the focus.
  std::function<void(TDataCol& column)> OnDropDown;

  // Binding state.
  ui::DataEdit* Control = nullptr;
  std::unique_ptr<jet::Query> LookupQuery;

  // Hooks the column into one editor (done once, by the band).
  void BindControl(ui::DataEdit* control);
  // (Re)opens the lookup over the code table; nothing without one.
  void OpenLookup(const std::string& groupFilter);
  // The statement OpenLookup runs.
  std::string LookupStatement(const std::string& groupFilter) const;

  // The field the rule governs in DataSet, or none.
  data::Field* RuleField() const;

 private:
  void Unbind();
  ui::EditEvents saved_;
};

class TDataCols {
 public:
  TDataCol& Add();
  TDataCol& Items(int index) const { return *items_.at(index); }
  int Count() const { return static_cast<int>(items_.size()); }
  TDataCol* FindByName(const std::string& name) const;
  TDataCol* FindByControl(const QWidget* control) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TDataCol>> items_;
};

class TDataColBand {
 public:
  TDataColBand();
  ~TDataColBand();
  TDataColBand(const TDataColBand&) = delete;
  TDataColBand& operator=(const TDataColBand&) = delete;

  void SetDataSet(data::DataSet* dataSet) { DataSet = dataSet; }
  void LoadColumns(const std::string& tableName, jet::Connection& connection);
  void Retrieve();
  void FillColumns();
  void BindControls(QWidget* panel);

  void SetCodeTree(ui::CodeTreeView* tree);
  void SetCheckTree(ui::CheckTreeView* tree);
  void ClearTrees();
  void SetEditable(bool editable) { Editable = editable; }

  // Record checks: the message of the first violated rule, empty when the record passes. All
  // records are walked only when there are two or more, and the walk stops on the bad one.
  std::string CheckRecord();
  std::string CheckAllRecords();

  // Handlers installed on columns, editors and trees.
  void ColumnActivate(TDataCol& column);
  void ColumnKeyPress(QWidget* sender, char& key);
  void CodeTreeDblClick(QWidget* sender);
  void CheckTreeStateChange(QWidget* sender);
  void CheckTreeStateChanging(QWidget* sender, bool& allow);
  void TypeAhead(TDataCol& column, QWidget* sender);
  // The column's code tree (activated first) takes the keyboard focus, on the node of the
  // field's value or else the first.
  void ColumnDropDown(TDataCol& column);
  // After a pick: the focus goes to the next editor after the column's own.
  static void FocusNextEditor(TDataCol& column);
  // The date rule of a single-line editor's validation; true when it refused the value.
  bool ValidateDate(const TDataCol& column, const std::string& displayValue, std::string& errorText,
                    bool& error);

  void ShowCodeTree(TDataCol& column);
  void ShowCheckTree(TDataCol& column);
  void MarkCheckedCodes(TDataCol& column);

  jet::Connection* Connection = nullptr;
  std::string TableName;
  jet::Query* RuleQuery() const { return ruleQuery_.get(); }
  data::DataSet* DataSet = nullptr;
  TDataCols Columns;
  int AwardType = 0;
  // The regional short date format as it stood when the visit began: when it was not
  // "yyyy-MM-dd", a date that does not read is blamed on it (the visit changed it since).
  std::string StartupShortDateFormat = "yyyy-MM-dd";
  // The maintainers' editing buttons are offered beside the prompt and the code tree.
  bool MaintenanceMode = false;
  QPlainTextEdit* PromptControl = nullptr;  // the prompt pane
  ui::CodeTreeView* CodeTree = nullptr;
  ui::CheckTreeView* CheckTree = nullptr;
  TDataCol* CurrentColumn = nullptr;
  std::function<void(QWidget* sender, bool& allow)> OnCodeSelect;
  bool Editable = false;
  std::string GroupFilter;
  // The main window's maintenance buttons, shown in maintenance mode.
  QWidget* MemoEditButton = nullptr;
  QWidget* TreeEditButton = nullptr;

  TBuildTree* CodeBuilder() const { return codeBuilder_.get(); }
  TBuildTree* CheckBuilder() const { return checkBuilder_.get(); }

 private:
  void WritePicked(TDataCol& column, const std::string& code, const std::string& name,
                   const std::string& codeField, const std::string& nameField);
  void EnsureEditing();

  std::unique_ptr<jet::Query> ruleQuery_;
  std::unique_ptr<TBuildTree> codeBuilder_;
  std::unique_ptr<TBuildTree> checkBuilder_;
  bool activating_ = false;
  // Type-ahead: the column typed in, the text typed so far and what the editor showed after
  // the last match.
  const TDataCol* typeAheadColumn_ = nullptr;
  std::string typed_;
  std::string shown_;
};

// The parts of a multiple-choice field's text (items separated by ";") that are not among
// `entries` (the tree's entries as the field stores them), joined by ";": what the person typed.
std::string TypedBesideEntries(const std::string& text, const std::set<std::string>& entries);

// Reads a rule flag: exactly "Y".
inline bool RuleFlag(const std::string& text) {
  return text == "Y";
}

}  // namespace varnel
