/*
 * Loads one table's field rules from TB_LL_COLLIST into column objects. Each column is hooked onto
 * the frame's data-aware editor whose object name is "db" plus its field name, and then answers
 * that editor's events. Activating a column opens its lookup over its code table and fills either
 * the single-pick code tree or the multi-pick check tree. Tree picks, backspace and type-ahead
 * typing write a code or a name into the record's field and its companion field. FillColumns
 * copies DataSet and Connection into each column, so SetDataSet comes before LoadColumns, and
 * BindControls after it; the tree setters must precede any activation.
 */
#include "columns/DataColBand.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <set>

#include "columns/ValidationRules.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"

namespace varnel {
namespace {

using support::Trim;

// The platform's delimited-text splitting: items end at the delimiter and also at blanks and
// control characters; a double-quoted item may hold them.
std::vector<std::string> SplitDelimited(const std::string& text, char delimiter) {
  std::vector<std::string> items;
  std::size_t i = 0;
  // Each pass skips leading blanks, reads one item, skips trailing blanks and takes at most one
  // delimiter. For example, `a; "b;c" ;d` gives a, b;c and d, and "a;b;" gives only a and b.
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    if (i >= text.size()) break;
    std::string item;
    // Inside quotes a doubled quote stands for one quote. The closing quote ends the item, and an
    // unclosed quote runs the item to the end of the text.
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item.push_back('"');
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          item.push_back(text[i]);
        }
      }
    } else {
      // An unquoted item also stops at a blank, so "a b" yields the two items "a" and "b".
      while (i < text.size() && text[i] != delimiter && static_cast<unsigned char>(text[i]) > ' ')
        item.push_back(text[i++]);
    }
    // An empty item is kept: ";;" yields two empty items, because the delimiter stops the unquoted
    // read at once.
    items.push_back(item);
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    if (i < text.size() && text[i] == delimiter) ++i;
  }
  return items;
}

// The trees and maintenance buttons are optional pointers, so every show or hide goes through this
// null check.
void SetVisible(QWidget* widget, bool visible) {
  if (widget) widget->setVisible(visible);
}

}  // namespace

// ---- TDataCol ----

TDataCol::~TDataCol() {
  // Gives the editor back the handlers it had before BindControl.
  Unbind();
}

data::Field* TDataCol::RuleField() const {
  // Null when there is no data set or no field name, otherwise FindField's result; CheckRecord and
  // ColumnDropDown check that for null.
  return DataSet && !LL_CNAME.empty() ? DataSet->FindField(LL_CNAME) : nullptr;
}

void TDataCol::Unbind() {
  // Every handler the binding replaced goes back, so that no event of a living editor can
  // reach a destroyed column.
  if (Control) Control->Events = saved_;
  // With Control cleared, a later Unbind restores nothing a second time.
  Control = nullptr;
}

void TDataCol::BindControl(ui::DataEdit* control) {
  Control = control;
  if (!control) return;
  // Taken before any slot is replaced, so every wrapper below chains to the editor's own earlier
  // handler.
  saved_ = control->Events;
  // Null for editors that are not single-line; it is used only for the focus test and the
  // read-only layout.
  auto* single = dynamic_cast<ui::DBTextEdit*>(control);
  ui::EditEvents& events = control->Events;

  events.OnClick = [this, own = saved_.OnClick](QWidget* sender) {
    if (OnActivate) OnActivate(*this);
    if (own) own(sender);
  };
  events.OnDblClick = [this, own = saved_.OnDblClick](QWidget* sender) {
    if (OnDblClick) OnDblClick(*this);
    if (own) own(sender);
  };
  // Only columns that write a lookup value into a field route key presses to the band; other
  // editors keep their own handler untouched.
  if (!LL_FKFieldName.empty()) {
    events.OnKeyPress = [this, own = saved_.OnKeyPress](QWidget* sender, char& key) {
      if (OnKeyPress) OnKeyPress(sender, key);
      if (own) own(sender, key);
    };
  }
  control->SetCaption(LL_CCNAME);
  if (!LL_FKTABLE.empty()) {
    // Replaced outright with no chaining, and only for columns with a code table.
    events.OnDropDown = [this](QWidget*) {
      if (OnDropDown) OnDropDown(*this);
    };
  }
  // Columns whose LL_NULLVAILD flag is set are tinted so they stand apart from the others.
  if (LL_NULLVAILD) control->SetBackgroundColor(QColor(200, 232, 255));
  control->SetBorderless(true);
  control->SetHotTrack(false);
  if (!LL_FKFieldName.empty() && single) {
    // A multiple-choice column's single-line editor gets a read-only layout; its text is written
    // from the check tree's ticks.
    if (LL_Multi) {
      control->SetLayoutReadOnly(true);
    }
  }
  events.OnFocusChanged = [this, single, own = saved_.OnFocusChanged](QWidget* sender) {
    try {
      // The editor's own handler runs first. Activation follows only when the editor has gained
      // focus, not lost it.
      if (own) own(sender);
      if (single && single->hasFocus() && OnActivate) OnActivate(*this);
    } catch (const std::exception&) {
      // A lookup that cannot open on a focus change leaves the tree as it was.
    }
  };
  if (LL_ADPTYPE == "CHAR" || LL_ADPTYPE == "VARCHAR" || LL_ADPTYPE == "备注") {
    // The trimmed width is stored back into the rule. " 40 " becomes "40" and sets a limit of 40.
    // "40a" parses 40 but leaves 1 character unused, so no limit is set. "abc" throws and is
    // caught.
    LL_WIDTH = Trim(LL_WIDTH);
    try {
      std::size_t used = 0;
      const int width = LL_WIDTH.empty() ? 0 : std::stoi(LL_WIDTH, &used);
      if (!LL_WIDTH.empty() && used == LL_WIDTH.size()) control->SetMaxLength(width);
    } catch (const std::exception&) {
      // A width that is no number leaves the layout's limit.
    }
  }
}

