// What each built form template must offer the component: a table of addresses per form.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace forms_test {

struct Cell {
  int section, table, row, column;
  std::string what;
  bool blank = true;  // empty in the blank form
  std::string Describe() const {
    return what + " (" + std::to_string(section) + "," + std::to_string(table) + "," +
           std::to_string(row) + "," + std::to_string(column) + ")";
  }
};

// A table whose rows all have the same number of cells: table 1 of a section, given by number
// or by a bookmark in it.
struct TableShape {
  std::string what;
  int section = 0;
  std::string bookmark;
  int tablesInSection, rows, columns;
  std::string Describe() const { return what; }
};

struct FormCase {
  std::string name;  // test name
  int award;
  std::string fileName;
  int sections;
  std::vector<Cell> cells;
  std::vector<TableShape> tables;
  std::vector<std::pair<std::string, int>> bookmarks;
  std::vector<std::string> tipBookmarks;  // the free-text section follows the bookmark's
  std::set<int> freeSections;             // open for typing in the blank form
  std::set<int> samePageSections;         // continuous; every other section starts a page
  std::vector<Cell> hiddenCells;          // besides the data cell and the one beside it
  std::set<int> lockedByLock;             // sections the lock adds
  std::vector<std::tuple<std::string, std::string, int>> pageLimits;

  std::filesystem::path Path() const { return std::filesystem::path(VARNEL_FORMS_DIR) / fileName; }
};

inline std::vector<Cell> ExpertCells() {
  std::vector<Cell> cells;
  const char* cover[] = {"name",   "expert type", "employer", "employer telephone",
                         "mobile", "e-mail"};
  for (int row = 1; row <= 6; ++row)
    cells.push_back({1, 1, row, 2, std::string("cover ") + cover[row - 1]});
  for (int row = 1; row <= 17; ++row) {
    const bool sixColumns = row == 1 || row == 2 || row == 4 || row == 5 || row == 6 || row == 16;
    for (int column : {2, 4, 6})
      if (column < 6 || sixColumns) cells.push_back({2, 1, row, column, "personal data"});
  }
  for (auto [row, column] : std::vector<std::pair<int, int>>{{1, 4},
                                                             {1, 6},
                                                             {2, 4},
                                                             {3, 4},
                                                             {4, 4},
                                                             {4, 6},
                                                             {5, 4},
                                                             {6, 4},
                                                             {7, 4},
                                                             {7, 6},
                                                             {8, 4},
                                                             {9, 4},
                                                             {10, 2},
                                                             {11, 2}})
    cells.push_back({3, 1, row, column, "disciplines and experience"});
  cells.push_back({4, 1, 1, 3, "data cell"});
  cells.push_back({4, 1, 1, 5, "cleared cell"});
  cells.push_back({2, 1, 1, 1, "lock cell", false});  // the caption of the name
  cells.push_back({2, 1, 1, 2, "scratch cell"});
  cells.push_back({2, 1, 1, 4, "status cell"});
  cells.push_back({6, 1, 1, 1, "research experience"});
  cells.push_back({7, 1, 1, 1, "academic results"});
  return cells;
}

inline std::vector<Cell> NominationCells() {
  return {{4, 1, 1, 3, "data cell"},
          {4, 1, 1, 5, "cleared cell"},
          {2, 1, 1, 1, "lock cell"},
          {2, 1, 1, 2, "scratch cell"},
          {2, 1, 1, 4, "status cell"}};
}

inline FormCase NominationCase(const std::string& name, int award, const std::string& prefix) {
  FormCase form;
  form.name = name;
  form.award = award;
  form.fileName = prefix + "推荐书.docx";
  form.sections = 24;
  form.cells = NominationCells();
  form.tables = {{"reserved row", 2, "", 1, 1, 5}, {"data row", 4, "", 1, 1, 5}};
  form.bookmarks = {{"ORVIK_PROJECT_BRIEF", 5},
                    {"ORVIK_SCIENCE_INNOVATION", 7},
                    {"ORVIK_EVALUATION_APPLICATION", 9},
                    {"ORVIK_APPLICATION", 11},
                    {"ORVIK_GETAWARD", 13},
                    {"ORVIK_INTELLECTUAL_PROPERTY", 15},
                    {"ORVIK_FINISHMAN", 17},
                    {"ORVIK_FINISHUNIT", 19},
                    {"ORVIK_RECOMADV", 21},
                    {"ORVIK_ATTACHMENT", 23}};
  for (const auto& [bookmark, section] : form.bookmarks) form.tipBookmarks.push_back(bookmark);
  form.freeSections = {3, 6, 8, 10, 11, 12, 14, 16, 18, 20, 22, 24};
  form.samePageSections = {4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
  form.hiddenCells = {
      {2, 1, 1, 1, "lock cell"}, {2, 1, 1, 2, "scratch cell"}, {2, 1, 1, 4, "status cell"}};
  form.lockedByLock = {8, 10, 11, 12, 24};
  form.pageLimits = {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION", 3},
                     {"ORVIK_EVALUATION_APPLICATION", "ORVIK_GETAWARD", 5},
                     {"ORVIK_ATTACHMENT", "", 3}};
  return form;
}

inline std::vector<FormCase> Forms() {
  FormCase expert;
  expert.name = "Expert";
  expert.award = 9;
  expert.fileName = "Tesmar计划评审专家推荐表.docx";
  expert.sections = 13;
  expert.cells = ExpertCells();
  expert.tables = {{"data row", 4, "", 1, 1, 5},
                   {"positions", 0, "T_RZ_ADMINEXP", 1, 17, 6},
                   {"research experience", 0, "ORVIK_T_XX_PARTICULAR", 1, 1, 1},
                   {"academic results", 0, "ORVIK_ZJ_STUDYCHIEF", 1, 1, 1}};
  expert.bookmarks = {{"T_RZ_ADMINEXP", 5},
                      {"ORVIK_T_XX_PARTICULAR", 6},
                      {"ORVIK_ZJ_STUDYCHIEF", 7},
                      {"ORVIK_ZJ_OTHERINFO", 8},
                      {"ORVIK_ZJ_RECOMMEND", 10}};
  expert.tipBookmarks = {"ORVIK_ZJ_OTHERINFO", "ORVIK_ZJ_RECOMMEND"};
  expert.freeSections = {9, 11};
  expert.samePageSections = {4, 9, 11, 12};
  expert.hiddenCells = {
      {4, 1, 1, 1, "reserved"}, {4, 1, 1, 2, "reserved"}, {4, 1, 1, 4, "reserved"}};
  return {expert, NominationCase("Invention", 3, "Kelvaro技术发明奖"),
          NominationCase("Progress", 4, "Kelvaro科技进步奖")};
}

}  // namespace forms_test
