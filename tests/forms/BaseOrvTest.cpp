// The shipped base database against what the system reads from it: tables and columns,
// sections of the forms, field rules and the code tables they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "ShippedBase.h"
#include "columns/BuildTree.h"
#include "store/BaseDatabase.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

namespace {

using forms_test::ShippedBase;

// Each byte goes to std::toupper as an unsigned value, as std::toupper requires; this matters for
// the bytes of Chinese names and texts.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The columns expected in one table: the text ones must be declared TEXT COLLATE NOCASE and the
// integer ones INTEGER.
struct NamedTable {
  const char* table;
  std::vector<const char*> textColumns;
  std::vector<const char*> integerColumns;
};

// Every table and column the system names, with the type it reads the column as.
const std::vector<NamedTable> kNamedTables = {
    {"TB_LL_TableLIST",
     {"BL_TNAME", "BL_TCNAME", "BL_TableID", "BL_Frame", "Memo", "TipText", "BookMark",
      "BL_IsCheck", "JZ_AWORDLIST"},
     {"BL_MinRow", "BL_MaxRow", "BL_Sort"}},
    {"TB_LL_COLLIST",
     {"BL_TNAME",      "LL_CNAME",       "LL_CCNAME",      "LL_ORATYPE",   "LL_ADPTYPE",
      "LL_WIDTH",      "LL_DEC",         "LL_FKTABLE",     "LL_INITVALUE", "LL_VALUERANGE",
      "LL_ARROWORDER", "LL_TABORDER",    "LL_DWONAME",     "LL_PROMPT",    "LL_DPCNAME",
      "LL_FKTABLEID",  "LL_FKTABLEName", "LL_FKFieldName", "LL_CNAME2",    "LL_FKFieldName2",
      "LL_ISPKEY",     "LL_NULLVAILD",   "LL_INQUEVAILD",  "LL_RETTXT",    "LL_ONLYREAD",
      "LL_ISNAME",     "LL_NOSPACE",     "LL_EMAILVAILD",  "LL_RYIDVAILD", "LL_TELNOVAILD",
      "LL_Multi",      "JZ_AWORDLIST"},
     {"LL_ID"}},
    {"TB_ll_Tip", {"BookmarkName", "Memo"}, {"AwardID"}},
    {"T_BM_RECOMDEPT", {"ST_CODE", "ST_CHDESCR", "JZ_AWORDLIST"}, {}},
    {"T_XK_MAJORCODE",
     {"XK_MAJORCODE", "XK_CHDESCR", "XK_GRPNO", "XK_MAJORCODE1", "XK_MAJORCODE2", "XK_MAJORCODE3",
      "JZ_AWORDLIST"},
     {}},
    {"T_ZJ_NAME", {"ZY_GRPCODE", "JZ_AWORDLIST"}, {}},
};

// The declared type of every column of a table, by upper-cased name; text columns that
// compare without case are reported as "TEXT NOCASE".
std::map<std::string, std::string> DeclaredColumns(const std::string& table) {
  auto& base = ShippedBase::Get();
  std::map<std::string, std::string> columns;
  const auto sql =
      base.Column("select sql from sqlite_master where type='table' and name='" + table + "'");
  if (sql.empty()) return columns;
  for (const auto& row : base.Query("pragma table_info('" + table + "')")) {
    std::string type = Upper(row.at(2));
    // table_info reports the type without its collation, so NOCASE is looked for in the CREATE
    // text, ignoring case. For example, 'BL_TNAME TEXT COLLATE NOCASE' marks column BL_TNAME.
    const std::regex nocase("\\b" + row.at(1) + "\\s+TEXT\\s+COLLATE\\s+NOCASE\\b",
                            std::regex::icase);
    // Only a column declared as plain TEXT gets the suffix; a text column with any other collation
    // stays 'TEXT' and fails the NOCASE checks.
    if (type == "TEXT" && std::regex_search(sql.front(), nocase)) type += " NOCASE";
    columns[Upper(row.at(1))] = type;
  }
  return columns;
}

// A missing column shows as 'missing' instead of making at() throw, so one run reports every gap.
TEST(ShippedBase, HoldsEveryTableAndColumnTheSystemNamesWithItsType) {
  for (const auto& named : kNamedTables) {
    SCOPED_TRACE(named.table);
    const auto columns = DeclaredColumns(named.table);
    ASSERT_FALSE(columns.empty()) << "no such table";
    for (const char* column : named.textColumns)
      EXPECT_EQ(columns.count(Upper(column)) ? columns.at(Upper(column)) : "missing", "TEXT NOCASE")
          << column;
    for (const char* column : named.integerColumns)
      EXPECT_EQ(columns.count(Upper(column)) ? columns.at(Upper(column)) : "missing", "INTEGER")
          << column;
  }
}

// Walks every table in the base, not only the named ones, so any new text column without NOCASE
// also fails.
TEST(ShippedBase, EveryTextColumnComparesWithoutCase) {
  for (const auto& table :
       ShippedBase::Get().Column("select name from sqlite_master where type='table'")) {
    for (const auto& [column, type] : DeclaredColumns(table))
      if (type.starts_with("TEXT")) {
        EXPECT_EQ(type, "TEXT NOCASE") << table << "." << column;
      }
  }
}

// Lowercase values such as 't_rz_adminexp' find stored names like T_RZ_ADMINEXP only through the
// NOCASE collation. The frame list for award 9 must come back in BL_Sort order, with TFramTip
// twice.
TEST(ShippedBase, AnswersTheSystemsOwnStatements) {
  auto& base = ShippedBase::Get();
  // Names and values in another case than stored, as the system writes them.
  EXPECT_EQ(base.Column("select BL_Frame from TB_LL_TableLIST where JZ_AWORDLIST like '%9%' "
                        "order by BL_Sort asc "),
            (std::vector<std::string>{"TFram_BASEINFO2", "TFram_AWARD", "TFram_RECOMADV",
                                      "TFram_BRIEF", "TFram_AWARD1", "TFramTip", "TFramTip"}));
  // The award filter is a substring match on JZ_AWORDLIST, so a list '34' is picked by both '%3%'
  // and '%4%'.
  EXPECT_EQ(base.Column("select bl_TName from TB_LL_TableList where BL_IsCheck='Y' and "
                        "JZ_AWORDLIST like '%9%' "),
            (std::vector<std::string>{"T_ZJ_SPECIALIST", "T_RZ_ADMINEXP", "T_CJ_ACHIEVEMENT"}));
  EXPECT_EQ(base.Query("select * from TB_LL_TableLIST  where BL_TName='t_rz_adminexp' and "
                       "JZ_AWORDLIST like '%9%'")
                .size(),
            1u);
  EXPECT_EQ(base.Column("select ll_prompt from tb_ll_collist where bl_tname='t_zj_specialist' "
                        "and ll_cname='zj_email'")
                .size(),
            1u);
  EXPECT_EQ(base.Column("select XK_CHDESCR  FROM T_XK_MAJORCODE where XK_MAJORCODE='11014'"),
            std::vector<std::string>{"数理逻辑与数学基础"});
  // Award types 3 and 4 must each have exactly one page-limit prompt for each of these three
  // bookmarks.
  for (const char* award : {"3", "4"})
    for (const char* bookmark :
         {"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION", "ORVIK_ATTACHMENT"})
      EXPECT_EQ(base.Column(std::string("select Memo From TB_ll_Tip  where BookmarkName ='") +
                            bookmark + "' and AwardID=" + award)
                    .size(),
                1u)
          << "page-limit prompt of " << bookmark << " for award type " << award;
}

// Bookmarks that the printed forms carry, by the award types whose sections may send Word
// there.
const std::map<std::string, std::string> kFormBookmarks = {
    {"T_RZ_ADMINEXP", "9"},
    {"ORVIK_T_XX_PARTICULAR", "9"},
    {"ORVIK_ZJ_STUDYCHIEF", "9"},
    {"ORVIK_ZJ_OTHERINFO", "9"},
    {"ORVIK_ZJ_RECOMMEND", "9"},
    {"ORVIK_PROJECT_BRIEF", "34"},
    {"ORVIK_SCIENCE_INNOVATION", "34"},
    {"ORVIK_EVALUATION_APPLICATION", "34"},
    {"ORVIK_APPLICATION", "34"},
    {"ORVIK_GETAWARD", "34"},
    {"ORVIK_INTELLECTUAL_PROPERTY", "34"},
    {"ORVIK_FINISHMAN", "34"},
    {"ORVIK_FINISHUNIT", "34"},
    {"ORVIK_RECOMADV", "34"},
    {"ORVIK_ATTACHMENT", "34"},
};

TEST(ShippedBase, SectionsOfEachFormHaveDistinctKeysAndWorkingFrames) {
  // The working frames, the tip frame, and for the nomination forms one of the frame kinds
  // that the window knows but does not provide.
  const std::set<std::string> frames = {"TFRAM_BASEINFO2", "TFRAM_AWARD", "TFRAM_AWARD1",
                                        "TFRAM_RECOMADV",  "TFRAM_BRIEF", "TFRAMTIP",
                                        "TFRAM_BASEINFO1"};
  // Because of the substring filter, a section listed for '34' is counted in both form 3 and form
  // 4.
  for (const char* award : {"3", "4", "9"}) {
    SCOPED_TRACE(std::string("award type ") + award);
    const auto rows = ShippedBase::Get().Query(
        std::string("select BL_TNAME, BL_TCNAME, BL_Frame, TipText, BookMark, BL_Sort from "
                    "TB_LL_TableLIST where JZ_AWORDLIST like '%") +
        award + "%' order by BL_Sort asc ");
    // Every form needs at least six sections.
    ASSERT_GE(rows.size(), 6u);
    std::set<std::string> keys, sorts;
    bool heading = false;
    for (const auto& row : rows) {
      // Keys are compared upper-cased, matching the case-insensitive lookups; sort positions are
      // compared as the text they are read as.
      EXPECT_TRUE(keys.insert(Upper(row[0])).second) << "section key " << row[0] << " twice";
      EXPECT_TRUE(sorts.insert(row[5]).second) << "sort position " << row[5] << " twice";
      // Only forms 3 and 4 may carry this heading, as the check after the loop demands; form 9
      // must not.
      if (row[1] == "五、应用情况、经济效益和社会效益") heading = true;
      EXPECT_TRUE(frames.count(Upper(row[2]))) << row[1] << ": frame " << row[2];
      // Only tip sections need instructions and a bookmark listed in kFormBookmarks, and that
      // bookmark's award string must contain the current award.
      if (Upper(row[2]) != "TFRAMTIP") continue;
      EXPECT_FALSE(row[3].empty()) << row[1] << " has no instructions";
      const auto bookmark = kFormBookmarks.find(row[4]);
      ASSERT_NE(bookmark, kFormBookmarks.end()) << row[1] << ": bookmark " << row[4];
      EXPECT_NE(bookmark->second.find(award), std::string::npos) << row[4];
    }
    EXPECT_EQ(heading, std::string(award) != "9");
  }
}

TEST(ShippedBase, CheckedSectionsAndRowLimitsNameTheFormTables) {
  // A default FormContext is enough to reach the names of the three form tables.
  varnel::TDM dm{varnel::FormContext{}};
  const auto rows = ShippedBase::Get().Query(
      "select bl_TName, bl_TCName, bl_MinRow, bl_MaXRow from TB_LL_TableList where "
      "BL_IsCheck='Y'");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const bool formTable = Upper(row[0]) == dm.T_ZJ_SPECIALIST.Name() ||
                           Upper(row[0]) == dm.T_RZ_ADMINEXP.Name() ||
                           Upper(row[0]) == dm.T_CJ_ACHIEVEMENT.Name();
    EXPECT_TRUE(formTable) << row[1] << " checks " << row[0] << ", which is no form table";
    // BL_MinRow may not exceed BL_MaxRow, with a maximum of 0 counted as 1. So min 1 with max 0
    // passes, and min 2 with max 0 fails.
    EXPECT_LE(std::stoi(row[2]), std::max(std::stoi(row[3]), 1)) << row[1];
  }
  // The add command reads the row limit by the band's table name.
  for (const char* table : {"T_RZ_ADMINEXP", "T_CJ_ACHIEVEMENT"}) {
    // Looked up for award 9 by the band's table name, as the add command reads it; the limit must
    // be positive.
    const auto limit = ShippedBase::Get().Column(
        std::string("select BL_MaxRow from TB_LL_TableLIST  where BL_TName='") + table +
        "' and JZ_AWORDLIST like '%9%'");
    ASSERT_EQ(limit.size(), 1u) << table;
    EXPECT_GT(std::stoi(limit[0]), 0) << table;
  }
}

