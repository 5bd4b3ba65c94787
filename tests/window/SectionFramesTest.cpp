// The five section frames over the shipped base database and expert form: their paper-form
// layouts, the binding of their editors to the field rules, the numbering of new records in
// the two list frames, and the one person record that three frames share.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "ExpertFormFixture.h"
#include "form/CallContext.h"
#include "window/WindowVisit.h"
#include "window/frames/FrameLayout.h"
#include "window/frames/Frame_AWARD.h"
#include "window/frames/Frame_AWARD1.h"
#include "window/frames/Frame_BASEINFO2.h"
#include "window/frames/Frame_BRIEF.h"
#include "window/frames/Frame_RECOMADV.h"

namespace {

using varnel::TFramBase;
using window_test::Find;

const QColor kRequired(200, 232, 255);

// Pairs a caption's text with the object name of the editor it labels. Editors whose name starts
// with "DB" are expected to be bound to the field named by the rest of the name, and all others
// are expected to be unbound.
struct CaptionOf {
  std::string caption;
  std::string editor;  // object name
};

// One parameter row per frame. An empty `gridColumns` marks a frame that is not a list, and both
// the grid test and `ListFrames` rely on that. Empty `notes`, `pairs` or `heading` mean the frame
// has no such labels.
struct FrameCase {
  std::string name;
  // Builds a fresh frame on every call, so each test owns its own instance with no parent.
  std::function<std::unique_ptr<TFramBase>()> make;
  std::string table;
  std::vector<std::string> notes;
  std::vector<CaptionOf> pairs;  // caption left of its editor, in reading order
  CaptionOf heading;             // caption above its editor, for the free-text pages
  std::vector<std::pair<std::string, int>> gridColumns;  // shown: title and width
  // Expected maximum lengths that must hold even when no data module exists; only the store-less
  // test reads these.
  std::map<std::string, int> layoutLengths;              // editors limited by the layout itself
};

// Lets gtest print a parameter by its name in failure output instead of dumping the struct's
// bytes.
void PrintTo(const FrameCase& frame, std::ostream* out) {
  *out << frame.name;
}

// Returns a factory that builds `Frame` with a null parent, so the returned `unique_ptr` is its
// only owner.
template <class Frame>
std::function<std::unique_ptr<TFramBase>()> Maker() {
  return [] { return std::make_unique<Frame>(nullptr); };
}

// The person frame's captions and editors in reading order. Captions are not unique: a second
// "移动电话" labels `DBZJ_SECTEL`, which is why editors are matched by name rather than by caption.
std::vector<CaptionOf> PersonPairs() {
  std::vector<CaptionOf> pairs = {
      {"姓名", "DBZJ_NAME"},
      {"性别", "DBXB_SEXNAME"},
      {"民族", "DBMZ_NATIONNAME"},
      {"国籍", "DBGJ_NATIONALITYLIST"},
      {"出生地", "DBZJ_BPLACE"},
      {"出生年月", "DBZJ_BIRTHDAY"},
      {"证件类型", "DBZJ_IDTYPE"},
      {"证件号码", "DBZJ_ID"},
      {"是否院士", "DBYS_ACADELIST"},
      {"是否博导", "DBSF_BODAO"},
      {"党派", "DBDP_SECTNAME"},
      {"最高学位", "DBXW_DEGNAME"},
      {"何时获得", "DBXW_DEGGETTIME"},
      {"何处获得", "DBXW_DEGGETPLACE"},
      {"现任职务", "DBZJ_ADMINPOST"},
      {"技术职称", "DBZC_TITLENAME"},
      {"文化程度", "DBWP_EDUNAME"},
      {"专家类型", "DBZJ_TYPELIST"},
      {"是否海外专家", "DBSF_OVERSEAS"},
      {"从事专业", "DBZJ_WORKMAJOR"},
      {"是否港澳台", "DBSF_HMT"},
      {"研究方向", "DBZJ_STUDYFIELD"},
      {"单位性质", "DBDW_PROPERTY"},
      {"工作单位", "DBZJ_UNIT"},
      {"组织机构代码", "DBZJ_UNITID"},
      {"二级单位", "DBZJ_SNDUNIT"},
      {"单位电话", "DBZJ_UNITTEL"},
      {"通讯地址", "DBZJ_POSTADDR"},
      {"邮政编码", "DBZJ_POSTCODE"},
      {"家庭住址", "DBZJ_HOMEADDR"},
      {"家庭电话", "DBZJ_HOMETEL"},
      {"移动电话", "DBZJ_MPNO"},
      {"联系电话", "DBZJ_TEL"},
      {"常用信箱", "DBZJ_EMAIL"},
      {"备用信箱", "DBZJ_BKEMAIL"},
      {"秘书姓名", "DBZJ_SECNAME"},
      {"移动电话", "DBZJ_SECTEL"},
      {"秘书电话", "DBZJ_SECWORKTEL"},
      {"秘书邮箱", "DBZJ_SECEMAIL"},
      {"传真电话", "DBZJ_FAX"},
  };
  // Each discipline row puts the name editor before its code editor, so reading order interleaves
  // name1, code1, name2 and so on. The code editors carry no "DB" prefix and so are treated as
  // unbound.
  for (const std::string number : {"1", "2", "3"}) {
    pairs.push_back({"熟悉学科" + number, "DBXK_MAJORNAME" + number});
    pairs.push_back({"代码", "XK_MAJORCODE" + number});
  }
  // These two rows follow the disciplines and match the 400-character `layoutLengths` of the
  // `BASEINFO2` case.
  pairs.push_back({"评审经历", "DBZJ_EVEXPLIST"});
  pairs.push_back({"专家兼职", "DBZJ_ACADEMICLIST"});
  return pairs;
}

// The fields follow `FrameCase` order: name, factory, table, notes, pairs, heading, grid columns,
// layout lengths. `BASEINFO2`, `RECOMADV` and `BRIEF` share `T_ZJ_SPECIALIST`. Only `AWARD` and
// `AWARD1` list grid columns, so only those two reach `ListFrames`.
std::vector<FrameCase> Frames() {
  return {
      {"BASEINFO2",
       Maker<varnel::TFram_BASEINFO2>(),
       "T_ZJ_SPECIALIST",
       {"注：浅蓝色底纹的文本框为必填项"},
       PersonPairs(),
       {},
       {},
       {{"DBZJ_EVEXPLIST", 400}, {"DBZJ_ACADEMICLIST", 400}}},
      {"AWARD",
       Maker<varnel::TFram_AWARD>(),
       "T_RZ_ADMINEXP",
       {"注：请按任职时间列出担任的行政管理、财务管理职务（行政职务为副处级以上，财务管理职务为副科"
        "级以上）"},
       {{"单位", "DBRZ_UNITNAME"},
        {"所任职务", "DBRZ_DUTY"},
        {"起始年度", "DBRZ_BEGYEAR"},
        {"终止年度", "DBRZ_ENDYEAR"},
        {"级别", "DBRZ_LEVEL"}},
       {},
       {{"序号", 36},
        {"单位", 276},
        {"所任职务", 168},
        {"起始年度", 76},
        {"终止年度", 69},
        {"级别", 76}},
       {}},
      {"AWARD1",
       Maker<varnel::TFram_AWARD1>(),
       "T_CJ_ACHIEVEMENT",
       {},
       {{"各类国家、地方、\n行业的奖励/称号\n/代表性成果", "DBCJ_NAME"},
        {"颁发机构", "DBCJ_GRANTDEPT"},
        {"年度", "DBCJ_GRANTYEAR"},
        {"级别", "DBCJ_LEVEL"}},
       {},
       {{"序号", 40},
        {"各类国家、地方、行业的奖励/称号/代表性成果", 346},
        {"颁发机构", 128},
        {"年度", 76},
        {"级别", 129}},
       {}},
      {"RECOMADV",
       Maker<varnel::TFram_RECOMADV>(),
       "T_ZJ_SPECIALIST",
       {},
       {},
       {"主要科研经历：（主要研究简介，不描述具体项目，限1000中文字）", "DBZJ_STUDYEXP"},
       {},
       {{"DBZJ_STUDYEXP", 1200}}},
      {"BRIEF",
       Maker<varnel::TFram_BRIEF>(),
       "T_ZJ_SPECIALIST",
       {},
       {},
       {"代表性学术成果（论文、专著、专利、奖励等，限1000汉字）", "DBZJ_STUDYCHIEF"},
       {},
       {{"DBZJ_STUDYCHIEF", 2000}}},
  };
}

std::string TextOf(const QLabel* label) {
  return label->text().toStdString();
}

// The panel's labels in reading order: top to bottom, then left to right.
std::vector<QLabel*> LabelsInReadingOrder(QWidget* panel) {
  auto labels = panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  std::vector<QLabel*> sorted(labels.begin(), labels.end());
  // Sorts by (y, x), so labels with equal tops are ordered by x. A label even one pixel higher
  // sorts ahead of a whole row.
  std::sort(sorted.begin(), sorted.end(), [](const QLabel* a, const QLabel* b) {
    return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
  });
  return sorted;
}

// The label left of `editor` on its line, or none.
QLabel* CaptionBeside(QWidget* panel, const QWidget* editor) {
  // The match must be pixel-exact: `QRect::right()` is left + width − 1, so the editor must start
  // one pixel past the label. For example, a label at x=10 with width 80 has right()=89, so its
  // editor must be at x=91 with the same top. The first such label wins.
  for (QLabel* label : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->geometry().right() + 2 == editor->x() && label->y() == editor->y()) return label;
  return nullptr;
}

class SectionFrame : public window_test::ExpertForm,
                     public ::testing::WithParamInterface<FrameCase> {
 protected:
  // Activating the panel's layout forces child geometry to be computed now, so the tests read real
  // positions rather than the values children hold before the layout runs.
  std::unique_ptr<TFramBase> Shown() {
    auto frame = GetParam().make();
    frame->resize(1000, 700);
    frame->show();
    frame->pnlEdit->layout()->activate();
    return frame;
  }
  // Returns null when no widget has that name or when it is not a `ui::DataEdit`. The `EXPECT`
  // only records the failure, so callers must still check the result before using it.
  ui::DataEdit* Editor(const TFramBase& frame, const std::string& name) {
    auto* editor = dynamic_cast<ui::DataEdit*>(Find<QWidget>(frame.pnlEdit, name));
    EXPECT_NE(editor, nullptr) << name << " is a data-aware editor";
    return editor;
  }
};

TEST_P(SectionFrame, CaptionsAndNotesReadAsTheFormHasThem) {
  auto frame = Shown();
  // Notes are expected above everything else, then the heading, then the captions in their listed
  // order.
  std::vector<std::string> expected = GetParam().notes;
  if (!GetParam().heading.caption.empty()) expected.push_back(GetParam().heading.caption);
  for (const CaptionOf& pair : GetParam().pairs) expected.push_back(pair.caption);
  std::vector<std::string> shown;
  for (QLabel* label : LabelsInReadingOrder(frame->pnlEdit)) shown.push_back(TextOf(label));
  EXPECT_EQ(shown, expected);

  // Notes are searched among all descendants, not just direct children, and the first label with
  // matching text is the one whose colour is checked.
  for (const std::string& note : GetParam().notes) {
    auto labels = frame->pnlEdit->findChildren<QLabel*>();
    auto it =
        std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return TextOf(l) == note; });
    ASSERT_NE(it, labels.end());
    EXPECT_EQ((*it)->palette().color(QPalette::WindowText), QColor(0, 138, 0)) << note;
  }
}

