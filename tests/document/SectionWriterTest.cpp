// Writing the saved sections into the printed form: the expert's cells, the disciplines in
// both layouts, the positions tables with their copies, the free-text cells, and `fill`.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "document/WriteBook.h"
#include "entry/FillForm.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/DocxFixture.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;
using namespace std::chrono;
using varnel::TDM;
using varnel::TWriteBook;

const std::string kFormName = "Tesmar计划评审专家推荐表-测试.docx";
const std::string kEmptyBlock =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM><T_ZJ_SPECIALIST/><T_RZ_ADMINEXP/>"
    "<T_CJ_ACHIEVEMENT/></XM>";

std::string EmptyTable(int rows, int columns) {
  return docx::Table(std::vector<std::vector<std::string>>(
      rows, std::vector<std::string>(columns, std::string())));
}

// The expert form's layout: cover, personal data, disciplines, the data table, then the
// positions, research-experience and academic-results sections, each opened by its bookmark.
std::string ExpertFormBody() {
  auto section = [](const std::string& content) { return content + docx::SectionBreak(); };
  std::string body = section(EmptyTable(6, 2));
  body += section(EmptyTable(17, 6));
  body += section(EmptyTable(11, 6));
  body += section(docx::Table({{"数据", "", docx::P(kEmptyBlock), "", ""}}));
  body += section(docx::Bookmark("T_RZ_ADMINEXP", 1, "三、担任职务") +
                  docx::Table({{"序号", "单位", "职务", "起始", "终止", "级别"}}));
  body += section(docx::Bookmark("ORVIK_T_XX_PARTICULAR", 2, "主要研究经历") + EmptyTable(1, 1));
  body += section(docx::Bookmark("ORVIK_ZJ_STUDYCHIEF", 3, "代表性成果") + EmptyTable(1, 1));
  return body + docx::P("完");
}

// The positions table: the heading row and 16 empty rows.
std::string PositionsSection() {
  std::vector<std::vector<std::string>> rows{{"序号", "单位", "职务", "起始", "终止", "级别"}};
  for (int i = 0; i < 16; ++i) rows.push_back(std::vector<std::string>(6));
  return docx::Table(rows);
}

std::string ExpertFormWithPositions() {
  std::string body = ExpertFormBody();
  const std::string heading = docx::Table({{"序号", "单位", "职务", "起始", "终止", "级别"}});
  body.replace(body.find(heading), heading.size(), PositionsSection());
  return body;
}

class SectionWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    word::Application::Shutdown();
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    varnel::CurrentAwardType = 9;
    varnel::CurrentDocumentPath = dir_.Path().string();
    testing_support::CreateDatabase(
        dir_ / "base.orv", varnel::kBasePassword,
        "CREATE TABLE T_XK_MAJORCODE (XK_MAJORCODE TEXT COLLATE NOCASE, XK_CHDESCR TEXT);"
        "INSERT INTO T_XK_MAJORCODE VALUES ('110','数学'),('11014','代数学'),"
        "('1101420','群论'),('520','工程与技术科学基础学科'),('52010','工程数学');");
    TDM::RestoreBasePrefix(dir_ / "base.orv");
    word::Application::Connect()->SetVersion("16.0");
    docx::Write(dir_ / kFormName, ExpertFormWithPositions());
    form_ = &word::Application::Connect()->Documents().Open(dir_ / kFormName);
    form_->Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
    dm_ = std::make_unique<TDM>(varnel::RecordedFormContext());
    ASSERT_TRUE(dm_->OpenStore());
  }
  void TearDown() override {
    if (dm_) dm_->CloseStore(false);
    word::Application::Shutdown();
  }

  std::string Cell(int section, int table, int row, int column) {
    word::Tables tables = form_->Sections().Item(section).Range().Tables();
    if (table > tables.Count()) return "(no table)";
    std::string text = tables.Item(table).Cell(row, column).Range().Text();
    return text.substr(0, text.size() - 2);  // the end-of-cell mark
  }
  int Tables(int section) { return form_->Sections().Item(section).Range().Tables().Count(); }

  void Write(std::vector<varnel::PrintedSection> sections) {
    TWriteBook book(9, dm_->FormData());
    book.WriteSections(sections);
  }

  data::MemTable& Expert() { return dm_->T_ZJ_SPECIALIST; }
  void SetExpert(const std::map<std::string, std::string>& values) {
    if (Expert().IsEmpty()) {
      Expert().Append();
    } else {
      Expert().First();
      Expert().Edit();
    }
    for (const auto& [name, value] : values) Expert().FieldByName(name).SetAsString(value);
    Expert().Post();
  }
  void SetPositions(int count) {
    data::MemTable& positions = dm_->T_RZ_ADMINEXP;
    while (!positions.IsEmpty()) {
      positions.First();
      positions.Delete();
    }
    for (int i = 1; i <= count; ++i) {
      positions.Append();
      positions.FieldByName("RZ_NO").SetAsInteger(i);
      positions.FieldByName("RZ_UNITNAME").SetAsString("单位" + std::to_string(i));
      positions.FieldByName("RZ_DUTY").SetAsString("  职务" + std::to_string(i) + "  ");
      positions.FieldByName("RZ_BEGYEAR").SetAsDate(year{2000} / 1 / day(i % 28 + 1));
      positions.FieldByName("RZ_LEVEL").SetAsString("级别" + std::to_string(i));
      positions.Post();
    }
  }

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  ui::ScopedScriptedDialogs dialogs_;
  win::ImmediateWaits waits_;
  win::ScopedWaitService scopedWaits_{waits_};
  word::Document* form_ = nullptr;
  std::unique_ptr<TDM> dm_;
};

TEST_F(SectionWriter, ExpertInfoFillsEveryMappedCellAndPutsProtectionBack) {
  std::map<std::string, std::string> values;
  for (int i = 0; i < Expert().FieldCount(); ++i) {
    const data::Field& field = Expert().Fields(i);
    if (!field.IsDateTime()) values[field.FieldName()] = field.FieldName() + "值";
  }
  values["ZJ_BIRTHDAY"] = "1965-03-07";
  values["XW_DEGGETTIME"] = "1990-07-01";
  SetExpert(values);
  Write({varnel::PrintedSection::ExpertInfo});

  struct Expected {
    int section, row, column;
    std::string text;
  };
  const Expected cells[] = {
      {1, 1, 2, "ZJ_NAME值"},
      {1, 2, 2, "ZJ_TYPELIST值"},
      {1, 3, 2, "ZJ_UNIT值"},
      {1, 4, 2, "ZJ_UNITTEL值"},
      {1, 5, 2, "ZJ_MPNO值"},
      {1, 6, 2, "ZJ_EMAIL值"},
      {2, 1, 2, "ZJ_NAME值"},
      {2, 1, 4, "XB_SEXNAME值"},
      {2, 1, 6, "MZ_NATIONNAME值"},
      {2, 2, 2, "GJ_NATIONALITYLIST值"},
      {2, 2, 4, "ZJ_BPLACE值"},
      {2, 2, 6, "1965-03-07"},
      {2, 3, 2, "ZJ_IDTYPE值"},
      {2, 3, 4, "ZJ_ID值"},
      {2, 3, 6, ""},
      {2, 4, 2, "YS_ACADELIST值"},
      {2, 4, 4, "SF_BODAO值"},
      {2, 4, 6, "DP_SECTNAME值"},
      {2, 5, 2, "XW_DEGNAME值"},
      {2, 5, 4, "1990-07-01"},
      {2, 5, 6, "XW_DEGGETPLACE值"},
      {2, 6, 2, "ZJ_ADMINPOST值"},
      {2, 6, 4, "ZC_TITLENAME值"},
      {2, 6, 6, "WP_EDUNAME值"},
      {2, 7, 2, "ZJ_TYPELIST值"},
      {2, 7, 4, "SF_OVERSEAS值"},
      {2, 8, 2, "ZJ_WORKMAJOR值"},
      {2, 8, 4, "SF_HMT值"},
      {2, 9, 2, "ZJ_STUDYFIELD值"},
      {2, 9, 4, "DW_PROPERTY值"},
      {2, 10, 2, "ZJ_UNIT值"},
      {2, 10, 4, "ZJ_UNITID值"},
      {2, 11, 2, "ZJ_SNDUNIT值"},
      {2, 11, 4, "ZJ_UNITTEL值"},
      {2, 12, 2, "ZJ_POSTADDR值"},
      {2, 12, 4, "ZJ_POSTCODE值"},
      {2, 13, 2, "ZJ_HOMEADDR值"},
      {2, 13, 4, "ZJ_HOMETEL值"},
      {2, 14, 2, "ZJ_MPNO值"},
      {2, 14, 4, "ZJ_TEL值"},
      {2, 15, 2, "ZJ_EMAIL值"},
      {2, 15, 4, "ZJ_BKEMAIL值"},
      {2, 16, 2, "ZJ_SECNAME值"},
      {2, 16, 4, "ZJ_SECTEL值"},
      {2, 16, 6, "ZJ_SECWORKTEL值"},
      {2, 17, 2, "ZJ_SECEMAIL值"},
      {2, 17, 4, "ZJ_FAX值"},
      {2, 17, 6, ""},
      {3, 10, 2, "ZJ_EVEXPLIST值"},
      {3, 11, 2, "ZJ_ACADEMICLIST值"},
  };
  for (const Expected& cell : cells)
    EXPECT_EQ(Cell(cell.section, 1, cell.row, cell.column), cell.text)
        << "section " << cell.section << " row " << cell.row << " column " << cell.column;
  EXPECT_EQ(form_->ProtectionType(), word::wdAllowOnlyFormFields);
}

