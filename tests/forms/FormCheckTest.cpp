// The built forms end to end through the host program: a new form filled from a data block
// and read back by an independent reader, and the completeness and page-limit check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "FormsFixture.h"
#include "platform/win/Gbk.h"
#include "platform/word/OfficePageLayout.h"
#include "support/DocxFixture.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;
using testing_support::RunHost;

const std::string kExpert = "Tesmar计划评审专家推荐表-测试.docx";
const std::string kInvention = "Kelvaro技术发明奖推荐书-测试.docx";

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

class FormCheck : public ::testing::Test {
 protected:
  fs::path Form(const std::string& name, int award, const std::string& folder = "") {
    fs::create_directories(dir_ / folder);
    const fs::path form = dir_ / folder / name;
    const auto made =
        RunHost("new " + Quote(form) + " --award " + std::to_string(award) + " --ui console");
    EXPECT_EQ(made.status, 0) << made.output;
    return form;
  }
  // The form's cells as python-docx reads them: "section,table,row,column" -> text.
  std::map<std::string, std::string> Cells(const fs::path& form) {
    const std::string command = "/usr/bin/python3 " +
                                Quote(fs::path(VARNEL_SOURCE_DIR) / "tests/forms/dump_cells.py") +
                                " " + Quote(form) + " 2>&1";
    std::map<std::string, std::string> cells;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return cells;
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, pipe)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const auto tab = line.find('\t');
      if (tab != std::string::npos) cells[line.substr(0, tab)] = line.substr(tab + 1);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return cells;
  }
  fs::path Block(const std::string& rows) {
    const fs::path file = dir_ / "block.xml";
    testing_support::WriteFile(
        file, "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<XM MB_VERSION=\"ZJ-9-2.0\">" + rows +
                  "</XM>");
    return file;
  }
  static std::string Positions(int count) {
    std::string rows = "<T_RZ_ADMINEXP>";
    for (int i = 1; i <= count; ++i)
      rows += "<T_RZ_ADMINEXP_ROW RZ_NO=\"" + std::to_string(i) + "\" RZ_UNITNAME=\"单位" +
              std::to_string(i) +
              "\" RZ_DUTY=\"所长\" RZ_BEGYEAR=\"2001-02-03\" RZ_LEVEL=\"正职\"/>";
    return rows + "</T_RZ_ADMINEXP>";
  }
  static std::string Person() {
    return "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"张三\" XB_SEXNAME=\"男\" "
           "MZ_NATIONNAME=\"汉族\" ZJ_BIRTHDAY=\"1965-03-07\" ZJ_UNIT=\"某研究所\" "
           "ZJ_EMAIL=\"zhang@example.org\" ZJ_ID=\"11010519491231002X\" "
           "XK_MAJORCODE1=\"1101420\" XK_MAJORNAME1=\"自定义三级学科\" XK_MAJORCODE2=\"11014\" "
           "XK_MAJORNAME2=\"数理逻辑与数学基础\" ZJ_STUDYEXP=\"第一段&#13;&#10;第二段\" "
           "ZJ_STUDYCHIEF=\"代表作\"/></T_ZJ_SPECIALIST>";
  }
  // `varnel fill` of the form from a block file.
  static testing_support::HostRun Fill(const fs::path& form, const fs::path& block,
                                       const std::string& options = "") {
    return RunHost("fill " + Quote(form) + " --data " + Quote(block) + " " + options +
                   " --ui console");
  }
  static std::string Achievements(int count) {
    std::string rows = "<T_CJ_ACHIEVEMENT>";
    for (int i = 1; i <= count; ++i)
      rows += "<T_CJ_ACHIEVEMENT_ROW CJ_NO=\"" + std::to_string(i) + "\" CJ_NAME=\"成果\"/>";
    return rows + "</T_CJ_ACHIEVEMENT>";
  }

  testing_support::TempDir dir_;
};

