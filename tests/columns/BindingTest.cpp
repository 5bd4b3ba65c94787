#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ColumnFixture.h"
#include "platform/dialogs/Dialogs.h"

namespace {

using columns_test::BandFixture;
using columns_test::RuleRow;

// A coded pair: the name field shows the code table's name, the code goes to its companion.
RuleRow SexRule(const char* fkField = "ST_CHDESCR") {
  return {{"LL_CNAME", "XB_SEXNAME"},       {"LL_CCNAME", "性别"},
          {"LL_FKTABLE", "T_CODE"},         {"LL_FKTABLEID", "ST_CODE"},
          {"LL_FKTABLEName", "ST_CHDESCR"}, {"LL_FKFieldName", fkField},
          {"LL_CNAME2", "XB_SEXCODE"},      {"LL_FKFieldName2", "ST_CODE"},
          {"LL_PROMPT", "请选择性别"}};
}

std::string Field(BandFixture& f, const char* name) {
  return f.table.FieldByName(name).AsString();
}

TEST(Binding, NamesColoursAndLengthLimits) {
  BandFixture f({{{"LL_CNAME", "ZJ_NAME"},
                  {"LL_NULLVAILD", "Y"},
                  {"LL_ADPTYPE", "VARCHAR"},
                  {"LL_WIDTH", " 50 "}},
                 {{"LL_CNAME", "ZJ_EMAIL"},
                  {"LL_NULLVAILD", "y"},
                  {"LL_ADPTYPE", "VARCHAR"},
                  {"LL_WIDTH", "wide"}},
                 {{"LL_CNAME", "XK_MAJORCODE1"}, {"LL_NULLVAILD", "Y"}},
                 {{"LL_CNAME", "zj_name"}, {"LL_PROMPT", "second rule of the same field"}}});
  auto* name = f.Single("dbZJ_NAME");
  auto* email = f.Single("DBZJ_EMAIL");
  email->SetMaxLength(30);
  auto* code = f.Single("XK_MAJORCODE1");
  const QColor own = code->BackgroundColor();
  f.Bind();

  ASSERT_EQ(f.band.Columns.Count(), 4);
  EXPECT_EQ(f.band.Columns.FindByName("zj_name"), &f.band.Columns.Items(0)) << "first wins";
  EXPECT_EQ(f.band.Columns.Items(0).Control, name);
  EXPECT_EQ(f.band.Columns.Items(3).Control, nullptr);
  EXPECT_EQ(f.band.Columns.Items(2).Control, nullptr) << "no DB prefix, no binding";
  EXPECT_EQ(f.band.Columns.FindByControl(name), &f.band.Columns.Items(0));

  EXPECT_EQ(name->BackgroundColor(), QColor(200, 232, 255));
  EXPECT_EQ(code->BackgroundColor(), own);
  EXPECT_FALSE(f.band.Columns.Items(1).LL_NULLVAILD) << "only a capital Y is a flag";
  EXPECT_NE(email->BackgroundColor(), QColor(200, 232, 255));
  EXPECT_EQ(name->MaxLength(), 50);
  EXPECT_EQ(f.band.Columns.Items(0).LL_WIDTH, "50") << "stored back trimmed";
  EXPECT_EQ(email->MaxLength(), 30) << "a width that is no number keeps the layout's";
  EXPECT_FALSE(name->hasFrame());
  EXPECT_FALSE(name->HotTrack());
}

TEST(Binding, ClickActivatesAMemoButKeyboardFocusDoesNot) {
  BandFixture f({{{"LL_CNAME", "ZJ_EVEXPLIST"}, {"LL_PROMPT", "评审经历"}},
                 {{"LL_CNAME", "ZJ_NAME"}, {"LL_PROMPT", "姓名提示"}}});
  auto* memo = f.Memo("DBZJ_EVEXPLIST");
  auto* name = f.Single("DBZJ_NAME");
  f.Bind();
  f.panel->show();
  QApplication::setActiveWindow(f.panel.get());

  memo->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(f.band.CurrentColumn, nullptr) << "focus alone does not activate a memo";
  QTest::mouseClick(memo->viewport(), Qt::LeftButton);
  QTest::mouseClick(memo, Qt::LeftButton);
  EXPECT_EQ(f.band.CurrentColumn, &f.band.Columns.Items(0));
  EXPECT_EQ(f.prompt.toPlainText().toStdString(), "评审经历");

  name->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(f.band.CurrentColumn, &f.band.Columns.Items(1))
      << "focus activates a single-line editor";
  EXPECT_EQ(f.prompt.toPlainText().toStdString(), "姓名提示");
}

class TypeAheadTest : public ::testing::Test {
 protected:
  TypeAheadTest() : f_(std::vector<RuleRow>{SexRule()}) {
    edit_ = f_.Single("DBXB_SEXNAME");
    f_.Bind();
    f_.band.ColumnActivate(f_.band.Columns.Items(0));  // creates the lookup and the tree
    f_.band.SetEditable(true);
  }
  void Type(const char* text) {
    edit_->setText(QString::fromUtf8(text));
    emit edit_->textEdited(edit_->text());
  }
  BandFixture f_;
  ui::DBTextEdit* edit_;
};

TEST_F(TypeAheadTest, AnExactCodeDescendsToTheFirstCodeBelowIt) {
  Type("0101");
  EXPECT_EQ(Field(f_, "XB_SEXNAME"), "群论");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "010101");
  EXPECT_EQ(edit_->Text(), "群论") << "the editor shows what was stored";
}

