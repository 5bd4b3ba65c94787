// The maintenance editors as the people who keep base.orv current use them: the data-entry
// window opened in maintenance mode on a real form and a copy of the shipped base database, a
// field activated, the button beside the code tree or the prompt clicked, the dialog worked
// through its widgets by a script of the scripted dialog service, and base.orv read afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <optional>

#include "ExpertFormFixture.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/jet/Jet.h"
#include "platform/ui/DataControls.h"
#include "platform/win/Gbk.h"
#include "platform/win/Registry.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"
#include "varnel.h"
#include "window/FormMain.h"
#include "window/FrameBase.h"
#include "window/WindowVisit.h"
#include "window/editors/FormBaseCodeEdit.h"
#include "window/editors/FormMemoEdit.h"
#include "window/editors/FormXK_MAJORCODEEdit.h"

namespace {

namespace fs = std::filesystem;
using varnel::FrmMain;
using varnel::TFrmBaseCodeEdit;
using varnel::TFrmMain;
using varnel::TFrmMemoEdit;
using varnel::TFrmXK_MAJORCODEEdit;
using Rows = std::vector<std::string>;  // one row a text, its values joined by "|"

const std::string kForm = window_test::kExpertForm;
// The registry key under which SetUp stores editpassword before any window opens.
constexpr const char* kMaintenanceKey = "HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr";
// The refusal that both editors are expected to show for duplicate or missing codes.
constexpr const char* kRefused = "数据有重复，请检查！";

class Editors : public ::testing::Test {
 protected:
  // FrmMain, DM and MaintenanceCode are globals, so they are reset here to keep one test's window
  // or data module from reaching the next.
  void SetUp() override {
    word::Application::Shutdown();
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    FrmMain = nullptr;
    varnel::DM = nullptr;
    varnel::MaintenanceCode.clear();
    win::Registry::Open().WriteString(kMaintenanceKey, "editpassword", "57169905");
    // Each test edits its own copy of the built base.orv in dir_, never the build output itself.
    fs::copy_file(fs::path(VARNEL_BINARY_DIR) / "forms" / "base.orv", Base());
  }
  void TearDown() override {
    // Deleting a null FrmMain does nothing, so tests whose window closed itself are handled too;
    // processEvents then runs deletions the window queued.
    delete FrmMain;
    QApplication::processEvents();
    word::Application::Shutdown();
  }

  fs::path Base() const { return dir_ / "base.orv"; }

  // Runs statements on base.orv before the window opens, the file left as it was found.
  void ChangeBase(const std::string& script) {
    // The jet connection opens the database only without its prefix, so the prefix is removed
    // first; an ASSERT failure returns from ChangeBase with the file left stripped.
    ASSERT_TRUE(varnel::TDM::StripBasePrefix(Base()));
    {
      // The inner scope closes the connection before the prefix goes back, so the file is not
      // rewritten while it is still open.
      jet::Connection connection;
      connection.SetConnectionString(varnel::BaseConnectionString(Base()));
      connection.Open();
      connection.ExecuteScript(script);
    }
    ASSERT_TRUE(varnel::TDM::RestoreBasePrefix(Base()));
  }

  // What base.orv holds at this moment, read from a copy of the file as it lies on disk (what
  // a crash would leave): each row's values joined by "|".
  Rows Read(const std::string& sql, const std::vector<data::Value>& parameters = {}) {
    // Reading from a copy leaves the file the window holds open untouched and shows only what was
    // already written to disk.
    testing_support::TempDir copyDir;
    const fs::path copy = copyDir / "base.orv";
    fs::copy_file(Base(), copy);
    // EXPECT, not ASSERT, because gtest's ASSERT can only return from a void function.
    EXPECT_TRUE(varnel::TDM::StripBasePrefix(copy));
    jet::Connection connection;
    connection.SetConnectionString(varnel::BaseConnectionString(copy));
    connection.Open();
    jet::Query query(connection);
    query.Open(sql, parameters);
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.FieldCount(); ++i)
        row += (i ? "|" : "") + query.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  Rows Titles() { return Read("select ST_CODE, ST_CHDESCR, JZ_AWORDLIST from T_ZC_TITLE"); }

