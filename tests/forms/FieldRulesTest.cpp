// The column band over the shipped rules of the expert's record: binding the frame's editors,
// the discipline code tree, code picking and type-ahead on the real code tables.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <memory>

#include "ShippedBase.h"
#include "columns/DataColBand.h"
#include "platform/win/Gbk.h"
#include "store/DataModule.h"

namespace {

using forms_test::ShippedBase;

// Fixture that binds editors to one posted, empty row of T_ZJ_SPECIALIST. The band then loads the
// field rules from the shipped base and binds them to the panel, and each test drives it through
// Activate, Type and the tree handlers.
class ExpertRules : public ::testing::Test {
 protected:
  // source_ takes the address of dm_'s table, which works because dm_ is declared, and so built,
  // before source_. All editors are made children of panel_ before BindControls(panel_) runs, so
  // they are there when the band binds.
  ExpertRules() : source_(&dm_.T_ZJ_SPECIALIST), panel_(std::make_unique<QWidget>()) {
    // Matches the form of the dates the tests write, such as "1965-03-07".
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    dm_.T_ZJ_SPECIALIST.Open();
    dm_.T_ZJ_SPECIALIST.Append();
    dm_.T_ZJ_SPECIALIST.Post();
    // Each personal-data field gets an editor named "DB" + field, for example "DBZJ_NAME", which
    // Editor binds back to ZJ_NAME.
    for (const std::string& field : forms_test::PersonalDataEditors()) Editor("DB" + field);
    for (const char* field : {"ZJ_EVEXPLIST", "ZJ_ACADEMICLIST"}) {
      auto* memo = new ui::DBMemo(panel_.get());
      memo->setObjectName(QString("DB") + field);
      memo->SetDataBinding(&source_, field);
    }
    // These names have no "DB" prefix, so Editor binds each under its whole name.
    for (const char* field : {"XK_MAJORCODE1", "XK_MAJORCODE2", "XK_MAJORCODE3"})
      Editor(field);  // shows the code only: not bound
    band_.AwardType = 9;
    band_.SetDataSet(&dm_.T_ZJ_SPECIALIST);
    band_.SetCodeTree(&codeTree_);
    band_.SetCheckTree(&checkTree_);
    band_.PromptControl = &prompt_;
    // Columns are loaded before BindControls, so the binding has the loaded rules to match against
    // the panel's editors.
    band_.LoadColumns("T_ZJ_SPECIALIST", ShippedBase::Get().connection);
    band_.BindControls(panel_.get());
  }

  ui::DBTextEdit* Editor(const std::string& name) {
    auto* edit = new ui::DBTextEdit(panel_.get());
    edit->setObjectName(QString::fromStdString(name));
    // Strips the prefix only when present: "DBZJ_EMAIL" binds ZJ_EMAIL, "XK_MAJORCODE1" binds
    // XK_MAJORCODE1.
    edit->SetDataBinding(&source_, name.starts_with("DB") ? name.substr(2) : name);
    return edit;
  }
  ui::DBTextEdit* Find(const std::string& name) {
    return panel_->findChild<ui::DBTextEdit*>(QString::fromStdString(name));
  }
  // Makes the named rule the band's active column; the tests rely on this to fill prompt_ and to
  // load the code or check tree.
  varnel::TDataCol& Activate(const std::string& field) {
    varnel::TDataCol* column = band_.Columns.FindByName(field);
    EXPECT_NE(column, nullptr) << field;
    if (column) band_.ColumnActivate(*column);
    return *column;
  }
  // setText is not a user edit, so textEdited is emitted by hand to reach the band's type-ahead as
  // typing would.
  void Type(const std::string& field, const char* text) {
    ui::DBTextEdit* edit = Find("DB" + field);
    edit->setText(QString::fromUtf8(text));
    emit edit->textEdited(edit->text());
  }
  std::string Value(const char* field) { return dm_.T_ZJ_SPECIALIST.FieldByName(field).AsString(); }