TEST_F(TypeAheadTest, ANameFragmentIsFoundByContainmentAndATextFoundNowhereChangesNothing) {
  Type("几");
  EXPECT_EQ(Field(f_, "XB_SEXNAME"), "几何");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "0102");
  Type("天文");
  EXPECT_EQ(Field(f_, "XB_SEXNAME"), "几何") << "a text found nowhere never empties the field";
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "0102");
  EXPECT_EQ(edit_->Text(), "几何") << "the editor shows the field's value again";
  Type("化学");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "0102") << "a code row of another award type is not offered";
  Type("");
  EXPECT_EQ(Field(f_, "XB_SEXNAME"), "") << "deleting everything empties it";
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "");
}

// Keys typed one after another: the whole text typed so far is matched against codes and
// names, whatever the editor showed after the previous key.
TEST_F(TypeAheadTest, TheWholeTypedTextIsMatchedKeyByKey) {
  struct Case {
    const char* keys;
    const char* name;
    const char* code;
  } cases[] = {{"0102", "几何", "0102"},
               {"02", "物理学", "02"},
               {"010102", "环论", "010102"},
               {"几何", "几何", "0102"},
               {"物理学", "物理学", "02"}};
  for (const Case& c : cases) {
    edit_->setText("");
    emit edit_->textEdited("");
    for (const QChar key : QString::fromUtf8(c.keys)) {
      edit_->end(false);
      edit_->insert(key);  // as a key or an input method's commit adds it (an edit)
    }
    EXPECT_EQ(Field(f_, "XB_SEXNAME"), c.name) << c.keys;
    EXPECT_EQ(Field(f_, "XB_SEXCODE"), c.code) << c.keys;
    EXPECT_EQ(edit_->Text(), c.name) << c.keys;
  }
  // A stray key after a match leaves the field as it was.
  edit_->end(false);
  edit_->insert("x");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "02");
  EXPECT_EQ(edit_->Text(), "物理学");
}

TEST_F(TypeAheadTest, BackspaceSelectsAllThenClearsCodeAndCompanion) {
  Type("物理学");
  ASSERT_EQ(Field(f_, "XB_SEXCODE"), "02");
  f_.panel->show();
  edit_->setFocus();
  edit_->setSelection(0, 1);
  char key = 8;
  edit_->Events.OnKeyPress(edit_, key);
  EXPECT_EQ(key, 0) << "the key selected everything and deletes nothing";
  EXPECT_EQ(edit_->SelectedText(), edit_->Text()) << "first Backspace selects everything";
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "02");
  key = 8;
  edit_->Events.OnKeyPress(edit_, key);
  EXPECT_EQ(Field(f_, "XB_SEXNAME"), "");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "");
  EXPECT_EQ(edit_->Text(), "");
}

// Through the editor's own key handling, as a person presses it.
TEST_F(TypeAheadTest, BackspaceKeysOnAFilledField) {
  Type("几何");
  f_.panel->show();
  QApplication::setActiveWindow(f_.panel.get());
  edit_->setFocus();
  edit_->end(false);
  QTest::keyClick(edit_, Qt::Key_Backspace);
  EXPECT_EQ(edit_->Text(), "几何") << "the first selects all";
  EXPECT_EQ(edit_->SelectedText(), "几何");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "0102");
  QTest::keyClick(edit_, Qt::Key_Backspace);
  EXPECT_EQ(edit_->Text(), "");
  EXPECT_EQ(Field(f_, "XB_SEXCODE"), "") << "the second clears";
}

