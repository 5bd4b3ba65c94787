#include <gtest/gtest.h>

#include <cstdio>

#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Locale.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

namespace {

using varnel::TDM;

class DataBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    varnel::CurrentAwardType = 9;
    varnel::XmlLoadFailed = false;
  }

  // A full person with every text field filled, positions and achievements.
  static void FillPerson(TDM& dm, int positions, int achievements) {
    dm.LoadDataBlock("");
    auto& p = dm.T_ZJ_SPECIALIST;
    p.Append();
    for (int i = 0; i < p.FieldCount(); ++i) {
      data::Field& f = p.Fields(i);
      if (f.DataType() == data::FieldType::Date) {
        f.SetAsString("1965-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 9));
      } else {
        std::string text = f.FieldName() + "值&<x>\"q\"'";
        if (f.Size() >= 2000) {
          text.clear();
          while (static_cast<int>(text.size()) < f.Size() / 3) text += "第一行：研究方向\r\n";
          text += "完。";  // values are read back trimmed: end on text
        }
        f.SetAsString(text);
      }
    }
    p.Post();
    for (int i = 1; i <= positions; ++i) {
      dm.T_RZ_ADMINEXP.Append();
      dm.T_RZ_ADMINEXP.FieldByName("ZJ_GUID").SetAsString("{G}");
      dm.T_RZ_ADMINEXP.FieldByName("RZ_NO").SetAsInteger(i);
      dm.T_RZ_ADMINEXP.FieldByName("RZ_UNITNAME").SetAsString("单位 " + std::to_string(i));
      dm.T_RZ_ADMINEXP.FieldByName("RZ_BEGYEAR").SetAsString("2001-02-03");
      dm.T_RZ_ADMINEXP.Post();
    }
    for (int i = 1; i <= achievements; ++i) {
      dm.T_CJ_ACHIEVEMENT.Append();
      dm.T_CJ_ACHIEVEMENT.FieldByName("CJ_NO").SetAsInteger(i);
      dm.T_CJ_ACHIEVEMENT.FieldByName("CJ_GRANTYEAR").SetAsInteger(1990 + i);
      dm.T_CJ_ACHIEVEMENT.Post();
    }
  }

  static std::vector<std::string> Dump(data::DataSet& t) {
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (int i = 0; i < t.FieldCount(); ++i) row += t.Fields(i).AsString() + "|";
      rows.push_back(row);
    }
    return rows;
  }

  testing_support::ScopedRegistry registry_;
};

TEST_F(DataBlock, RoundTripKeepsEveryValueIncludingLineBreaksAndChinese) {
  TDM dm;
  FillPerson(dm, 3, 2);
  const std::string block = dm.DataBlockText();
  EXPECT_TRUE(block.starts_with(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<XM MB_VERSION=\"ZJ-9-2.0\">"))
      << block.substr(0, 80);
  EXPECT_EQ(block.find('\n'), block.find("\r\n") + 1) << "lines end with CR LF";

  TDM again;
  ui::ScopedScriptedDialogs scripted;
  again.LoadDataBlock(block + "\r\x07");
  EXPECT_EQ(scripted->Count(), 0u);
  EXPECT_FALSE(varnel::XmlLoadFailed);
  EXPECT_EQ(Dump(again.T_ZJ_SPECIALIST), Dump(dm.T_ZJ_SPECIALIST));
  EXPECT_EQ(Dump(again.T_RZ_ADMINEXP), Dump(dm.T_RZ_ADMINEXP));
  EXPECT_EQ(Dump(again.T_CJ_ACHIEVEMENT), Dump(dm.T_CJ_ACHIEVEMENT));
  again.T_ZJ_SPECIALIST.First();
  EXPECT_NE(again.T_ZJ_SPECIALIST.FieldByName("ZJ_STUDYEXP").AsString().find("\r\n第一行"),
            std::string::npos);
  EXPECT_EQ(again.DataBlockText(), block) << "saving twice writes the same text";
}