// Matches a section name against the TDM's three form tables, ignoring case, and answers null for
// any other name.
data::MemTable* FormTable(varnel::TDM& dm, const std::string& name) {
  for (data::MemTable* table : {&dm.T_ZJ_SPECIALIST, &dm.T_RZ_ADMINEXP, &dm.T_CJ_ACHIEVEMENT})
    if (Upper(name) == Upper(table->Name())) return table;
  return nullptr;
}

TEST(ShippedBase, EveryRuleNamesFieldsAndLookupsThatExist) {
  varnel::TDM dm{varnel::FormContext{}};
  auto& base = ShippedBase::Get();
  // The indexes of r below follow this select list: 3 is the editor kind, 4 the width, 6 the code
  // table, 7 and 8 its code and name columns, 9 and 11 the picked columns, 10 the companion field,
  // 12 to 16 the flags and 17 the award list.
  const auto rules = base.Query(
      "select BL_TNAME, LL_CNAME, LL_CCNAME, LL_ADPTYPE, LL_WIDTH, LL_PROMPT, LL_FKTABLE, "
      "LL_FKTABLEID, LL_FKTABLEName, LL_FKFieldName, LL_CNAME2, LL_FKFieldName2, LL_NULLVAILD, "
      "LL_EMAILVAILD, LL_RYIDVAILD, LL_TELNOVAILD, LL_Multi, JZ_AWORDLIST from TB_LL_COLLIST");
  // At least 50 rules, so that an empty or truncated rule table fails instead of passing
  // trivially.
  ASSERT_GE(rules.size(), 50u);
  for (const auto& r : rules) {
    SCOPED_TRACE(r[0] + "." + r[1]);
    data::MemTable* table = FormTable(dm, r[0]);
    ASSERT_NE(table, nullptr);
    data::Field* field = table->FindField(r[1]);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(r[2].empty()) << "caption";
    EXPECT_FALSE(r[5].empty()) << "prompt";
    // Every rule belongs to form 9 alone: the award list must be exactly '9'.
    EXPECT_EQ(r[17], "9");
    // Each of the five flags is either blank or 'Y'.
    for (int flag = 12; flag <= 16; ++flag)
      EXPECT_TRUE(r[flag].empty() || r[flag] == "Y") << "flag " << r[flag];
    // VARCHAR editors need a width equal to the field size, the 备注 kind only needs to fit, and any
    // other kind must be INTEGER.
    if (r[3] == "DATE") {
      EXPECT_TRUE(field->IsDateTime());
    } else if (r[3] == "VARCHAR") {
      ASSERT_EQ(field->DataType(), data::FieldType::Text);
      EXPECT_EQ(std::stoi(r[4]), field->Size()) << "editor width and field size";
    } else if (r[3] == "备注") {
      EXPECT_LE(std::stoi(r[4]), field->Size());
    } else {
      EXPECT_EQ(r[3], "INTEGER");
      EXPECT_EQ(field->DataType(), data::FieldType::Integer);
    }
    if (!r[10].empty()) {
      // A companion named by LL_CNAME2 must be a field of the same form table.
      EXPECT_NE(table->FindField(r[10]), nullptr) << "companion " << r[10];
    }
    // Without a code table, LL_FKFieldName, LL_CNAME2 and LL_Multi must all be empty.
    if (r[6].empty()) {
      EXPECT_TRUE(r[9].empty() && r[10].empty() && r[16].empty());
      continue;
    }
    // A lookup: its code table, the code and name columns, and what goes into the fields.
    const auto columns = DeclaredColumns(r[6]);
    ASSERT_FALSE(columns.empty()) << "code table " << r[6];
    EXPECT_TRUE(columns.count(Upper(r[7]))) << r[7];
    EXPECT_TRUE(columns.count(Upper(r[8]))) << r[8];
    EXPECT_TRUE(columns.count("JZ_AWORDLIST"));
    // Each picked column must be the code table's code column or its name column, in any case.
    for (const std::string& pick : {r[9], r[11]})
      if (!pick.empty()) {
        EXPECT_TRUE(Upper(pick) == Upper(r[7]) || Upper(pick) == Upper(r[8]));
      }
    EXPECT_FALSE(r[9].empty()) << "a lookup writes into its field";
    // LL_CNAME2 and LL_FKFieldName2 are either both set or both empty.
    EXPECT_EQ(r[10].empty(), r[11].empty()) << "companion and its source go together";
    // The code table must offer at least two rows to award 9, read in code order as the band reads
    // them.
    EXPECT_GE(
        base.Query("select * from " + r[6] + " where JZ_AWORDLIST like '%9%' order by " + r[7])
            .size(),
        2u)
        << "offered for the expert form";
  }
}