  // Members are built in this order and destroyed in reverse, so band_ goes before panel_ and the
  // editors it bound.
  testing_support::ScopedRegistry registry_;
  varnel::TDM dm_{varnel::FormContext{}};  // its tables only
  data::DataSource source_;
  std::unique_ptr<QWidget> panel_;
  varnel::TDataColBand band_;
  ui::CodeTreeView codeTree_;
  ui::CheckTreeView checkTree_;
  QPlainTextEdit prompt_;
};

TEST_F(ExpertRules, EveryEditorOfThePersonalDataFrameIsBoundWithItsRule) {
  // At least 48 rules, strictly ascending by LL_ID.
  ASSERT_GE(band_.Columns.Count(), 48);
  for (int i = 1; i < band_.Columns.Count(); ++i)
    EXPECT_LT(band_.Columns.Items(i - 1).LL_ID, band_.Columns.Items(i).LL_ID)
        << "rules come in the rule table's natural order";
  for (const std::string& field : forms_test::PersonalDataEditors()) {
    SCOPED_TRACE(field);
    ui::DBTextEdit* edit = Find("DB" + field);
    varnel::TDataCol* column = band_.Columns.FindByControl(edit);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->LL_CNAME, field);
    // The light-blue background must appear exactly when the rule marks the field required.
    // VARCHAR rules also cap the editor at LL_WIDTH, parsed as an integer.
    EXPECT_EQ(edit->BackgroundColor() == QColor(200, 232, 255), column->LL_NULLVAILD);
    if (column->LL_ADPTYPE == "VARCHAR") {
      EXPECT_EQ(edit->MaxLength(), std::stoi(column->LL_WIDTH));
    }
  }
  EXPECT_EQ(band_.Columns.FindByName("ZJ_EVEXPLIST")->Control->Widget()->objectName(),
            "DBZJ_EVEXPLIST");
  // The bare code editors must stay without a rule.
  for (const char* code : {"XK_MAJORCODE1", "XK_MAJORCODE2", "XK_MAJORCODE3"})
    EXPECT_EQ(band_.Columns.FindByControl(Find(code)), nullptr) << code;

  // A field without a code table shows its rule's prompt and leaves both trees empty.
  Activate("ZJ_EMAIL");
  EXPECT_EQ(prompt_.toPlainText().toStdString(), band_.Columns.FindByName("ZJ_EMAIL")->LL_PROMPT);
  EXPECT_TRUE(codeTree_.Model().Count() == 0 && checkTree_.Model().Count() == 0)
      << "a field without a code table empties the trees";
}

// CheckRecord gives "" when every rule holds, else the message of the first broken rule; the fresh
// row fails on the name first.
TEST_F(ExpertRules, RecordChecksReportTheFirstViolatedRule) {
  EXPECT_EQ(band_.CheckRecord(), "姓名 不能为空");

  // Fill every required field; then one broken value at a time.
  dm_.T_ZJ_SPECIALIST.Edit();
  // Required fields get a date or "1". Email and ID then get well-formed values, since "1" would
  // break their format rules.
  for (int i = 0; i < band_.Columns.Count(); ++i) {
    const varnel::TDataCol& column = band_.Columns.Items(i);
    if (!column.LL_NULLVAILD) continue;
    data::Field& field = dm_.T_ZJ_SPECIALIST.FieldByName(column.LL_CNAME);
    field.SetAsString(field.IsDateTime() ? "1965-03-07" : "1");
  }
  dm_.T_ZJ_SPECIALIST.FieldByName("ZJ_EMAIL").SetAsString("zhang@example.com");
  dm_.T_ZJ_SPECIALIST.FieldByName("ZJ_ID").SetAsString("11010519491231002X");
  EXPECT_EQ(band_.CheckRecord(), "");

  const struct {
    const char* field;
    const char* value;
    const char* message;
  } cases[] = {
      {"ZJ_EMAIL", "zhang.example.com", "常用信箱 邮件地址不正确"},
      {"ZJ_MPNO", "139 1234 5678", "移动电话 填写格式不正确"},
      {"ZJ_POSTCODE", "1000八一", "邮政编码 填写格式不正确"},
      {"ZJ_ID", "110105194912310021",
       "证件号码 身份证号码无效:校验位(第18位)错:(110105194912310021)"},
      {"ZJ_SECEMAIL", "secretary", "秘书邮箱 邮件地址不正确"},
  };
  // Each case breaks one field and then restores it, so the next case starts from a record that
  // passes.
  for (const auto& c : cases) {
    data::Field& field = dm_.T_ZJ_SPECIALIST.FieldByName(c.field);
    const std::string before = field.AsString();
    field.SetAsString(c.value);
    EXPECT_EQ(band_.CheckRecord(), c.message) << c.field;
    field.SetAsString(before);
  }
}