TEST_F(FormCheck, FillWritesThePrintedExpertFormThatAnIndependentReaderSees) {
  const fs::path form = Form(kExpert, 9);
  const auto filled =
      RunHost("fill " + Quote(form) + " --data " +
              Quote(Block(Person() + Positions(17) + Achievements(1))) + " --ui console");
  ASSERT_EQ(filled.status, 0) << filled.output;
  const auto cells = Cells(form);
  const std::pair<std::string, std::string> expected[] = {
      {"1,1,1,2", "张三"},
      {"1,1,3,2", "某研究所"},
      {"1,1,6,2", "zhang@example.org"},
      {"2,1,1,2", "张三"},
      {"2,1,1,4", "男"},
      {"2,1,1,6", "汉族"},
      {"2,1,2,6", "1965-03-07"},
      {"2,1,3,4", "11010519491231002X"},
      {"3,1,1,6", "1101420"},
      {"3,1,2,4", "数理逻辑与数学基础"},
      {"3,1,3,4", "自定义三级学科"},
      {"3,1,4,6", "11014"},
      {"3,1,5,4", "数理逻辑与数学基础"},
      {"3,1,6,4", ""},
  };
  for (const auto& [address, text] : expected) {
    ASSERT_TRUE(cells.count(address)) << address;
    EXPECT_EQ(cells.at(address), text) << address;
  }
  EXPECT_FALSE(cells.at("3,1,1,4").empty()) << "the first-level name of 110";
  // 17 positions: table 1 full, the 17th in row 2 of a copy.
  int positionsSection = 0;
  for (const auto& [address, text] : cells)
    if (text == "单位17") positionsSection = std::stoi(address);
  ASSERT_GT(positionsSection, 0);
  const std::string s = std::to_string(positionsSection);
  EXPECT_EQ(cells.at(s + ",1,17,2"), "单位16");
  EXPECT_EQ(cells.at(s + ",2,2,2"), "单位17");
  EXPECT_EQ(cells.at(s + ",2,2,4"), "2001-02-03");
  EXPECT_EQ(cells.at(s + ",2,3,2"), "");
  EXPECT_FALSE(cells.count(s + ",3,1,1")) << "two tables, no more";

  // The data block is stored: export gives it back.
  const auto exported = RunHost("export " + Quote(form) + " --ui console");
  ASSERT_EQ(exported.status, 0) << exported.output;
  EXPECT_NE(exported.output.find("ZJ_NAME=\"张三\""), std::string::npos);
  EXPECT_EQ(std::regex_search(exported.output, std::regex("ZJ_GUID=\"\\{[0-9A-F-]{36}\\}\"")),
            true);
}

TEST_F(FormCheck, ABlockThatDoesNotParseLeavesTheFileAsItWas) {
  const fs::path form = Form(kExpert, 9);
  const std::string before = testing_support::ReadFile(form);
  const fs::path bad = dir_ / "bad.xml";
  testing_support::WriteFile(bad, "<XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"x></XM>");
  const auto filled = RunHost("fill " + Quote(form) + " --data " + Quote(bad) + " --ui console");
  EXPECT_EQ(filled.status, 1) << filled.output;
  EXPECT_NE(filled.output.find("does not parse"), std::string::npos) << filled.output;
  EXPECT_EQ(testing_support::ReadFile(form), before);
}

// Commands that only read leave the file as it was; those that write keep the form protected
// (reading a cell lifts the protection, as the component reads for the form's macros).
TEST_F(FormCheck, BatchCommandsKeepTheFormsProtection) {
  const fs::path form = Form(kExpert, 9);
  ASSERT_EQ(Fill(form, Block(Person() + Positions(2) + Achievements(1))).status, 0);
  auto protectedForms = [&] {
    const std::string settings = docx::ReadZip(form).at("word/settings.xml");
    return settings.find("w:documentProtection") != std::string::npos &&
           settings.find("w:edit=\"forms\"") != std::string::npos;
  };
  ASSERT_TRUE(protectedForms());
  const std::string filled = testing_support::ReadFile(form);
  for (const char* reading : {"export", "status"}) {
    const auto run = RunHost(std::string(reading) + " " + Quote(form) + " --ui console");
    EXPECT_EQ(run.status, 0) << reading << ": " << run.output;
    EXPECT_EQ(testing_support::ReadFile(form), filled) << reading << " changed the file";
  }
  // (status TEXT refuses this form: its status cell is a printed field.)
  for (const char* writing : {"check", "build-data-file"}) {
    const auto run = RunHost(std::string(writing) + " " + Quote(form) + " --ui console");
    EXPECT_EQ(run.status, 0) << writing << ": " << run.output;
    EXPECT_TRUE(protectedForms()) << writing << " left the form unprotected";
  }
}

TEST_F(FormCheck, TheExpertFormPassesOnlyWithItsRequiredSectionsWithinTheirLimits) {
  const fs::path form = Form(kExpert, 9);
  struct Case {
    std::string block;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"",
       1,
       {"必须填写 一、基本信息和二、熟悉学科及评审经历",
        "必须填写 五、代表性学术成果：获得的奖励、称号"}},
      {Person() + Positions(21) + Achievements(1), 1, {"三、主要任职经历 不能大于20行"}},
      {Person() + Positions(20) + Achievements(1), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block.substr(0, 60));
    if (!c.block.empty()) {
      const auto filled =
          RunHost("fill " + Quote(form) + " --data " + Quote(Block(c.block)) + " --ui console");
      ASSERT_EQ(filled.status, 0) << filled.output;
    }
    const auto checked = RunHost("check " + Quote(form) + " --ui console");
    EXPECT_EQ(checked.status, c.status) << checked.output;
    for (const std::string& line : c.lines)
      EXPECT_NE(checked.output.find(line), std::string::npos) << checked.output;
    if (c.status == 0) {
      EXPECT_NE(checked.output.find("检查保护成功!"), std::string::npos);
    }
  }
}