// The editors of the five frames of the expert form, by form table.
std::map<std::string, std::vector<std::string>> FrameEditors() {
  // The personal-data editors plus these four list and study editors make up the specialist
  // table's frame.
  std::vector<std::string> person = forms_test::PersonalDataEditors();
  person.insert(person.end(), {"ZJ_EVEXPLIST", "ZJ_ACADEMICLIST", "ZJ_STUDYEXP", "ZJ_STUDYCHIEF"});
  return {{"T_ZJ_SPECIALIST", person},
          {"T_RZ_ADMINEXP", {"RZ_UNITNAME", "RZ_DUTY", "RZ_BEGYEAR", "RZ_ENDYEAR", "RZ_LEVEL"}},
          {"T_CJ_ACHIEVEMENT", {"CJ_NAME", "CJ_GRANTDEPT", "CJ_GRANTYEAR", "CJ_LEVEL"}}};
}

// Each editor must have exactly one rule for award 9, neither missing nor duplicated.
TEST(ShippedBase, EveryEditorOfTheExpertFormHasOneRule) {
  for (const auto& [table, editors] : FrameEditors())
    for (const std::string& editor : editors)
      EXPECT_EQ(ShippedBase::Get()
                    .Query("select * from TB_LL_COLLIST where BL_TNAME='" + table +
                           "' and LL_CNAME='" + editor + "' and JZ_AWORDLIST like '%9%'")
                    .size(),
                1u)
          << table << "." << editor;
}

