/*
 * Implements TWriteBook, which addresses the form's document through its own TCtrlDoc. SelectTable
 * stores a section and table that PutCell and GetCell then use, so SelectTable must be called
 * before them. The lock walks turn bookmark names into section numbers and lock or unlock each
 * section between them. SetProtection, StoreStatus and FetchStatus each open their own connection
 * or TCtrlDoc instead of using a writer's.
 */
#include "document/WriteBook.h"

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/Error.h"

namespace varnel {

TWriteBook::TWriteBook(int awardType, const TFormData& data) : awardType_(awardType), data_(data) {
  doc_.AttachDocument(TitlePrefix(awardType_), true);
}

// Acts only when a change is needed. Unprotect is called only when some protection is on, and
// Protect is called only when none is.
void TWriteBook::SetProtection(bool protect, const std::string& password, int awardType) {
  std::shared_ptr<word::Application> application = word::Application::Connect();
  std::shared_ptr<word::Document> document = FindFormDocument(*application, TitlePrefix(awardType));
  if (!document) throw NoFormDocumentError(TitlePrefix(awardType));
  if (!protect) {
    if (document->ProtectionType() != word::wdNoProtection) document->Unprotect(password);
  } else if (document->ProtectionType() == word::wdNoProtection) {
    document->Protect(word::wdAllowOnlyFormFields, true, password);
  }
}

std::string TWriteBook::CheckPageLimit(const std::string& first, const std::string& second,
                                       int limit) {
  std::string prompt;
  // The bookmark name is bound as a parameter, while the award type is appended to the statement
  // as a number. Without a base database, or without a matching row, the prompt stays empty.
  if (data_.Base) {
    jet::Query query(*data_.Base);
    query.Open("select Memo From TB_ll_Tip  where BookmarkName =? and AwardID=" +
                   std::to_string(awardType_),
               {first});
    if (query.RecordCount() > 0) prompt = query.FieldByName("Memo").AsString();
  }
  return doc_.CheckPageSpan(first, second, prompt, limit);
}

void StoreStatus(int awardType, const std::string& text) {
  // Each call attaches anew, so it works without a writer, and it raises AbortError when the word
  // processor cannot be reached.
  TCtrlDoc doc;
  doc.AttachDocument(TitlePrefix(awardType), true);
  doc.SetCellText(kStatusCell.section, kStatusCell.table, kStatusCell.row, kStatusCell.column,
                  text);
}

std::string FetchStatus(int awardType) {
  TCtrlDoc doc;
  doc.AttachDocument(TitlePrefix(awardType), true);
  return doc.GetCellText(kStatusCell.section, kStatusCell.table, kStatusCell.row,
                         kStatusCell.column);
}

void TWriteBook::SelectTable(int section, int table) {
  currentSection_ = section;
  currentTable_ = table;
}

// Writes into the table last given to SelectTable. Both start at 0 until SelectTable is first
// called.
void TWriteBook::PutCell(int row, int column, const std::string& text) {
  doc_.SetCellText(currentSection_, currentTable_, row, column, text);
}

std::string TWriteBook::GetCell(int row, int column) {
  return doc_.GetCellText(currentSection_, currentTable_, row, column);
}

void TWriteBook::WriteCellText(int section, int table, int row, int column,
                               const std::string& text) {
  SelectTable(section, table);
  PutCell(row, column, "");
  PutCell(row, column, text);
}

std::string TWriteBook::ReadCellText(int section, int table, int row, int column) {
  SelectTable(section, table);
  return GetCell(row, column);
}

int TWriteBook::BookmarkSection(const std::string& name) {
  return doc_.BookmarkSection(name);
}

void TWriteBook::WalkRange(const std::string& first, const std::string& second, bool lock) {
  const int from = doc_.BookmarkSection(first);
  const int to = doc_.BookmarkSection(second);
  // Both bookmark sections are excluded: with bookmarks in sections 3 and 6, only sections 4 and 5
  // change.
  for (int i = from + 1; i <= to - 1; ++i) lock ? doc_.LockSection(i) : doc_.UnlockSection(i);
}

void TWriteBook::WalkToEnd(const std::string& bookmark, bool lock) {
  const int from = doc_.BookmarkSection(bookmark);
  const int to = doc_.SectionCount();
  // The bookmark's own section is excluded and the last section is included: with a bookmark in
  // section 4 of 7, sections 5, 6 and 7 change.
  for (int i = from + 1; i <= to; ++i) lock ? doc_.LockSection(i) : doc_.UnlockSection(i);
}

void TWriteBook::LockRange(const std::string& first, const std::string& second) {
  WalkRange(first, second, true);
}
void TWriteBook::LockToEnd(const std::string& bookmark) {
  WalkToEnd(bookmark, true);
}
void TWriteBook::UnlockRange(const std::string& first, const std::string& second) {
  WalkRange(first, second, false);
}
void TWriteBook::UnlockToEnd(const std::string& bookmark) {
  WalkToEnd(bookmark, false);
}

}  // namespace varnel