TEST(CodeTree, DoubleClickWritesCodeOrNameOnlyWhileEditable) {
  for (const char* fkField : {"ST_CHDESCR", "ST_CODE"}) {
    BandFixture f(std::vector<RuleRow>{SexRule(fkField)});
    f.Single("DBXB_SEXNAME");
    f.Bind();
    f.band.ColumnActivate(f.band.Columns.Items(0));
    const ui::CodeTreeModel& tree = f.codeTree.Model();
    ASSERT_EQ(tree.rowCount(), 2);  // 01 and 02
    EXPECT_FALSE(f.codeTree.isHidden());
    const int group = tree.Children(tree.Children(-1)[0])[0];  // 0101, which has children
    const int leaf = tree.Children(group)[1];                  // 010102
    ASSERT_EQ(tree.Text(leaf).toStdString(), "010102-环论");

    f.codeTree.GoTo(leaf);
    f.band.CodeTreeDblClick(&f.codeTree);
    EXPECT_EQ(Field(f, "XB_SEXCODE"), "") << "not editable: nothing is written";

    f.band.SetEditable(true);
    f.codeTree.GoTo(group);
    f.band.CodeTreeDblClick(&f.codeTree);
    EXPECT_EQ(Field(f, "XB_SEXCODE"), "") << "inner nodes only on the discipline table";
    f.codeTree.GoTo(leaf);
    f.band.CodeTreeDblClick(&f.codeTree);
    EXPECT_EQ(Field(f, "XB_SEXNAME"), std::string(fkField) == "ST_CODE" ? "010102" : "环论");
    EXPECT_EQ(Field(f, "XB_SEXCODE"), "010102");
  }
}

TEST(CodeTree, DisciplineTableAcceptsInnerNodesOfFiveCharactersOrMore) {
  BandFixture f(std::vector<RuleRow>{{{"LL_CNAME", "XK_MAJORNAME1"},
                                      {"LL_FKTABLE", "T_XK_MAJORCODE"},
                                      {"LL_FKTABLEID", "XK_MAJORCODE"},
                                      {"LL_FKTABLEName", "XK_CHDESCR"},
                                      {"LL_FKFieldName", "XK_CHDESCR"},
                                      {"LL_CNAME2", "XK_MAJORCODE1"},
                                      {"LL_FKFieldName2", "XK_MAJORCODE"}}});
  f.Single("DBXK_MAJORNAME1");
  f.Bind();
  f.band.ColumnActivate(f.band.Columns.Items(0));
  f.band.SetEditable(true);
  const ui::CodeTreeModel& tree = f.codeTree.Model();
  const int math = tree.Children(-1)[0];       // 110, inner, 3 characters
  const int history = tree.Children(math)[0];  // 11011, inner, 5 characters
  ASSERT_TRUE(tree.HasChildren(history));
  f.codeTree.GoTo(math);
  f.band.CodeTreeDblClick(&f.codeTree);
  EXPECT_EQ(Field(f, "XK_MAJORCODE1"), "");
  f.codeTree.GoTo(history);
  f.band.CodeTreeDblClick(&f.codeTree);
  EXPECT_EQ(Field(f, "XK_MAJORNAME1"), "数学史");
  EXPECT_EQ(Field(f, "XK_MAJORCODE1"), "11011");
}