// Builds the code tree of a code table as the band does and answers each code's parent code
// in the tree ("" at the root).
std::map<std::string, std::string> TreeParents(const std::string& table, const std::string& code,
                                               const std::string& name) {
  // Feeds TBuildTree the same award-9 query in code order that a band uses, so the parents here
  // are the ones the band's tree holds.
  jet::Query lookup(ShippedBase::Get().connection);
  lookup.Open("select * from " + table + " where JZ_AWORDLIST like '%9%' order by " + code);
  ui::CodeTreeView tree;
  varnel::TBuildTree builder;
  builder.TreeView = &tree;
  // The code column serves as both the code field and the key field.
  builder.CodeField = builder.KeyField = code;
  builder.NameField = name;
  builder.CodeData = &lookup;
  builder.Build();
  std::map<std::string, std::string> parents;
  const ui::CodeTreeModel& model = tree.Model();
  for (int node = 0; node < model.Count(); ++node) {
    const std::string own = model.Record(node).Code;
    const int up = model.Parent(node);
    // A code that appears twice fails here, and the first parent seen is the one kept.
    EXPECT_TRUE(parents.emplace(own, up < 0 ? "" : model.Record(up).Code).second)
        << table << ": code " << own << " twice";
  }
  return parents;
}

TEST(ShippedBase, CodeTreesNestEveryCodeUnderItsLongestListedPrefix) {
  // The discipline table is always checked, plus every code table that a rule names; the set drops
  // duplicates.
  std::set<std::pair<std::string, std::string>> tables = {{"T_XK_MAJORCODE", "XK_MAJORCODE"}};
  for (const auto& row : ShippedBase::Get().Query(
           "select LL_FKTABLE, LL_FKTABLEID from TB_LL_COLLIST where LL_FKTABLE is not null"))
    tables.emplace(row[0], row[1]);
  for (const auto& [table, code] : tables) {
    SCOPED_TRACE(table);
    const auto parents =
        TreeParents(table, code, table == "T_XK_MAJORCODE" ? "XK_CHDESCR" : "ST_CHDESCR");
    ASSERT_FALSE(parents.empty());
    for (const auto& [child, parent] : parents) {
      std::string expected;
      // The expected parent is the longest proper prefix of the child that is itself a code, or ''
      // if there is none. For 1101400, with both 11014 and 110 present, 11014 wins.
      for (std::size_t n = child.size() - 1; n > 0 && expected.empty(); --n)
        if (parents.count(child.substr(0, n))) expected = child.substr(0, n);
      EXPECT_EQ(parent, expected) << child;
    }
  }
}

