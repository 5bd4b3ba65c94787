// The host's basedb sql command on the shipped base database and on files that are none.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShippedBase.h"
#include "store/DataModule.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunHost;
using testing_support::ShellQuote;
using testing_support::WriteFile;

testing_support::HostRun Sql(const fs::path& file, const std::string& sql) {
  return RunHost("basedb sql --ui console " + ShellQuote(file.string()) + " " + ShellQuote(sql));
}

TEST(HostBaseDb, PrintsOneRowALineWithTabsAndLeavesTheFileAsItWas) {
  testing_support::TempDir dir;
  const fs::path copy = dir / "base.orv";
  fs::copy_file(forms_test::BuiltBase(), copy);
  const std::string before = ReadFile(copy);

  auto run = Sql(copy,
                 "select BL_TNAME, BL_Sort, BL_Frame from TB_LL_TableLIST where JZ_AWORDLIST like "
                 "'%9%' order by BL_Sort asc ");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "T_ZJ_SPECIALIST\t10\tTFram_BASEINFO2\n"
            "T_RZ_ADMINEXP\t20\tTFram_AWARD\n"
            "ZJ_STUDYEXP\t40\tTFram_RECOMADV\n"
            "ZJ_STUDYCHIEF\t50\tTFram_BRIEF\n"
            "T_CJ_ACHIEVEMENT\t55\tTFram_AWARD1\n"
            "TIP_OTHERINFO\t60\tTFramTip\n"
            "TIP_RECOMMEND\t70\tTFramTip\n");

  // A value with line breaks, tabs and backslashes stays on its row and in its column.
  run = Sql(copy,
            "select 'a' || char(9) || 'b\\c' || char(10) || 'd', TipText from "
            "TB_LL_TableLIST where BL_TNAME='tip_recommend'");
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_TRUE(
      run.output.starts_with("a\\tb\\\\c\\nd\t推荐单位意见由推荐单位在Word中填写。\\n\\n1．"))
      << run.output;
  EXPECT_EQ(ReadFile(copy), before);
}

TEST(HostBaseDb, RefusesWhatIsNoBaseDatabaseAndChangesNothing) {
  testing_support::TempDir dir;
  const std::string base = ReadFile(forms_test::BuiltBase());
  const std::string prefix = base.substr(0, 8);
  testing_support::CreateDatabase(dir / "other.orv", "another password",
                                  "CREATE TABLE TB_LL_TableLIST (BL_TNAME TEXT);");
  varnel::TDM::RestoreBasePrefix(dir / "other.orv");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"other.orv", ReadFile(dir / "other.orv")},
      {"noise.orv", prefix + std::string(8192, '\x5A')},
      {"bare-prefix.orv", prefix},
      {"empty.orv", ""},
      {"truncated.orv", base.substr(0, 8 + 4096)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    const auto run = Sql(dir / c.name, "select count(*) from TB_LL_TableLIST");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(run.output.starts_with("varnel basedb sql: ")) << run.output;
    EXPECT_EQ(ReadFile(dir / c.name), c.bytes) << "unchanged";
  }
  // Every case but the cut-off copy fails before a statement can run, with one clear text.
  EXPECT_NE(Sql(dir / "noise.orv", "create table t (a)").output.find("is not a base database"),
            std::string::npos);
  EXPECT_NE(Sql(dir / "empty.orv", "create table t (a)").output.find("is not a base database"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir / "empty.orv"), "");
  const auto missing = Sql(dir / "missing.orv", "select 1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
  EXPECT_FALSE(fs::exists(dir / "missing.orv"));
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_FALSE(entry.path().string().ends_with("-journal")) << entry.path();
}

}  // namespace

namespace {

// Two builds of one output at once (two maintainers, or a build started twice): each works in
// a scratch file of its own, so both succeed and the output is a whole database either way;
// nothing is left beside it.
TEST(HostBaseDb, TwoBuildsOfOneOutputAtOnceLeaveAWholeDatabase) {
  testing_support::TempDir dir;
  const fs::path out = dir / "base.orv";
  fs::copy_file(forms_test::BuiltBase(), out);
  const std::string build = std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel basedb build " +
                            ShellQuote(forms_test::BaseSources().string()) + " " +
                            ShellQuote(out.string());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto run = testing_support::RunShell("(" + build + "; echo first $?) & " + build +
                                               "; echo second $?; wait");
    EXPECT_NE(run.output.find("first 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("second 0"), std::string::npos) << run.output;
    const auto counted = Sql(out, "select count(*) from TB_LL_TableLIST");
    EXPECT_EQ(counted.status, 0) << counted.output;
    EXPECT_NE(counted.output, "0\n");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