std::string TDataCol::LookupStatement(const std::string& groupFilter) const {
  // Three shapes. With AwardType 3 and table t_zj_name (matched in any ASCII case), the statement
  // also filters ZY_GRPCODE by the group text. With AwardType 3 on another table, only
  // JZ_AWORDLIST is filtered. With AwardType 0 the whole table is read, and the group filter is
  // ignored in both of the last two shapes.
  std::string sql;
  if (AwardType > 0 && support::UpperAscii(LL_FKTABLE) == "T_ZJ_NAME")
    sql = "select * from " + LL_FKTABLE + " where JZ_AWORDLIST like '%" +
          std::to_string(AwardType) + "%'" + " and  ZY_GRPCODE like '%" + groupFilter + "%'";
  else if (AwardType > 0)
    sql = "select * from " + LL_FKTABLE + " where JZ_AWORDLIST like '%" +
          std::to_string(AwardType) + "%'";
  else
    sql = "select * from " + LL_FKTABLE;
  // For example, with LL_FKTABLEID "ID" the rows come ordered by the code column, which
  // TypeAhead's descent and the tree builders read in that order.
  if (!LL_FKTABLEID.empty()) sql += " order by " + LL_FKTABLEID;
  return sql;
}

void TDataCol::OpenLookup(const std::string& groupFilter) {
  // Without a code table LookupQuery is left as it was, possibly null; callers test it for null
  // and activity.
  if (LL_FKTABLE.empty()) return;
  if (!Connection) throw Error("The base database is not connected");
  // The query is created once per column and reopened on each activation.
  if (!LookupQuery) LookupQuery = std::make_unique<jet::Query>(*Connection);
  // Table and column names come from the rule table, which the template's maintainers own;
  // the group filter is data and goes in as a parameter.
  std::string sql = LookupStatement("\x01");
  std::vector<data::Value> parameters;
  // Only the award-filtered code-table shape carries the marker. The five characters quote,
  // percent, marker, percent, quote become one "?", and the percent signs move into the bound
  // value.
  if (const auto marker = sql.find("'%\x01%'"); marker != std::string::npos) {
    sql.replace(marker, 5, "?");
    parameters.emplace_back("%" + groupFilter + "%");
  }
  LookupQuery->Open(sql, parameters);
}

// ---- TDataCols ----

TDataCol& TDataCols::Add() {
  // Items are held through unique_ptr, so the returned reference and the column pointers the band
  // keeps stay valid as the vector grows.
  return *items_.emplace_back(std::make_unique<TDataCol>());
}

TDataCol* TDataCols::FindByName(const std::string& name) const {
  // ASCII case is ignored on both sides; with duplicate names the first column in rule order wins.
  const std::string wanted = support::LowerAscii(name);
  for (const auto& column : items_)
    if (support::LowerAscii(column->LL_CNAME) == wanted) return column.get();
  return nullptr;
}

TDataCol* TDataCols::FindByControl(const QWidget* control) const {
  for (const auto& column : items_)
    if (column->Control && column->Control->Widget() == control) return column.get();
  return nullptr;
}

// ---- TDataColBand ----

TDataColBand::TDataColBand() = default;

TDataColBand::~TDataColBand() {
  // The columns go first, each restoring its editor's own handlers, before the tree builders are
  // released.
  Columns.Clear();
  codeBuilder_.reset();
  checkBuilder_.reset();
}