TEST(ShippedBase, DisciplineCodesFollowTheThreeLevelScheme) {
  const auto rows = ShippedBase::Get().Query(
      "select XK_MAJORCODE, XK_CHDESCR, XK_GRPNO, XK_MAJORCODE1, XK_MAJORCODE2, XK_MAJORCODE3 "
      "from T_XK_MAJORCODE order by XK_MAJORCODE");
  std::set<std::string> codes;
  std::map<std::size_t, int> byLength;
  for (const auto& r : rows) {
    codes.insert(r[0]);
    ++byLength[r[0].size()];
  }
  // Codes have exactly three lengths: 3, 5 and 7 digits.
  EXPECT_EQ(byLength.size(), 3u) << "only 3-, 5- and 7-digit codes";
  EXPECT_EQ(byLength[3], 62) << "every first-level discipline";
  EXPECT_GE(byLength[5], 500);
  EXPECT_GE(byLength[7], 300);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[0]);
    EXPECT_TRUE(std::all_of(r[0].begin(), r[0].end(), ::isdigit));
    EXPECT_FALSE(r[1].empty());
    EXPECT_FALSE(r[2].empty()) << "group";
    if (r[0].size() > 3) {
      // A 5- or 7-digit code needs the code two digits shorter to exist as its parent.
      EXPECT_TRUE(codes.count(r[0].substr(0, r[0].size() - 2))) << "parent";
    }
    // XK_MAJORCODE1 to 3 split the code into 3, 2 and 2 digits, with '00' for an absent level. So
    // 11014 gives 110, 14 and 00.
    EXPECT_EQ(r[3], r[0].substr(0, 3));
    EXPECT_EQ(r[4], r[0].size() >= 5 ? r[0].substr(3, 2) : "00");
    EXPECT_EQ(r[5], r[0].size() == 7 ? r[0].substr(5, 2) : "00");
  }
  // The professional fields follow the first level, grouped like it.
  EXPECT_EQ(
      ShippedBase::Get()
          .Query("select * from T_ZJ_NAME n join T_XK_MAJORCODE x on x.XK_MAJORCODE = n.ST_CODE "
                 "and x.XK_GRPNO = n.ZY_GRPCODE where n.JZ_AWORDLIST like '%9%'  and  "
                 "n.ZY_GRPCODE like '%%'")
          .size(),
      62u);
}