// A check ends by writing the data block back, passed or not: a failing check leaves the
// rewritten block in the file; a check whose store did not open leaves the file as it was.
TEST_F(FormCheck, AFailingCheckKeepsTheBlockItRewrote) {
  struct Case {
    std::string what;
    bool baseThere;
    bool rewritten;
  };
  for (const Case& c : {Case{"base.orv there", true, true}, Case{"no base.orv", false, false}}) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_ / (c.baseThere ? "with" : "without");
    const fs::path form = Form(kExpert, 9, folder.filename().string());
    // No achievements: the check does not pass.
    ASSERT_EQ(RunHost("fill " + Quote(form) + " --data " + Quote(Block(Person() + Positions(2))) +
                      " --ui console")
                  .status,
              0);
    // An older block: another template version, a value with blanks around it, an attribute
    // the tables do not know.
    auto parts = docx::ReadZip(form);
    std::string& xml = parts.at("word/document.xml");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"MB_VERSION=\"ZJ-9-2.0\"", "MB_VERSION=\"ZJ-9-1.0\""},
          {"ZJ_NAME=\"张三\"", "ZJ_NAME=\"  张三 \" ZJ_FORMERNAME=\"张老三\""}}) {
      const auto at = xml.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      xml.replace(at, from.size(), to);
    }
    docx::WriteZip(form, parts);
    if (!c.baseThere) fs::remove(folder / "base.orv");
    const std::string before = testing_support::ReadFile(form);

    const auto checked = RunHost("check " + Quote(form) + " --ui console");
    EXPECT_EQ(checked.status, 1) << checked.output;
    EXPECT_EQ(
        checked.output.find("必须填写 五、代表性学术成果：获得的奖励、称号") != std::string::npos,
        c.baseThere)
        << checked.output;
    EXPECT_EQ(checked.output.find("the form is left as it was") != std::string::npos, !c.baseThere)
        << checked.output;
    const auto exported = RunHost("export " + Quote(form) + " --ui console");
    ASSERT_EQ(exported.status, 0) << exported.output;
    for (const char* old : {"MB_VERSION=\"ZJ-9-1.0\"", "ZJ_NAME=\"  张三 \"", "ZJ_FORMERNAME"})
      EXPECT_EQ(exported.output.find(old) == std::string::npos, c.rewritten) << old << "\n"
                                                                             << exported.output;
    EXPECT_EQ(exported.output.find("MB_VERSION=\"ZJ-9-2.0\"") != std::string::npos, c.rewritten);
    EXPECT_EQ(exported.output.find("ZJ_NAME=\"张三\"") != std::string::npos, c.rewritten);
    if (!c.rewritten) {
      EXPECT_EQ(testing_support::ReadFile(form), before);
    }
    const std::string settings = docx::ReadZip(form).at("word/settings.xml");
    EXPECT_NE(settings.find("w:edit=\"forms\""), std::string::npos) << "still protected";
  }
}

