#include "document/WriteBook.h"

#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "platform/Error.h"

namespace varnel {

TWriteBook::TWriteBook(const TFormData& data) : data_(data) {
  doc_.AttachDocument(TitlePrefix(CurrentAwardType), true);
}

int TWriteBook::SetProtection(int protect, const std::string& password) {
  return SetProtection(protect, password, CurrentAwardType);
}

int TWriteBook::SetProtection(int protect, const std::string& password, int awardType) {
  std::shared_ptr<word::Application> application = word::Application::Connect();
  std::shared_ptr<word::Document> document = FindFormDocument(*application, TitlePrefix(awardType));
  if (!document) throw NoFormDocumentError(TitlePrefix(awardType));
  if (protect == 0) {
    if (document->ProtectionType() != word::wdNoProtection) document->Unprotect(password);
  } else if (document->ProtectionType() == word::wdNoProtection) {
    document->Protect(word::wdAllowOnlyFormFields, true, password);
  }
  return 1;
}

void TWriteBook::CheckPageLimit(const std::string& first, const std::string& second, int limit,
                                std::string& message) {
  std::string prompt;
  if (data_.Base) {
    jet::Query query(*data_.Base);
    query.Open("select Memo From TB_ll_Tip  where BookmarkName =? and AwardID=" +
                   std::to_string(CurrentAwardType),
               {first});
    if (query.RecordCount() > 0) prompt = query.FieldByName("Memo").AsString();
  }
  doc_.CheckPageSpan(first, second, prompt, limit, message);
}

void StoreStatus(const std::string& text) {
  TCtrlDoc doc;
  doc.AttachDocument(TitlePrefix(CurrentAwardType), true);
  doc.SetCellText(kStatusCell.section, kStatusCell.table, kStatusCell.row, kStatusCell.column,
                  text);
}

void FetchStatus(std::string& text) {
  TCtrlDoc doc;
  doc.AttachDocument(TitlePrefix(CurrentAwardType), true);
  doc.GetCellText(kStatusCell.section, kStatusCell.table, kStatusCell.row, kStatusCell.column,
                  text);
}

void TWriteBook::SelectTable(int section, int table) {
  currentSection_ = section;
  currentTable_ = table;
}

void TWriteBook::PutCell(int row, int column, const std::string& text) {
  doc_.SetCellText(currentSection_, currentTable_, row, column, text);
}

void TWriteBook::GetCell(int row, int column, std::string& text) {
  doc_.GetCellText(currentSection_, currentTable_, row, column, text);
}

bool TWriteBook::WriteCellText(int section, int table, int row, int column,
                               const std::string& text) {
  SelectTable(section, table);
  PutCell(row, column, "");
  PutCell(row, column, text);
  return true;
}

void TWriteBook::ReadCellText(int section, int table, int row, int column, std::string& text) {
  text.clear();
  SelectTable(section, table);
  GetCell(row, column, text);
}

int TWriteBook::BookmarkSection(const std::string& name) {
  return doc_.BookmarkSection(name);
}

void TWriteBook::WalkRange(const std::string& first, const std::string& second, bool lock) {
  const int from = doc_.BookmarkSection(first);
  const int to = doc_.BookmarkSection(second);
  for (int i = from + 1; i <= to - 1; ++i) lock ? doc_.LockSection(i) : doc_.UnlockSection(i);
}

void TWriteBook::WalkToEnd(const std::string& bookmark, bool lock) {
  const int from = doc_.BookmarkSection(bookmark);
  const int to = doc_.SectionCount();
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