TEST_F(DataBlock, AStandardParserReadsTheSameValues) {
  TDM dm;
  FillPerson(dm, 1, 0);
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "block.xml", dm.DataBlockText());
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(open(sys.argv[1], encoding='utf-8').read())\n"
      "row = root.find('T_ZJ_SPECIALIST')[0]\n"
      "print(root.attrib['MB_VERSION'], list(row.attrib)[0], list(row.attrib)[-1], "
      "len(row.attrib),\n"
      "      repr(row.attrib['ZJ_STUDYEXP'][:10]), row.attrib['ZJ_BIRTHDAY'],\n"
      "      [c.tag for c in root], len(root.find('T_CJ_ACHIEVEMENT')))\n";
  testing_support::WriteFile(dir / "read.py", script);
  const std::string command =
      "/usr/bin/python3 " + (dir / "read.py").string() + " " + (dir / "block.xml").string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(buffer, n),
            "ZJ-9-2.0 ZJ_GUID ZJ_STUDYCHIEF 72 '第一行：研究方向\\r\\n' 1965-03-12 "
            "['T_ZJ_SPECIALIST', 'T_RZ_ADMINEXP', 'T_CJ_ACHIEVEMENT'] 0\n");
}

TEST_F(DataBlock, ReaderToleratesWhatTheBlockFormatAllows) {
  TDM dm;
  ui::ScopedScriptedDialogs scripted;
  dm.LoadDataBlock(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM MB_VERSION=\"x\">"
      "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW zj_guid=\"{A}\" zj_name=\"  张三 \" "
      "ZJ_BIRTHDAY=\"1965/3/1\" ZJ_NO=\"\"/></T_ZJ_SPECIALIST>"
      "<T_RZ_ADMINEXP><ROW RZ_NO=\"x\" RZ_UNITNAME=\"u1\" EXTRA=\"1\"/>"
      "<OTHER RZ_NO=\"2\" EXTRA=\"2\"/></T_RZ_ADMINEXP>"
      "</XM>\r\ntrailing text\r\x07");
  EXPECT_FALSE(varnel::XmlLoadFailed);
  auto& p = dm.T_ZJ_SPECIALIST;
  ASSERT_EQ(p.RecordCount(), 1);
  EXPECT_EQ(p.FieldByName("ZJ_GUID").AsString(), "{A}") << "lower-case names load";
  EXPECT_EQ(p.FieldByName("ZJ_NAME").AsString(), "张三") << "values are trimmed";
  EXPECT_TRUE(p.FieldByName("ZJ_BIRTHDAY").IsNull()) << "another date format leaves it empty";
  EXPECT_TRUE(p.FieldByName("ZJ_NO").IsNull());
  auto& r = dm.T_RZ_ADMINEXP;
  ASSERT_EQ(r.RecordCount(), 2) << "rows of any element name load";
  EXPECT_EQ(r.RecNo(), 2) << "left on the last row read";
  r.First();
  EXPECT_TRUE(r.FieldByName("RZ_NO").IsNull()) << "a non-number leaves the integer empty";
  EXPECT_EQ(r.FieldByName("RZ_UNITNAME").AsString(), "u1");
  EXPECT_EQ(dm.T_CJ_ACHIEVEMENT.RecordCount(), 0);
  EXPECT_TRUE(dm.T_CJ_ACHIEVEMENT.Active());

  std::vector<std::string> texts;
  for (const auto& shown : scripted->All()) texts.push_back(shown.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"(DM)  T_RZ_ADMINEXP表 中没有 EXTRA 列 0",
                                             "(DM)  T_RZ_ADMINEXP表 中没有 EXTRA 列 0",
                                             "(DM) XML中没有  T_CJ_ACHIEVEMENT表  0"}));
}

TEST_F(DataBlock, NearEmptyAndBrokenCells) {
  struct Case {
    const char* name;
    std::string cell;
    bool message;
    bool failedAfter;
  } cases[] = {
      {"empty cell", "\r\x07", false, false},
      {"one character", "x\r\x07", true, true},
      {"truncated block", "<?xml version=\"1.0\"?><XM><T_ZJ_SPECIALIST>\r\x07", true, true},
  };
  for (const auto& c : cases) {
    TDM dm;
    varnel::XmlLoadFailed = false;
    ui::ScopedScriptedDialogs scripted;
    dm.LoadDataBlock(c.cell);
    EXPECT_EQ(scripted->Count(), c.message ? 1u : 0u) << c.name;
    if (c.message) {
      EXPECT_TRUE(
          scripted->Last().text.starts_with("读取数据发生严重错误，请关闭所有word，重试！\r\n"))
          << c.name;
      EXPECT_EQ(scripted->Last().caption, "提示：");
    }
    EXPECT_EQ(varnel::XmlLoadFailed, c.failedAfter) << c.name;
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 0) << c.name;
    EXPECT_TRUE(dm.T_RZ_ADMINEXP.Active()) << c.name;
  }
  // A near-empty cell neither sets nor clears the flag.
  TDM dm;
  varnel::XmlLoadFailed = true;
  dm.LoadDataBlock("\r\x07");
  EXPECT_TRUE(varnel::XmlLoadFailed);
}