// Explicit page breaks after the bookmark that opens a part: the part then spans one page
// more than the breaks, in any layout.
void BreakAfterBookmark(const fs::path& form, const std::string& bookmark, int breaks) {
  auto parts = docx::ReadZip(form);
  std::string& xml = parts.at("word/document.xml");
  const auto at = xml.find("w:name=\"" + bookmark + "\"");
  ASSERT_NE(at, std::string::npos);
  const auto end = xml.find("</w:p>", at) + 6;
  std::string pages;
  for (int i = 0; i < breaks; ++i) pages += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  xml.insert(end, pages);
  docx::WriteZip(form, parts);
}

TEST_F(FormCheck, TheFirstPartOfANominationOverItsPageLimitIsReported) {
  std::vector<std::string> layouts = {"estimate"};
  if (std::system("command -v soffice >/dev/null") == 0 &&
      std::system("command -v pdfinfo >/dev/null") == 0)
    layouts.push_back("libreoffice");
  for (const std::string& layout : layouts) {
    for (const auto& [breaks, over] : {std::pair{2, false}, std::pair{3, true}}) {
      SCOPED_TRACE(layout + ", " + std::to_string(breaks) + " breaks");
      const fs::path form = Form(kInvention, 3, layout + std::to_string(breaks));
      BreakAfterBookmark(form, "ORVIK_SCIENCE_INNOVATION", breaks);
      const auto checked = RunHost("check " + Quote(form) + " --award 3 --layout " + layout +
                                   " --verbose --ui console");
      EXPECT_EQ(checked.status, over ? 1 : 0) << checked.output;
      EXPECT_EQ(checked.output.find("已超出3页;") != std::string::npos, over) << checked.output;
      EXPECT_NE(checked.output.find(layout == "estimate" ? "page numbers from built-in estimate"
                                                         : "page numbers from LibreOffice layout"),
                std::string::npos)
          << checked.output;
    }
  }
}

// The exact layout from the user's warm service: `check` answers and returns while the service
// it started lives on, detached (a caller reading the command's output to its end is not held
// by it), and the next check is laid out by the same service.
TEST_F(FormCheck, ACheckReturnsWhileItsLayoutServiceLivesOnDetached) {
  if (!word::OfficePageLayout::Find()) GTEST_SKIP() << "LibreOffice or pdfinfo is not installed";
  testing_support::ScopedLayoutService service;
  std::optional<pid_t> first;
  for (const auto& [breaks, over] : {std::pair{3, true}, std::pair{2, false}}) {
    SCOPED_TRACE(std::to_string(breaks) + " breaks");
    const fs::path form = Form(kInvention, 3, "warm" + std::to_string(breaks));
    BreakAfterBookmark(form, "ORVIK_SCIENCE_INNOVATION", breaks);
    // Through a pipe read to its end: a service holding the pipe would keep it open.
    const auto checked =
        RunHost("check " + Quote(form) +
                " --award 3 --layout libreoffice --verbose --ui console 2>&1 | cat");
    EXPECT_EQ(checked.output.find("已超出3页;") != std::string::npos, over) << checked.output;
    EXPECT_NE(checked.output.find("page numbers from LibreOffice layout"), std::string::npos)
        << checked.output;
    const auto pid = service.Running();
    ASSERT_TRUE(pid) << "the service lives on after the command";
    if (!first) first = pid;
    EXPECT_EQ(pid, first) << "one service for both checks";
    const fs::path proc = "/proc/" + std::to_string(*pid);
    for (const char* fd : {"0", "1", "2"})
      EXPECT_EQ(fs::read_symlink(proc / "fd" / fd), "/dev/null") << fd;
    // Its own session and process group.
    std::ifstream stat(proc / "stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    EXPECT_EQ(group, *pid);
    EXPECT_NE(session, getsid(0));
  }
}

// No LibreOffice: the estimate answers, and no service is started.
TEST_F(FormCheck, WithoutLibreOfficeTheEstimateAnswersTheCheck) {
  testing_support::ScopedLayoutService service;
  service.Environment().Set("VARNEL_SOFFICE", "/nonexistent/soffice");
  const fs::path form = Form(kInvention, 3);
  BreakAfterBookmark(form, "ORVIK_SCIENCE_INNOVATION", 3);
  const auto checked = RunHost("check " + Quote(form) + " --award 3 --verbose --ui console");
  EXPECT_EQ(checked.status, 1) << checked.output;
  EXPECT_NE(checked.output.find("已超出3页;"), std::string::npos) << checked.output;
  EXPECT_NE(checked.output.find("page numbers from built-in estimate"), std::string::npos)
      << checked.output;
  EXPECT_TRUE(service.Services().empty());
  EXPECT_FALSE(fs::exists(service.Runtime() / "layout.pid"));
}

}  // namespace

