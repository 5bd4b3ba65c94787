// Data blocks as people make them, through every seam a block crosses: generated with a fixed
// seed (every field of every table, characters from the whole GBK repertoire and beyond it,
// XML's own characters, line breaks and tabs, lengths up to each field's size, rows past a
// printed table's), written in each encoding a person's editor may leave them in, filled into
// the expert form through the host's calls, the form saved, opened again and exported. Every
// value comes back exactly, in the exported block and in the printed cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "FormsFixture.h"
#include "document/CtrlDoc.h"
#include "entry/FillForm.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Gbk.h"
#include "platform/win/XmlEncoding.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"
#include "varnel_host.h"

namespace {

namespace fs = std::filesystem;
using data::FieldType;

constexpr const char* kTables[] = {"T_ZJ_SPECIALIST", "T_RZ_ADMINEXP", "T_CJ_ACHIEVEMENT"};

struct FieldSpec {
  std::string name;
  FieldType type;
  int size;  // GBK bytes, for text
};

// The fields of each table, as the form's store defines them.
std::map<std::string, std::vector<FieldSpec>> TableFields() {
  varnel::TDM dm{varnel::FormContext{}};
  std::map<std::string, std::vector<FieldSpec>> fields;
  for (data::MemTable* table : {&dm.T_ZJ_SPECIALIST, &dm.T_RZ_ADMINEXP, &dm.T_CJ_ACHIEVEMENT})
    for (int i = 0; i < table->FieldCount(); ++i)
      fields[table->Name()].push_back(
          {table->Fields(i).FieldName(), table->Fields(i).DataType(), table->Fields(i).Size()});
  return fields;
}

using Row = std::map<std::string, std::string>;
struct Block {
  std::map<std::string, std::vector<Row>> tables;
};

// Values as people type them.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string Text(int size) {
    // Empty, short, half and exactly the field's size, in GBK bytes.
    const int targets[] = {1, 1 + Below(12), size / 2, size};
    const std::size_t target = static_cast<std::size_t>(std::max(1, targets[Below(4)]));
    std::string value;
    for (int tries = 0; tries < 4 * size + 16; ++tries) {
      const std::string piece = Piece();
      if (gbk::ByteLength(value + piece) <= target) value += piece;
      if (gbk::ByteLength(value) == target) break;
    }
    // The store keeps no blanks around a value: none are generated there.
    while (!value.empty() && std::string(" \t\r\n").find(value.back()) != std::string::npos)
      value.pop_back();
    while (!value.empty() && std::string(" \t\r\n").find(value.front()) != std::string::npos)
      value.erase(0, 1);
    return value.empty() ? "x" : value;
  }
  std::string Date() {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1901 + Below(199), 1 + Below(12),
                  1 + Below(28));
    return text;
  }
  std::string Integer() { return std::to_string(Below(100000)); }
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

 private:
  std::string Piece() {
    switch (Below(9)) {
      case 0:  // Latin letters and digits
        return std::string(1, "abcXYZ0189-@.,"[Below(14)]);
      case 1:  // XML's own characters
        return std::string(1, "&<>\"'"[Below(5)]);
      case 2: {  // a tab, line breaks, a blank
        const char* breaks[] = {"\t", "\n", "\r\n", " "};
        return breaks[Below(4)];
      }
      case 3: {  // names whose UTF-8 bytes are valid GBK as well
        const char* names[] = {"李明", "陈静", "周杰", "教授", "值", "张三", "研究所"};
        return names[Below(7)];
      }
      case 4: {  // GBK characters whose byte pairs are valid UTF-8
        const char* pairs[] = {"叶", "史", "郑", "谢"};
        return pairs[Below(4)];
      }
      case 5:  // GB2312's hanzi
        return gbk::ToUtf8(std::string{static_cast<char>(0xB0 + Below(0xD7 - 0xB0)),
                                       static_cast<char>(0xA1 + Below(0xFE - 0xA1))});
      case 6: {  // GBK beyond GB2312
        const int trail = 0x40 + Below(0x7F - 0x40);
        return gbk::ToUtf8(
            std::string{static_cast<char>(0x81 + Below(0x20)), static_cast<char>(trail)});
      }
      case 7: {  // characters GBK has no code for
        const char* beyond[] = {"😀", "𠀀", "한", "ẞ"};
        return beyond[Below(4)];
      }
      default:  // punctuation of the forms
        return Below(2) ? "、" : "（注）";
    }
  }

  std::mt19937 random_;
};