void TDataColBand::LoadColumns(const std::string& tableName, jet::Connection& connection) {
  // On a closed connection nothing changes: TableName, Connection and the columns stay as before.
  if (!connection.Connected()) return;
  TableName = tableName;
  Connection = &connection;
  // FillColumns reads the query Retrieve opens, so this order is required.
  Retrieve();
  FillColumns();
}

void TDataColBand::Retrieve() {
  // Any earlier rule query is replaced.
  ruleQuery_ = std::make_unique<jet::Query>(*Connection);
  try {
    std::string sql = "select *   from TB_LL_COLLIST  where BL_TNAME=? ";
    // The table name, and with AwardType 3 the pattern "%3%", go in as bound parameters.
    std::vector<data::Value> parameters{TableName};
    if (AwardType > 0) {
      sql += " and JZ_AWORDLIST like ?";
      parameters.emplace_back("%" + std::to_string(AwardType) + "%");
    }
    ruleQuery_->Open(sql, parameters);
  } catch (const std::exception&) {
    // A failure is shown in a message box instead of being thrown to the caller.
    ui::Message box{ui::Owner::Application(), "错误", "提取绑定数据错误(TDataColBand.Retrieve())"};
    box.icon = ui::Icon::Error;
    ui::ShowMessage(box);
  }
}

void TDataColBand::FillColumns() {
  // Every earlier column is destroyed, which unbinds it, before the new rows are read.
  Columns.Clear();
  jet::Query& q = *ruleQuery_;
  auto text = [&q](const char* name) { return q.FieldByName(name).AsString(); };
  // RuleFlag is true only for exactly "Y"; "y" or "Yes" read as false.
  auto flag = [&q](const char* name) { return RuleFlag(q.FieldByName(name).AsString()); };
  for (q.First(); !q.Eof(); q.Next()) {
    TDataCol& c = Columns.Add();
    c.AwardType = AwardType;
    c.LL_ID = q.FieldByName("LL_ID").AsInteger();
    c.BL_TNAME = text("BL_TNAME");
    c.LL_CNAME = text("LL_CNAME");
    c.LL_CCNAME = text("LL_CCNAME");
    c.LL_ORATYPE = text("LL_ORATYPE");
    c.LL_ADPTYPE = text("LL_ADPTYPE");
    c.LL_WIDTH = text("LL_WIDTH");
    c.LL_DEC = text("LL_DEC");
    c.LL_ISPKEY = flag("LL_ISPKEY");
    c.LL_FKTABLE = text("LL_FKTABLE");
    c.LL_INITVALUE = text("LL_INITVALUE");
    c.LL_VALUERANGE = text("LL_VALUERANGE");
    c.LL_ARROWORDER = text("LL_ARROWORDER");
    c.LL_TABORDER = text("LL_TABORDER");
    c.LL_NULLVAILD = flag("LL_NULLVAILD");
    c.LL_INQUEVAILD = flag("LL_INQUEVAILD");
    c.LL_RETTXT = flag("LL_RETTXT");
    c.LL_ONLYREAD = flag("LL_ONLYREAD");
    c.LL_DWONAME = text("LL_DWONAME");
    c.LL_PROMPT = text("LL_PROMPT");
    c.LL_DPCNAME = text("LL_DPCNAME");
    c.LL_ISNAME = flag("LL_ISNAME");
    c.LL_NOSPACE = flag("LL_NOSPACE");
    c.LL_FKTABLEID = text("LL_FKTABLEID");
    c.LL_FKTABLEName = text("LL_FKTABLEName");
    c.LL_FKFieldName = text("LL_FKFieldName");
    c.LL_CNAME2 = text("LL_CNAME2");
    c.LL_FKFieldName2 = text("LL_FKFieldName2");
    c.LL_EMAILVAILD = flag("LL_EMAILVAILD");
    c.LL_RYIDVAILD = flag("LL_RYIDVAILD");
    c.LL_TELNOVAILD = flag("LL_TELNOVAILD");
    c.LL_Multi = flag("LL_Multi");
    c.DataSet = DataSet;
    c.Connection = Connection;
    c.OnActivate = [this](TDataCol& column) { ColumnActivate(column); };
    // A no-op, so BindControl's double-click wrapper effectively runs only the editor's own
    // handler.
    c.OnDblClick = [](TDataCol&) {};
    // These handlers capture the band, which owns the columns through Columns and so outlives
    // them.
    c.OnKeyPress = [this](QWidget* sender, char& key) { ColumnKeyPress(sender, key); };
    c.OnDropDown = [this](TDataCol& column) { ColumnDropDown(column); };
  }
}

