/*
 * Holds the form's three in-memory tables and moves them between the Word document and memory,
 * where the data block is an XML text kept in one table cell. LoadFromDocument reads that cell;
 * LoadDataBlock parses and checks it, fills the tables, and records each value or row it could not
 * take as a LoadLoss. SaveToDocument prints the tables back through BlockDocumentText into the
 * cell, but refuses while the last read failed or lost data. OpenStore and CloseStore bracket a
 * visit and also open the base database through OpenBaseDatabase; DataModuleVisit owns a TDM and
 * closes it at most once. Helpers keep number columns, swap neighbouring rows, and add or remove
 * the base file's prefix.
 */
#include "store/DataModule.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/AtomicFile.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"
#include "platform/win/Guid.h"
#include "platform/win/Wait.h"
#include "store/XMXMLDataAccess.h"

namespace varnel {

namespace {

using data::FieldDef;
using data::FieldType;

// Field-definition helpers: `size` is the text width, and integers and dates carry 0.
FieldDef Text(const char* name, int size = 20) {
  return {name, FieldType::Text, size};
}
FieldDef Integer(const char* name) {
  return {name, FieldType::Integer, 0};
}
FieldDef Date(const char* name) {
  return {name, FieldType::Date, 0};
}

// The person: one row per document. The order is the order of the data block's attributes.
std::vector<FieldDef> SpecialistFields() {
  // ZJ_GUID comes first; EnsurePersonGuid fills it when it creates the person row.
  return {
      Text("ZJ_GUID", 40),
      Text("ZJ_NO", 20),
      Text("ZJ_NAME", 100),
      Text("ZJ_ALIAS", 100),
      Text("XB_SEXNAME", 100),
      Text("XB_SEXCODE", 20),
      Text("MZ_NATIONNAME", 100),
      Text("MZ_NATIONCODE", 20),
      Text("ZJ_IDTYPE", 100),
      Text("ZJ_IDTYPECODE", 20),
      Text("ZJ_ID", 100),
      Date("ZJ_BIRTHDAY"),
      Text("ZJ_BPLACE", 100),
      Text("GJ_NATIONALITYLIST", 100),
      Text("GJ_NATIONALITYCODE", 20),
      Text("YS_ACADELIST", 100),
      Text("YS_ACADECODE", 20),
      Text("SF_BODAO", 100),
      Text("SF_BODAOCODE", 20),
      Text("DP_SECTNAME", 50),
      Text("DP_SECTCODE", 20),
      Text("XW_DEGNAME", 100),
      Text("XW_DEGCODE", 20),
      Date("XW_DEGGETTIME"),
      Text("XW_DEGGETPLACE", 100),
      Text("ZJ_ADMINPOST", 100),
      Text("WP_EDUNAME", 100),
      Text("WP_EDUCODE", 20),
      Text("ZC_TITLENAME", 100),
      Text("ZC_TITLECODE", 20),
      Text("ZJ_TYPELIST", 100),
      Text("ZJ_TYPECODE", 20),
      Text("DW_PROPERTY", 100),
      Text("DW_PROPERTYCODE", 20),
      Text("SF_OVERSEAS", 100),
      Text("SF_OVERSEASCODE", 20),
      Text("SF_HMT", 100),
      Text("SF_HMTCODE", 20),
      Text("ZJ_UNIT", 200),
      Text("ZJ_UNITID", 50),
      Text("ZJ_SNDUNIT", 200),
      Text("ZJ_UNITTEL", 50),
      Text("ZJ_POSTADDR", 200),
      Text("ZJ_POSTCODE", 20),
      Text("ZJ_HOMEADDR", 200),
      Text("ZJ_HOMEPOSTCODE", 20),
      Text("ZJ_HOMETEL", 50),
      Text("ZJ_EMAIL", 200),
      Text("ZJ_MPNO", 50),
      Text("ZJ_FAX", 50),
      Text("ZJ_SECNAME", 100),
      Text("ZJ_SECEMAIL", 200),
      Text("ZJ_SECTEL", 50),
      Text("XK_MAJORNAME1", 200),
      Text("XK_MAJORNAME2", 200),
      Text("XK_MAJORNAME3", 200),
      Text("XK_MAJORCODE1", 20),
      Text("XK_MAJORCODE2", 20),
      Text("XK_MAJORCODE3", 20),
      Text("ZJ_STUDYFIELD", 200),
      Text("ZJ_WORKMAJOR", 200),
      Text("ZJ_EVEXPLIST", 4000),
      Text("ZJ_EVEXPCODE", 1000),
      Text("ZJ_ACADEMICLIST", 4000),
      Text("ZJ_ACADEMICCODE", 1000),
      Text("ZJ_STUDYEXP", 2000),
      Text("BM_DEPTNAME", 200),
      Text("BM_DEPTCODE", 20),
      Text("ZJ_TEL", 50),
      Text("ZJ_SECWORKTEL", 50),
      Text("ZJ_BKEMAIL", 200),
      Text("ZJ_STUDYCHIEF", 2000),
  };
}

// Each row carries its own GUID, the person's ZJ_GUID, and an integer number column of the kind
// NextNumber and RenumberRecords work on.
std::vector<FieldDef> AdminExpFields() {
  return {Text("RZ_GUID", 40),  Text("ZJ_GUID", 40), Integer("RZ_NO"),   Text("RZ_UNITNAME", 200),
          Text("RZ_DUTY", 200), Date("RZ_BEGYEAR"),  Date("RZ_ENDYEAR"), Text("RZ_LEVEL", 100)};
}

std::vector<FieldDef> AchievementFields() {
  return {Text("CJ_GUID", 40),  Text("ZJ_GUID", 40),       Integer("CJ_NO"),
          Text("CJ_NAME", 500), Text("CJ_GRANTDEPT", 200), Integer("CJ_GRANTYEAR"),
          Text("CJ_LEVEL", 100)};
}

// Holds back a table's control updates for a scope, also when it is left by an exception.
class ControlsDisabled {
 public:
  // Pairs DisableControls with EnableControls. Copying is deleted so each pair runs exactly once.
  explicit ControlsDisabled(data::DataSet& table) : table_(table) { table_.DisableControls(); }
  ~ControlsDisabled() { table_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  data::DataSet& table_;
};

// Empty optional when the file cannot be opened or the read hits a stream error. An empty file
// gives an empty string, not nullopt.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// Rewrites the file beside itself and renames it over, so that an interrupted call leaves the
// old or the new database, never a half-shifted one. False when it could not be replaced.
bool ReplaceFileContent(const std::filesystem::path& file, std::string_view content) {
  // Any system_error from the write or the rename reads as false; the caller decides what to
  // report.
  try {
    support::WriteFileAtomically(file, content);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

// Compared with SameName. MoveRecord leaves these columns in place when it swaps rows.
bool IsBookkeepingField(const std::string& name) {
  return data::SameName(name, "RECID") || data::SameName(name, "UPDATESTATUS");
}

// Both the build's scratch connection and OpenBaseDatabase use this string, so every base database
// is keyed with the same password.
std::string BaseConnectionString(const std::filesystem::path& file) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() +
         ";Persist Security Info=False;Jet OLEDB:Database Password=" + kBasePassword;
}

// Reads the first prefix-length bytes; when they are the base prefix, the connection skips that
// many bytes, and otherwise none. A file that holds only the prefix, or an empty unprefixed file
// (0 <= 0), is refused before the engine sees it. If file_size fails, that check is skipped and
// Open decides.
void OpenBaseDatabase(jet::Connection& connection, const std::filesystem::path& file,
                      bool readOnly) {
  // Closing first lets the same connection be reopened on another file.
  connection.Close();
  std::string head(kBaseFilePrefix.size(), '\0');
  std::ifstream in(file, std::ios::binary);
  // A file shorter than the prefix fails the read and counts as unprefixed.
  const bool prefixed =
      in.read(head.data(), static_cast<std::streamsize>(head.size())) && StartsWithBasePrefix(head);
  const std::size_t prefix = prefixed ? kBaseFilePrefix.size() : 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size <= prefix)
    throw jet::JetError("Cannot open the database '" + file.string() + "': it holds no database");
  connection.SetConnectionString(BaseConnectionString(file));
  connection.SetFilePrefix(prefix);
  connection.SetReadOnly(readOnly);
  connection.Open();
}

TDM::TDM(FormContext form)
    : T_ZJ_SPECIALIST("T_ZJ_SPECIALIST", SpecialistFields()),
      T_RZ_ADMINEXP("T_RZ_ADMINEXP", AdminExpFields()),
      T_CJ_ACHIEVEMENT("T_CJ_ACHIEVEMENT", AchievementFields()),
      form_(std::move(form)) {}

TDM::~TDM() = default;

void TDM::ShowError(const std::string& message, int helpContext) {
  // The database reports a duplicate primary key with this phrase, wherever it stands.
  const bool duplicateKey = message.find("主关键字") != std::string::npos;
  ui::Message box;
  box.owner = ui::Owner::Application();
  box.caption = "提示：";
  box.text = duplicateKey ? "保存错误，排名编号有重复请检查" : message;
  // The replacement text has no help topic, so a help context is attached only to the engine's own
  // message.
  if (!duplicateKey) box.helpContext = helpContext;
  ui::ShowMessage(box);
}

std::string TDM::NewGuidText() {
  return win::CreateGuidText();
}

// With rows present, the current row's ZJ_GUID is taken; with none, a new GUID is appended and
// posted. On an error the message is shown and form_.personGuid is returned as it then stands,
// which may be a new GUID that was not stored.
const std::string& TDM::EnsurePersonGuid() {
  try {
    if (T_ZJ_SPECIALIST.RecordCount() > 0) {
      form_.personGuid = T_ZJ_SPECIALIST.FieldByName("ZJ_GUID").AsString();
      return form_.personGuid;
    }
    form_.personGuid = NewGuidText();
    T_ZJ_SPECIALIST.Append();
    T_ZJ_SPECIALIST.FieldByName("ZJ_GUID").SetAsString(form_.personGuid);
    T_ZJ_SPECIALIST.Post();
  } catch (const Error& e) {
    ShowError(e.Message(), e.HelpContext());
  }
  return form_.personGuid;
}

// Scans every row for the largest value and returns one more: numbers 1, 3, 2 give 4, and an empty
// table gives 1. Restore is declared after ControlsDisabled, so it runs first on exit and moves
// back to the bookmark while controls are still off, also when an exception leaves.
int TDM::NextNumber(data::DataSet& table, const std::string& fieldName) {
  const auto bookmark = table.GetBookmark();
  int largest = 0;
  {
    ControlsDisabled disabled(table);
    data::Field& field = table.FieldByName(fieldName);
    struct Restore {
      data::DataSet& table;
      data::DataSet::Bookmark bookmark;
      ~Restore() {
        if (table.BookmarkValid(bookmark)) table.GotoBookmark(bookmark);
      }
    } restore{table, bookmark};
    for (table.First(); !table.Eof(); table.Next()) largest = std::max(largest, field.AsInteger());
  }
  return largest + 1;
}

// Gives the rows 1, 2, 3 and so on in the table's current order, editing only rows whose number
// differs: 1, 3, 4 becomes 1, 2, 3 with two edits. The cursor ends past the last row. Errors are
// shown, not thrown, and rows already posted keep their new numbers.
void TDM::RenumberRecords(data::DataSet& table, const std::string& fieldName) {
  if (fieldName.empty()) return;
  try {
    ControlsDisabled disabled(table);
    data::Field& field = table.FieldByName(fieldName);
    int number = 1;
    for (table.First(); !table.Eof(); table.Next(), ++number) {
      if (field.AsInteger() == number) continue;
      table.Edit();
      field.SetAsInteger(number);
      table.Post();
    }
  } catch (const Error& e) {
    ShowError(e.Message(), e.HelpContext());
  }
}

bool TDM::MoveRecord(data::DataSet& table, const std::string& orderField, int direction) {
  if (orderField.empty()) return false;
  // Direction 0 moves the row up; any other value moves it down.
  const bool up = direction == 0;
  const int recNo = table.RecNo();
  if (table.RecordCount() < 2 || recNo < 1) return false;
  // RecNo is 1-based: the first row cannot go up and the last cannot go down.
  if (up ? recNo == 1 : recNo == table.RecordCount()) return false;
  try {
    ControlsDisabled disabled(table);
    auto readRow = [&table] {
      std::vector<std::string> values;
      for (int i = 0; i < table.FieldCount(); ++i) values.push_back(table.Fields(i).AsString());
      return values;
    };
    auto writeRow = [&](const std::vector<std::string>& values) {
      table.Edit();
      for (int i = 0; i < table.FieldCount(); ++i) {
        data::Field& field = table.Fields(i);
        if (IsBookkeepingField(field.FieldName()) || data::SameName(field.FieldName(), orderField))
          continue;
        AssignFieldText(field, values[i]);
      }
      table.Post();
    };
    // The contents move while the order numbers stay put. Row A is read, then its neighbour B; A's
    // text is written onto B's position and B's text back onto A's. If rows 2 and 3 are numbered 2
    // and 3, they keep those numbers and trade every other value. The cursor ends where it
    // started, which now holds the neighbour's values.
    const auto a = readRow();
    up ? table.Prior() : table.Next();
    const auto b = readRow();
    writeRow(a);
    up ? table.Next() : table.Prior();
    writeRow(b);
    return true;
  } catch (const Error& e) {
    ShowError(e.Message(), e.HelpContext());
    return false;
  }
}

// For a date field, empty text clears it, and text TextToDate cannot read leaves the field
// unchanged. Every other field takes the text as it is.
void AssignFieldText(data::Field& field, const std::string& text) {
  if (field.IsDateTime()) {
    if (text.empty()) return field.Clear();
    if (const auto date = data::TextToDate(text)) field.SetAsDate(*date);
    return;
  }
  field.SetAsString(text);
}

bool TDM::StartsWithBasePrefix(std::string_view bytes) {
  return varnel::StartsWithBasePrefix(bytes);
}

// Also true when there is no prefix to strip. False only when the file could not be read or
// replaced.
bool TDM::StripBasePrefix(const std::filesystem::path& file) {
  const auto content = ReadWholeFile(file);
  if (!content) return false;
  if (!StartsWithBasePrefix(*content)) return true;
  return ReplaceFileContent(file, std::string_view(*content).substr(kBaseFilePrefix.size()));
}

bool TDM::RestoreBasePrefix(const std::filesystem::path& file) {
  // An empty path counts as nothing to restore.
  if (file.empty()) return true;
  const auto content = ReadWholeFile(file);
  if (!content) return false;
  if (StartsWithBasePrefix(*content)) return true;
  std::string prefixed(kBaseFilePrefix.begin(), kBaseFilePrefix.end());
  prefixed += *content;
  return ReplaceFileContent(file, prefixed);
}

// The pointers refer to this TDM's members and stay valid only while it lives.
TFormData TDM::FormData() {
  return {&T_ZJ_SPECIALIST, &T_RZ_ADMINEXP, &conBase};
}

namespace {

// A data block around the table elements `writeTables` appends to its root element.
template <class WriteTables>
std::string BlockDocumentText(int awardType, WriteTables&& writeTables) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  // The declaration names GB2312, while the text below is printed with pugixml's UTF-8 encoding.
  declaration.append_attribute("encoding").set_value("GB2312");
  pugi::xml_node root = document.append_child("XM");
  // MB_VERSION carries the template version of the form's award type.
  root.append_attribute("MB_VERSION").set_value(TemplateVersionId(awardType).c_str());
  writeTables(root);