Block Generate(Generator& g, const std::map<std::string, std::vector<FieldSpec>>& fields,
               int positions, int achievements) {
  Block block;
  const int rows[] = {1, positions, achievements};
  for (int t = 0; t < 3; ++t) {
    block.tables[kTables[t]];
    for (int r = 0; r < rows[t]; ++r) {
      Row row;
      for (const FieldSpec& field : fields.at(kTables[t])) {
        if (g.Below(8) == 0) continue;  // left out
        row[field.name] = field.type == FieldType::Date      ? g.Date()
                          : field.type == FieldType::Integer ? g.Integer()
                                                             : g.Text(field.size);
      }
      // A key always given, so that the fill assigns none.
      if (t == 0) row["ZJ_GUID"] = "{PERSON-" + std::to_string(g.Below(1000)) + "}";
      block.tables[kTables[t]].push_back(row);
    }
  }
  return block;
}

std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The block's XML (UTF-8), its declaration naming `declared` (none when empty).
std::string Xml(const Block& block, const std::string& declared) {
  std::string xml =
      declared.empty() ? "" : "<?xml version=\"1.0\" encoding=\"" + declared + "\"?>\r\n";
  xml += "<XM MB_VERSION=\"ZJ-9-2.0\">";
  for (const char* table : kTables) {
    xml += std::string("<") + table + ">";
    for (const Row& row : block.tables.at(table)) {
      xml += std::string("<") + table + "_ROW";
      for (const auto& [name, value] : row) xml += " " + name + "=\"" + Escaped(value) + "\"";
      xml += "/>";
    }
    xml += std::string("</") + table + ">";
  }
  return xml + "</XM>";
}

// The bytes of the block as an editor saves it.
struct Encoding {
  const char* name;
  std::string (*bytes)(const Block&);
};
const Encoding kEncodings[] = {
    {"UTF-8 under GB2312", [](const Block& b) { return Xml(b, "GB2312"); }},
    {"UTF-8 under GBK", [](const Block& b) { return Xml(b, "GBK"); }},
    {"UTF-8 under UTF-8", [](const Block& b) { return Xml(b, "UTF-8"); }},
    {"UTF-8, no declaration", [](const Block& b) { return Xml(b, ""); }},
    {"UTF-8 with a byte-order mark under GB2312",
     [](const Block& b) { return "\xEF\xBB\xBF" + Xml(b, "GB2312"); }},
    {"GBK under GBK", [](const Block& b) { return gbk::XmlToGbk(Xml(b, "GBK")); }},
    {"GBK under GB2312",
     [](const Block& b) {
       return gbk::WithDeclaredEncoding(gbk::XmlToGbk(Xml(b, "GB2312")), "GB2312");
     }},
    {"GBK, no declaration",
     [](const Block& b) {
       std::string gbkBytes = gbk::XmlToGbk(Xml(b, ""));
       return gbkBytes.substr(gbkBytes.find("?>") + 3);  // XmlToGbk adds one, with a line break
     }},
};