TEST_P(SectionFrame, EveryCaptionStandsRightBeforeItsEditorInOneWidth) {
  auto frame = Shown();
  std::set<int> widths;
  // Captions are found by position, so a caption that reads right but is shifted by a pixel fails
  // here. Collecting widths into a set makes "all equal" a size check, and a case with no pairs
  // leaves the set empty, which passes.
  for (const CaptionOf& pair : GetParam().pairs) {
    QWidget* editor = Find<QWidget>(frame->pnlEdit, pair.editor);
    ASSERT_NE(editor, nullptr);
    QLabel* caption = CaptionBeside(frame->pnlEdit, editor);
    ASSERT_NE(caption, nullptr) << pair.editor;
    EXPECT_EQ(TextOf(caption), pair.caption) << pair.editor;
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(4, 125, 193));
    widths.insert(caption->width());
  }
  EXPECT_LE(widths.size(), 1u) << "captions are widened to one width";
  // A heading frame must hold exactly one label in the whole panel. Its bottom plus 2 must equal
  // the memo's top, which is the same one-pixel gap as beside captions.
  if (!GetParam().heading.caption.empty()) {
    QWidget* editor = Find<QWidget>(frame->pnlEdit, GetParam().heading.editor);
    ASSERT_NE(editor, nullptr);
    auto labels = frame->pnlEdit->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->geometry().bottom() + 2, editor->y()) << "the caption is right above";
    EXPECT_EQ(editor->width(), labels[0]->width()) << "the memo runs across the panel";
  }
}