  TFrmMain& Open() {
    // copy_file fails when the target exists, so a test that opens twice must remove dir_/kForm in
    // between, as the first test's loop does.
    fs::copy_file(fs::path(VARNEL_FORMS_DIR) / kForm, dir_ / kForm);
    word::Application::Connect()->Documents().Open(dir_ / kForm);
    // The folder goes to OpenMain in GBK; 9 and 2026 are passed as given.
    OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), 9, 2026);
    EXPECT_NE(FrmMain, nullptr) << Shown();
    return *FrmMain;
  }

  // Clicks a field of the personal data, the frame in front when the window opens.
  static void Activate(TFrmMain& window, const char* editor) {
    auto* edit = window_test::Find<QWidget>(window.CurrentFrame, editor);
    // A missing editor is skipped without failing here; the assertions that follow fail instead.
    if (edit) QTest::mouseClick(edit, Qt::LeftButton);
  }

  // The next modal window is worked by `script` when it is a Dialog (it fails the test
  // otherwise); Changed as the dialog had it when the script ended goes into `changed`.
  template <class Dialog>
  void WhenShown(std::function<void(Dialog&)> script, std::optional<bool>* changed = nullptr) {
    // The handler runs when the code under test asks for a modal window; its return value becomes
    // that window's result.
    dialogs_->QueueModal([script, changed](QWidget* window) {
      auto* dialog = qobject_cast<Dialog*>(window);
      EXPECT_NE(dialog, nullptr) << "another dialog";
      // Returning 0 lets the caller go on as if the dialog had been refused, after the failure is
      // recorded.
      if (!dialog) return 0;
      dialog->show();
      // The dialog is shown and events processed first, so its widgets are laid out and filled
      // before the script clicks or types.
      QApplication::processEvents();
      script(*dialog);
      // `changed` is written from inside the handler, so the pointer must outlive the click that
      // opens the dialog.
      if (changed) *changed = dialog->Changed;
      return dialog->result();
    });
  }

  // The texts of the message boxes shown so far (modal windows left out).
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& shown : dialogs_->All())
      if (!shown.modal) texts.push_back(shown.text);
    return texts;
  }
  std::string Shown() {
    std::string all;
    for (const auto& shown : dialogs_->All()) all += shown.caption + ": " + shown.text + "\n";
    return all;
  }
  std::size_t ModalsShown() {
    std::size_t count = 0;
    for (const auto& shown : dialogs_->All()) count += shown.modal ? 1 : 0;
    return count;
  }

  testing_support::TempDir dir_;
  testing_support::ScopedRegistry registry_;
  ui::ScopedScriptedDialogs dialogs_;
  win::ImmediateWaits noWaits_;
  win::ScopedWaitService waits_{noWaits_};
};

// Every node's text, depth first.
std::vector<std::string> TreeTexts(const ui::CodeTree* tree) {
  std::vector<std::string> texts;
  // Nodes are numbered 0 to Count() - 1 in the model, which is the depth-first order.
  for (int node = 0; node < tree->Model().Count(); ++node)
    texts.push_back(tree->Model().Text(node).toStdString());
  return texts;
}

bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Types into a bound edit as a person does, then Enter hands the text to the record.
void Type(QLineEdit* edit, const std::string& text) {
  // selectAll first makes the typed text replace the edit's content rather than extend it.
  edit->setFocus();
  edit->selectAll();
  window_test::TypeText(edit, QString::fromStdString(text));
  QTest::keyClick(edit, Qt::Key_Return);
}