TEST_F(SectionWriter, DisciplinesByCodeLengthInBothLayouts) {
  SetExpert({{"XK_MAJORCODE1", "1101420"},
             {"XK_MAJORNAME1", "群论（自填）"},
             {"XK_MAJORCODE2", "52010"},
             {"XK_MAJORNAME2", "工程数学（自填）"},
             {"XK_MAJORCODE3", "110"},
             {"XK_MAJORNAME3", "数学（自填）"}});
  struct Layout {
    std::string version;
    // level 1, code, level 2, level 3 of each discipline as (row, column)
    int cells[3][4][2];
  };
  const Layout layouts[] = {
      {"16.0",
       {{{1, 4}, {1, 6}, {2, 4}, {3, 4}},
        {{4, 4}, {4, 6}, {5, 4}, {6, 4}},
        {{7, 4}, {7, 6}, {8, 4}, {9, 4}}}},
      {"9.0",
       {{{1, 4}, {1, 6}, {2, 2}, {3, 2}},
        {{4, 3}, {4, 5}, {5, 2}, {6, 2}},
        {{7, 3}, {7, 5}, {8, 2}, {9, 2}}}},
  };
  const std::string expected[3][4] = {{"数学", "1101420", "代数学", "群论（自填）"},
                                      {"工程与技术科学基础学科", "52010", "工程数学（自填）", ""},
                                      {"", "110", "", ""}};
  for (const Layout& layout : layouts) {
    word::Application::Connect()->SetVersion(layout.version);
    // Start from a table full of marks, so that written empties show.
    for (int row = 1; row <= 9; ++row)
      for (int column = 2; column <= 6; ++column)
        form_->Sections().Item(3).Range().Tables().Item(1).Cell(row, column).Range().SetText("x");
    Write({varnel::PrintedSection::ExpertInfo});
    for (int n = 0; n < 3; ++n)
      for (int part = 0; part < 4; ++part)
        EXPECT_EQ(Cell(3, 1, layout.cells[n][part][0], layout.cells[n][part][1]), expected[n][part])
            << "version " << layout.version << ", discipline " << n + 1 << ", part " << part;
  }
}