TEST_P(SectionFrame, ThePanelHoldsEveryRowAndTheGridShowsOnlyForLists) {
  auto frame = Shown();
  EXPECT_EQ(frame->pnlEdit->width(), varnel::kPanelWidth);
  const QRect panel = frame->pnlEdit->rect();
  // `rect()` starts at (0,0) and child geometry is in the panel's coordinates, so containment
  // means no row spills outside the fixed-width panel.
  for (QWidget* child : frame->pnlEdit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(panel.contains(child->geometry())) << child->objectName().toStdString();
  EXPECT_EQ(frame->HasRecordGrid(), !GetParam().gridColumns.empty());
}

// A separate fixture so its tests can be instantiated with the list cases only.
class ListFrame : public SectionFrame {};

TEST_P(ListFrame, TheGridShowsTheSectionsColumnsAndHidesTheBookkeeping) {
  auto frame = Shown();
  ui::DataSetModel* model = frame->RzDBGrid1->Model();
  ASSERT_NE(model, nullptr);
  std::vector<std::pair<std::string, int>> shown;
  int hidden = 0;
  // Visible columns are gathered in model order with their header and width, so the comparison
  // checks order, titles and widths together. Hidden columns are only counted.
  for (int c = 0; c < model->columnCount(); ++c) {
    if (frame->RzDBGrid1->isColumnHidden(c)) {
      ++hidden;
      continue;
    }
    shown.emplace_back(
        model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
        frame->RzDBGrid1->columnWidth(c));
  }
  EXPECT_EQ(shown, GetParam().gridColumns);
  EXPECT_EQ(hidden, 4) << "RecId, UpdateStatus, the record's and the person's GUID";
}

TEST_P(SectionFrame, EveryDbEditorIsBoundToItsRuleTakesItsLengthAndShowsItsColour) {
  auto frame = Shown();
  // The panel is rendered once before the loop, and every pixel sample below reads this image.
  const QImage panel = frame->pnlEdit->grab().toImage();
  // `at()` throws for a table name not in this map, so a case naming any other table errors out.
  const std::map<std::string, data::DataSet*> tables = {
      {"T_ZJ_SPECIALIST", &varnel::DM->T_ZJ_SPECIALIST},
      {"T_RZ_ADMINEXP", &varnel::DM->T_RZ_ADMINEXP},
      {"T_CJ_ACHIEVEMENT", &varnel::DM->T_CJ_ACHIEVEMENT}};
  EXPECT_EQ(frame->DataTable, tables.at(GetParam().table));
  EXPECT_EQ(frame->Band->TableName, GetParam().table);
  std::vector<CaptionOf> editors = GetParam().pairs;
  if (!GetParam().heading.editor.empty()) editors.push_back(GetParam().heading);
  int bound = 0;
  for (const CaptionOf& pair : editors) {
    ui::DataEdit* editor = Editor(*frame, pair.editor);
    ASSERT_NE(editor, nullptr);
    const bool named = pair.editor.starts_with("DB");
    // For example, "DBZJ_NAME" yields field "ZJ_NAME", while "XK_MAJORCODE1" keeps its whole name
    // as the field it displays.
    const std::string field = named ? pair.editor.substr(2) : pair.editor;
    EXPECT_EQ(editor->DataField(), field) << "shows its field";
    varnel::TDataCol* column = frame->Band->Columns.FindByName(field);
    // An unbound editor may still share a field name with a band column, as long as that column's
    // control is some other widget.
    if (!named) {
      EXPECT_TRUE(column == nullptr || column->Control != editor) << pair.editor << " unbound";
      continue;
    }
    const Rule rule = RuleOf(GetParam().table, field);
    ASSERT_TRUE(rule.found) << field;
    ASSERT_NE(column, nullptr) << field;
    EXPECT_EQ(column->Control, editor) << field;
    // An empty rule width means no length is checked for that field.
    if (!rule.width.empty()) {
      EXPECT_EQ(editor->MaxLength(), std::stoi(rule.width)) << field;
    }
    // What the user sees: the editor's cell in light blue when the field is required. The
    // point is away from the text and the scroll bar of an empty editor.
    const QRect cell = editor->Widget()->geometry();
    // The sample sits at the horizontal middle, 3 pixels above the bottom edge. For example, a
    // cell at (100,50) sized 200×24 has bottom()=73, so the point is (200,70).
    const QPoint point(cell.left() + cell.width() / 2, cell.bottom() - 3);
    EXPECT_EQ(panel.pixelColor(point), rule.required ? kRequired : QColor(Qt::white)) << field;
    ++bound;
  }
  // Fails any case whose editors are all unbound, so at least one rule must really be checked.
  EXPECT_GT(bound, 0);
}

TEST_P(SectionFrame, WithoutAStoreTheLayoutStandsAndNothingIsBound) {
  std::unique_ptr<varnel::TDM> open(varnel::DM);
  varnel::DM = nullptr;
  {
    auto frame = GetParam().make();
    EXPECT_EQ(frame->DataTable, nullptr);
    EXPECT_EQ(frame->Band->Columns.Count(), 0);
    // Frames without caption pairs are checked through their heading memo instead.
    const std::string editor =
        GetParam().pairs.empty() ? GetParam().heading.editor : GetParam().pairs.front().editor;
    EXPECT_NE(Editor(*frame, editor), nullptr);
    for (const auto& [memo, length] : GetParam().layoutLengths) {
      ui::DataEdit* edit = Editor(*frame, memo);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->MaxLength(), length) << memo << ": the layout's own limit";
    }
    // `AppendRecord` returns 0 when there is no table; the list tests below expect 1 when a record
    // is added.
    EXPECT_EQ(frame->AppendRecord(), 0) << "no table to append to";
  }
  varnel::DM = open.release();
}