  // Line breaks inside values leave the writer as character references, so every line break
  // of the text is one between elements.
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  const std::string printed = std::move(out).str();
  std::string text;
  // Reserves one extra sixteenth for the CR that each printed line gains.
  text.reserve(printed.size() + printed.size() / 16);
  // Turns each LF into CR LF. The last line, which has no LF, is copied as it is.
  for (std::size_t from = 0; from < printed.size();) {
    const std::size_t line = printed.find('\n', from);
    if (line == std::string::npos) {
      text.append(printed, from, std::string::npos);
      break;
    }
    text.append(printed, from, line - from).append("\r\n");
    from = line + 1;
  }
  return text;
}

}  // namespace

std::string TDM::DataBlockText() {
  return BlockDocumentText(form_.awardType, [this](pugi::xml_node root) {
    TXMXMLDataAccess::WriteTable(root, "T_ZJ_SPECIALIST", T_ZJ_SPECIALIST);
    TXMXMLDataAccess::WriteTable(root, "T_RZ_ADMINEXP", T_RZ_ADMINEXP);
    TXMXMLDataAccess::WriteTable(root, "T_CJ_ACHIEVEMENT", T_CJ_ACHIEVEMENT);
  });
}

// With `typed` null, each table is written without typed values (false is passed). With a map, a
// table missing from it gets an empty mapped value. `found` is read only when `has` is true, so
// the default iterator is never compared.
std::string TDM::SnapshotBlockText(const TypedValues* typed) const {
  return BlockDocumentText(form_.awardType, [&](pugi::xml_node root) {
    for (const data::MemTable* table : {&T_ZJ_SPECIALIST, &T_RZ_ADMINEXP, &T_CJ_ACHIEVEMENT}) {
      const auto found = typed ? typed->find(table->Name()) : TypedValues::const_iterator();
      const bool has = typed && found != typed->end();
      TXMXMLDataAccess::WriteTableSnapshot(root, table->Name(), *table, typed != nullptr,
                                           has ? found->second : TypedValues::mapped_type());
    }
  });
}

namespace {

// The attribute a byte of the block's text stands in: the name before the nearest `="` ahead
// of it.
std::string AttributeAt(const std::string& text, std::size_t offset) {
  // Searches back from `offset` for =" and then walks back over the name to the previous blank or
  // <. For <r A="x&#1;" read at the &, it gives A. With no =" before the offset, the whole block
  // is named.
  const std::size_t quote = text.rfind("=\"", offset);
  if (quote == std::string::npos) return "the block";
  std::size_t start = quote;
  while (start > 0 && !support::IsBlank(text[start - 1]) && text[start - 1] != '<') --start;
  return text.substr(start, quote - start);
}

// Why the block must not be taken in, empty when it may: a character reference or a value
// holding a character no XML part may hold (the values would end up in the document's parts
// and make them unreadable; a reference to 0 would silently cut its value).
std::string NonXmlCharacters(const std::string& text, const pugi::xml_document& document) {
  for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
    std::size_t digits = at + 2;
    const bool hex = digits < text.size() && (text[digits] == 'x' || text[digits] == 'X');
    if (hex) ++digits;
    char32_t code = 0;
    std::size_t end = digits;
    // Reads at most nine digits of a decimal or hex reference.
    for (; end < text.size() && end - digits < 9; ++end) {
      const char c = support::LowerAsciiChar(text[end]);
      const int value = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                      : -1;
      if (value < 0) break;
      code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
    }
    // Only a complete reference, with at least one digit and a closing semicolon, is tested. Forms
    // like &#; are left to the parser.
    if (end > digits && end < text.size() && text[end] == ';' && !support::IsXmlChar(code))
      return AttributeAt(text, at) + " holds " + support::DescribeChar(code) +
             ", a character XML cannot hold";
  }
  // The second pass catches characters that arrived as themselves rather than as references. It
  // examines only the attributes of rows under each table under the root.
  for (pugi::xml_node table : document.document_element().children())
    for (pugi::xml_node row : table.children())
      for (pugi::xml_attribute attribute : row.attributes())
        if (const auto bad = support::FindNonXmlChar(attribute.value()))
          return std::string(attribute.name()) + " holds " + support::DescribeChar(bad->code) +
                 ", a character XML cannot hold";
  return {};
}

}  // namespace

TDM::BlockReading TDM::LoadDataBlock(std::string text) {
  BlockReading reading;
  pugi::xml_document document;
  // Text under three bytes by gbk::ByteLengthReaches is not parsed at all: the tables open empty,
  // no error is shown, and XmlLoadFailed keeps its earlier value.
  if (gbk::ByteLengthReaches(text, 3)) {
    // Anything after the first </XM> is cut before parsing; erasing at end + 5 keeps the closing
    // tag whole.
    if (const auto end = text.find("</XM>"); end != std::string::npos) text.erase(end + 5);
    const pugi::xml_parse_result result =
        document.load_string(text.c_str(), pugi::parse_default | pugi::parse_declaration);
    const std::string refused = result ? NonXmlCharacters(text, document) : std::string();
    if (result && refused.empty()) {
      // XmlLoadFailed is what SaveToDocument checks: a block that failed here is never
      // overwritten.
      XmlLoadFailed = false;
      reading.parsed = true;
    } else {
      XmlLoadFailed = true;
      ShowError("读取数据发生严重错误，请关闭所有word，重试！\r\n" +
                    (result ? refused
                            : std::string(result.description()) + " (at character " +
                                  std::to_string(result.offset) + ")"),
                0);
    }
  }
  if (!reading.parsed) {
    // Nothing readable: the tables open empty.
    for (data::DataSet* table : {static_cast<data::DataSet*>(&T_ZJ_SPECIALIST),
                                 static_cast<data::DataSet*>(&T_RZ_ADMINEXP),
                                 static_cast<data::DataSet*>(&T_CJ_ACHIEVEMENT)}) {
      table->Close();
      table->Open();
    }
    return reading;
  }
  const pugi::xml_node root = document.document_element();
  // Counts how many of the three known tables the block holds; the count is reported to the
  // caller.
  for (const char* table : {"T_ZJ_SPECIALIST", "T_RZ_ADMINEXP", "T_CJ_ACHIEVEMENT"})
    if (TXMXMLDataAccess::HasTable(root, table)) ++reading.tables;
  TXMXMLDataAccess::ReadTable(root, "T_ZJ_SPECIALIST", T_ZJ_SPECIALIST, &reading.losses);
  // Runs once the person table is filled. It matches losses by table name, so it can run before
  // the other tables are read.
  KeepFirstPerson(reading.losses);
  TXMXMLDataAccess::ReadTable(root, "T_RZ_ADMINEXP", T_RZ_ADMINEXP, &reading.losses);
  TXMXMLDataAccess::ReadTable(root, "T_CJ_ACHIEVEMENT", T_CJ_ACHIEVEMENT, &reading.losses);
  // A table of another name (a block of another kind of form, a name misspelt) is read by
  // nobody: its rows that hold a value are lost.
  for (pugi::xml_node table : root.children()) {
    const std::string name = table.name();
    if (table.type() != pugi::node_element || name == "T_ZJ_SPECIALIST" ||
        name == "T_RZ_ADMINEXP" || name == "T_CJ_ACHIEVEMENT")
      continue;
    int rows = 0;
    for (pugi::xml_node row : table.children())
      rows += std::any_of(row.attributes_begin(), row.attributes_end(), [](pugi::xml_attribute a) {
        return !TrimXmlValue(a.value()).empty();
      });
    if (rows > 0) reading.losses.push_back({LoadLoss::What::NoSuchTable, name, rows, "", ""});
  }
  return reading;
}

// Maps each stored person row to its place in the block, skipping block rows that were not stored.
// With block rows 2 and 4 not stored and four rows stored, the places are 1, 3, 5, 6. This relies
// on RowNotStored losses being listed in ascending order.
void TDM::KeepFirstPerson(std::vector<LoadLoss>& losses) {
  data::MemTable& person = T_ZJ_SPECIALIST;
  if (person.RecordCount() < 2) return;
  // Each stored row's place in the block, for the report: the block's rows but those that
  // could not be stored (listed in the block's order).
  std::vector<int> notStored;
  for (const LoadLoss& loss : losses)
    if (loss.what == LoadLoss::What::RowNotStored && loss.table == person.Name())
      notStored.push_back(loss.row);
  std::vector<int> places;
  auto skipped = notStored.begin();
  for (int row = 0, place = 0; row < person.RecordCount(); ++row) {
    ++place;
    for (; skipped != notStored.end() && *skipped == place; ++skipped) ++place;
    places.push_back(place);
  }
  // What the dropped rows lost of their values goes with them: the rows are what is reported.
  std::erase_if(losses, [&](const LoadLoss& loss) {
    return loss.table == person.Name() && loss.what != LoadLoss::What::RowNotStored &&
           loss.row > places.front();
  });
  const int name = person.FieldByName("ZJ_NAME").Index();
  const int guid = person.FieldByName("ZJ_GUID").Index();
  for (int row = 1; row < person.RecordCount(); ++row) {
    // The person is named as the block names them.
    std::string who = data::ValueToText(person.RowAt(row)[name]);
    // Falls back to the GUID when the row has no name.
    if (who.empty()) who = data::ValueToText(person.RowAt(row)[guid]);
    losses.push_back({LoadLoss::What::ExtraPerson, person.Name(), places[row], "", who});
  }
  // Deletes from the last row backwards until only the first person remains, then returns the
  // cursor to it.
  while (person.RecordCount() > 1) {
    person.Last();
    person.Delete();
  }
  person.First();
}

std::string TDM::LossReport(const std::vector<LoadLoss>& losses) {
  constexpr std::size_t kShownLines = 20;
  std::string report =
      "读取数据时以下内容未能完整读入。为免丢失，文档中的数据保持原样，不会被覆盖：\r\n";
  // At most 20 lines are listed; beyond that, only the total is added.
  for (std::size_t i = 0; i < losses.size() && i < kShownLines; ++i) {
    const LoadLoss& loss = losses[i];
    std::string line = loss.table + " 第" + std::to_string(loss.row) + "行";
    if (!loss.field.empty()) line += " " + loss.field;
    line += "：";
    switch (loss.what) {
      case LoadLoss::What::Cut:
        line += "超过" + std::to_string(loss.size) + "字节，只读入了前" +
                std::to_string(loss.size) + "字节";
        break;
      case LoadLoss::What::NotADate:
        line += "“" + loss.ShownValue() + "”不是日期，未读入";
        break;
      case LoadLoss::What::NotANumber:
        line += "“" + loss.ShownValue() + "”不是整数，未读入";
        break;
      case LoadLoss::What::NotTaken:
        line += "“" + loss.ShownValue() + "”未能读入";
        break;
      case LoadLoss::What::RowNotStored:
        line += "整行未能读入（" + loss.value + "）";
        break;
      case LoadLoss::What::ExtraPerson:
        line += "一份表格只有一位专家，此行（" + loss.ShownValue() + "）未读入";
        break;
      case LoadLoss::What::NoSuchField:
        line += "表中没有这一列，“" + loss.ShownValue() + "”未读入";
        break;
      // This case replaces the whole line. Here `row` holds the count of rows with values, not a
      // row number.
      case LoadLoss::What::NoSuchTable:
        line = loss.table + "：表格的数据中没有这张表，其中" + std::to_string(loss.row) +
               "行未读入";
        break;
    }
    report += line + "\r\n";
  }
  if (losses.size() > kShownLines) report += "……共" + std::to_string(losses.size()) + "处\r\n";
  return report;
}

bool TDM::OpenStore(bool loadBlock) {
  const std::filesystem::path base = std::filesystem::path(form_.baseFolder) / kBaseFileName;
  // A visit killed while it rewrote the file (as visits did before the database was read behind
  // its prefix) may have left a temporary beside it: it goes here.
  support::RemoveAbandonedTemporaries(base);
  // When the block cannot be loaded, the base is not opened and BasePath is left as it was.
  if (loadBlock && !LoadFromDocument()) return false;
  BasePath = base;
  return ConnectBase();
}

bool TDM::CloseStore(bool save) {
  // The base connection is closed first, whether or not the block is saved. Without a save, the
  // result is true.
  conBase.Close();
  if (!save) return true;
  win::Sleep(300);
  const bool saved = SaveToDocument();
  win::Sleep(300);
  return saved;
}

bool TDM::LoadFromDocument() {
  return ShowingErrors([this] {
    // The document's protection is lifted before its cell is read.
    TWriteBook::SetProtection(false, kProtectPassword, form_.awardType);
    const CellAddress data = DataCell(form_.awardType);
    std::string cell =
        TWriteBook(form_.awardType).ReadCellText(data.section, data.table, data.row, data.column);
    const BlockReading reading = LoadDataBlock(std::move(cell));
    // A near-empty cell leaves the state of the last block read, as it does XmlLoadFailed.
    if (!reading.parsed) return;
    std::vector<LoadLoss> lost;
    // Losses marked OfAnotherVersion are neither shown nor counted toward BlockLoadLost.
    std::copy_if(reading.losses.begin(), reading.losses.end(), std::back_inserter(lost),
                 [](const LoadLoss& loss) { return !loss.OfAnotherVersion(); });
    // BlockLoadLost holds saving back until a later read loses nothing.
    BlockLoadLost = !lost.empty();
    if (BlockLoadLost) ShowError(LossReport(lost), 0);
  });
}

bool TDM::SaveToDocument() {
  // A block that could not be read, or not whole, stays in the document until one has been read;
  // and tables that were never loaded (the document could not be read at all) must not replace
  // it.
  if (XmlLoadFailed || BlockLoadLost || !T_ZJ_SPECIALIST.Active()) return false;
  return SaveBlockToDocument(DataBlockText());
}

bool TDM::SaveBlockToDocument(const std::string& block) {
  // The same checks are repeated here, so a caller handing in its own block text is held back just
  // like SaveToDocument.
  if (XmlLoadFailed || BlockLoadLost || !T_ZJ_SPECIALIST.Active()) return false;
  return ShowingErrors([this, &block] {
    TWriteBook::SetProtection(false, kProtectPassword, form_.awardType);
    TWriteBook book(form_.awardType);
    const CellAddress data = DataCell(form_.awardType);
    const CellAddress cleared = ClearedCell(form_.awardType);
    book.WriteCellText(data.section, data.table, data.row, data.column, block);
    // After the data cell is written, the cell ClearedCell names is emptied.
    book.WriteCellText(cleared.section, cleared.table, cleared.row, cleared.column, "");
  });
}

DataModuleVisit::DataModuleVisit(FormContext form, bool saveOnClose)
    : data_(std::make_unique<TDM>(std::move(form))), save_(saveOnClose) {}

DataModuleVisit::~DataModuleVisit() {
  Close();
}

bool DataModuleVisit::Open(bool loadBlock) {
  return data_->OpenStore(loadBlock);
}

bool DataModuleVisit::Close(bool save) {
  // Only the first call closes the store; later calls, including the destructor's, return the
  // first result. closedWell_ is set false beforehand, so if CloseStore does not return, false
  // stands.
  if (closed_) return closedWell_;
  closed_ = true;
  closedWell_ = false;
  ShowingErrors([this, save] { closedWell_ = data_->CloseStore(save); });
  return closedWell_;
}

bool TDM::ConnectBase() {
  try {
    OpenBaseDatabase(conBase, BasePath);
  } catch (const Error&) {
    // A base database that does not open is not reported here: the store just does not open.
  }
  // The result is the connection's state. An open that threw simply leaves it unconnected, so the
  // caller sees false.
  return conBase.Connected();
}

}  // namespace varnel
