#include "check/DataCheck.h"

#include <vector>

#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

void RunWalks(int awardType, const std::vector<BookmarkRange>& walks, bool lock) {
  TWriteBook book(awardType);
  for (const BookmarkRange& walk : walks) {
    const bool toEnd = *walk.second == '\0';
    if (lock)
      toEnd ? book.LockToEnd(walk.first) : book.LockRange(walk.first, walk.second);
    else
      toEnd ? book.UnlockToEnd(walk.first) : book.UnlockRange(walk.first, walk.second);
  }
}

}  // namespace

TDataCheck::TDataCheck(TDM& data, jet::Connection* base)
    : data_(data), awardType_(data.Form().awardType), base_(base) {}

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
  return base_ ? *base_ : data_.conBase;
}

std::vector<TDataCheck::SectionRule> TDataCheck::SectionRules(jet::Connection& base,
                                                              int awardType) {
  jet::Query query(base);
  query.Open("select * from TB_LL_TableList where BL_IsCheck='Y' and JZ_AWORDLIST like '%" +
             std::to_string(awardType) + "%' ");
  std::vector<SectionRule> rules;
  for (query.First(); !query.Eof(); query.Next())
    rules.push_back(
        {query.FieldByName("bl_TName").AsString(), query.FieldByName("bl_TCName").AsString(),
         query.FieldByName("bl_MinRow").AsInteger(), query.FieldByName("bl_MaXRow").AsInteger()});
  return rules;
}

std::string TDataCheck::CheckSections() {
  return CheckSections(SectionRules(Base(), awardType_));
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
       {&data_.T_ZJ_SPECIALIST, &data_.T_RZ_ADMINEXP, &data_.T_CJ_ACHIEVEMENT})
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
  TFormData data = data_.FormData();
  data.Base = &Base();
  TWriteBook book(awardType_, data);
  if (awardType_ != 3 && awardType_ != 4) return {};
  std::string lines;
  for (const PageLimit& limit : kNominationPageLimits) {
    const std::string message = book.CheckPageLimit(limit.first, limit.second, limit.pages);
    if (!message.empty()) lines += message + "\r\n";
  }
  return lines;
}

void TDataCheck::LockDocument(int awardType) {
  TWriteBook::SetProtection(false, kProtectPassword, awardType);
  TWriteBook(awardType).WriteCellText(kLockCell.section, kLockCell.table, kLockCell.row,
                                      kLockCell.column, kLockMarker);
  LockSections(awardType);
}

bool TDataCheck::UnlockDocument(int awardType) {
  TWriteBook::SetProtection(false, kProtectPassword, awardType);
  std::string lockCell, scratchCell;
  {
    TWriteBook book(awardType);
    book.WriteCellText(kScratchCell.section, kScratchCell.table, kScratchCell.row,
                       kScratchCell.column, kLockMarker);
    lockCell =
        book.ReadCellText(kLockCell.section, kLockCell.table, kLockCell.row, kLockCell.column);
    scratchCell = book.ReadCellText(kScratchCell.section, kScratchCell.table, kScratchCell.row,
                                    kScratchCell.column);
  }
  // Both raw cell texts, end-of-cell marks included: the lock cell must hold the marker alone.
  if (lockCell != scratchCell) return false;
  TWriteBook::SetProtection(false, kProtectPassword, awardType);
  UnlockSections(awardType);
  return true;
}

void TDataCheck::LockSections(int awardType) {
  RunWalks(awardType, LockRanges(awardType), true);
}

void TDataCheck::UnlockSections(int awardType) {
  RunWalks(awardType, UnlockRanges(awardType), false);
}

}  // namespace varnel