void TDataColBand::BindControls(QWidget* panel) {
  if (!panel) return;
  // Editors may sit in the panel's own layout widgets: every one below it counts.
  for (QWidget* child : panel->findChildren<QWidget*>()) {
    auto* edit = dynamic_cast<ui::DataEdit*>(child);
    if (!edit) continue;
    const std::string name = support::LowerAscii(child->objectName().toStdString());
    // The object name "dbRY_NAME" becomes "ry_name", which FindByName matches against the rule
    // names in any ASCII case.
    if (!name.starts_with("db")) continue;
    TDataCol* column = Columns.FindByName(name.substr(2));
    if (!column) continue;
    column->BindControl(edit);
    if (auto* single = dynamic_cast<ui::DBTextEdit*>(edit)) {
      TDataCol* bound = column;
      auto ownValidate = single->Events.OnValidate;
      single->Events.OnValidate = [this, bound, ownValidate](QWidget* sender, std::string& value,
                                                             std::string& errorText, bool& error) {
        // When the date rule refused the value, the editor's own validation is skipped; otherwise
        // it runs as before.
        if (ValidateDate(*bound, value, errorText, error)) return;
        if (ownValidate) ownValidate(sender, value, errorText, error);
      };
      // Type-ahead is installed only for single-pick columns that write a lookup value.
      if (!bound->LL_FKFieldName.empty() && !bound->LL_Multi) {
        auto ownChanged = single->Events.OnEditValueChanged;
        single->Events.OnEditValueChanged = [this, bound, ownChanged](QWidget* sender) {
          try {
            if (ownChanged) ownChanged(sender);
            // Runs after the editor's own change handler, on the text as it now stands.
            TypeAhead(*bound, sender);
          } catch (const std::exception&) {
            // The record keeps whatever was written before the failure.
          }
        };
      }
    }
  }
}

void TDataColBand::SetCodeTree(ui::CodeTreeView* tree) {
  // Passing null clears the pointer but keeps the earlier builder.
  CodeTree = tree;
  if (!tree) return;
  // A fresh builder each time; the old one and its nodes are dropped.
  codeBuilder_ = std::make_unique<TBuildTree>();
  codeBuilder_->TreeView = tree;
  tree->OnDblClick = [this](QWidget* sender) { CodeTreeDblClick(sender); };
}

void TDataColBand::SetCheckTree(ui::CheckTreeView* tree) {
  CheckTree = tree;
  if (!tree) return;
  checkBuilder_ = std::make_unique<TBuildTree>();
  checkBuilder_->TreeView = tree;
  tree->OnStateChange = [this](QWidget* sender) { CheckTreeStateChange(sender); };
  tree->OnStateChanging = [this](QWidget* sender, bool& allow) {
    CheckTreeStateChanging(sender, allow);
  };
}

void TDataColBand::ClearTrees() {
  if (codeBuilder_) codeBuilder_->Clear();
  if (checkBuilder_) checkBuilder_->Clear();
}

void TDataColBand::EnsureEditing() {
  // DataSet must be set. Field writes after this land in an open record; a record already in edit
  // or insert state is left as it is.
  const auto state = DataSet->GetState();
  if (state != data::DataSet::State::Edit && state != data::DataSet::State::Insert) DataSet->Edit();
}

// ---- activation and trees ----

void TDataColBand::ColumnActivate(TDataCol& activated) {
  // A nested activation, such as one raised by focus handlers while the trees change, returns at
  // once. The guard resets the flag on every exit, exceptions included.
  if (activating_) return;
  activating_ = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{activating_};

  // Only a column of this band's own.
  TDataCol* column = nullptr;
  // By address, so a column from another band is refused.
  for (int i = 0; i < Columns.Count() && !column; ++i)
    if (&Columns.Items(i) == &activated) column = &Columns.Items(i);
  if (!column) return;

  CurrentColumn = column;
  SetVisible(MemoEditButton, MaintenanceMode);
  if (!column->LL_FKTABLE.empty()) {
    // Multiple-choice columns use the check tree, the others the code tree.
    if (column->LL_Multi)
      ShowCheckTree(*column);
    else
      ShowCodeTree(*column);
    SetVisible(TreeEditButton, MaintenanceMode);
  } else {
    // Columns without a code table empty whichever trees are built.
    if (codeBuilder_ && codeBuilder_->TreeView) codeBuilder_->Clear();
    if (checkBuilder_ && checkBuilder_->TreeView) checkBuilder_->Clear();
    SetVisible(TreeEditButton, false);
  }
  // An empty prompt clears the pane.
  if (PromptControl) PromptControl->setPlainText(QString::fromStdString(column->LL_PROMPT));
}