TEST_F(ExpertRules, DisciplinePickWritesNameAndCodeFromTheRealCodeTree) {
  varnel::TDataCol& column = Activate("XK_MAJORNAME2");
  EXPECT_FALSE(codeTree_.isHidden());
  const ui::CodeTreeModel& tree = codeTree_.Model();
  // The discipline tree has 62 rows; the first root is "110-数学", and its child "11014-…" has
  // children of its own.
  ASSERT_EQ(tree.rowCount(), 62);
  const int math = tree.Children(-1)[0];
  ASSERT_EQ(tree.Text(math).toStdString(), "110-数学");
  int logic = -1;
  for (int child : tree.Children(math))
    if (tree.Text(child).startsWith("11014-")) logic = child;
  ASSERT_NE(logic, -1);
  ASSERT_TRUE(tree.HasChildren(logic));

  band_.SetEditable(true);
  codeTree_.GoTo(math);
  // A double-click on a first-level node writes neither name nor code.
  band_.CodeTreeDblClick(&codeTree_);
  EXPECT_EQ(Value("XK_MAJORCODE2"), "") << "a first-level discipline is not taken";
  codeTree_.GoTo(logic);
  band_.CodeTreeDblClick(&codeTree_);
  EXPECT_EQ(Value("XK_MAJORNAME2"), "数理逻辑与数学基础");
  EXPECT_EQ(Value("XK_MAJORCODE2"), "11014");
  // A third-level pick writes its name and its seven-digit code into the level-2 fields, and the
  // code editor shows it; the level-1 code stays empty.
  codeTree_.GoTo(tree.Children(logic)[0]);
  band_.CodeTreeDblClick(&codeTree_);
  EXPECT_EQ(Value("XK_MAJORNAME2"), "演绎逻辑学");
  EXPECT_EQ(Value("XK_MAJORCODE2"), "1101410");
  EXPECT_EQ(Find("XK_MAJORCODE2")->Text(), "1101410") << "the code editor shows the code";
  EXPECT_EQ(Value("XK_MAJORCODE1"), "") << column.LL_CNAME2;
}

