#include "form/FormAddresses.h"

#include <algorithm>

namespace varnel {

std::vector<BookmarkRange> LockRanges(int awardType) {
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

// Unlocking follows the lock ranges, except that types 2 and 5 split one range at an extra
// bookmark; the section holding that bookmark therefore stays locked.
std::vector<BookmarkRange> UnlockRanges(int awardType) {
  switch (awardType) {
    case 2:
      return {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION"},
              {"ORVIK_EVALUATION_APPLICATION", "ORVIK_PAPER"},
              {"ORVIK_PAPER", "ORVIK_PAPER_APPOINT"},
              {"ORVIK_PAPER_APPOINT", "ORVIK_T_RY_FINISHMAN"},
              {"ORVIK_ENGLISH_VERSION", "ORVIK_ATTACHMENT"}};
    case 5: {
      std::vector<BookmarkRange> ranges = {
          {"ORVIK_FINISHMAN", "ORVIK_ACHIEVEMENT_CONTRIBUTE"},
          {"ORVIK_ACHIEVEMENT_CONTRIBUTE", "ORVIK_ACHIEVEMENT_STATUS"}};
      const auto locks = LockRanges(5);
      ranges.insert(ranges.end(), locks.begin() + 1, locks.end());
      return ranges;
    }
    default:
      return LockRanges(awardType);
  }
}

bool StartsWithBasePrefix(std::string_view bytes) {
  return bytes.size() >= kBaseFilePrefix.size() &&
         std::equal(kBaseFilePrefix.begin(), kBaseFilePrefix.end(), bytes.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace varnel