// What a value looks like in a printed cell: its line breaks are paragraphs.
std::string Printed(std::string value) {
  for (std::size_t at; (at = value.find("\r\n")) != std::string::npos;) value.erase(at, 1);
  for (char& c : value)
    if (c == '\n') c = '\r';
  return value;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    word::Application::Shutdown();
    fs::copy_file(fs::path(VARNEL_FORMS_DIR) / "base.orv", dir_ / "base.orv");
    VarnelHostSetUi("console", 0);
  }
  void TearDown() override {
    VarnelHostCloseAllDocuments();
    word::Application::Shutdown();
  }

  // Fills a fresh expert form with `bytes`, saves it, opens it again and hands back the
  // exported block's rows; the lines the fill reported go to `told`.
  std::map<std::string, std::vector<Row>> FillAndExport(const std::string& bytes,
                                                        std::vector<std::string>& told) {
    const forms_test::FormCase expert = forms_test::Forms().front();
    form_ = dir_ / expert.fileName;
    fs::copy_file(expert.Path(), form_, fs::copy_options::overwrite_existing);
    VarnelHostCloseAllDocuments();
    EXPECT_EQ(VarnelHostOpenDocument(form_.c_str()), 0) << VarnelHostLastError();
    auto tell = [](void* context, const char* line) {
      static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    const int filled =
        VarnelHostFillFormReporting(dir_.Path().c_str(), 9, 2026, bytes.c_str(), 0, tell, &told);
    EXPECT_EQ(filled, 0) << VarnelHostLastError();
    EXPECT_EQ(VarnelHostSaveDocument(form_.c_str()), 0) << VarnelHostLastError();
    VarnelHostCloseAllDocuments();
    EXPECT_EQ(VarnelHostOpenDocument(form_.c_str()), 0) << VarnelHostLastError();
    const char* exported = nullptr;
    EXPECT_EQ(VarnelHostReadDataBlock(9, &exported), 0) << VarnelHostLastError();
    std::string text = exported ? exported : "";
    for (char& c : text)
      if (c == '\r') c = '\n';  // the cell's paragraphs, as export prints them
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << text.substr(0, 200);
    std::map<std::string, std::vector<Row>> tables;
    for (const char* table : kTables)
      for (pugi::xml_node row : document.child("XM").child(table).children()) {
        Row values;
        for (pugi::xml_attribute a : row.attributes()) values[a.name()] = a.value();
        tables[table].push_back(values);
      }
    return tables;
  }

  std::string Cell(int section, int table, int row, int column) {
    word::Document& document = word::Application::Connect()->ActiveDocument();
    std::string text = document.Sections()
                           .Item(section)
                           .Range()
                           .Tables()
                           .Item(table)
                           .Cell(row, column)
                           .Range()
                           .Text();
    if (text.ends_with("\r\x07")) text.resize(text.size() - 2);
    return text;
  }
  int SectionOf(const char* bookmark) {
    varnel::TCtrlDoc doc;
    doc.AttachDocument(varnel::TitlePrefix(9), false);
    return doc.BookmarkSection(bookmark);
  }

  // Every value of `block` in the exported rows and the printed cells.
  void ExpectAllBack(const Block& block, const std::map<std::string, std::vector<Row>>& exported) {
    for (const char* table : kTables) {
      const auto& rows = block.tables.at(table);
      const auto found = exported.find(table);
      ASSERT_EQ(found == exported.end() ? 0u : found->second.size(), rows.size()) << table;
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (const auto& [name, value] : rows[r]) {
          std::string expected = value;
          if (name == "RZ_NO" || name == "CJ_NO") expected = std::to_string(r + 1);
          const auto got = found->second[r].find(name);
          EXPECT_EQ(got == found->second[r].end() ? "" : got->second, expected)
              << table << " row " << r + 1 << ", " << name;
        }
    }
    // The printed cells of the person, the positions and the two free texts.
    const Row& person = block.tables.at("T_ZJ_SPECIALIST").front();
    auto value = [](const Row& row, const char* name) {
      const auto at = row.find(name);
      return at == row.end() ? std::string() : Printed(at->second);
    };
    const std::pair<int, const char*> cover[] = {{1, "ZJ_NAME"}, {3, "ZJ_UNIT"}, {6, "ZJ_EMAIL"}};
    for (const auto& [row, name] : cover)
      EXPECT_EQ(Cell(1, 1, row, 2), value(person, name)) << name;
    const std::tuple<int, int, const char*> personal[] = {
        {1, 2, "ZJ_NAME"},  {1, 4, "XB_SEXNAME"},    {2, 6, "ZJ_BIRTHDAY"},
        {3, 4, "ZJ_ID"},    {5, 4, "XW_DEGGETTIME"}, {5, 6, "XW_DEGGETPLACE"},
        {10, 2, "ZJ_UNIT"}, {12, 2, "ZJ_POSTADDR"},  {15, 2, "ZJ_EMAIL"},
        {17, 4, "ZJ_FAX"}};
    for (const auto& [row, column, name] : personal)
      EXPECT_EQ(Cell(2, 1, row, column), value(person, name)) << name;
    EXPECT_EQ(Cell(SectionOf(varnel::kStudyExperienceBookmark), 1, 1, 1),
              value(person, "ZJ_STUDYEXP"));
    EXPECT_EQ(Cell(SectionOf(varnel::kStudyChiefBookmark), 1, 1, 1),
              value(person, "ZJ_STUDYCHIEF"));
    const int positions = SectionOf(varnel::kPositionsBookmark);
    const auto& rows = block.tables.at("T_RZ_ADMINEXP");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int table = static_cast<int>(r / 16) + 1, row = static_cast<int>(r % 16) + 2;
      EXPECT_EQ(Cell(positions, table, row, 1), std::to_string(r + 1));
      EXPECT_EQ(Cell(positions, table, row, 2), value(rows[r], "RZ_UNITNAME")) << r;
      EXPECT_EQ(Cell(positions, table, row, 3), value(rows[r], "RZ_DUTY")) << r;
      EXPECT_EQ(Cell(positions, table, row, 4), value(rows[r], "RZ_BEGYEAR")) << r;
      EXPECT_EQ(Cell(positions, table, row, 6), value(rows[r], "RZ_LEVEL")) << r;
    }
  }

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  fs::path form_;
};