void Click(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void ClickRow(ui::RecordGrid* grid, int row) {
  // The click lands at the centre of the row's column-0 cell, in viewport coordinates as the grid
  // reports them.
  const QRect cell = grid->visualRect(grid->model()->index(row, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Edits one cell of the grid in place: its editor opened, the text typed, Enter.
void TypeCell(ui::RecordGrid* grid, int row, int column, const std::string& text) {
  const QModelIndex index = grid->model()->index(row, column);
  grid->setCurrentIndex(index);
  grid->edit(index);
  QLineEdit* editor = nullptr;
  // The editor is looked up among the viewport's line edits; the last visible one wins.
  for (QLineEdit* open : grid->viewport()->findChildren<QLineEdit*>())
    if (!open->isHidden()) editor = open;
  ASSERT_NE(editor, nullptr) << "no editor opened in row " << row << ", column " << column;
  editor->selectAll();
  window_test::TypeText(editor, QString::fromStdString(text));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the view commits the editor's text on a queued call
}

// The row of the grid that shows `code` in column 0 (the grids are ordered by code), or -1.
int RowOf(ui::RecordGrid* grid, int column, const std::string& code) {
  // Compares the display text of `column`, so a code column other than 0 can be searched, as the
  // discipline cases do with column 2.
  for (int row = 0; row < grid->model()->rowCount(); ++row)
    if (grid->model()->index(row, column).data().toString().toStdString() == code) return row;
  return -1;
}

std::string Chinese(int characters) {
  std::string text;
  // Each "长" is one character: Chinese(51) is 51 characters, which the title check reports as 102
  // bytes, two per character.
  for (int i = 0; i < characters; ++i) text += "长";
  return text;
}

// ---- which dialog, and how it looks ----

TEST_F(Editors, TheCodeButtonOpensTheEditorOfTheFieldsCodeTableInAnyCase) {
  // Each field appears twice, with the table name in the rule in capitals and in lower case, so
  // the editor must be found either way.
  struct Case {
    const char* editor;
    const char* ruleTable;  // what the field's rule names, written into it before opening
    const char* caption;
    QSize size;
    std::vector<std::pair<std::string, int>> columns;  // titles and widths
    const char* countSql;
  } cases[] = {
      {"DBZC_TITLENAME",
       "T_ZC_TITLE",
       "基础代码维护窗口：",
       {641, 366},
       {{"代码", 52}, {"名称", 210}, {"奖种", 75}},
       "select count(*) from T_ZC_TITLE"},
      {"DBZC_TITLENAME",
       "t_zc_title",
       "基础代码维护窗口：",
       {641, 366},
       {{"代码", 52}, {"名称", 210}, {"奖种", 75}},
       "select count(*) from T_ZC_TITLE"},
      {"DBXK_MAJORNAME1",
       "T_XK_MAJORCODE",
       "学科代码维护窗口：",
       {679, 372},
       {{"学科组", 53},
        {"学科名称", 199},
        {"学科代码", 81},
        {"学科代码1", 75},
        {"学科代码2", 77},
        {"学科代码3", 72},
        {"奖种", 82}},
       "select count(*) from T_XK_MAJORCODE"},
      {"DBXK_MAJORNAME1",
       "t_xk_majorcode",
       "学科代码维护窗口：",
       {679, 372},
       {{"学科组", 53},
        {"学科名称", 199},
        {"学科代码", 81},
        {"学科代码1", 75},
        {"学科代码2", 77},
        {"学科代码3", 72},
        {"奖种", 82}},
       "select count(*) from T_XK_MAJORCODE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.editor) + " on " + c.ruleTable);
    // The rule row is named by the editor without its first two letters: "DBZC_TITLENAME" updates
    // LL_CNAME 'ZC_TITLENAME'.
    ChangeBase("update TB_LL_COLLIST set LL_FKTABLE = '" + std::string(c.ruleTable) +
               "' where LL_CNAME = '" + std::string(c.editor).substr(2) + "'");
    TFrmMain& window = Open();
    Activate(window, c.editor);
    ASSERT_FALSE(window.RzTreeEdit->isHidden()) << Shown();
    EXPECT_FALSE(window.RzMemoEdit->isHidden());
    // The count is taken from the file before the dialog opens and compared with the rows the grid
    // shows.
    const std::string rows = Read(c.countSql).at(0);

    std::string caption;
    std::vector<std::pair<std::string, int>> columns;
    QSize size;
    int shownRows = -1;
    // Records the dialog's looks and rejects it, so nothing in base.orv changes between cases.
    auto look = [&](QDialog& dialog, ui::RecordGrid* grid) {
      caption = dialog.windowTitle().toStdString();
      size = dialog.size();
      for (int i = 0; i < grid->model()->columnCount(); ++i)
        columns.emplace_back(
            grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            grid->columnWidth(i));
      shownRows = grid->model()->rowCount();
      dialog.reject();
    };
    // The caption picks the dialog class whose grid is read: the discipline editor's RzDBGrid2 or
    // the base code editor's RzDBGrid1.
    if (std::string(c.caption) == "学科代码维护窗口：")
      WhenShown<TFrmXK_MAJORCODEEdit>([&](TFrmXK_MAJORCODEEdit& d) { look(d, d.RzDBGrid2); });
    else
      WhenShown<TFrmBaseCodeEdit>([&](TFrmBaseCodeEdit& d) { look(d, d.RzDBGrid1); });
    Click(window.RzTreeEdit);
    EXPECT_EQ(ModalsShown(), 1u) << Shown();
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(size, c.size);
    // The designed widths are the least a column gets; one whose values are wider grows.
    ASSERT_EQ(columns.size(), c.columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].first, c.columns[i].first);
      EXPECT_GE(columns[i].second, c.columns[i].second) << columns[i].first;
    }
    EXPECT_EQ(std::to_string(shownRows), rows)
        << "every row of the table, whatever its award types";

    // The window, Word, the dialog log and the copied form are cleared, so the next case opens a
    // fresh window and Open can copy the form again.
    delete FrmMain;
    word::Application::Shutdown();
    dialogs_->Clear();
    fs::remove(dir_ / kForm);
  }
}

TEST_F(Editors, TheBaseCodeEditorShowsTheCurrentRowInItsLabelledEdits) {
  TFrmMain& window = Open();
  Activate(window, "DBZC_TITLENAME");
  WhenShown<TFrmBaseCodeEdit>([](TFrmBaseCodeEdit& d) {
    EXPECT_EQ(d.RzLabel4->text().toStdString(), "奖种");
    EXPECT_EQ(d.RzLabel3->text().toStdString(), "代码");
    EXPECT_EQ(d.RzLabel1->text().toStdString(), "名称");
    std::vector<std::string> captions;
    for (QPushButton* b : {d.RzBitBtn1, d.RzBitBtn2, d.RzBitBtn3, d.RzBitBtn4})
      captions.push_back(b->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"增加", "删除", "确定", "退出"}));
    // The first row is current when the dialog opens, so the edits show code 01; clicking row 1
    // moves them to 011.
    EXPECT_EQ(d.DBSJ_XMNAME->text().toStdString(), "01") << "the first code, in code order";
    EXPECT_EQ(d.DBSJ_DATE->text().toStdString(), "高等学校教师");
    EXPECT_EQ(d.DBJZ_AWORDLIST->text().toStdString(), "349");
    ClickRow(d.RzDBGrid1, 1);
    EXPECT_EQ(d.DBSJ_XMNAME->text().toStdString(), "011");
    EXPECT_EQ(d.DBSJ_DATE->text().toStdString(), "教授");
    EXPECT_EQ(d.RzDBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers)
        << "no in-cell editing";
    d.reject();
  });
  Click(window.RzTreeEdit);
  EXPECT_EQ(ModalsShown(), 1u);
}

// ---- the base code editor: add, change, delete, refusals ----

// One visit to a code-table editor: what the person does, and what must follow.
template <class Dialog>
struct EditorCase {
  const char* name;
  // The closing click is part of `work`; Run checks afterwards that the dialog is no longer
  // visible.
  std::function<void(Dialog&)> work;     // ends with the dialog closed
  std::vector<ui::Answer> answers = {};  // to the questions it asks
  std::vector<std::string> messages = {};
  // The Changed flag expected on the dialog when the script ends.
  bool changed = false;
  std::vector<std::string> stored = {};  // rows base.orv holds afterwards
  std::vector<std::string> gone = {};    // codes it no longer holds
  // The expected difference in the table's row count: +1 for an add, -1 for a delete, 0 otherwise.
  int countChange = 0;
  std::vector<std::string> treeHas = {}, treeLacks = {};  // nodes of the code tree afterwards
};
// gtest prints a parameter through PrintTo, so failures name the case rather than dump its bytes.
template <class Dialog>
void PrintTo(const EditorCase<Dialog>& c, std::ostream* out) {
  *out << c.name;
}
using BaseCase = EditorCase<TFrmBaseCodeEdit>;
using DisciplineCase = EditorCase<TFrmXK_MAJORCODEEdit>;

// The code table behind a field: its rows as the cases write them, and its code column.
struct CodeTable {
  const char* editor;
  const char* rowsSql;
  const char* codeColumn;
  const char* table;
  // Run asserts this node is in the tree before the dialog opens, so a later missing node is due
  // to the case.
  const char* firstNode;  // a node of its tree before anything changes
};
const CodeTable kTitles{"DBZC_TITLENAME",
                        "select ST_CODE, ST_CHDESCR, JZ_AWORDLIST from T_ZC_TITLE", "ST_CODE",
                        "T_ZC_TITLE", "01-高等学校教师"};
const CodeTable kDisciplines{"DBXK_MAJORNAME1",
                             "select XK_MAJORCODE, XK_CHDESCR, XK_GRPNO, XK_MAJORCODE1, "
                             "XK_MAJORCODE2, XK_MAJORCODE3, JZ_AWORDLIST from T_XK_MAJORCODE",
                             "XK_MAJORCODE", "T_XK_MAJORCODE", "110-数学"};

// The check refused the row: the dialog is still open; leaving drops the row.
template <class Dialog>
void ExpectOpenThenLeave(Dialog& d) {
  // Both editors name 退出 RzBitBtn4, so one template leaves either.
  EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
  EXPECT_FALSE(d.Changed);
  Click(d.RzBitBtn4);
}

template <class Dialog>
class CodeEditor : public Editors, public ::testing::WithParamInterface<EditorCase<Dialog>> {
 protected:
  void Run(const CodeTable& table) {
    const EditorCase<Dialog>& c = this->GetParam();
    TFrmMain& window = Open();
    Activate(window, table.editor);
    ASSERT_TRUE(Holds(TreeTexts(window.TreeCode), table.firstNode)) << Shown();
    // The rows before any change, against which countChange is checked.
    const Rows before = Read(table.rowsSql);
    // Answers are queued before the dialog opens, because its questions come while the script
    // runs.
    for (ui::Answer answer : c.answers) dialogs_->QueueAnswer(answer);
    std::optional<bool> changed;
    bool closed = false;
    WhenShown<Dialog>(
        [&](Dialog& d) {
          c.work(d);
          closed = !d.isVisible();
        },
        &changed);
    // What opening the window showed is cleared, so Messages() compares only what the editor
    // showed.
    dialogs_->Clear();
    Click(window.RzTreeEdit);

    EXPECT_TRUE(closed) << "the case ends with the dialog closed";
    EXPECT_EQ(Messages(), c.messages) << Shown();
    EXPECT_EQ(changed, c.changed);
    // In the file at once, while the window is still open.
    const Rows after = Read(table.rowsSql);
    // For "Add", a table of N rows must hold N + 1 afterwards; for "DeleteKeptAfterExit", N - 1.
    EXPECT_EQ(static_cast<int>(after.size()), static_cast<int>(before.size()) + c.countChange);
    for (const std::string& row : c.stored) EXPECT_TRUE(Holds(after, row)) << row;
    for (const std::string& code : c.gone)
      EXPECT_TRUE(
          Read(std::string("select * from ") + table.table + " where " + table.codeColumn + " = ?",
               {code})
              .empty())
          << code;
    // The tree is read while the window is still open, showing whether the editor's Changed made
    // it rebuild.
    const auto tree = TreeTexts(window.TreeCode);
    for (const std::string& node : c.treeHas) EXPECT_TRUE(Holds(tree, node)) << node;
    for (const std::string& node : c.treeLacks) EXPECT_FALSE(Holds(tree, node)) << node;
  }
};

// An empty argument leaves that edit untyped, which is how the empty-code and empty-award-type
// cases are made.
void AddTitle(TFrmBaseCodeEdit& d, const std::string& awards, const std::string& code,
              const std::string& name) {
  Click(d.RzBitBtn1);
  if (!awards.empty()) Type(d.DBJZ_AWORDLIST, awards);
  if (!code.empty()) Type(d.DBSJ_XMNAME, code);
  if (!name.empty()) Type(d.DBSJ_DATE, name);
}

using BaseCodeEditor = CodeEditor<TFrmBaseCodeEdit>;

TEST_P(BaseCodeEditor, StoresWhatItShouldAndSaysWhyItRefuses) {
  Run(kTitles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseCodeEditor,
    ::testing::Values(
        BaseCase{.name = "Add",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       AddTitle(d, "9", "90", "测试职称");
                       Click(d.RzBitBtn3);
                     },
                 .changed = true,
                 .stored = {"90|测试职称|9"},
                 .countChange = 1,
                 .treeHas = {"90-测试职称"}},
        BaseCase{.name = "Change",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       Type(d.DBSJ_DATE, "高校教师");
                       Click(d.RzBitBtn3);
                     },
                 .changed = true,
                 .stored = {"01|高校教师|349"},
                 .treeHas = {"01-高校教师"},
                 .treeLacks = {"01-高等学校教师"}},
        BaseCase{.name = "DeleteKeptAfterExit",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       ClickRow(d.RzDBGrid1, RowOf(d.RzDBGrid1, 0, "014"));
                       ASSERT_EQ(d.DBSJ_XMNAME->text().toStdString(), "014");
                       Click(d.RzBitBtn2);
                       Click(d.RzBitBtn4);
                     },
                 .answers = {ui::Answer::Yes},
                 .messages = {"删除后数据不可恢复，是否删除？"},
                 .gone = {"014"},
                 .countChange = -1,
                 // Not rebuilt: "退出" leaves Changed empty.
                 .treeHas = {"014-助教"}},
        BaseCase{.name = "DeleteAnsweredNo",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       Click(d.RzBitBtn2);
                       Click(d.RzBitBtn4);
                     },
                 .answers = {ui::Answer::No},
                 .messages = {"删除后数据不可恢复，是否删除？"},
                 .stored = {"01|高等学校教师|349"}},
        BaseCase{.name = "DuplicateCode",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       AddTitle(d, "9", "011", "重复的职称");
                       Click(d.RzBitBtn3);
                     },
                 .messages = {kRefused},
                 .changed = true,
                 .stored = {"011|教授|349"},
                 .treeHas = {"011-教授"},
                 .treeLacks = {"011-重复的职称"}},
        BaseCase{.name = "EmptyCode",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       AddTitle(d, "9", "", "无代码");
                       Click(d.RzBitBtn3);
                       ExpectOpenThenLeave(d);
                     },
                 .messages = {"代码不能为空"}},
        BaseCase{.name = "BlankName",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       AddTitle(d, "9", "98", "  ");
                       Click(d.RzBitBtn3);
                       ExpectOpenThenLeave(d);
                     },
                 .messages = {"名称不能为空"},
                 .gone = {"98"}},
        BaseCase{.name = "EmptyAwardTypes",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       AddTitle(d, "", "98", "无奖种");
                       Click(d.RzBitBtn3);
                       ExpectOpenThenLeave(d);
                     },
                 .messages = {"奖种不能为空"},
                 .gone = {"98"}},
        BaseCase{.name = "NameTooLongForTheFormsField",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       AddTitle(d, "9", "98", Chinese(51));
                       Click(d.RzBitBtn3);
                       ExpectOpenThenLeave(d);
                     },
                 .messages = {"名称太长：最多100个字节（一个汉字占两个字节），现有102个字节"},
                 .gone = {"98"}},
        BaseCase{.name = "PostedByMovingKeptAfterExit",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       // Moving to row 0 posts the new row, and 退出 then leaves Changed unset, so
                       // the row is in the file but not in the tree.
                       AddTitle(d, "9", "97", "移动时保存");
                       ClickRow(d.RzDBGrid1, 0);
                       Click(d.RzBitBtn4);
                     },
                 .stored = {"97|移动时保存|9"},
                 .countChange = 1,
                 .treeLacks = {"97-移动时保存"}},
        BaseCase{.name = "UnpostedChangeDropped",
                 .work =
                     [](TFrmBaseCodeEdit& d) {
                       Type(d.DBSJ_DATE, "不保存");
                       Click(d.RzBitBtn4);
                     },
                 .stored = {"01|高等学校教师|349"},
                 .treeHas = {"01-高等学校教师"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the discipline-code editor: cells edited in place ----

// A new row at the end, its cells typed in column order (an empty text skips a cell).
void AddDiscipline(TFrmXK_MAJORCODEEdit& d, const std::vector<std::string>& cells) {
  // The cells go in the grid's column order: group, name, code, code 1, code 2, code 3, award
  // types.
  Click(d.RzBitBtn1);
  const int row = d.RzDBGrid2->Model()->CurrentRow();
  // The new row must be the last, because `row` is where every cell is typed.
  ASSERT_EQ(row, d.RzDBGrid2->model()->rowCount() - 1) << "the new row is the last";
  for (int column = 0; column < static_cast<int>(cells.size()); ++column)
    if (!cells[column].empty()) TypeCell(d.RzDBGrid2, row, column, cells[column]);
}

using DisciplineEditor = CodeEditor<TFrmXK_MAJORCODEEdit>;

TEST_P(DisciplineEditor, StoresWhatItShouldAndSaysWhyItRefuses) {
  Run(kDisciplines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisciplineEditor,
    ::testing::Values(
        DisciplineCase{.name = "Add",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             AddDiscipline(d, {"A", "测试学科", "11091", "110", "91", "00", "349"});
                             Click(d.RzBitBtn3);
                           },
                       .changed = true,
                       .stored = {"11091|测试学科|A|110|91|00|349"},
                       .countChange = 1,
                       .treeHas = {"11091-测试学科"}},
        DisciplineCase{.name = "ChangeName",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             // The row is found by the code in column 2, and column 1, the name,
                             // is edited.
                             TypeCell(d.RzDBGrid2, RowOf(d.RzDBGrid2, 2, "110"), 1, "数学（总论）");
                             Click(d.RzBitBtn3);
                           },
                       .changed = true,
                       .stored = {"110|数学（总论）|A|110|00|00|349"},
                       .treeHas = {"110-数学（总论）"},
                       .treeLacks = {"110-数学"}},
        DisciplineCase{.name = "DeleteKeptAfterExit",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             ClickRow(d.RzDBGrid2, RowOf(d.RzDBGrid2, 2, "11011"));
                             Click(d.RzBitBtn2);
                             Click(d.RzBitBtn4);
                           },
                       .answers = {ui::Answer::Yes},
                       .messages = {"删除后数据不可恢复，是否删除？"},
                       .gone = {"11011"},
                       .countChange = -1,
                       .treeHas = {"11011-数学史"}},
        DisciplineCase{.name = "DuplicateCode",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             // Code 110 is already in the table, so the new row is refused and no
                             // node of that name appears.
                             AddDiscipline(d, {"A", "重复学科", "110", "110", "00", "00", "349"});
                             Click(d.RzBitBtn3);
                           },
                       .messages = {kRefused},
                       .changed = true,
                       .treeLacks = {"110-重复学科"}},
        DisciplineCase{.name = "EmptyCode",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             // Only group and name are typed, leaving the code empty; this editor
                             // answers with kRefused.
                             AddDiscipline(d, {"A", "无代码学科"});
                             Click(d.RzBitBtn3);
                           },
                       .messages = {kRefused},
                       .changed = true},
        DisciplineCase{
            .name = "NameTooLongForTheFormsField",
            .work =
                [](TFrmXK_MAJORCODEEdit& d) {
                  // Chinese(101) gives 202 bytes against the limit of 200 that the message names.
                  AddDiscipline(d, {"A", Chinese(101), "11098", "110", "98", "00"});
                  Click(d.RzBitBtn3);
                  ExpectOpenThenLeave(d);
                },
            .messages = {"学科名称太长：最多200个字节（一个汉字占两个字节），现有202个字节"},
            .gone = {"11098"}},
        DisciplineCase{.name = "PostedByMovingKeptAfterExit",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             AddDiscipline(d, {"A", "移动时保存", "11097", "110", "97", "00", "9"});
                             ClickRow(d.RzDBGrid2, 0);
                             Click(d.RzBitBtn4);
                           },
                       .stored = {"11097|移动时保存|A|110|97|00|9"},
                       .countChange = 1,
                       .treeLacks = {"11097-移动时保存"}},
        DisciplineCase{.name = "RefusedWhenTheRowIsLeft",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             // The code 110 duplicates an existing row, so leaving the row is
                             // refused and the new row stays current.
                             AddDiscipline(d, {"A", "重复学科", "110"});
                             ClickRow(d.RzDBGrid2, 0);
                             EXPECT_EQ(d.RzDBGrid2->Model()->CurrentRow(),
                                       d.RzDBGrid2->model()->rowCount() - 1)
                                 << "the refused row stays current";
                             Click(d.RzBitBtn4);
                           },
                       .messages = {kRefused}},
        DisciplineCase{.name = "UnpostedChangeDropped",
                       .work =
                           [](TFrmXK_MAJORCODEEdit& d) {
                             // The name of row 0 is typed but never posted, so 退出 drops it and row
                             // 110 keeps 数学.
                             TypeCell(d.RzDBGrid2, 0, 1, "不保存");
                             Click(d.RzBitBtn4);
                           },
                       .stored = {"110|数学|A|110|00|00|349"},
                       .treeHas = {"110-数学"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editors, ANewDisciplineCodeIsInTheTreeAtOnceAndInBaseOrvAfterwards) {
  TFrmMain& window = Open();
  Activate(window, "DBXK_MAJORNAME1");
  WhenShown<TFrmXK_MAJORCODEEdit>([](TFrmXK_MAJORCODEEdit& d) {
    EXPECT_EQ(d.RzLabel38->text().toStdString(),
              "注意：学科代码拆分成三部分，由学科代码1,\n"
              "      学科代码2,学科代码3组成。没有的填写\"00\"");
    AddDiscipline(d, {"A", "新学科", "11090", "110", "90", "00", "349"});
    Click(d.RzBitBtn3);
  });
  Click(window.RzTreeEdit);

  // Under its parent, at once.
  const ui::CodeTreeModel& tree = window.TreeCode->Model();
  int mathematics = -1;
  // Children(-1) gives the top-level nodes, among which 110-数学 is searched.
  for (int node : tree.Children(-1))
    if (tree.Text(node) == QStringLiteral("110-数学")) mathematics = node;
  ASSERT_NE(mathematics, -1);
  std::vector<std::string> children;
  for (int child : tree.Children(mathematics)) children.push_back(tree.Text(child).toStdString());
  EXPECT_TRUE(Holds(children, "11090-新学科")) << "a child of 110";

  // Closing the main window must clear FrmMain and leave base.orv with its prefix back and the new
  // row in it.
  window.close();
  QApplication::processEvents();
  ASSERT_EQ(FrmMain, nullptr);
  EXPECT_TRUE(varnel::TDM::StartsWithBasePrefix(testing_support::ReadFile(Base())));
  EXPECT_EQ(Read("select XK_CHDESCR, JZ_AWORDLIST from T_XK_MAJORCODE where XK_MAJORCODE = ?",
                 {std::string("11090")}),
            (Rows{"新学科|349"}));
}

TEST_F(Editors, ACodeTableTheDatabaseLacksIsNamedAndNoDialogOpens) {
  // The rule now names a table the database lacks, so opening the field cannot build its code
  // tree.
  ChangeBase("update TB_LL_COLLIST set LL_FKTABLE = 'T_NO_SUCH' where LL_CNAME = 'ZC_TITLENAME'");
  TFrmMain& window = Open();
  Activate(window, "DBZC_TITLENAME");
  ASSERT_EQ(Messages().size(), 1u) << "the tree that cannot be built is said, the window goes on";
  EXPECT_NE(Messages()[0].find("T_NO_SUCH"), std::string::npos) << Shown();
  ASSERT_NE(window.CurrentColumn(), nullptr);
  dialogs_->Clear();
  // The click handler is called directly, and its message must name the missing table while no
  // dialog opens.
  window.RzTreeEditClick();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"基础数据库中没有代码表T_NO_SUCH，请检查字段规则 0"}));
  EXPECT_EQ(ModalsShown(), 0u);
}

