// Where things are in the form's document and its side files: the reserved cells, the
// bookmarks that the section writer, the lock walks and the page limits go by, and the prefix
// of the base database file. Everything that addresses the form by a fixed place takes it from
// here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel {

// A cell as the word processor counts it: section, table within the section, row, column; all
// from 1.
struct CellAddress {
  int section;
  int table;
  int row;
  int column;
};

// The data cell holds the form's data block: section 2 for award type 1, section 4 for every
// other; table 1, row 1, column 3. The cell beside it (column 5) is emptied with every save.
constexpr CellAddress DataCell(int awardType) {
  return {awardType == 1 ? 2 : 4, 1, 1, 3};
}
constexpr CellAddress ClearedCell(int awardType) {
  return {awardType == 1 ? 2 : 4, 1, 1, 5};
}
// The lock marker's cell, the scratch cell the unlock compares it with, and the status cell.
inline constexpr CellAddress kLockCell{2, 1, 1, 1};
inline constexpr CellAddress kScratchCell{2, 1, 1, 2};
inline constexpr CellAddress kStatusCell{2, 1, 1, 4};
// Whether those cells are the form's own, out of print. On the expert form (award type 9)
// section 2, table 1, row 1 is the first row of the personal data: the lock marker would stand
// in the caption of the name, the scratch marker in the name. The status cell is settled for
// award types 1 to 5 only (on the expert form it is the sex). The exports write none of them
// where they are not.
constexpr bool HasLockCells(int awardType) {
  return awardType != 9;
}
constexpr bool HasStatusCell(int awardType) {
  return awardType >= 1 && awardType <= 5;
}
// The text written into the lock cell when the form is locked.
inline constexpr const char* kLockMarker = "846";

// Bookmarks of the expert form whose sections the section writer fills.
inline constexpr const char* kPositionsBookmark = "T_RZ_ADMINEXP";
inline constexpr const char* kStudyChiefBookmark = "ORVIK_ZJ_STUDYCHIEF";
inline constexpr const char* kStudyExperienceBookmark = "ORVIK_T_XX_PARTICULAR";

// The sections strictly between the sections of two bookmarks; an empty second bookmark runs
// to the last section.
struct BookmarkRange {
  const char* first;
  const char* second;
};
// The free-text ranges that locking locks and unlocking unlocks, per award type.
std::vector<BookmarkRange> LockRanges(int awardType);
std::vector<BookmarkRange> UnlockRanges(int awardType);

// A part of the nomination forms (award types 3 and 4) with its page limit.
struct PageLimit {
  const char* first;
  const char* second;
  int pages;
};
inline constexpr PageLimit kNominationPageLimits[] = {
    {"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION", 3},
    {"ORVIK_EVALUATION_APPLICATION", "ORVIK_GETAWARD", 5},
    {"ORVIK_ATTACHMENT", "", 3}};

// The base database file is kept behind these 8 bytes.
inline constexpr std::array<std::uint8_t, 8> kBaseFilePrefix = {0x3D, 0x0E, 0x74, 0x66,
                                                                0x40, 0x41, 0xE0, 0x6B};
inline constexpr const char* kBaseFileName = "base.orv";
bool StartsWithBasePrefix(std::string_view bytes);

}  // namespace varnel
