/*
 * Tests how TDM writes its tables as an XML data block and loads them back. DataBlockText prints
 * the block, and LoadDataBlock parses one into the person, position and achievement tables.
 * Problems surface as dialogs, as the XmlLoadFailed flag, and as a BlockReading whose losses list
 * what the tables refused. TDM::LossReport renders those losses, and TXMXMLDataAccess::ReadTable
 * loads a single table from a parsed document. ScopedScriptedDialogs captures dialogs so their
 * count and text can be checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/jet/Jet.h"
#include "platform/win/Locale.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

namespace {

using varnel::TDM;

class DataBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    // The block's own ISO dates load under any format, but other forms load only when they match
    // the regional short date format, so it is fixed per test.
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    // Award type 9 appears in the block's version, ZJ-9-2.0.
    varnel::CurrentAwardType = 9;
  }

  // A full person with every text field filled, positions and achievements.
  static void FillPerson(TDM& dm, int positions, int achievements) {
    // Loading an empty block leaves the tables open and empty, ready for Append.
    dm.LoadDataBlock("");
    auto& p = dm.T_ZJ_SPECIALIST;
    p.Append();
    for (int i = 0; i < p.FieldCount(); ++i) {
      data::Field& f = p.Fields(i);
      if (f.DataType() == data::FieldType::Date) {
        // Each date is built from the field's index, with months 01..09 and days 10..18; i % 9 of
        // 2 gives 1965-03-12, the birthday the Python script prints.
        f.SetAsString("1965-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 9));
      } else {
        // Every value differs and holds Chinese plus the five characters XML must escape, so a
        // round trip proves the escaping.
        std::string text = f.FieldName() + "值&<x>\"q\"'";
        // Long fields instead get CR LF lines until their UTF-8 byte count reaches a third of the
        // field size.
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

  // Joins each row's values with a trailing '|', walking the cursor from First to Eof, so equal
  // dumps mean equal order and values.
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
  TDM dm{varnel::RecordedFormContext()};
  FillPerson(dm, 3, 2);
  const std::string block = dm.DataBlockText();
  // The block declares GB2312 and opens the XM root with the version built from the award type.
  EXPECT_TRUE(block.starts_with(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<XM MB_VERSION=\"ZJ-9-2.0\">"))
      << block.substr(0, 80);
  // Compares the first line feed with the first CR LF, so the first line break must be CR LF.
  EXPECT_EQ(block.find('\n'), block.find("\r\n") + 1) << "lines end with CR LF";

  TDM again{varnel::RecordedFormContext()};
  ui::ScopedScriptedDialogs scripted;
  // The reader drops a trailing "\r\x07" and shows no dialog.
  again.LoadDataBlock(block + "\r\x07");
  EXPECT_EQ(scripted->Count(), 0u);
  EXPECT_FALSE(again.XmlLoadFailed);
  EXPECT_EQ(Dump(again.T_ZJ_SPECIALIST), Dump(dm.T_ZJ_SPECIALIST));
  EXPECT_EQ(Dump(again.T_RZ_ADMINEXP), Dump(dm.T_RZ_ADMINEXP));
  EXPECT_EQ(Dump(again.T_CJ_ACHIEVEMENT), Dump(dm.T_CJ_ACHIEVEMENT));
  again.T_ZJ_SPECIALIST.First();
  EXPECT_NE(again.T_ZJ_SPECIALIST.FieldByName("ZJ_STUDYEXP").AsString().find("\r\n第一行"),
            std::string::npos);
  EXPECT_EQ(again.DataBlockText(), block) << "saving twice writes the same text";
}

// Python's ElementTree, run on the written file read as UTF-8, must see the same data. The person
// row has 72 attributes in field order, and the tables come in order, with no achievements.
TEST_F(DataBlock, AStandardParserReadsTheSameValues) {
  TDM dm{varnel::RecordedFormContext()};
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
  // At most 511 bytes of output land in the zeroed buffer. A nonzero exit from pclose, such as
  // python3 missing at that path, fails the test.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  ASSERT_EQ(pclose(pipe), 0);
  // The repr shows CR LF kept inside ZJ_STUDYEXP. A standard parser turns literal line breaks in
  // attributes into spaces, so they must have been written as references.
  EXPECT_EQ(std::string(buffer, n),
            "ZJ-9-2.0 ZJ_GUID ZJ_STUDYCHIEF 72 '第一行：研究方向\\r\\n' 1965-03-12 "
            "['T_ZJ_SPECIALIST', 'T_RZ_ADMINEXP', 'T_CJ_ACHIEVEMENT'] 0\n");
}

TEST_F(DataBlock, ReaderToleratesWhatTheBlockFormatAllows) {
  TDM dm{varnel::RecordedFormContext()};
  ui::ScopedScriptedDialogs scripted;
  // This block covers lower-case names, padded values, a non-matching date form, an empty and a
  // non-numeric number, unknown columns, row elements of any name, text after the root and a
  // missing table.
  dm.LoadDataBlock(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM MB_VERSION=\"x\">"
      "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW zj_guid=\"{A}\" zj_name=\"  张三 \" "
      "ZJ_BIRTHDAY=\"1965/3/1\" ZJ_NO=\"\"/></T_ZJ_SPECIALIST>"
      "<T_RZ_ADMINEXP><ROW RZ_NO=\"x\" RZ_UNITNAME=\"u1\" EXTRA=\"1\"/>"
      "<OTHER RZ_NO=\"2\" EXTRA=\"2\"/></T_RZ_ADMINEXP>"
      "</XM>\r\ntrailing text\r\x07");
  EXPECT_FALSE(dm.XmlLoadFailed);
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
  // An unknown column is reported once per row holding it, and a missing table once; none of these
  // fails the load.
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
    TDM dm{varnel::RecordedFormContext()};
    ui::ScopedScriptedDialogs scripted;
    dm.LoadDataBlock(c.cell);
    EXPECT_EQ(scripted->Count(), c.message ? 1u : 0u) << c.name;
    if (c.message) {
      EXPECT_TRUE(
          scripted->Last().text.starts_with("读取数据发生严重错误，请关闭所有word，重试！\r\n"))
          << c.name;
      EXPECT_EQ(scripted->Last().caption, "提示：");
    }
    EXPECT_EQ(dm.XmlLoadFailed, c.failedAfter) << c.name;
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 0) << c.name;
    EXPECT_TRUE(dm.T_RZ_ADMINEXP.Active()) << c.name;
  }
  // A near-empty cell neither sets nor clears the flag.
  TDM dm{varnel::RecordedFormContext()};
  dm.XmlLoadFailed = true;
  dm.LoadDataBlock("\r\x07");
  EXPECT_TRUE(dm.XmlLoadFailed);
}

TEST_F(DataBlock, EmptyTablesWriteEmptyElements) {
  TDM dm{varnel::RecordedFormContext()};
  dm.LoadDataBlock("");
  const std::string block = dm.DataBlockText();
  // An empty table is still written, as a self-closing element with a space before "/>".
  EXPECT_NE(block.find("<T_ZJ_SPECIALIST />"), std::string::npos) << block;
  EXPECT_NE(block.find("<T_CJ_ACHIEVEMENT />"), std::string::npos) << block;
}

}  // namespace

namespace {

// A block reads back the dates it wrote whatever the regional short date format says, and a
// block written in the regional form of the machine is read as well.
TEST(DataBlockDates, TheBlocksOwnFormIsUnderstoodUnderAnyRegionalFormat) {
  // Each regional format is tried with the block's ISO form and with its own form. Both must give
  // 7 March 1965, written back as ISO.
  varnel::CurrentAwardType = 9;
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
    TDM dm{varnel::RecordedFormContext()};
    dm.LoadDataBlock(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><XM><T_ZJ_SPECIALIST>"
                                 "<T_ZJ_SPECIALIST_ROW ZJ_GUID=\"{P}\" ZJ_BIRTHDAY=\"") +
                     c.inBlock + "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>");
    ASSERT_FALSE(dm.XmlLoadFailed);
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
  // Refused: surrogates, U+FFFE, U+FFFF, anything past U+10FFFF, NUL and U+0001, whether given as
  // references or raw bytes. "a\x01" "b" is split because a hex escape would swallow the b. Tab,
  // line feed, U+1F600 and U+10FFFF are accepted.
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
    ui::ScopedScriptedDialogs dialogs;
    TDM dm{varnel::RecordedFormContext()};
    dm.LoadDataBlock(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XM><T_ZJ_SPECIALIST>"
        "<T_ZJ_SPECIALIST_ROW ZJ_GUID=\"{P}\" ZJ_NAME=\"" +
        c.value + "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>");
    // A refused block sets the flag, stores no person and shows exactly one dialog naming the
    // field and the code point.
    EXPECT_EQ(dm.XmlLoadFailed, !c.named.empty()) << c.value;
    if (c.named.empty()) {
      EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 1) << c.value;
      continue;
    }
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 0) << c.value;
    ASSERT_EQ(dialogs->Count(), 1u) << c.value;
    EXPECT_NE(dialogs->Last().text.find("ZJ_NAME holds " + c.named), std::string::npos)
        << dialogs->Last().text;
  }
}

}  // namespace

namespace {

using varnel::LoadLoss;

// Wraps table elements in the declaration and XM root that a type 9 block carries.
std::string Block(const std::string& tables) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM MB_VERSION=\"ZJ-9-2.0\">" + tables +
         "</XM>";
}

// A load tells what the tables did not take as the block gave it, and where it stood; what
// they did take is loaded as before.
TEST(DataBlockLosses, WhatTheTablesDoNotTakeIsListedWithWhereItStood) {
  testing_support::SetShortDateFormat("yyyy-MM-dd");
  varnel::CurrentAwardType = 9;
  // ZJ_NAME holds exactly 50 of these characters: 51 are cut back to 50, and the loss keeps the
  // full value.
  std::string chinese50, chinese51;
  for (int i = 0; i < 50; ++i) chinese50 += "谢";
  chinese51 = chinese50 + "谢";
  // Rows count from 1 within their table, and values are recorded trimmed. An unknown field with
  // an empty value is no loss. An unknown table gives one loss whose row is its count of rows with
  // a nonblank value, here 2 of 3, and no loss when there are none. A second person is dropped
  // whole, without its bad date listed separately. A missing table is not a loss.
  struct Case {
    std::string what;
    std::string tables;
    std::vector<std::string> losses;  // "what table row field value"
    std::string kept;                 // a field of the person as loaded: "FIELD=value"
  } cases[] = {
      {"a date that is none",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"张三\" ZJ_BIRTHDAY=\"1965-13-45\"/>"
       "</T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/>",
       {"NotADate T_ZJ_SPECIALIST 1 ZJ_BIRTHDAY 1965-13-45"},
       "ZJ_NAME=张三"},
      {"a number that is none, in the second row",
       "<T_ZJ_SPECIALIST/><T_RZ_ADMINEXP><T_RZ_ADMINEXP_ROW RZ_NO=\"1\"/>"
       "<T_RZ_ADMINEXP_ROW RZ_NO=\"二\" RZ_UNITNAME=\"所\"/></T_RZ_ADMINEXP><T_CJ_ACHIEVEMENT/>",
       {"NotANumber T_RZ_ADMINEXP 2 RZ_NO 二"},
       ""},
      {"a text longer than its field",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" + chinese51 +
           "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/>",
       {"Cut T_ZJ_SPECIALIST 1 ZJ_NAME " + chinese51},
       "ZJ_NAME=" + chinese50},
      {"a misspelt field name, and one of no value",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"张三\" ZJ_EMIAL=\" a@b.cn \" ZJ_OTHER=\"\"/>"
       "</T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/>",
       {"NoSuchField T_ZJ_SPECIALIST 1 ZJ_EMIAL a@b.cn"},
       "ZJ_NAME=张三"},
      {"a table the form's data have not: its rows with a value",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"张三\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/>"
       "<T_CJ_ACHIEVEMENT/><T_OTHER><ROW A=\"1\"/><ROW A=\" \"/><ROW B=\"x\"/></T_OTHER>"
       "<T_EMPTY><ROW A=\"\"/></T_EMPTY>",
       {"NoSuchTable T_OTHER 2  "},
       "ZJ_NAME=张三"},
      {"a text that fills its field exactly",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" + chinese50 +
           "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/>",
       {},
       "ZJ_NAME=" + chinese50},
      {"a second person, whose own bad date goes with the row",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_GUID=\"{A}\" ZJ_NAME=\"张三\"/>"
       "<T_ZJ_SPECIALIST_ROW ZJ_NAME=\"李四\" ZJ_BIRTHDAY=\"x\"/></T_ZJ_SPECIALIST>"
       "<T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/>",
       {"ExtraPerson T_ZJ_SPECIALIST 2  李四"},
       "ZJ_GUID={A}"},
      {"what the format allows loses nothing",
       "<T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW zj_name=\" 张三 \" ZJ_BIRTHDAY=\"1965-03-07\" "
       "ZJ_NO=\"\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP><ROW RZ_NO=\"1\"/></T_RZ_ADMINEXP>",
       {},
       "ZJ_BIRTHDAY=1965-03-07"},
  };
  // "?" marks a value outside the listed enumerators.
  auto name = [](LoadLoss::What what) {
    switch (what) {
      case LoadLoss::What::Cut:
        return "Cut";
      case LoadLoss::What::NotADate:
        return "NotADate";
      case LoadLoss::What::NotANumber:
        return "NotANumber";
      case LoadLoss::What::NotTaken:
        return "NotTaken";
      case LoadLoss::What::RowNotStored:
        return "RowNotStored";
      case LoadLoss::What::ExtraPerson:
        return "ExtraPerson";
      case LoadLoss::What::NoSuchField:
        return "NoSuchField";
      case LoadLoss::What::NoSuchTable:
        return "NoSuchTable";
    }
    return "?";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::ScopedScriptedDialogs dialogs;
    TDM dm{varnel::RecordedFormContext()};
    // parsed stays true because every block is well-formed, whatever the tables refused.
    const TDM::BlockReading reading = dm.LoadDataBlock(Block(c.tables));
    EXPECT_TRUE(reading.parsed);
    std::vector<std::string> losses;
    for (const LoadLoss& loss : reading.losses)
      losses.push_back(std::string(name(loss.what)) + " " + loss.table + " " +
                       std::to_string(loss.row) + " " + loss.field + " " + loss.value);
    EXPECT_EQ(losses, c.losses);
    EXPECT_LE(dm.T_ZJ_SPECIALIST.RecordCount(), 1) << "a form holds one person";
    if (!c.kept.empty()) {
      const auto equals = c.kept.find('=');
      EXPECT_EQ(dm.T_ZJ_SPECIALIST.FieldByName(c.kept.substr(0, equals)).AsString(),
                c.kept.substr(equals + 1));
    }
  }
}

// The report names table, row, field and value of each loss, in the component's language.
TEST(DataBlockLosses, TheReportSaysWhatAndWhere) {
  // The sixth member, given only for Cut, is the limit the report quotes as 100 bytes.
  const std::vector<LoadLoss> losses = {
      {LoadLoss::What::NotADate, "T_ZJ_SPECIALIST", 1, "ZJ_BIRTHDAY", "1965-13-45"},
      {LoadLoss::What::Cut, "T_ZJ_SPECIALIST", 1, "ZJ_NAME", std::string(120, 'a'), 100},
      {LoadLoss::What::ExtraPerson, "T_ZJ_SPECIALIST", 2, "", "李四"},
      {LoadLoss::What::RowNotStored, "T_RZ_ADMINEXP", 3, "", "UNIQUE constraint failed"},
      {LoadLoss::What::NoSuchField, "T_ZJ_SPECIALIST", 1, "ZJ_EMIAL", "a@b.cn"},
      {LoadLoss::What::NoSuchTable, "T_OTHER", 2, "", ""}};
  const std::string report = TDM::LossReport(losses);
  for (const char* line : {"T_ZJ_SPECIALIST 第1行 ZJ_EMIAL：表中没有这一列，“a@b.cn”未读入\r\n",
                           "T_OTHER：表格的数据中没有这张表，其中2行未读入\r\n","T_ZJ_SPECIALIST 第1行 ZJ_BIRTHDAY：“1965-13-45”不是日期，未读入\r\n",
                           "T_ZJ_SPECIALIST 第1行 ZJ_NAME：超过100字节，只读入了前100字节\r\n",
                           "T_ZJ_SPECIALIST 第2行：一份表格只有一位专家，此行（李四）未读入\r\n",
                           "T_RZ_ADMINEXP 第3行：整行未能读入（UNIQUE constraint failed）\r\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_NE(report.find("不会被覆盖"), std::string::npos) << report;

  // A long list is cut to a screenful, with the count of all.
  const std::vector<LoadLoss> many(45, losses[0]);
  // Of 45 copies, twenty are listed; the 22 line feeds add one line before and one after them, and
  // the total appears as 共45处.
  const std::string longReport = TDM::LossReport(many);
  EXPECT_EQ(std::count(longReport.begin(), longReport.end(), '\n'), 1 + 20 + 1);
  EXPECT_NE(longReport.find("共45处"), std::string::npos) << longReport;
}

// A row whose post fails (here a duplicate key of a real keyed table) is lost as a whole and
// said so; the rows before and after it load.
TEST(DataBlockLosses, ARowThatCannotBeStoredIsListed) {
  testing_support::TempDir dir;
  const auto file = dir / "keyed.db";
  testing_support::CreateDatabase(file, "pw", "CREATE TABLE T_KEYED (K TEXT PRIMARY KEY, V TEXT);");
  jet::Connection connection;
  connection.SetConnectionString("Data Source=" + file.string() +
                                 ";Jet OLEDB:Database Password=pw");
  connection.Open();
  jet::Query table(connection);
  table.SetSQL("select * from T_KEYED");
  table.Open();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<XM><T_KEYED><T_KEYED_ROW K=\"a\" V=\"1\"/><T_KEYED_ROW K=\"a\" V=\"2\"/>"
      "<T_KEYED_ROW K=\"b\" V=\"3\"/></T_KEYED></XM>"));
  std::vector<LoadLoss> losses;
  // ReadTable appends to losses. The second row repeats key a, so only a and b are stored, and the
  // loss names row 2 with the database's reason as its value.
  varnel::TXMXMLDataAccess::ReadTable(document.document_element(), "T_KEYED", table, &losses);
  EXPECT_EQ(table.RecordCount(), 2);
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses[0].what, LoadLoss::What::RowNotStored);
  EXPECT_EQ(losses[0].table, "T_KEYED");
  EXPECT_EQ(losses[0].row, 2);
  EXPECT_FALSE(losses[0].value.empty()) << "why it could not be stored";
}

}  // namespace