TEST(CheckTree, StoresCodeNamePairsInNodeOrderAndMarksThemAgain) {
  BandFixture f(std::vector<RuleRow>{{{"LL_CNAME", "ZJ_EVEXPLIST"},
                                      {"LL_FKTABLE", "T_CODE"},
                                      {"LL_FKTABLEID", "ST_CODE"},
                                      {"LL_FKTABLEName", "ST_CHDESCR"},
                                      {"LL_FKFieldName", "ST_CHDESCR"},
                                      {"LL_Multi", "Y"}}});
  f.Single("DBZJ_EVEXPLIST");
  f.Bind();
  f.band.ColumnActivate(f.band.Columns.Items(0));
  EXPECT_TRUE(f.codeTree.isHidden());
  EXPECT_TRUE(dynamic_cast<ui::DBTextEdit*>(f.band.Columns.Items(0).Control)->isReadOnly());
  ui::CodeTreeModel& tree = f.checkTree.Model();
  ASSERT_EQ(tree.Count(), 6);  // 01 0101 010101 010102 0102 02
  // What the view does with a person's click on a box.
  auto tick = [&](int node) { tree.setData(tree.IndexOf(node), Qt::Checked, Qt::CheckStateRole); };

  tick(5);  // outside editing: refused
  EXPECT_FALSE(tree.IsChecked(5));
  EXPECT_EQ(Field(f, "ZJ_EVEXPLIST"), "");

  f.band.SetEditable(true);
  tick(5);  // 02
  tick(2);  // 010101
  tick(0);  // 01 has children: not stored
  EXPECT_EQ(Field(f, "ZJ_EVEXPLIST"), "010101-群论;02-物理学;");

  f.band.SetEditable(false);
  f.band.ClearTrees();
  f.band.ColumnActivate(f.band.Columns.Items(0));
  std::vector<bool> marks;
  for (int node = 0; node < tree.Count(); ++node) marks.push_back(tree.IsChecked(node));
  EXPECT_EQ(marks, (std::vector<bool>{false, false, true, false, false, true}));
  EXPECT_EQ(Field(f, "ZJ_EVEXPLIST"), "010101-群论;02-物理学;") << "showing changed nothing";

  f.table.Edit();
  f.table.FieldByName("ZJ_EVEXPLIST").SetAsString("010101;02;");
  f.table.Post();
  f.band.ColumnActivate(f.band.Columns.Items(0));
  for (int node = 0; node < tree.Count(); ++node)
    EXPECT_FALSE(tree.IsChecked(node)) << "bare codes are not shown as checks";
}

TEST(Lookup, StatementsByAwardTypeAndTable) {
  varnel::TDataCol column;
  column.LL_FKTABLE = "T_ZJ_NAME";
  column.LL_FKTABLEID = "ST_CODE";
  column.AwardType = 9;
  EXPECT_EQ(column.LookupStatement(""),
            "select * from T_ZJ_NAME where JZ_AWORDLIST like '%9%' and  ZY_GRPCODE like '%%' "
            "order by ST_CODE");
  column.LL_FKTABLE = "T_CODE";
  column.LL_FKTABLEID.clear();
  EXPECT_EQ(column.LookupStatement(""), "select * from T_CODE where JZ_AWORDLIST like '%9%'");
  column.AwardType = 0;
  EXPECT_EQ(column.LookupStatement(""), "select * from T_CODE");
}

TEST(Lookup, GroupFilterLeavesOutRowsWithoutAGroup) {
  BandFixture f(std::vector<RuleRow>{},
                "CREATE TABLE T_ZJ_NAME (ST_CODE TEXT, ST_CHDESCR TEXT, JZ_AWORDLIST TEXT,"
                " ZY_GRPCODE TEXT);\n"
                "INSERT INTO T_ZJ_NAME VALUES ('2','b','9','G1'),('1','a','39',NULL),"
                "('3','c','3','G1'),('0','z','9','G2');");
  varnel::TDataCol column;
  column.LL_FKTABLE = "T_ZJ_NAME";
  column.LL_FKTABLEID = "ST_CODE";
  column.AwardType = 9;
  column.Connection = &f.connection;
  column.OpenLookup("");
  std::vector<std::string> codes;
  for (column.LookupQuery->First(); !column.LookupQuery->Eof(); column.LookupQuery->Next())
    codes.push_back(column.LookupQuery->FieldByName("ST_CODE").AsString());
  EXPECT_EQ(codes, (std::vector<std::string>{"0", "2"}));
  column.OpenLookup("'G1");  // a quote in the filter is only data
  EXPECT_EQ(column.LookupQuery->RecordCount(), 0);
}

TEST(Binding, UnboundRulesLeaveEverythingAlone) {
  BandFixture f(std::vector<RuleRow>{});
  auto* name = f.Single("DBZJ_NAME");
  const QColor own = name->BackgroundColor();
  f.Bind();
  EXPECT_EQ(f.band.Columns.Count(), 0);
  EXPECT_EQ(name->BackgroundColor(), own);
  EXPECT_EQ(f.band.CheckRecord(), "");
}

}  // namespace