// ---- the prompt editor ----

struct PromptCase {
  const char* name;
  // SQL run through ChangeBase before the window opens, creating a trigger that aborts updates of
  // the rules.
  const char* refuse;  // a trigger that refuses changes to the rules, or none
  std::function<void(TFrmMemoEdit&)> work;
  std::vector<std::string> messages;
  bool saved;
};

void PrintTo(const PromptCase& c, std::ostream* out) {
  *out << c.name;
}

class PromptEditor : public Editors, public ::testing::WithParamInterface<PromptCase> {};

// The text typed over the old prompt in every case.
const char* const kNewPrompt = "请在左侧代码树中双击选择技术职称（新）。";

TEST_P(PromptEditor, SavesThePromptShowsItAtOnceAndKeepsItInTheRule) {
  const PromptCase& c = GetParam();
  if (c.refuse) ChangeBase(c.refuse);
  const std::string sql =
      "select LL_PROMPT from TB_LL_COLLIST where BL_TNAME = 'T_ZJ_SPECIALIST' and LL_CNAME = "
      "'ZC_TITLENAME'";
  // The prompt of the field's rule before anything changes, which must be shown when the field is
  // activated.
  const std::string before = Read(sql).at(0);
  TFrmMain& window = Open();
  Activate(window, "DBZC_TITLENAME");
  ASSERT_EQ(window.MemoTip->toPlainText().toStdString(), before);
  WhenShown<TFrmMemoEdit>([&](TFrmMemoEdit& d) {
    EXPECT_EQ(d.cxDBMemo1->toPlainText().toStdString(), before);
    d.cxDBMemo1->setFocus();
    d.cxDBMemo1->selectAll();
    window_test::TypeText(d.cxDBMemo1, QString::fromUtf8(kNewPrompt));
    c.work(d);
    EXPECT_FALSE(d.isVisible()) << "closed";
  });
  dialogs_->Clear();
  Click(window.RzMemoEdit);

  EXPECT_EQ(Messages(), c.messages) << Shown();
  // A saved prompt must be in the file, in the tip and in the rule; otherwise all three keep the
  // old one.
  const std::string expected = c.saved ? kNewPrompt : before;
  EXPECT_EQ(Read(sql).at(0), expected) << "in the file at once";
  EXPECT_EQ(window.MemoTip->toPlainText().toStdString(), expected) << "shown at once";
  // Activating another field and then this one again makes the window show the prompt anew, as the
  // rule now holds it.
  Activate(window, "DBZJ_NAME");
  Activate(window, "DBZC_TITLENAME");
  EXPECT_EQ(window.MemoTip->toPlainText().toStdString(), expected) << "kept in the rule";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptEditor,
    ::testing::Values(
        PromptCase{"Saved", nullptr, [](TFrmMemoEdit& d) { Click(d.RzBitBtn3); }, {}, true},
        PromptCase{
            "ExitDropsTheChange", nullptr, [](TFrmMemoEdit& d) { Click(d.RzBitBtn4); }, {}, false},
        PromptCase{"RefusedSaveKeepsTheDialogOpen",
                   "create trigger refuse before update on TB_LL_COLLIST begin "
                   "select raise(abort, '规则只读'); end",
                   [](TFrmMemoEdit& d) {
                     Click(d.RzBitBtn3);
                     EXPECT_TRUE(d.isVisible()) << "still open";
                     EXPECT_FALSE(d.Changed);
                     Click(d.RzBitBtn4);
                   },
                   {"规则只读 0"},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