namespace {

// The block's data cell as the form holds it, read back through export.
std::string Exported(const fs::path& form, const std::string& options = "") {
  const auto exported = RunHost("export " + Quote(form) + " --ui console " + options);
  EXPECT_EQ(exported.status, 0) << exported.output;
  return exported.output;
}

// What fill does with a block the form's fields do not take whole: without --strict it says
// what it cut and dropped, one line each, and fills the rest; with --strict it refuses the
// block and leaves the file as it was.
TEST_F(FormCheck, FillTellsWhatTheFieldsDoNotTakeAndStrictRefusesTheBlock) {
  const fs::path form = Form(kExpert, 9);
  const std::string before = testing_support::ReadFile(form);
  const fs::path block =
      Block("<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" + std::string(120, 'a') +
            "\" ZJ_BIRTHDAY=\"1965-13-45\" ZJ_UNIT=\"某研究所\" ZJ_EMIAL=\"zhang@example.org\"/>"
            "<T_ZJ_SPECIALIST_ROW "
            "ZJ_NAME=\"李四\"/></T_ZJ_SPECIALIST>" +
            Positions(2) + Achievements(1));
  const std::string prefix = "varnel fill: " + block.string() + ": ";
  const std::vector<std::string> lines = {
      prefix + "T_ZJ_SPECIALIST row 1, ZJ_NAME: cut to 100 bytes, the size of its field\n",
      prefix +
          "T_ZJ_SPECIALIST row 1, ZJ_BIRTHDAY: '1965-13-45' is not a date (yyyy-MM-dd); "
          "dropped\n",
      prefix +
          "T_ZJ_SPECIALIST row 1, ZJ_EMIAL: 'zhang@example.org' is under a name the table has "
          "no field of; dropped\n",
      prefix +
          "T_ZJ_SPECIALIST row 2: a form holds one person, the block's first; this one "
          "('李四') is dropped\n"};

  const auto strict = Fill(form, block, "--strict");
  EXPECT_EQ(strict.status, 1) << strict.output;
  for (const std::string& line : lines)
    EXPECT_NE(strict.output.find(line), std::string::npos) << line << strict.output;
  EXPECT_NE(strict.output.find("do not take the data block whole (4 values or rows cut or "
                               "dropped); the form is unchanged"),
            std::string::npos)
      << strict.output;
  EXPECT_EQ(testing_support::ReadFile(form), before);

  const auto filled = Fill(form, block);
  EXPECT_EQ(filled.status, 0) << filled.output;
  for (const std::string& line : lines)
    EXPECT_NE(filled.output.find(line), std::string::npos) << line << filled.output;
  const std::string exported = Exported(form);
  EXPECT_NE(exported.find("ZJ_NAME=\"" + std::string(100, 'a') + "\""), std::string::npos);
  EXPECT_NE(exported.find("ZJ_BIRTHDAY=\"\""), std::string::npos);
  EXPECT_NE(exported.find("ZJ_UNIT=\"某研究所\""), std::string::npos);
  EXPECT_EQ(exported.find("李四"), std::string::npos);
}

// A block without any of the three tables would leave the form without data: it is refused.
TEST_F(FormCheck, FillRefusesABlockWithNoneOfTheTables) {
  const fs::path form = Form(kExpert, 9);
  ASSERT_EQ(Fill(form, Block(Person() + Positions(2) + Achievements(1))).status, 0);
  const std::string filled = testing_support::ReadFile(form);
  for (const std::string& rows : {std::string(), std::string("<T_ZJ_PERSON><ROW A=\"1\"/>"
                                                             "</T_ZJ_PERSON>")}) {
    const auto refused = Fill(form, Block(rows));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("holds none of the tables T_ZJ_SPECIALIST, T_RZ_ADMINEXP and "
                                  "T_CJ_ACHIEVEMENT; the form is unchanged"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(testing_support::ReadFile(form), filled);
  }
}

// DataCheck ends by saving the block it loaded: a block that loaded with losses is reported
// and stays in the form as it was, whatever the check found.
TEST_F(FormCheck, ACheckLeavesABlockThatLoadedWithLossesAsItWas) {
  const fs::path form = Form(kExpert, 9);
  ASSERT_EQ(Fill(form, Block(Person() + Positions(2) + Achievements(1))).status, 0);
  auto parts = docx::ReadZip(form);
  std::string& xml = parts.at("word/document.xml");
  const std::string date = "ZJ_BIRTHDAY=\"1965-03-07\"";
  const auto at = xml.find(date);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, date.size(), "ZJ_BIRTHDAY=\"1965-13-45\"");
  docx::WriteZip(form, parts);
  const std::string stored = Exported(form);

  const auto checked = RunHost("check " + Quote(form) + " --ui console");
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("T_ZJ_SPECIALIST 第1行 ZJ_BIRTHDAY：“1965-13-45”不是日期，未读入"),
            std::string::npos)
      << checked.output;
  EXPECT_EQ(Exported(form), stored) << "the block is as it was";
  const std::string settings = docx::ReadZip(form).at("word/settings.xml");
  EXPECT_NE(settings.find("w:edit=\"forms\""), std::string::npos) << "still protected";
}