// "数学1" takes 5 bytes in the form's code page (7 in UTF-8): a level-2 code.
TEST_F(SectionWriter, TheLevelGoesByTheCodesLengthInTheFormsCodePage) {
  SetExpert({{"XK_MAJORCODE1", "数学1"}, {"XK_MAJORNAME1", "自填学科"}});
  Write({varnel::PrintedSection::ExpertInfo});
  EXPECT_EQ(Cell(3, 1, 1, 6), "数学1");
  EXPECT_EQ(Cell(3, 1, 2, 4), "自填学科") << "level 2";
  EXPECT_EQ(Cell(3, 1, 3, 4), "") << "not level 3";
}

TEST_F(SectionWriter, DisciplineCodeWithQuoteIsLookedUpNotExecuted) {
  SetExpert({{"XK_MAJORCODE1", "1'0 OR 1=1"}, {"XK_MAJORCODE2", "11'1420"}});
  Write({varnel::PrintedSection::ExpertInfo});
  EXPECT_EQ(Cell(3, 1, 1, 6), "1'0 OR 1=1");
  EXPECT_EQ(Cell(3, 1, 4, 4), "") << "a code that is not in the table has no names";
  EXPECT_EQ(Cell(3, 1, 5, 4), "");
}

TEST_F(SectionWriter, BirthdayOnTheThresholdIsEmptyAndTheDayAfterIsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"1900-01-01", ""}, {"1900-01-02", "1900-01-02"}, {"1899-12-31", ""}, {"", ""}};
  for (const auto& [birthday, printed] : cases) {
    SetExpert({{"ZJ_BIRTHDAY", birthday}});
    Write({varnel::PrintedSection::ExpertInfo});
    EXPECT_EQ(Cell(2, 1, 2, 6), printed) << birthday;
  }
}

TEST_F(SectionWriter, NoExpertRecordWritesEmptyCells) {
  form_->Sections().Item(1).Range().Tables().Item(1).Cell(1, 2).Range().SetText("旧姓名");
  form_->Sections().Item(6).Range().Tables().Item(1).Cell(1, 1).Range().SetText("旧经历");
  Write({varnel::PrintedSection::ExpertInfo});
  Write({varnel::PrintedSection::StudyExperience});
  EXPECT_EQ(Cell(1, 1, 1, 2), "");
  EXPECT_EQ(Cell(6, 1, 1, 1), "");
}

TEST_F(SectionWriter, PositionsFillSixteenRowsATableAndTrimSurplusTables) {
  const int section = 5;
  struct Case {
    int records;
    int tables;
  };
  // More, then fewer: a save rebuilds the tables completely.
  for (const Case& c : {Case{0, 1}, Case{16, 1}, Case{17, 2}, Case{33, 3}, Case{3, 1}}) {
    SetPositions(c.records);
    Write({varnel::PrintedSection::Positions});
    ASSERT_EQ(Tables(section), c.tables) << c.records << " records";
    for (int record = 1; record <= c.records; ++record) {
      const int table = (record - 1) / 16 + 1;
      const int row = (record - 1) % 16 + 2;
      const std::string n = std::to_string(record);
      EXPECT_EQ(Cell(section, table, row, 1), n);
      EXPECT_EQ(Cell(section, table, row, 2), "单位" + n);
      EXPECT_EQ(Cell(section, table, row, 3), "  职务" + n + "  ") << "texts as stored";
      EXPECT_EQ(Cell(section, table, row, 4).substr(0, 5), "2000-");
      EXPECT_EQ(Cell(section, table, row, 5), "") << "no end date";
      EXPECT_EQ(Cell(section, table, row, 6), "级别" + n);
    }
    // Rows after the last record are empty; the heading stays.
    const int lastRow = c.records == 0 ? 1 : (c.records - 1) % 16 + 2;
    for (int row = lastRow + 1; row <= 17; ++row)
      EXPECT_EQ(Cell(section, c.tables, row, 2), "") << c.records << " records, row " << row;
    EXPECT_EQ(Cell(section, 1, 1, 2), "单位");
  }
  EXPECT_EQ(Tables(6), 1) << "the next section is untouched";
}