// Typed text is matched against the codes and the names of a field's table. A match writes the
// name into the field and the code into its companion. The cases share one row in order, so the
// "火星族" case expects what the case before it left.
TEST_F(ExpertRules, TypeAheadMatchesCodesAndNamesOfTheRealCodeTables) {
  const struct {
    const char* field;
    const char* companion;
    const char* typed;
    const char* name;
    const char* code;
  } cases[] = {
      {"MZ_NATIONNAME", "MZ_NATIONCODE", "01", "汉族", "01"},
      {"MZ_NATIONNAME", "MZ_NATIONCODE", "维吾尔", "维吾尔族", "05"},
      // Found nowhere: the field keeps what it had, it is never emptied by a stray text.
      {"MZ_NATIONNAME", "MZ_NATIONCODE", "火星族", "维吾尔族", "05"},
      {"GJ_NATIONALITYLIST", "GJ_NATIONALITYCODE", "中国", "中国", "156"},
      {"ZC_TITLENAME", "ZC_TITLECODE", "08", "研究员", "081"},
      {"ZC_TITLENAME", "ZC_TITLECODE", "副教授", "副教授", "012"},
      {"XB_SEXNAME", "XB_SEXCODE", "女", "女", "2"},
      {"DP_SECTNAME", "DP_SECTCODE", "九三", "九三学社社员", "10"},
  };
  band_.SetEditable(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " typed " + c.typed);
    Activate(c.field);  // opens the lookup
    Type(c.field, c.typed);
    EXPECT_EQ(Value(c.field), c.name);
    EXPECT_EQ(Value(c.companion), c.code);
  }
}

TEST_F(ExpertRules, ReviewExperienceIsPickedFromTheCheckTree) {
  Activate("ZJ_EVEXPLIST");
  EXPECT_FALSE(checkTree_.isHidden());
  ui::CodeTreeModel& tree = checkTree_.Model();
  ASSERT_GE(tree.rowCount(), 3);
  band_.SetEditable(true);
  // Children of the check tree's first root. Ticking two of them and firing the state change
  // writes a "code-name;" for each into the list field and a "code;" for each into ZJ_EVEXPCODE.
  const std::vector<int>& plans = tree.Children(tree.Children(-1)[0]);
  ASSERT_GE(plans.size(), 2u);
  tree.SetChecked(plans[0], true);
  tree.SetChecked(plans[1], true);
  band_.CheckTreeStateChange(&checkTree_);
  EXPECT_EQ(Value("ZJ_EVEXPLIST"), "0101-国家自然科学基金项目评审;0102-国家重点研发计划项目评审;");
  EXPECT_EQ(Value("ZJ_EVEXPCODE"), "0101;0102;");
}

}  // namespace

namespace {

// Ticking every node of a multiple-choice tree gives a text that its field takes whole: the
// rule's width holds every "code-name;" of the table, the companion field every "code;".
TEST(ShippedRules, EveryChoiceOfAMultipleChoiceTreeFitsItsField) {
  // For each multiple-choice rule, the GBK byte lengths over every row of the rule's code table
  // are summed, and the sums must fit the rule's width and the sizes of its field and its
  // companion field.
  ShippedBase& base = ShippedBase::Get();
  const auto rules = base.Query(
      "select LL_CNAME, LL_WIDTH, LL_FKTABLE, LL_FKTABLEID, LL_FKTABLEName, LL_CNAME2 "
      "from TB_LL_COLLIST where LL_Multi='Y'");
  ASSERT_FALSE(rules.empty());
  varnel::TDM dm{varnel::FormContext{}};
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule[0]);
    std::size_t pairs = 0, codes = 0;
    // Rule columns by index: 0 field, 1 width, 2 code table, 3 code column, 4 name column, 5
    // companion field.
    for (const auto& row : base.Query("select " + rule[3] + ", " + rule[4] + " from " + rule[2])) {
      // GBK counts two bytes per Chinese character: "110-数学;" is 3 + 1 + 4 + 1 = 9 bytes.
      pairs += gbk::ByteLength(row[0] + "-" + row[1] + ";");
      codes += gbk::ByteLength(row[0] + ";");
    }
    EXPECT_LE(pairs, std::stoul(rule[1]));
    // Field sizes come from a separate data module, dm, whose tables are used only for their
    // definitions.
    EXPECT_LE(pairs, static_cast<std::size_t>(dm.T_ZJ_SPECIALIST.FieldByName(rule[0]).Size()));
    EXPECT_LE(codes, static_cast<std::size_t>(dm.T_ZJ_SPECIALIST.FieldByName(rule[5]).Size()));
  }
}

}  // namespace
