#include "check/DataCheck.h"

#include <vector>

#include "document/WriteBook.h"
#include "entry/AwardTables.h"
#include "entry/CallContext.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

// One walk over the sections between two bookmarks; an empty second bookmark walks to the end.
struct Walk {
  const char* first;
  const char* second;
};

// The free-text sections of each award type, as the lock walks them.
std::vector<Walk> LockWalks(int awardType) {
  switch (awardType) {
    case 3:
    case 4:
      return {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION"},
              {"ORVIK_EVALUATION_APPLICATION", "ORVIK_GETAWARD"},
              {"ORVIK_ATTACHMENT", ""}};
    case 1:
      return {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION"},
              {"ORVIK_EVALUATION_APPLICATION", "ORVIK_GETAWARD"},
              {"ORVIK_INTELLECTUAL_PROPERTY", "ORVIK_ATTACHMENT"}};
    case 2:
      return {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION"},
              {"ORVIK_EVALUATION_APPLICATION", "ORVIK_PAPER"},
              {"ORVIK_PAPER", "ORVIK_T_RY_FINISHMAN"},
              {"ORVIK_ENGLISH_VERSION", "ORVIK_ATTACHMENT"}};
    case 5:
      return {{"ORVIK_FINISHMAN", "ORVIK_ACHIEVEMENT_STATUS"},
              {"ORVIK_ACHIEVEMENT_STATUS", "ORVIK_RECOMADV"},
              {"ORVIK_RECOMADV", "ORVIK_T_YJ_SPECADV"},
              {"ORVIK_T_YJ_SPECADV", "ORVIK_ATTACHMENT"},
              {"ORVIK_FINISHMAN_E", "ORVIK_ACHIEVEMENT_CONTRIBUTE_E"},
              {"ORVIK_ACHIEVEMENT_CONTRIBUTE_E", "ORVIK_ACHIEVEMENT_STATUS_E"},
              {"ORVIK_ACHIEVEMENT_STATUS_E", ""}};
    default:
      return {};
  }
}

// Unlocking follows the lock walks, except that types 2 and 5 split one range at an extra
// bookmark; the section holding that bookmark therefore stays locked.
std::vector<Walk> UnlockWalks(int awardType) {
  switch (awardType) {
    case 2:
      return {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION"},
              {"ORVIK_EVALUATION_APPLICATION", "ORVIK_PAPER"},
              {"ORVIK_PAPER", "ORVIK_PAPER_APPOINT"},
              {"ORVIK_PAPER_APPOINT", "ORVIK_T_RY_FINISHMAN"},
              {"ORVIK_ENGLISH_VERSION", "ORVIK_ATTACHMENT"}};
    case 5: {
      std::vector<Walk> walks = {{"ORVIK_FINISHMAN", "ORVIK_ACHIEVEMENT_CONTRIBUTE"},
                                 {"ORVIK_ACHIEVEMENT_CONTRIBUTE", "ORVIK_ACHIEVEMENT_STATUS"}};
      const auto locks = LockWalks(5);
      walks.insert(walks.end(), locks.begin() + 1, locks.end());
      return walks;
    }
    default:
      return LockWalks(awardType);
  }
}

void RunWalks(const std::vector<Walk>& walks, bool lock) {
  TWriteBook book;
  for (const Walk& walk : walks) {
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

std::string TDataCheck::CheckSections() {
  jet::Query query(DM->conBase);
  query.Open("select * from TB_LL_TableList where BL_IsCheck='Y' and JZ_AWORDLIST like '%" +
             std::to_string(awardType_) + "%' ");
  std::string report;
  for (query.First(); !query.Eof(); query.Next())
    report += CheckRowCount(
        query.FieldByName("bl_TName").AsString(), query.FieldByName("bl_TCName").AsString(),
        query.FieldByName("bl_MinRow").AsInteger(), query.FieldByName("bl_MaXRow").AsInteger());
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
  TWriteBook book;
  if (awardType_ != 3 && awardType_ != 4) return {};
  struct Limit {
    const char* first;
    const char* second;
    int pages;
  };
  static constexpr Limit kLimits[] = {
      {"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION", 3},
      {"ORVIK_EVALUATION_APPLICATION", "ORVIK_GETAWARD", 5},
      {"ORVIK_ATTACHMENT", "", 3}};
  std::string lines;
  for (const Limit& limit : kLimits) {
    std::string message;
    book.CheckPageLimit(limit.first, limit.second, limit.pages, message);
    if (!message.empty()) lines += message + "\r\n";
  }
  return lines;
}

int TDataCheck::LockDocument() {
  TWriteBook::SetProtection(0, kProtectPassword);
  {
    TWriteBook book;
    book.WriteCellText(2, 1, 1, 1, kLockMarker);
  }
  LockSections();
  return 1;
}

int TDataCheck::UnlockDocument() {
  TWriteBook::SetProtection(0, kProtectPassword);
  std::string lockCell, scratchCell;
  {
    TWriteBook book;
    book.WriteCellText(2, 1, 1, 2, kLockMarker);
    book.ReadCellText(2, 1, 1, 1, lockCell);
    book.ReadCellText(2, 1, 1, 2, scratchCell);
  }
  // Both raw cell texts, end-of-cell marks included: the lock cell must hold the marker alone.
  if (lockCell != scratchCell) return 0;
  TWriteBook::SetProtection(0, kProtectPassword);
  UnlockSections();
  return 1;
}

void TDataCheck::LockSections() {
  RunWalks(LockWalks(CurrentAwardType), true);
}

void TDataCheck::UnlockSections() {
  RunWalks(UnlockWalks(CurrentAwardType), false);
}

}  // namespace varnel
