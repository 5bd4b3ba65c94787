#include "check/DataCheck.h"

#include <vector>

#include "document/WriteBook.h"
#include "entry/AwardTables.h"
#include "entry/CallContext.h"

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