INSTANTIATE_TEST_SUITE_P(Frames, SectionFrame, ::testing::ValuesIn(Frames()),
                         [](const auto& info) { return info.param.name; });

// Keeps only cases with grid columns, which are `AWARD` and `AWARD1`.
std::vector<FrameCase> ListFrames() {
  std::vector<FrameCase> lists;
  for (const FrameCase& frame : Frames())
    if (!frame.gridColumns.empty()) lists.push_back(frame);
  return lists;
}

INSTANTIATE_TEST_SUITE_P(Lists, ListFrame, ::testing::ValuesIn(ListFrames()),
                         [](const auto& info) { return info.param.name; });

using PersonFrame = window_test::ExpertForm;

TEST_F(PersonFrame, TabOrderRunsRowByRowThenDisciplinesMemosAndCodes) {
  varnel::TFram_BASEINFO2 frame(nullptr);
  std::vector<std::string> expected;
  // The expected chain is reading order minus the code editors, with the three codes appended at
  // the end.
  for (const CaptionOf& pair : PersonPairs())
    if (!pair.editor.starts_with("XK_MAJORCODE")) expected.push_back(pair.editor);
  for (const std::string code : {"XK_MAJORCODE1", "XK_MAJORCODE2", "XK_MAJORCODE3"})
    expected.push_back(code);
  // Discipline names come after row 17 although each shares its row with its code.
  std::vector<std::string> chain;
  QWidget* widget = Find<QWidget>(frame.pnlEdit, "DBZJ_NAME");
  // Walks the focus chain from the name editor, keeping only direct children of the panel that
  // take tab focus. The loop stops after `expected.size()` names, so a circular chain cannot run
  // on forever.
  for (std::size_t i = 0; widget && i < expected.size(); ++i) {
    chain.push_back(widget->objectName().toStdString());
    // `do`/`while` always steps at least once, so the current widget is never pushed twice.
    do {
      widget = widget->nextInFocusChain();
    } while (widget->parentWidget() != frame.pnlEdit || !(widget->focusPolicy() & Qt::TabFocus));
  }
  EXPECT_EQ(chain, expected);
}

