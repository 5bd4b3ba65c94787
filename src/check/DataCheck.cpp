#include "check/DataCheck.h"

#include <vector>

#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

void RunWalks(const std::vector<BookmarkRange>& walks, bool lock) {
  TWriteBook book;
  for (const BookmarkRange& walk : walks) {
    const bool toEnd = *walk.second == '\0';
    if (lock)
      toEnd ? book.LockToEnd(walk.first) : book.LockRange(walk.first, walk.second);
    else
      toEnd ? book.UnlockToEnd(walk.first) : book.UnlockRange(walk.first, walk.second);
  }
}

}  // namespace

std::string TDataCheck::RunChecks() {
  switch (awardType_) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return CheckSections() + CheckPages();
    case 9:
      return CheckSections();
    default:
      return {};
  }
}

jet::Connection& TDataCheck::Base() {
  return base_ ? *base_ : DM->conBase;
}

std::vector<TDataCheck::SectionRule> TDataCheck::SectionRules() {
  jet::Query query(Base());
  query.Open("select * from TB_LL_TableList where BL_IsCheck='Y' and JZ_AWORDLIST like '%" +
             std::to_string(awardType_) + "%' ");
  std::vector<SectionRule> rules;
  for (query.First(); !query.Eof(); query.Next())
    rules.push_back(
        {query.FieldByName("bl_TName").AsString(), query.FieldByName("bl_TCName").AsString(),
         query.FieldByName("bl_MinRow").AsInteger(), query.FieldByName("bl_MaXRow").AsInteger()});
  return rules;
}

std::string TDataCheck::CheckSections() {
  return CheckSections(SectionRules());
}

std::string TDataCheck::CheckSections(const std::vector<SectionRule>& rules) {
  std::string report;
  for (const SectionRule& rule : rules)
    report += CheckRowCount(rule.table, rule.caption, rule.minRows, rule.maxRows);
  return report;
}

std::string TDataCheck::CheckRowCount(const std::string& tableName, const std::string& caption,
                                      int minRows, int maxRows) {
  data::DataSet* table = nullptr;
  for (data::MemTable* candidate :
       {&DM->T_ZJ_SPECIALIST, &DM->T_RZ_ADMINEXP, &DM->T_CJ_ACHIEVEMENT})
    if (!table && data::SameName(candidate->Name(), tableName)) table = candidate;
  if (!table) return {};
  const int rows = table->Active() ? table->RecordCount() : 0;
  std::string lines;
  if (minRows > 0 && rows == 0) lines += "必须填写 " + caption + "\r\n";
  if (maxRows > 0 && rows > maxRows)
    lines += caption + " 不能大于" + std::to_string(maxRows) + "行" + "\r\n";
  return lines;
}

std::string TDataCheck::CheckPages() {
  TFormData data = DM->FormData();
  data.Base = &Base();
  TWriteBook book(data);
  if (awardType_ != 3 && awardType_ != 4) return {};
  std::string lines;
  for (const PageLimit& limit : kNominationPageLimits) {
    std::string message;
    book.CheckPageLimit(limit.first, limit.second, limit.pages, message);
    if (!message.empty()) lines += message + "\r\n";
  }
  return lines;
}

int TDataCheck::LockDocument(int awardType) {
  TWriteBook::SetProtection(0, kProtectPassword, awardType);
  {
    TWriteBook book;
    book.WriteCellText(kLockCell.section, kLockCell.table, kLockCell.row, kLockCell.column,
                       kLockMarker);
  }
  LockSections(awardType);
  return 1;
}

int TDataCheck::UnlockDocument(int awardType) {
  TWriteBook::SetProtection(0, kProtectPassword, awardType);
  std::string lockCell, scratchCell;
  {
    TWriteBook book;
    book.WriteCellText(kScratchCell.section, kScratchCell.table, kScratchCell.row,
                       kScratchCell.column, kLockMarker);
    book.ReadCellText(kLockCell.section, kLockCell.table, kLockCell.row, kLockCell.column,
                      lockCell);
    book.ReadCellText(kScratchCell.section, kScratchCell.table, kScratchCell.row,
                      kScratchCell.column, scratchCell);
  }
  // Both raw cell texts, end-of-cell marks included: the lock cell must hold the marker alone.
  if (lockCell != scratchCell) return 0;
  TWriteBook::SetProtection(0, kProtectPassword, awardType);
  UnlockSections(awardType);
  return 1;
}

void TDataCheck::LockSections(int awardType) {
  RunWalks(LockRanges(awardType), true);
}

void TDataCheck::UnlockSections(int awardType) {
  RunWalks(UnlockRanges(awardType), false);
}

}  // namespace varnel