void TDataColBand::ShowCodeTree(TDataCol& column) {
  // GroupFilter only affects the award-filtered code-table statement. OpenLookup throws without a
  // connection, and the focus handler catches that.
  column.OpenLookup(GroupFilter);
  // If the lookup did not open, both trees stay as they were.
  if (!column.LookupQuery || !column.LookupQuery->Active() || !codeBuilder_) return;
  TBuildTree& builder = *codeBuilder_;
  builder.TreeView = CodeTree;
  builder.Clear();
  builder.CodeField = column.LL_FKTABLEID;
  // The code column serves as both code and key, so nodes nest by code.
  builder.KeyField = column.LL_FKTABLEID;
  builder.NameField = column.LL_FKTABLEName;
  builder.NodeImageIndex = -1;
  builder.NodeSelectedIndex = -1;
  builder.CodeData = column.LookupQuery.get();
  builder.Build();
  SetVisible(CheckTree, false);
  SetVisible(CodeTree, true);
}

void TDataColBand::ShowCheckTree(TDataCol& column) {
  // The check tree always reads the lookup without a group filter.
  column.OpenLookup("");
  if (!column.LookupQuery || !column.LookupQuery->Active() || !checkBuilder_) return;
  TBuildTree& builder = *checkBuilder_;
  builder.TreeView = CheckTree;
  builder.Clear();
  builder.CodeField = column.LL_FKTABLEID;
  builder.KeyField = column.LL_FKTABLEID;
  builder.NameField = column.LL_FKTABLEName;
  builder.NodeImageIndex = -1;
  builder.NodeSelectedIndex = -1;
  builder.CodeData = column.LookupQuery.get();
  builder.Build();
  SetVisible(CodeTree, false);
  SetVisible(CheckTree, true);
  // Ticks are set after Build, since the nodes exist only then.
  MarkCheckedCodes(column);
}

void TDataColBand::MarkCheckedCodes(TDataCol& column) {
  if (!CheckTree || !DataSet) return;
  // Items are split on ";" as SplitDelimited does it, blanks included.
  const auto items = SplitDelimited(DataSet->FieldByName(column.LL_CNAME).AsString(), ';');
  // Setting marks here raises no state events, so showing the stored choice never rewrites it.
  ui::CodeTreeModel& tree = CheckTree->Model();
  for (int node = 0; node < tree.Count(); ++node) {
    const TDataRec& record = tree.Record(node);
    // The stored item "01-Math" ticks the node with code "01" and name "Math". Nodes not found
    // keep whatever tick they have.
    const std::string pair = Trim(record.Code) + "-" + Trim(record.Name);
    const bool stored = std::find(items.begin(), items.end(), pair) != items.end();
    if (stored) tree.SetChecked(node, true);
  }
}

void TDataColBand::WritePicked(TDataCol& column, const std::string& code, const std::string& name,
                               const std::string& codeField, const std::string& nameField) {
  // The value follows the field it links to: the code when the link names the tree's code field,
  // the name when it names the name field, and nothing for any other link.
  auto pick = [&](const std::string& which) -> std::optional<std::string> {
    if (data::SameName(which, codeField)) return code;
    if (data::SameName(which, nameField)) return name;
    return std::nullopt;
  };
  // Editing starts even when neither link yields a value.
  EnsureEditing();
  if (auto value = pick(column.LL_FKFieldName))
    DataSet->FieldByName(column.LL_CNAME).SetAsString(*value);
  if (!column.LL_FKFieldName2.empty())
    if (auto value = pick(column.LL_FKFieldName2))
      DataSet->FieldByName(column.LL_CNAME2).SetAsString(*value);
}

void TDataColBand::CodeTreeDblClick(QWidget* sender) {
  if (!CodeTree || !DataSet || !Editable) return;
  const std::optional<int> node = CodeTree->CurrentNode();
  if (!node) return;
  const TDataRec record = CodeTree->Model().Record(*node);
  // Nodes with children cannot be picked. The exception is T_XK_MAJORCODE, where a code of five or
  // more characters may be picked even when it has children.
  if (CodeTree->Model().HasChildren(*node) &&
      !(CurrentColumn && CurrentColumn->LL_FKTABLE == "T_XK_MAJORCODE" && record.Code.size() >= 5))
    return;
  bool allow = true;
  // OnCodeSelect may veto the pick by clearing allow.
  if (OnCodeSelect) OnCodeSelect(sender, allow);
  if (!allow) return;
  if (!CurrentColumn || CurrentColumn->LL_FKFieldName.empty()) return;

  // The write must not run the editor's own change handling (type-ahead) again.
  auto* single = dynamic_cast<ui::DBTextEdit*>(CurrentColumn->Control);
  std::function<void(QWidget*)> detached;
  // After the swap the editor's slot is empty and detached holds its handler. Reattach swaps it
  // back on every exit, including an exception from WritePicked.
  if (single) std::swap(detached, single->Events.OnEditValueChanged);
  struct Reattach {
    ui::DBTextEdit* editor;
    std::function<void(QWidget*)>& handler;
    ~Reattach() {
      if (editor) std::swap(handler, editor->Events.OnEditValueChanged);
    }
  } reattach{single, detached};
  WritePicked(*CurrentColumn, Trim(record.Code), Trim(record.Name), codeBuilder_->CodeField,
              codeBuilder_->NameField);
  // The focus moves on only after a successful write.
  FocusNextEditor(*CurrentColumn);
}