TEST_F(PersonFrame, DisciplinesAreFilledFromTheTreeOnlyAndCodesShowNoPrompt) {
  varnel::TFram_BASEINFO2 frame(nullptr);
  frame.resize(1000, 700);
  frame.show();
  QPlainTextEdit prompt;
  frame.Band->PromptControl = &prompt;
  // Even in editing mode, both the discipline names and the codes must stay read-only.
  frame.SetEditing(true);
  for (const std::string number : {"1", "2", "3"}) {
    auto* name = Find<ui::DBTextEdit>(frame.pnlEdit, "DBXK_MAJORNAME" + number);
    auto* code = Find<ui::DBTextEdit>(frame.pnlEdit, "XK_MAJORCODE" + number);
    ASSERT_TRUE(name && code);
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_TRUE(code->isReadOnly());
    // Resetting the prompt before each click makes any write by the code editor visible as changed
    // text.
    prompt.setPlainText("before");
    QTest::mouseClick(code, Qt::LeftButton);
    EXPECT_EQ(prompt.toPlainText().toStdString(), "before") << "an unbound editor has no rule";
  }
  auto* person = Find<ui::DBTextEdit>(frame.pnlEdit, "DBZJ_NAME");
  // Clicking a bound editor is expected to write that field's rule prompt into `PromptControl`.
  QTest::mouseClick(person, Qt::LeftButton);
  EXPECT_EQ(prompt.toPlainText().toStdString(),
            "请填写本人姓名，须与身份证件上的姓名一致，不要加空格。");
}