TEST_F(DataBlock, EmptyTablesWriteEmptyElements) {
  TDM dm;
  dm.LoadDataBlock("");
  const std::string block = dm.DataBlockText();
  EXPECT_NE(block.find("<T_ZJ_SPECIALIST />"), std::string::npos) << block;
  EXPECT_NE(block.find("<T_CJ_ACHIEVEMENT />"), std::string::npos) << block;
}

}  // namespace

namespace {

// A block reads back the dates it wrote whatever the regional short date format says, and a
// block written in the regional form of the machine is read as well.
TEST(DataBlockDates, TheBlocksOwnFormIsUnderstoodUnderAnyRegionalFormat) {
  varnel::CurrentAwardType = 9;
  varnel::XmlLoadFailed = false;
  struct Case {
    const char* regional;
    const char* inBlock;
  } cases[] = {{"yyyy-MM-dd", "1965-03-07"},
               {"yyyy/M/d", "1965-03-07"},
               {"yyyy/M/d", "1965/3/7"},
               {"dd.MM.yyyy", "1965-03-07"},
               {"dd.MM.yyyy", "07.03.1965"}};
  for (const Case& c : cases) {
    testing_support::SetShortDateFormat(c.regional);
    TDM dm;
    dm.LoadDataBlock(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><XM><T_ZJ_SPECIALIST>"
                                 "<T_ZJ_SPECIALIST_ROW ZJ_GUID=\"{P}\" ZJ_BIRTHDAY=\"") +
                     c.inBlock + "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>");
    ASSERT_FALSE(varnel::XmlLoadFailed);
    const auto birthday = dm.T_ZJ_SPECIALIST.FieldByName("ZJ_BIRTHDAY").AsDate();
    ASSERT_TRUE(birthday.has_value()) << c.regional << " " << c.inBlock;
    EXPECT_EQ(*birthday,
              data::Date(std::chrono::year(1965), std::chrono::March, std::chrono::day(7)));
    const std::string written = dm.DataBlockText();
    EXPECT_NE(written.find("ZJ_BIRTHDAY=\"1965-03-07\""), std::string::npos) << c.regional << "\n"
                                                                             << written;
  }
  testing_support::SetShortDateFormat("yyyy-MM-dd");
}

}  // namespace

namespace {

// A block holding a character no XML part may hold is not taken in: nothing of it reaches the
// tables (and so the document), and the message names the field.
TEST(DataBlockCharacters, AValueXmlCannotHoldRefusesTheBlock) {
  testing_support::SetShortDateFormat("yyyy-MM-dd");
  varnel::CurrentAwardType = 9;
  struct Case {
    std::string value;
    std::string named;  // empty: the block is taken in
  } cases[] = {{"&#xD800;", "U+D800"},
               {"&#xDFFF;", "U+DFFF"},
               {"&#xFFFE;", "U+FFFE"},
               {"&#xFFFF;", "U+FFFF"},
               {"&#x110000;", "U+110000"},
               {"张&#0;三", "U+0000"},
               {"\xEF\xBF\xBE", "U+FFFE"},
               {"a\x01"
                "b",
                "U+0001"},
               {"张三&#x9;&#xA;&#x1F600;", ""},
               {"&#x10FFFF;", ""}};
  for (const Case& c : cases) {
    varnel::XmlLoadFailed = false;
    ui::ScopedScriptedDialogs dialogs;
    TDM dm;
    dm.LoadDataBlock(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XM><T_ZJ_SPECIALIST>"
        "<T_ZJ_SPECIALIST_ROW ZJ_GUID=\"{P}\" ZJ_NAME=\"" +
        c.value + "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>");
    EXPECT_EQ(varnel::XmlLoadFailed, !c.named.empty()) << c.value;
    if (c.named.empty()) {
      EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 1) << c.value;
      continue;
    }
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 0) << c.value;
    ASSERT_EQ(dialogs->Count(), 1u) << c.value;
    EXPECT_NE(dialogs->Last().text.find("ZJ_NAME holds " + c.named), std::string::npos)
        << dialogs->Last().text;
  }
  varnel::XmlLoadFailed = false;
}

}  // namespace