// Blocks of every field, in every encoding: all values back, and a block read against its
// declaration is said so.
TEST_F(RoundTrip, EveryValueInEveryEncodingComesBackExactly) {
  const auto fields = TableFields();
  Generator g(20261213);
  for (int n = 0; n < 5; ++n) {
    // Rows on both sides of a printed table's sixteen, and none at all.
    const Block block = Generate(g, fields, n == 0 ? 0 : g.Below(40), g.Below(12));
    for (const Encoding& encoding : kEncodings) {
      SCOPED_TRACE("block " + std::to_string(n) + ", " + encoding.name);
      const std::string bytes = encoding.bytes(block);
      std::vector<std::string> told;
      const auto exported = FillAndExport(bytes, told);
      ExpectAllBack(block, exported);
      const gbk::XmlText read = gbk::ReadXmlBytes(bytes);
      EXPECT_EQ(told.size(), read.overruled ? 1u : 0u) << ::testing::PrintToString(told);
      if (HasFailure()) return;
    }
  }
}

// The most rows a fill takes, every text at its field's size: written, saved, opened again
// within the limits any opening keeps, and every value back.
TEST_F(RoundTrip, TheLargestBlockAFillTakesComesBackWhole) {
  const auto fields = TableFields();
  Generator g(7);
  Block block = Generate(g, fields, 0, 0);
  auto full = [&](const char* table) {
    Row row;
    for (const FieldSpec& field : fields.at(table))
      row[field.name] = field.type == FieldType::Date      ? "2001-02-03"
                        : field.type == FieldType::Integer ? "1999"
                                                           : std::string();
    for (const FieldSpec& field : fields.at(table))
      if (field.type == FieldType::Text) {
        std::string text;
        while (gbk::ByteLength(text) + 2 <= static_cast<std::size_t>(field.size)) text += "研";
        row[field.name] = text;
      }
    return row;
  };
  const int positions = VARNEL_HOST_MOST_ROWS / 2;
  block.tables["T_RZ_ADMINEXP"].assign(positions, full("T_RZ_ADMINEXP"));
  block.tables["T_CJ_ACHIEVEMENT"].assign(VARNEL_HOST_MOST_ROWS - positions,
                                          full("T_CJ_ACHIEVEMENT"));
  const std::string bytes = Xml(block, "GB2312");
  ASSERT_LE(bytes.size(), VARNEL_HOST_LARGEST_DATA_BLOCK);
  std::vector<std::string> told;
  const auto exported = FillAndExport(bytes, told);
  EXPECT_EQ(told, std::vector<std::string>{varnel::DeclarationOverruled(gbk::ReadXmlBytes(bytes))});
  ASSERT_EQ(exported.at("T_RZ_ADMINEXP").size(), static_cast<std::size_t>(positions));
  ASSERT_EQ(exported.at("T_CJ_ACHIEVEMENT").size(),
            static_cast<std::size_t>(VARNEL_HOST_MOST_ROWS - positions));
  const Row& last = exported.at("T_RZ_ADMINEXP").back();
  EXPECT_EQ(last.at("RZ_UNITNAME"), block.tables["T_RZ_ADMINEXP"].back()["RZ_UNITNAME"]);
  EXPECT_EQ(last.at("RZ_NO"), std::to_string(positions));
  const int section = SectionOf(varnel::kPositionsBookmark);
  EXPECT_EQ(Cell(section, positions / 16, 17, 1), std::to_string(positions));
}

}  // namespace