TEST_F(PersonFrame, TheThreePersonFramesEditOneRecord) {
  varnel::TFram_BASEINFO2 personal(nullptr);
  varnel::TFram_RECOMADV research(nullptr);
  varnel::TFram_BRIEF results(nullptr);
  for (TFramBase* frame : std::initializer_list<TFramBase*>{&personal, &research, &results}) {
    frame->resize(1000, 700);
    frame->show();
  }

  personal.SetEditing(true);
  auto* name = Find<ui::DBTextEdit>(personal.pnlEdit, "DBZJ_NAME");
  // The window is made active and the editor focused so the typed key events reach the name
  // editor.
  QApplication::setActiveWindow(&personal);
  name->setFocus();
  window_test::TypeText(name, "张三");
  QTest::keyClick(name, Qt::Key_Return);
  // Each frame posts before the next starts editing, so the next edit opens on the saved row.
  personal.DataTable->Post();

  research.SetEditing(true);
  auto* experience = Find<ui::DBMemo>(research.pnlEdit, "DBZJ_STUDYEXP");
  window_test::TypeText(experience, "研究经历");
  ASSERT_TRUE(experience->Commit());
  research.DataTable->Post();

  results.SetEditing(true);
  auto* chief = Find<ui::DBMemo>(results.pnlEdit, "DBZJ_STUDYCHIEF");
  window_test::TypeText(chief, "代表作");
  ASSERT_TRUE(chief->Commit());
  results.DataTable->Post();

  data::DataSet& person = varnel::DM->T_ZJ_SPECIALIST;
  // A single row that holds all three values shows the frames edited one shared record, tied to
  // the form's person GUID.
  ASSERT_EQ(person.RecordCount(), 1);
  EXPECT_EQ(person.FieldByName("ZJ_NAME").AsString(), "张三");
  EXPECT_EQ(person.FieldByName("ZJ_STUDYEXP").AsString(), "研究经历");
  EXPECT_EQ(person.FieldByName("ZJ_STUDYCHIEF").AsString(), "代表作");
  EXPECT_EQ(person.FieldByName("ZJ_GUID").AsString(), varnel::DM->Form().personGuid);
}