void TDataColBand::ColumnDropDown(TDataCol& column) {
  // Activating first makes the tree show this column's lookup.
  ColumnActivate(column);
  ui::CodeTree* tree = column.LL_Multi ? static_cast<ui::CodeTree*>(CheckTree)
                                       : static_cast<ui::CodeTree*>(CodeTree);
  // Nothing happens without a tree, or when it is hidden or empty.
  if (!tree || tree->isHidden() || tree->Model().Count() == 0) return;
  data::Field* field = column.RuleField();
  const QString value = field ? QString::fromStdString(Trim(field->AsString())) : QString();
  const std::optional<int> match =
      column.LL_Multi ? std::nullopt : ui::FindNodeByStart(*tree, value);
  if (match)
    tree->GoTo(*match);
  else if (!tree->CurrentNode())
    tree->GoTo(0);
  tree->setFocus(Qt::OtherFocusReason);
}

void TDataColBand::FocusNextEditor(TDataCol& column) {
  QWidget* own = column.Control ? column.Control->Widget() : nullptr;
  if (!own) return;
  // The walk follows the focus chain. It stops on returning to the start, where the focus falls
  // back to the column's own editor.
  for (QWidget* next = own->nextInFocusChain(); next && next != own;
       next = next->nextInFocusChain()) {
    // Only a sibling data editor under the same parent counts, and only one that is visible,
    // enabled and reachable by Tab.
    if (next->parentWidget() == own->parentWidget() && dynamic_cast<ui::DataEdit*>(next) &&
        next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  own->setFocus(Qt::TabFocusReason);
}

void TDataColBand::CheckTreeStateChange(QWidget* sender) {
  if (!CheckTree || !DataSet || !Editable) return;
  std::string codes, pairs;
  const ui::CodeTreeModel& tree = CheckTree->Model();
  for (int node = 0; node < tree.Count(); ++node) {
    // Only ticked leaves count. Codes 01 and 02 named Math and Art give codes "01;02;" and pairs
    // "01-Math;02-Art;", each entry ending in ";".
    if (!tree.IsChecked(node) || tree.HasChildren(node)) continue;
    const TDataRec& record = tree.Record(node);
    codes += Trim(record.Code) + ";";
    pairs += Trim(record.Code) + "-" + Trim(record.Name) + ";";
  }
  bool allow = true;
  if (OnCodeSelect) OnCodeSelect(sender, allow);
  if (!allow) return;
  if (!CurrentColumn || CurrentColumn->LL_FKFieldName.empty()) return;
  // What the person typed in the field besides the ticked entries stays in front of them: the
  // entries are rebuilt from the ticks, the typed text is never replaced.
  std::set<std::string> entries;
  // Every node goes in, ticked or not, in both the code form and the code-name form, so an entry
  // stored in either form counts as a tree entry.
  for (int node = 0; node < tree.Count(); ++node) {
    const TDataRec& record = tree.Record(node);
    entries.insert(Trim(record.Code));
    entries.insert(Trim(record.Code) + "-" + Trim(record.Name));
  }
  data::Field* field = DataSet->FindField(CurrentColumn->LL_CNAME);
  // Read before WritePicked overwrites the field.
  const std::string typed = field ? TypedBesideEntries(field->AsString(), entries) : "";
  WritePicked(*CurrentColumn, codes, pairs, checkBuilder_->CodeField, checkBuilder_->NameField);
  // For example, the field "01-Math;my note" keeps "my note". Ticking 02 then writes "02-Art;",
  // and the field ends as "my note;02-Art;".
  if (field && !typed.empty()) {
    const std::string ticks = field->AsString();
    field->SetAsString(ticks.empty() ? typed : typed + ";" + ticks);
  }
}

// Splits on every ";" with no quoting. Parts are trimmed only for the test and kept as written.
// "01; x ;;02-Art" with entries 01 and 02-Art gives " x ".
std::string TypedBesideEntries(const std::string& text, const std::set<std::string>& entries) {
  std::string kept;
  std::size_t start = 0;
  // Using <= lets the piece after the last ";" be examined; an empty text gives one empty part and
  // so an empty result.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const std::string trimmed = Trim(part);
    if (!trimmed.empty() && !entries.count(trimmed)) kept += (kept.empty() ? "" : ";") + part;
    start = end + 1;
  }
  return kept;
}

void TDataColBand::CheckTreeStateChanging(QWidget*, bool& allow) {
  // Ticks cannot change while the band is not editable.
  if (!Editable) allow = false;
}

void TDataColBand::ColumnKeyPress(QWidget* sender, char& key) {
  // Only key 8, backspace, on an editable band is handled.
  if (key != 8 || !Editable) return;
  auto* editor = dynamic_cast<ui::DBTextEdit*>(sender);
  if (!editor) return;
  // Also true for an empty editor with no selection, which then clears the fields too.
  if (editor->Text() == editor->SelectedText()) {
    TDataCol* column = Columns.FindByName(editor->DataField());
    if (!column) return;
    EnsureEditing();
    DataSet->FieldByName(column->LL_CNAME).SetAsString("");
    const std::string companion = Trim(column->LL_CNAME2);
    // The companion name is trimmed, and it is cleared only when the data set has that field.
    if (!companion.empty())
      if (data::Field* field = DataSet->FindField(companion)) field->SetAsString("");
    editor->SetText("");
  } else {
    editor->SelectAll();
  }
  // The key has done its work: selecting everything, or clearing the fields.
  key = 0;
  // Type-ahead starts afresh after any backspace it handled.
  typed_.clear();
  shown_.clear();
}

// ---- type-ahead ----

void TDataColBand::TypeAhead(TDataCol& column, QWidget* sender) {
  // These two are never completed by typing.
  if (column.LL_CNAME == "RY_UNITNAME" || column.LL_FKTABLE == "T_XK_MAJORCODE") return;
  auto* editor = dynamic_cast<ui::DBTextEdit*>(sender);
  if (column.LL_FKFieldName.empty() || column.LL_Multi || !editor) return;
  if (!column.LookupQuery || !column.LookupQuery->Active()) return;

  // The whole text typed so far is matched, not the last key alone: after a match the editor
  // shows the row's name (or code), and a key typed after it adds to what was typed before.
  const std::string now = editor->Text();
  // Moving to another column forgets the typed and shown text.
  if (typeAheadColumn_ != &column) {
    typeAheadColumn_ = &column;
    typed_.clear();
    shown_.clear();
  }
  // Typing "ma" matches and the editor shows "Mathematics". A further "t" makes "Mathematicst",
  // which starts with the shown text, so the search text becomes "ma" + "t" = "mat".
  const std::string text = !shown_.empty() && now.size() > shown_.size() && now.starts_with(shown_)
                               ? typed_ + Trim(now.substr(shown_.size()))
                               : Trim(now);
  jet::Query& lookup = *column.LookupQuery;
  // Resume re-enables the controls on every exit.
  lookup.DisableControls();
  struct Resume {
    jet::Query& q;
    ~Resume() { q.EnableControls(); }
  } resume{lookup};
  data::Field& codeField = lookup.FieldByName(column.LL_FKTABLEID);
  data::Field& nameField = lookup.FieldByName(column.LL_FKTABLEName);

  auto write = [&](std::string code, std::string name) {
    // Descend to the first code below the matched one, in the lookup's order.
    for (lookup.Next(); !lookup.Eof(); lookup.Next()) {
      const std::string next = Trim(codeField.AsString());
      if (next.size() > code.size() && next.starts_with(code)) {
        code = next;
        name = Trim(nameField.AsString());
      }
    }
    EnsureEditing();
    // The code goes in when the link names the code column, otherwise the name.
    const bool byCode = data::SameName(column.LL_FKFieldName, column.LL_FKTABLEID);
    DataSet->FieldByName(column.LL_CNAME).SetAsString(byCode ? code : name);
    if (!column.LL_FKFieldName2.empty()) {
      const bool byCode2 = data::SameName(column.LL_FKFieldName2, column.LL_FKTABLEID);
      DataSet->FieldByName(column.LL_CNAME2).SetAsString(byCode2 ? code : name);
    }
  };
  auto pass = [&](auto matches) {
    // Each pass reads from the first row; its first matching row is written and the pass stops.
    for (lookup.First(); !lookup.Eof(); lookup.Next()) {
      const std::string code = Trim(codeField.AsString());
      const std::string name = Trim(nameField.AsString());
      if (matches(code, name)) {
        write(code, name);
        return true;
      }
    }
    return false;
  };
  const std::string lowerText = support::LowerAscii(text);
  // An exact code or name first; then a code, then a name that begins with the text; then one
  // that holds it anywhere. An empty text is in no code and no name.
  const bool found =
      !text.empty() &&
      (pass([&](const std::string& code, const std::string& name) {
         // Only this exact pass ignores ASCII case; the prefix and containment passes are
         // case-sensitive. An empty code or name never matches.
         return (!code.empty() && support::LowerAscii(code) == lowerText) ||
                (!name.empty() && support::LowerAscii(name) == lowerText);
       }) ||
       pass([&](const std::string& code, const std::string&) { return code.starts_with(text); }) ||
       pass([&](const std::string&, const std::string& name) { return name.starts_with(text); }) ||
       pass([&](const std::string& code, const std::string& name) {
         return (!code.empty() && code.find(text) != std::string::npos) ||
                (!name.empty() && name.find(text) != std::string::npos);
       }));
  if (found) {
    // Kept for the next key, together with what the editor shows after the write.
    typed_ = text;
    shown_ = editor->Text();
    return;
  }
  if (text.empty()) {
    // Everything deleted: the field is emptied, as the person asked.
    EnsureEditing();
    DataSet->FieldByName(column.LL_CNAME).SetAsString("");
    if (!column.LL_CNAME2.empty()) DataSet->FieldByName(column.LL_CNAME2).SetAsString("");
    typed_.clear();
    shown_.clear();
    return;
  }
  // A key that matches nothing changes nothing: the field keeps its value and the editor shows
  // it again.
  data::Field* field = DataSet->FindField(column.LL_CNAME);
  // Shows the field's value again, or the last shown text when the field is missing. typed_ and
  // shown_ are kept.
  editor->SetText(field ? field->AsString() : shown_);
  QApplication::beep();
}

// ---- validation ----

bool TDataColBand::ValidateDate(const TDataCol& column, const std::string& displayValue,
                                std::string& errorText, bool& error) {
  // Only date columns are checked. An empty text passes, and the editor's own validation then
  // runs.
  if (column.LL_ADPTYPE != "DATE" && column.LL_ADPTYPE != "DATETIME") return false;
  if (displayValue.empty()) return false;
  const auto date = data::TextToDate(displayValue);
  if (!date) {
    // When the startup format differs, a message box appears and error is set, but errorText is
    // left as it was.
    if (StartupShortDateFormat != "yyyy-MM-dd") {
      ui::ShowMessage({ui::Owner::Application(), "提示",
                       "日期格式填写不正确！\r\n程序自动修改了操作系统日期环境变量格式，\r\n"
                       "请关闭所有的word文档再重新打开推荐书。"});
      error = true;
    } else {
      errorText = "日期格式填写不正确，如2008-01-01";
      error = true;
    }
    return true;
  }
  // Refused with its own message.
  if (!DateInAllowedRange(*date)) {
    errorText = "日期超过允许范围，日期在1899到2100年之间";
    error = true;
    return true;
  }
  return false;
}

std::string TDataColBand::CheckRecord() {
  if (!DataSet) return {};
  for (int i = 0; i < Columns.Count(); ++i) {
    TDataCol& c = Columns.Items(i);
    data::Field* field = c.RuleField();
    // Columns with no bound editor, or whose field is missing, are skipped.
    if (!c.Control || !field) continue;
    std::string message = CheckFieldValue(
        {c.LL_CCNAME, c.LL_NULLVAILD, c.LL_EMAILVAILD, c.LL_TELNOVAILD, c.LL_RYIDVAILD},
        field->AsString());
    if (!message.empty()) {
      // The field is brought into view first, so that the person sees what the message
      // speaks of.
      QWidget* editor = c.Control->Widget();
      // Only the nearest enclosing scroll area is asked to show the editor.
      for (QWidget* up = editor->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
          area->ensureWidgetVisible(editor);
          break;
        }
      // Only single-line editors take the focus here.
      if (auto* single = dynamic_cast<ui::DBTextEdit*>(c.Control)) single->setFocus();
      return message;
    }
  }
  return {};
}

std::string TDataColBand::CheckAllRecords() {
  // With fewer than two records nothing is checked, not even the current one.
  if (!DataSet || DataSet->RecordCount() < 2) return {};
  DataSet->DisableControls();
  struct Resume {
    data::DataSet* data;
    ~Resume() { data->EnableControls(); }
  } resume{DataSet};
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
    if (std::string message = CheckRecord(); !message.empty()) return message;
  return {};
}

}  // namespace varnel