// Two builds from the same sources must be identical, and both must equal the copy in the build
// tree, so a stale base.orv fails.
TEST(ShippedBase, TheBuildIsReproducibleAndTheBuiltCopyIsCurrent) {
  testing_support::TempDir dir;
  varnel::BuildBaseDatabase(forms_test::BaseSources(), dir / "a.orv");
  varnel::BuildBaseDatabase(forms_test::BaseSources(), dir / "b.orv");
  const std::string pages = forms_test::PlainPages(dir / "a.orv");
  // The size floor keeps two empty or near-empty results from comparing equal.
  ASSERT_GT(pages.size(), 100000u);
  EXPECT_EQ(pages, forms_test::PlainPages(dir / "b.orv"));
  EXPECT_EQ(pages, forms_test::PlainPages(forms_test::BuiltBase()))
      << "the build tree's base.orv is built from the sources as they are";
}

}  // namespace

namespace {

// What the README tells a maintainer: the shipped base.orv, its 8-byte prefix taken off, opens
// in the sqlcipher shell with the password and the few rounds of its key, and shows nothing
// without them.
TEST(ShippedBase, OpensInTheSqlcipherShellAsTheReadmeSays) {
  // Skipped rather than failed where the shell is absent.
  if (testing_support::RunShell("command -v sqlcipher").status != 0)
    GTEST_SKIP() << "the sqlcipher shell is not installed (scripts/setup-deps installs it)";
  testing_support::TempDir work;
  const std::string copy = (work / "base.db").string();
  // tail -c +9 starts output at byte 9, which drops the 8-byte prefix so that sqlcipher sees the
  // database itself.
  ASSERT_EQ(testing_support::RunShell("tail -c +9 '" + std::string(VARNEL_BINARY_DIR) +
                                      "/forms/base.orv' > '" + copy + "'")
                .status,
            0);
  auto shell = [&](const std::string& statements) {
    // The statements go on the shell's standard input through printf '%s' inside double quotes, so
    // they must not contain a double quote.
    return testing_support::RunShell("printf '%s' \"" + statements + "\" | sqlcipher '" + copy +
                                     "'");
  };
  const auto keyed = shell(
      "PRAGMA key = 'mk.r.t';\nPRAGMA kdf_iter = 64;\n"
      "select count(*) from TB_LL_TableLIST where JZ_AWORDLIST like '%9%';\n");
  EXPECT_EQ(keyed.status, 0) << keyed.output;
  // atoi reads the leading count from the output; a positive count shows that the award-9 sections
  // could be read.
  EXPECT_GT(std::atoi(keyed.output.c_str()), 0) << keyed.output;
  // Leaving out the key, the iteration count or both must make the shell report 'not a database'.
  for (const char* without : {"", "PRAGMA key = 'mk.r.t';\n", "PRAGMA kdf_iter = 64;\n"}) {
    SCOPED_TRACE(without);
    const auto refused = shell(std::string(without) + "select count(*) from TB_LL_TableLIST;\n");
    EXPECT_NE(refused.output.find("not a database"), std::string::npos) << refused.output;
  }
}

}  // namespace
