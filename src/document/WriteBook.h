// TWriteBook, the short-lived object through which the component reads and writes the form's
// document by (section, table, row, column), with a "current table" shorthand and the section
// lock walks between bookmarks. Each user creates one, uses it within one call and frees it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/CtrlDoc.h"
#include "platform/data/DateText.h"
#include "platform/jet/Jet.h"

namespace varnel {

// What the section writer and the page-limit check read besides the document: the person and
// positions tables of the form's data and the base database. The data module hands it out.
// The parts of the expert form that the section writer prints from the form's data.
enum class PrintedSection {
  ExpertInfo,       // the cover, the personal data and the disciplines
  Positions,        // the positions tables
  StudyExperience,  // the research experience's free-text cell
  StudyChief,       // the academic results' free-text cell
};
// All of them, in the order the window's frames come: what a fill prints.
inline constexpr PrintedSection kPrintedSections[] = {
    PrintedSection::ExpertInfo, PrintedSection::Positions, PrintedSection::StudyExperience,
    PrintedSection::StudyChief};

struct TFormData {
  data::DataSet* Specialist = nullptr;
  data::DataSet* AdminExp = nullptr;
  jet::Connection* Base = nullptr;
};

class TWriteBook {
 public:
  // Attaches to the form's document by the title prefix of `awardType`. When the word
  // processor cannot be reached, the user has been told and AbortError is raised. `data` is
  // what WriteSections and CheckPageLimit read.
  explicit TWriteBook(int awardType, const TFormData& data = {});
  ~TWriteBook() = default;
  TWriteBook(const TWriteBook&) = delete;
  TWriteBook& operator=(const TWriteBook&) = delete;

  void SelectTable(int section, int table);
  void PutCell(int row, int column, const std::string& text);
  std::string GetCell(int row, int column);
  // Empties the cell, then writes the text; nothing when the table does not exist.
  void WriteCellText(int section, int table, int row, int column, const std::string& text);
  // The cell's text with the end-of-cell mark (empty for a missing table).
  std::string ReadCellText(int section, int table, int row, int column);
  int BookmarkSection(const std::string& name);

  // Locks (unlocks) the sections strictly between the sections of two bookmarks, or from
  // after a bookmark's section to the last one.
  void LockRange(const std::string& first, const std::string& second);
  void LockToEnd(const std::string& bookmark);
  void UnlockRange(const std::string& first, const std::string& second);
  void UnlockToEnd(const std::string& bookmark);

  // Puts form protection on (`protect`) or lifts it, on the form of `awardType`, found by the
  // caption rule through a connection of its own. A document already protected in any way is
  // left as it is when protecting; an unprotected one when lifting.
  static void SetProtection(bool protect, const std::string& password, int awardType);

  // The page-limit check of the part that `first` opens: the part's prompt from the base
  // database (none without one) and "已超出…页;" when it is over; empty when it is not.
  std::string CheckPageLimit(const std::string& first, const std::string& second, int limit);

  // Copies printed sections from the form's data into the printed form, one after the other,
  // with the protection lifted once before them (also when there are none). With
  // `protectAfter` it is put back once after them; without, the caller puts it back when it
  // has written what else it writes. An error leaves it lifted and goes to the caller. A writer
  // made without the form's data raises Error for the sections that need it.
  void WriteSections(const std::vector<PrintedSection>& sections, bool protectAfter = true);
  void WriteExpertInfo();
  void WritePositions(int section);
  void WriteStudyExperience(int section);
  void WriteStudyChief(int section);
  // The name of a discipline code in the base database (empty when it is not there).
  static std::string LookupDisciplineName(const std::string& code, jet::Query& query);
  // Table copies needed beyond the first for n records at k rows a table.
  static int ExtraBlockCount(int records, int rowsPerTable);
  // A date formatted with the pattern; empty for no date or one on or before 1900-01-01.
  static std::string FormatDateOrEmpty(const std::string& format,
                                       const std::optional<data::Date>& value);

  TCtrlDoc& Doc() { return doc_; }
  int AwardType() const { return awardType_; }
  int CurrentSection() const { return currentSection_; }
  int CurrentTable() const { return currentTable_; }

 protected:
  TCtrlDoc doc_;
  int awardType_;
  TFormData data_;
  int currentSection_ = 0;
  int currentTable_ = 0;

 private:
  void WalkRange(const std::string& first, const std::string& second, bool lock);
  void WalkToEnd(const std::string& bookmark, bool lock);
  void WriteFreeText(int section, const char* fieldName);
  data::DataSet& Table(data::DataSet* table) const;
};

// The status text the template keeps in the form of `awardType` (section 2, table 1, row 1,
// column 4). It comes back as the cell reads, end-of-cell mark included.
void StoreStatus(int awardType, const std::string& text);
std::string FetchStatus(int awardType);

}  // namespace varnel