// A block's bytes are read in the encoding its byte-order mark or else its declaration names;
// only a block with neither is guessed at. Many common characters (叶 史 郑 谢 ...) are byte
// pairs in GBK that happen to be valid UTF-8 as well.
TEST_F(FormCheck, FillReadsTheBlockInTheEncodingItDeclares) {
  const std::string common = "叶史郑谢";
  ASSERT_TRUE(gbk::IsValidUtf8(gbk::FromUtf8(common)));
  auto block = [](const std::string& declaration, const std::string& name) {
    return declaration + "<XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" + name +
           "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>";
  };
  struct Case {
    std::string what;
    std::string bytes;
    std::string name;  // what the form holds, or why it was refused (status 1)
    bool refused = false;
  } cases[] = {
      {"GBK declared", block("<?xml version=\"1.0\" encoding=\"GBK\"?>", gbk::FromUtf8(common)),
       common},
      {"GB2312 declared",
       block("<?xml version='1.0' encoding='gb2312'?>\r\n", gbk::FromUtf8(common)), common},
      {"UTF-8 declared", block("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", common), common},
      {"UTF-8 that is no GBK under a GB2312 declaration, as export printed it before",
       block("<?xml version=\"1.0\" encoding=\"GB2312\"?>", "张三男"), "张三男"},
      {"a UTF-8 byte-order mark before a GB2312 declaration",
       "\xEF\xBB\xBF" + block("<?xml version=\"1.0\" encoding=\"GB2312\"?>", common), common},
      {"no declaration, bytes that are no UTF-8", block("", gbk::FromUtf8("张三")), "张三"},
      {"no declaration, UTF-8 bytes", block("<?xml version=\"1.0\"?>", common), common},
      {"GBK bytes declared UTF-8",
       block("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", gbk::FromUtf8("张三")),
       "cannot be read: the byte 0xD5 at offset 89 is not UTF-8; the form is unchanged", true},
      {"no declaration, bytes that are neither UTF-8 nor GBK", block("", "\x81\x20"),
       "cannot be read: the byte 0x81 at offset 51 is not GBK; the form is unchanged", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path form = Form(kExpert, 9, "encoding");
    const std::string before = testing_support::ReadFile(form);
    const fs::path file = dir_ / "encoded.xml";
    testing_support::WriteFile(file, c.bytes);
    const auto filled = Fill(form, file);
    if (c.refused) {
      EXPECT_EQ(filled.status, 1) << filled.output;
      EXPECT_NE(filled.output.find(c.name), std::string::npos) << filled.output;
      EXPECT_EQ(testing_support::ReadFile(form), before);
    } else {
      EXPECT_EQ(filled.status, 0) << filled.output;
      EXPECT_NE(Exported(form).find("ZJ_NAME=\"" + c.name + "\""), std::string::npos);
    }
    fs::remove(form);
  }
}

// What export prints declares the encoding of its own bytes, so that XML readers take it as
// it is: UTF-8 by default, GBK with --encoding gbk (a character GBK lacks as a reference).
// Either fills another form with the same values.
TEST_F(FormCheck, ExportDeclaresTheEncodingOfWhatItPrints) {
  const std::string name = "叶史郑谢\xF0\x9F\x98\x80";  // the last has no GBK code
  const fs::path form = Form(kExpert, 9);
  const fs::path block = dir_ / "named.xml";
  testing_support::WriteFile(block,
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XM>"
                             "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" +
                                 name + "\" ZJ_UNIT=\"某研究所\"/></T_ZJ_SPECIALIST>" +
                                 Positions(1) + "<T_CJ_ACHIEVEMENT/></XM>");
  ASSERT_EQ(Fill(form, block).status, 0);
  const fs::path read = dir_ / "read.py";
  testing_support::WriteFile(
      read,
      "import sys, xml.dom.minidom\n"
      "from lxml import etree\n"
      "row = etree.parse(sys.argv[1]).getroot().find('T_ZJ_SPECIALIST')[0]\n"
      "# expat, under minidom, reads no multi-byte encoding but UTF-8\n"
      "if b'UTF-8' in open(sys.argv[1], 'rb').readline():\n"
      "    dom = xml.dom.minidom.parse(sys.argv[1])\n"
      "    other = dom.getElementsByTagName('T_ZJ_SPECIALIST_ROW')[0]\n"
      "    assert row.get('ZJ_NAME') == other.getAttribute('ZJ_NAME')\n"
      "sys.stdout.buffer.write((row.get('ZJ_NAME') + '|' + row.get('ZJ_UNIT')).encode())\n");
  struct Case {
    std::string options;
    std::string declaration;
    std::string bytes;  // found in the output
  } cases[] = {
      {"", "encoding=\"UTF-8\"", "叶史郑谢\xF0\x9F\x98\x80"},
      {"--encoding utf-8", "encoding=\"UTF-8\"", "叶史郑谢\xF0\x9F\x98\x80"},
      {"--encoding gbk", "encoding=\"GBK\"", gbk::FromUtf8("叶史郑谢") + "&#x1F600;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path out = dir_ / "exported.xml";
    // Standard output alone goes to the file.
    const auto exported =
        testing_support::RunShell("(" + Quote(VARNEL_HOST) + " export " + Quote(form) + " " +
                                  c.options + " > " + Quote(out) + ")");
    ASSERT_EQ(exported.status, 0) << exported.output;
    const std::string text = testing_support::ReadFile(out);
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" " + c.declaration + "?>"))
        << text.substr(0, 80);
    EXPECT_NE(text.find(c.bytes), std::string::npos);
    const auto parsed =
        testing_support::RunShell("/usr/bin/python3 " + Quote(read) + " " + Quote(out) + " 2>&1");
    EXPECT_EQ(parsed.status, 0) << parsed.output;
    EXPECT_EQ(parsed.output, name + "|某研究所");
    const std::string encoding = c.options.empty() ? "UTF-8" : c.options.substr(11);
    EXPECT_EQ(testing_support::RunShell("iconv -f " + encoding + " -t UTF-8 " + Quote(out) +
                                        " > /dev/null")
                  .status,
              0);

    // The printed block fills another form with the same values.
    const fs::path copy = Form(kExpert, 9, "copy");
    const auto filled = Fill(copy, out);
    EXPECT_EQ(filled.status, 0) << filled.output;
    EXPECT_NE(Exported(copy).find("ZJ_NAME=\"" + name + "\""), std::string::npos);
    fs::remove(copy);
  }
  const auto refused = RunHost("export " + Quote(form) + " --encoding latin1 --ui console");
  EXPECT_EQ(refused.status, 2) << refused.output;
}

}  // namespace