TEST_F(SectionWriter, FreeTextCellsTakeTheExpertsTexts) {
  SetExpert({{"ZJ_STUDYEXP", "第一段\n第二段"}, {"ZJ_STUDYCHIEF", "代表作"}});
  Write({varnel::PrintedSection::StudyExperience});
  Write({varnel::PrintedSection::StudyChief});
  EXPECT_EQ(Cell(6, 1, 1, 1), "第一段\r第二段");
  EXPECT_EQ(Cell(7, 1, 1, 1), "代表作");
}

TEST_F(SectionWriter, NoSectionChangesNothingButStillProtects) {
  form_->Unprotect(varnel::kProtectPassword);
  const std::string before = Cell(1, 1, 1, 2) + Cell(5, 1, 2, 2) + Cell(6, 1, 1, 1);
  Write({});  // the achievements' frame prints nothing
  EXPECT_EQ(Cell(1, 1, 1, 2) + Cell(5, 1, 2, 2) + Cell(6, 1, 1, 1), before);
  EXPECT_EQ(form_->ProtectionType(), word::wdAllowOnlyFormFields);
}

TEST_F(SectionWriter, MissingBookmarkFailsAndLeavesTheFormUnprotected) {
  docx::Write(dir_ / "Tesmar计划评审专家推荐表-无书签.docx", "<w:p/>");
  word::Application::Shutdown();
  form_ = &word::Application::Connect()->Documents().Open(dir_ /
                                                          "Tesmar计划评审专家推荐表-无书签.docx");
  form_->Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
  EXPECT_THROW(Write({varnel::PrintedSection::Positions}), varnel::Error);
  EXPECT_EQ(form_->ProtectionType(), word::wdNoProtection);
}

TEST(ExtraBlockCount, OneLessThanTheTablesNeeded) {
  const std::pair<int, int> cases[] = {{0, 0},  {1, 0},  {15, 0}, {16, 0}, {17, 1},
                                       {31, 1}, {32, 1}, {33, 2}, {48, 2}, {49, 3}};
  for (const auto& [records, copies] : cases)
    EXPECT_EQ(TWriteBook::ExtraBlockCount(records, 16), copies) << records;
}

// fill: the whole batch path on a form file.
class Fill : public SectionWriter {
 protected:
  void SetUp() override {
    SectionWriter::SetUp();
    dm_->CloseStore(false);
    dm_.reset();
    form_->Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
  }
  std::string Block(const std::string& name, int positions) {
    std::string rows;
    for (int i = 1; i <= positions; ++i)
      rows += "<T_RZ_ADMINEXP_ROW RZ_NO=\"" + std::to_string(i) + "\" RZ_UNITNAME=\"单位" +
              std::to_string(i) + "\" RZ_BEGYEAR=\"1999-09-01\"/>";
    return "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM MB_VERSION=\"ZJ-9-2.0\">"
           "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" +
           name +
           "\" ZJ_STUDYEXP=\"经历&#13;&#10;第二行\" XK_MAJORCODE1=\"11014\" "
           "XK_MAJORNAME1=\"代数学\"/>"
           "</T_ZJ_SPECIALIST><T_RZ_ADMINEXP>" +
           rows + "</T_RZ_ADMINEXP><T_CJ_ACHIEVEMENT/></XM>";
  }
  std::string DataCell() { return Cell(4, 1, 1, 3); }
};