// ---- numbering of new records ----

struct AppendCase {
  // The case name, also used as the test name suffix.
  std::string name;
  // Picks both the frame and the table, and with them the order field `CJ_NO` or `RZ_NO`.
  bool achievements;        // TFram_AWARD1 over T_CJ_ACHIEVEMENT, else TFram_AWARD
  // Each number is posted as its own record with a fixed `ZJ_GUID` before the frame is built.
  std::vector<int> before;  // the numbers of the records already there
  int expected;
};

void PrintTo(const AppendCase& test, std::ostream* out) {
  *out << test.name;
}

class NewRecord : public window_test::ExpertForm,
                  public ::testing::WithParamInterface<AppendCase> {};

TEST_P(NewRecord, BelongsToThePersonAndTakesTheNextNumber) {
  const AppendCase& test = GetParam();
  data::DataSet& table = test.achievements
                             ? static_cast<data::DataSet&>(varnel::DM->T_CJ_ACHIEVEMENT)
                             : static_cast<data::DataSet&>(varnel::DM->T_RZ_ADMINEXP);
  const std::string orderField = test.achievements ? "CJ_NO" : "RZ_NO";
  // Each seed is appended, numbered, given a GUID and posted, so the frame finds them already
  // stored.
  for (int number : test.before) {
    table.Append();
    table.FieldByName(orderField).SetAsInteger(number);
    table.FieldByName("ZJ_GUID").SetAsString("{SOMEONE}");
    table.Post();
  }
  std::unique_ptr<TFramBase> frame;
  if (test.achievements)
    frame = std::make_unique<varnel::TFram_AWARD1>(nullptr);
  else
    frame = std::make_unique<varnel::TFram_AWARD>(nullptr);
  EXPECT_EQ(frame->OrderField, orderField);

  // The appended record is left unposted, so the test posts it before counting.
  EXPECT_EQ(frame->AppendRecord(), 1);
  table.Post();
  ASSERT_EQ(table.RecordCount(), static_cast<int>(test.before.size()) + 1);
  // Assumes the new record sorts last in the table.
  table.Last();
  EXPECT_EQ(table.FieldByName(orderField).AsInteger(), test.expected);
  EXPECT_EQ(table.FieldByName("ZJ_GUID").AsString(), varnel::DM->Form().personGuid);

  // The grid's 序号 column shows it.
  ui::DataSetModel* model = frame->RzDBGrid1->Model();
  ASSERT_NE(model, nullptr);
  int numberColumn = -1;
  // If several columns had this header, the last one would win.
  for (int c = 0; c < model->columnCount(); ++c)
    if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "序号")
      numberColumn = c;
  ASSERT_GE(numberColumn, 0);
  EXPECT_FALSE(frame->RzDBGrid1->isColumnHidden(numberColumn));
  // The model's last row must show the same number as the stored field.
  EXPECT_EQ(model->index(model->rowCount() - 1, numberColumn).data().toInt(), test.expected);
}

// The next number is one past the highest existing number, not the count plus one, and gaps are
// never filled. For example, {2,5} gives 6, not 3, and no records gives 1.
INSTANTIATE_TEST_SUITE_P(Lists, NewRecord,
                         ::testing::Values(AppendCase{"FirstPosition", false, {}, 1},
                                           AppendCase{"PositionAfterOneAndTwo", false, {1, 2}, 3},
                                           AppendCase{"PositionAfterAGap", false, {2, 5}, 6},
                                           AppendCase{"FirstAchievement", true, {}, 1},
                                           AppendCase{
                                               "AchievementAfterOneAndTwo", true, {1, 2}, 3}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
