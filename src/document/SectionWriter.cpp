// Writing a saved section of the data-entry window into the printed form's tables.

#include <array>
#include <chrono>
#include <map>

#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/Error.h"
#include "platform/win/Gbk.h"

namespace varnel {
namespace {

// The date pattern used for every date cell this writer fills.
constexpr const char* kDateFormat = "yyyy-MM-dd";
// Rows 2 through 17 of each positions table take one record each, which is 16 rows.
constexpr int kPositionRowsPerTable = 16;
constexpr int kPositionRowLimit = 18;  // rows 2..17 hold records; row 18 means the next table
// GetWordVersion is compared with this exact string to choose kAlternativeLayout over
// kStandardLayout.
constexpr const char* kAlternativeLayoutVersion = "9.0";

// The expert record's values as the printed form shows them.
class ExpertValues {
 public:
  // An empty data set leaves the map empty, so every lookup through operator[] returns the empty
  // string. Date fields are stored already formatted, and they are blank on or before 1900-01-01.
  explicit ExpertValues(data::DataSet& table) {
    if (table.Eof()) return;
    for (int i = 0; i < table.FieldCount(); ++i) {
      data::Field& field = table.Fields(i);
      values_[field.FieldName()] = field.IsDateTime()
                                       ? TWriteBook::FormatDateOrEmpty(kDateFormat, field.AsDate())
                                       : field.AsString();
    }
  }
  // Returns a reference to a static empty string for names that are not fields. References taken
  // from it stay valid for as long as the object lives.
  const std::string& operator[](const std::string& name) const {
    static const std::string empty;
    const auto found = values_.find(name);
    return found == values_.end() ? empty : found->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

struct CellField {
  int row;
  int column;
  const char* field;
};

// Cover table: column 2 of rows 1 to 6, with each cell filled from the named field.
constexpr CellField kCover[] = {{1, 2, "ZJ_NAME"},    {2, 2, "ZJ_TYPELIST"}, {3, 2, "ZJ_UNIT"},
                                {4, 2, "ZJ_UNITTEL"}, {5, 2, "ZJ_MPNO"},     {6, 2, "ZJ_EMAIL"}};

// Personal-data table: value cells sit in columns 2, 4 and 6, and each is paired with its record
// field.
constexpr CellField kPersonalData[] = {{1, 2, "ZJ_NAME"},       {1, 4, "XB_SEXNAME"},
                                       {1, 6, "MZ_NATIONNAME"}, {2, 2, "GJ_NATIONALITYLIST"},
                                       {2, 4, "ZJ_BPLACE"},     {2, 6, "ZJ_BIRTHDAY"},
                                       {3, 2, "ZJ_IDTYPE"},     {3, 4, "ZJ_ID"},
                                       {4, 2, "YS_ACADELIST"},  {4, 4, "SF_BODAO"},
                                       {4, 6, "DP_SECTNAME"},   {5, 2, "XW_DEGNAME"},
                                       {5, 4, "XW_DEGGETTIME"}, {5, 6, "XW_DEGGETPLACE"},
                                       {6, 2, "ZJ_ADMINPOST"},  {6, 4, "ZC_TITLENAME"},
                                       {6, 6, "WP_EDUNAME"},    {7, 2, "ZJ_TYPELIST"},
                                       {7, 4, "SF_OVERSEAS"},   {8, 2, "ZJ_WORKMAJOR"},
                                       {8, 4, "SF_HMT"},        {9, 2, "ZJ_STUDYFIELD"},
                                       {9, 4, "DW_PROPERTY"},   {10, 2, "ZJ_UNIT"},
                                       {10, 4, "ZJ_UNITID"},    {11, 2, "ZJ_SNDUNIT"},
                                       {11, 4, "ZJ_UNITTEL"},   {12, 2, "ZJ_POSTADDR"},
                                       {12, 4, "ZJ_POSTCODE"},  {13, 2, "ZJ_HOMEADDR"},
                                       {13, 4, "ZJ_HOMETEL"},   {14, 2, "ZJ_MPNO"},
                                       {14, 4, "ZJ_TEL"},       {15, 2, "ZJ_EMAIL"},
                                       {15, 4, "ZJ_BKEMAIL"},   {16, 2, "ZJ_SECNAME"},
                                       {16, 4, "ZJ_SECTEL"},    {16, 6, "ZJ_SECWORKTEL"},
                                       {17, 2, "ZJ_SECEMAIL"},  {17, 4, "ZJ_FAX"}};

// Where each discipline's four values go: level 1, code, level 2, level 3.
struct DisciplineCells {
  // Each of the four {row, column} pairs matches one slot of a discipline entry, in the order
  // level 1, code, level 2, level 3.
  std::array<std::array<int, 2>, 4> cells;
};
constexpr DisciplineCells kStandardLayout[] = {{{{{1, 4}, {1, 6}, {2, 4}, {3, 4}}}},
                                               {{{{4, 4}, {4, 6}, {5, 4}, {6, 4}}}},
                                               {{{{7, 4}, {7, 6}, {8, 4}, {9, 4}}}}};
// Uses the same rows as kStandardLayout but different columns for every discipline but the first,
// whose code and level-1 cells are the same.
constexpr DisciplineCells kAlternativeLayout[] = {{{{{1, 4}, {1, 6}, {2, 2}, {3, 2}}}},
                                                  {{{{4, 3}, {4, 5}, {5, 2}, {6, 2}}}},
                                                  {{{{7, 3}, {7, 5}, {8, 2}, {9, 2}}}}};

}  // namespace

void TWriteBook::WriteSections(const std::vector<PrintedSection>& sections, bool protectAfter) {
  // Protection is lifted through a separate connection that finds the document by the award type's
  // title prefix.
  SetProtection(false, kProtectPassword, awardType_);
  for (const PrintedSection section : sections) {
    switch (section) {
      case PrintedSection::ExpertInfo:
        WriteExpertInfo();
        break;
      case PrintedSection::Positions:
        // Each bookmark's section is looked up when its section is reached, after the earlier
        // sections have been written.
        WritePositions(BookmarkSection(kPositionsBookmark));
        break;
      case PrintedSection::StudyExperience:
        WriteStudyExperience(BookmarkSection(kStudyExperienceBookmark));
        break;
      case PrintedSection::StudyChief:
        WriteStudyChief(BookmarkSection(kStudyChiefBookmark));
        break;
    }
  }
  if (protectAfter) SetProtection(true, kProtectPassword, awardType_);
}

data::DataSet& TWriteBook::Table(data::DataSet* table) const {
  if (!table) throw Error("the section writer was given no form data");
  return *table;
}

void TWriteBook::WriteExpertInfo() {
  // Throws before anything is written when the person table is missing. A missing base database is
  // reported on the next line.
  const ExpertValues values(Table(data_.Specialist));
  if (!data_.Base) throw Error("the section writer was given no base database");

  // Each discipline as level 1, code, level 2, level 3.
  std::array<std::array<std::string, 4>, 3> disciplines;
  jet::Query query(*data_.Base);
  for (int n = 0; n < 3; ++n) {
    const std::string suffix = std::to_string(n + 1);
    const std::string& code = values["XK_MAJORCODE" + suffix];
    const std::string& name = values["XK_MAJORNAME" + suffix];
    auto& entry = disciplines[n];
    entry[1] = code;
    // The level goes by the code's length in the form's code page (GBK bytes), as do the
    // prefixes that name the levels above it.
    const std::size_t length = gbk::ByteLength(code);
    // The byte length of the code decides which levels it names. A 7-byte code looks up its 3- and
    // 5-byte prefixes for levels 1 and 2, and its own name is level 3. A 5-byte code looks up only
    // its 3-byte prefix, and its name becomes level 2. For any other length, only the code cell is
    // filled.
    if (length == 7) {
      entry[0] = LookupDisciplineName(gbk::Truncate(code, 3), query);
      entry[2] = LookupDisciplineName(gbk::Truncate(code, 5), query);
      entry[3] = name;
    } else if (length == 5) {
      entry[0] = LookupDisciplineName(gbk::Truncate(code, 3), query);
      entry[2] = name;
    }
  }

  SelectTable(1, 1);
  // PutCell goes through SetCellText, so a cell in a table the section lacks is skipped without an
  // error.
  for (const CellField& cell : kCover) PutCell(cell.row, cell.column, values[cell.field]);
  SelectTable(2, 1);
  for (const CellField& cell : kPersonalData) PutCell(cell.row, cell.column, values[cell.field]);
  SelectTable(3, 1);
  PutCell(10, 2, values["ZJ_EVEXPLIST"]);
  PutCell(11, 2, values["ZJ_ACADEMICLIST"]);
  const bool alternative = doc_.GetWordVersion() == kAlternativeLayoutVersion;
  const DisciplineCells* layout = alternative ? kAlternativeLayout : kStandardLayout;
  for (int n = 0; n < 3; ++n)
    for (int part = 0; part < 4; ++part)
      PutCell(layout[n].cells[part][0], layout[n].cells[part][1], disciplines[n][part]);
}

void TWriteBook::WritePositions(int section) {
  data::DataSet& positions = Table(data_.AdminExp);
  SelectTable(section, 1);
  // Moves to the first record so that RecordCount is read from a known position. Reading starts
  // again from the first record at the second First call, below.
  positions.First();
  const int records = positions.RecordCount();
  // Deletes every table after the first in the section. This undoes the copies a previous fill
  // added before any new ones are made.
  doc_.TrimToFirstTable(section);
  // The record rows are emptied before the block is copied, so every pasted table starts blank.
  for (int row = 2; row < kPositionRowLimit; ++row)
    for (int column : {1, 4, 3, 2, 5, 6}) PutCell(row, column, "");
  // Worked example: 20 records at 16 rows each need 1 extra table. Records 1 to 16 go to rows 2 to
  // 17 of table 1, and record 17 reaches row 18, which wraps to row 2 of table 2.
  doc_.AddBlockCopies(section, 1, ExtraBlockCount(records, kPositionRowsPerTable));

  positions.First();
  int row = 2;
  int table = 1;
  while (!positions.Eof()) {
    const std::string number = positions.FieldByName("RZ_NO").AsString();
    const std::string unit = positions.FieldByName("RZ_UNITNAME").AsString();
    const std::string duty = positions.FieldByName("RZ_DUTY").AsString();
    const std::string level = positions.FieldByName("RZ_LEVEL").AsString();
    const std::string begin =
        FormatDateOrEmpty(kDateFormat, positions.FieldByName("RZ_BEGYEAR").AsDate());
    const std::string end =
        FormatDateOrEmpty(kDateFormat, positions.FieldByName("RZ_ENDYEAR").AsDate());
    // The wrap happens just before writing, so a table fills all 16 rows before the writer moves
    // to the next table.
    if (row == kPositionRowLimit) {
      row = 2;
      ++table;
    }
    SelectTable(section, table);
    PutCell(row, 1, number);
    PutCell(row, 2, unit);
    PutCell(row, 3, duty);
    PutCell(row, 4, begin);
    PutCell(row, 5, end);
    PutCell(row, 6, level);
    positions.Next();
    ++row;
  }
}

void TWriteBook::WriteFreeText(int section, const char* fieldName) {
  SelectTable(section, 1);
  // The cell is emptied first, so a person table with no record leaves it blank instead of holding
  // the old text.
  PutCell(1, 1, "");
  data::DataSet& expert = Table(data_.Specialist);
  expert.First();
  if (!expert.Eof()) PutCell(1, 1, expert.FieldByName(fieldName).AsString());
}

void TWriteBook::WriteStudyExperience(int section) {
  WriteFreeText(section, "ZJ_STUDYEXP");
}

void TWriteBook::WriteStudyChief(int section) {
  WriteFreeText(section, "ZJ_STUDYCHIEF");
}

std::string TWriteBook::LookupDisciplineName(const std::string& code, jet::Query& query) {
  std::string name;
  // The code goes in as a parameter, so no code can change the statement.
  query.Open("select XK_CHDESCR  FROM T_XK_MAJORCODE where XK_MAJORCODE=?", {code});
  // Takes the description from the first matching row. The query is closed after each lookup so
  // the same Query can be opened again for the next code.
  if (!query.IsEmpty()) {
    query.First();
    name = query.FieldByName("XK_CHDESCR").AsString();
  }
  query.Close();
  return name;
}

int TWriteBook::ExtraBlockCount(int records, int rowsPerTable) {
  // Worked examples: 16 records need 0 extra tables, 17 need 1, and 32 need 1. A full last table
  // is not followed by an empty one.
  if (records == 0) return 0;
  return records / rowsPerTable - (records % rowsPerTable == 0 ? 1 : 0);
}

std::string TWriteBook::FormatDateOrEmpty(const std::string& format,
                                          const std::optional<data::Date>& value) {
  using namespace std::chrono;
  // The threshold itself counts as empty, so 1900-01-01 and every earlier date print as blank.
  constexpr data::Date kEmptyDateThreshold{year{1900}, January, day{1}};
  if (!value || *value <= kEmptyDateThreshold) return {};
  return data::FormatDate(*value, format);
}

}  // namespace varnel