TEST_F(Fill, WritesEverySectionAndStoresTheBlockWithoutWaiting) {
  varnel::FillForm(dir_.Path().string(), 9, 2026, Block("王五", 20));
  EXPECT_EQ(Cell(1, 1, 1, 2), "王五");
  EXPECT_EQ(Cell(3, 1, 1, 4), "数学");
  EXPECT_EQ(Cell(3, 1, 2, 4), "代数学");
  EXPECT_EQ(Tables(5), 2);
  EXPECT_EQ(Cell(5, 2, 5, 2), "单位20");
  EXPECT_EQ(Cell(5, 1, 2, 4), "1999-09-01");
  EXPECT_EQ(Cell(6, 1, 1, 1), "经历\r第二行");
  EXPECT_NE(DataCell().find("王五"), std::string::npos);
  const std::size_t guid = DataCell().find("ZJ_GUID=\"{");
  ASSERT_NE(guid, std::string::npos) << "the person got a GUID";
  const std::string personGuid = DataCell().substr(guid + 9, 38);
  EXPECT_EQ(DataCell().find("RZ_GUID=\"{"), std::string::npos) << "no position was given a key";
  EXPECT_NE(DataCell().find("<T_RZ_ADMINEXP_ROW RZ_GUID=\"\" ZJ_GUID=\"" + personGuid +
                            "\" RZ_NO=\"20\""),
            std::string::npos)
      << "positions belong to the person";
  EXPECT_EQ(waits_.TotalMilliseconds(), 0);
  EXPECT_EQ(form_->ProtectionType(), word::wdAllowOnlyFormFields);
}

// As a save in the window: the order numbers become 1..n in the rows' order (in the stored
// block and in the printed positions), and the rows' own GUIDs stay as the block gives them.
TEST_F(Fill, NumbersTheRowsInTheBlocksOrderAndKeepsTheirGuids) {
  struct Row {
    std::string number;  // RZ_NO and CJ_NO as the block gives them ("" for none)
    std::string guid;    // RZ_GUID and CJ_GUID as the block gives them ("" for none)
  };
  const std::string kept = "{0A1B2C3D-0000-4000-8000-00000000000A}";
  const std::vector<std::vector<Row>> cases = {
      {{"2", ""}, {"2", kept}, {"9", ""}},
      {{"5", ""}, {"3", ""}, {"1", kept}},
      {{"", kept}, {"", ""}},
      {{"1", ""}, {"2", ""}},
  };
  for (const std::vector<Row>& rows : cases) {
    std::string positions;
    std::string achievements;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto attribute = [](const std::string& name, const std::string& value) {
        return value.empty() ? std::string() : " " + name + "=\"" + value + "\"";
      };
      const std::string n = std::to_string(i + 1);
      positions += "<T_RZ_ADMINEXP_ROW" + attribute("RZ_GUID", rows[i].guid) +
                   attribute("RZ_NO", rows[i].number) + " RZ_UNITNAME=\"单位" + n + "\"/>";
      achievements += "<T_CJ_ACHIEVEMENT_ROW" + attribute("CJ_GUID", rows[i].guid) +
                      attribute("CJ_NO", rows[i].number) + " CJ_NAME=\"成果" + n + "\"/>";
    }
    const std::string numbers = rows.front().number + "," + rows.back().number;
    SCOPED_TRACE(numbers);
    varnel::FillForm(dir_.Path().string(), 9, 2026,
                     "<XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"王五\"/>"
                     "</T_ZJ_SPECIALIST><T_RZ_ADMINEXP>" +
                         positions + "</T_RZ_ADMINEXP><T_CJ_ACHIEVEMENT>" + achievements +
                         "</T_CJ_ACHIEVEMENT></XM>");
    const std::string block = DataCell();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      for (const auto& [table, area, text] :
           {std::tuple{"T_RZ_ADMINEXP", "RZ", "RZ_UNITNAME=\"单位"},
            std::tuple{"T_CJ_ACHIEVEMENT", "CJ", "CJ_NAME=\"成果"}}) {
        // The row that came i-th in the block, found by the text it carries.
        const std::string content = text + n + "\"";
        const std::size_t found = block.find(content);
        ASSERT_NE(found, std::string::npos) << content << "\n" << block;
        const std::size_t start = block.rfind("<", found);
        const std::string row = block.substr(start, block.find("/>", found) - start);
        EXPECT_TRUE(row.starts_with(std::string("<") + table + "_ROW")) << row;
        EXPECT_NE(row.find(std::string(area) + "_NO=\"" + n + "\""), std::string::npos) << row;
        EXPECT_NE(row.find(std::string(area) + "_GUID=\"" + rows[i].guid + "\""), std::string::npos)
            << row;
      }
      EXPECT_EQ(Cell(5, 1, static_cast<int>(i) + 2, 1), n) << "printed number";
      EXPECT_EQ(Cell(5, 1, static_cast<int>(i) + 2, 2), "单位" + n);
    }
  }
}

TEST_F(Fill, BadBlocksChangeNothing) {
  varnel::FillForm(dir_.Path().string(), 9, 2026, Block("原有", 1));
  const std::string before = DataCell();
  const std::string base = testing_support::ReadFile(dir_ / "base.orv");
  for (const std::string& bad :
       {std::string(), std::string("not xml"), Block("坏", 2).substr(0, 120),
        std::string("<XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"x></XM>")}) {
    EXPECT_THROW(varnel::FillForm(dir_.Path().string(), 9, 2026, bad), varnel::Error) << bad;
    EXPECT_EQ(DataCell(), before) << bad;
    EXPECT_EQ(Cell(1, 1, 1, 2), "原有");
    {
      TDM reader{varnel::RecordedFormContext()};
      ASSERT_TRUE(reader.OpenStore());
      EXPECT_FALSE(reader.XmlLoadFailed) << "the form's own block is still good";
      EXPECT_EQ(reader.T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").AsString(), "原有");
      reader.CloseStore(false);
    }
    EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), base) << "prefix back";
  }
}

// More positions and achievements than a form takes are refused, and the form stays as it was;
// the most it takes are filled.
TEST_F(Fill, MoreRowsThanAFormTakesAreRefused) {
  varnel::FillForm(dir_.Path().string(), 9, 2026, Block("原有", 1));
  const std::string before = DataCell();
  std::string achievements;
  for (int i = 0; i < 10; ++i) achievements += "<T_CJ_ACHIEVEMENT_ROW CJ_NAME=\"成果\"/>";
  auto withAchievements = [&](std::string block) {
    return block.replace(block.find("<T_CJ_ACHIEVEMENT/>"), 19,
                         "<T_CJ_ACHIEVEMENT>" + achievements + "</T_CJ_ACHIEVEMENT>");
  };
  try {
    varnel::FillForm(dir_.Path().string(), 9, 2026,
                     withAchievements(Block("新", varnel::kMostRows - 9)));
    ADD_FAILURE() << "taken";
  } catch (const varnel::Error& e) {
    EXPECT_NE(e.Message().find("holds " + std::to_string(varnel::kMostRows + 1) +
                               " positions and achievements, more than the " +
                               std::to_string(varnel::kMostRows)),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(DataCell(), before);
  EXPECT_EQ(Cell(1, 1, 1, 2), "原有");
}

// A block past the largest a fill takes is refused before anything is read or written.
TEST_F(Fill, ABlockPastTheLargestIsRefusedUpFront) {
  varnel::FillForm(dir_.Path().string(), 9, 2026, Block("原有", 1));
  const std::string before = DataCell();
  std::string block = Block("新", 1);
  block.insert(block.find("<XM"), varnel::kLargestDataBlock, ' ');
  try {
    varnel::FillForm(dir_.Path().string(), 9, 2026, block);
    ADD_FAILURE() << "taken";
  } catch (const varnel::Error& e) {
    EXPECT_NE(e.Message().find("more than the 32 MiB a fill takes; the form is unchanged"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(DataCell(), before);
  // One of the largest size is taken.
  block.erase(0, block.size() - varnel::kLargestDataBlock);
  ASSERT_TRUE(block.starts_with(' '));
  varnel::FillForm(dir_.Path().string(), 9, 2026, block);
  EXPECT_EQ(Cell(1, 1, 1, 2), "新");
}

}  // namespace
