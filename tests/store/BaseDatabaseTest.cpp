#include <gtest/gtest.h>

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/jet/Jet.h"
#include "store/BaseDatabase.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using varnel::BaseDatabaseError;

std::vector<std::string> Query(const std::filesystem::path& file, const std::string& sql) {
  std::vector<std::string> rows;
  varnel::QueryBaseDatabase(file, sql, [&](const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? "\t" : "") + values[i];
    rows.push_back(line);
  });
  return rows;
}

TEST(Csv, QuotedFieldsAndLineEnds) {
  const auto rows = varnel::ParseCsv(
      "\xEF\xBB\xBF"
      "A,B,C\r\n1,\"x, \"\"y\"\"\",\r\n2,\"two\nlines\",z\n\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "x, \"y\"", ""}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2", "two\nlines", "z"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{""}));
}

class BaseDatabaseBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "src");
    WriteFile(
        dir_ / "src" / "schema.sql",
        "CREATE TABLE T_XB_SEX (ST_CODE TEXT COLLATE NOCASE, ST_CHDESCR TEXT COLLATE NOCASE,"
        " JZ_AWORDLIST TEXT COLLATE NOCASE, N INTEGER);\n"
        "CREATE TABLE TB_ll_Tip (BookmarkName TEXT COLLATE NOCASE, AwardID INTEGER, Memo TEXT);\n");
    WriteFile(dir_ / "src" / "T_XB_SEX.csv",
              "ST_CODE,ST_CHDESCR,JZ_AWORDLIST,N\n1,男,349,1\n2,女,349,\n");
    WriteFile(dir_ / "src" / "tips.sql",
              "INSERT INTO TB_ll_Tip VALUES ('ORVIK_A', 3, '第一部分');");
  }
  TempDir dir_;
};

TEST_F(BaseDatabaseBuild, BuildsAPrefixedKeyedDatabaseThatQueriesLikeJet) {
  const auto out = dir_ / "base.orv";
  // What a killed build left beside the output goes with the next build.
  WriteFile(dir_ / ".base.orv.building.Ab12cd", "left by a killed build");
  WriteFile(dir_ / ".base.orv.building.Ab12cd-journal", "and its journal");
  varnel::BuildBaseDatabase(dir_ / "src", out);
  const std::string bytes = ReadFile(out);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_TRUE(std::equal(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end(),
                         bytes.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << "encrypted";

  EXPECT_EQ(
      Query(out,
            "select ST_CHDESCR, N from t_xb_sex where jz_awordlist like '%9%' order by ST_CODE"),
      (std::vector<std::string>{"男\t1", "女\t"}));
  EXPECT_EQ(Query(out, "select Memo From TB_ll_Tip  where BookmarkName ='orvik_a' and AwardID=3"),
            (std::vector<std::string>{"第一部分"}));
  EXPECT_EQ(ReadFile(out), bytes) << "a query leaves the file as it was";
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".base.orv.building"))
        << entry.path();
  // One statement is run at a time: a second one would be dropped without a word.
  EXPECT_ANY_THROW(Query(out, "delete from T_XB_SEX where ST_CODE='1'; delete from T_XB_SEX"));
  EXPECT_EQ(ReadFile(out), bytes);
  EXPECT_EQ(Query(out, "select count(*) from T_XB_SEX; -- a comment may follow\n"),
            (std::vector<std::string>{"2"}));
  EXPECT_ANY_THROW(Query(out, "  ")) << "nothing to run";
}

// A source that would not build whole is refused, saying where, and the old file stays: a
// record short of fields, a quote never closed (it would take every record after it into one
// field), a text that is not UTF-8 (GBK, as a spreadsheet on a Chinese Windows saves CSV).
TEST_F(BaseDatabaseBuild, AFailedBuildLeavesTheOldFile) {
  const auto out = dir_ / "base.orv";
  WriteFile(out, "old");
  const std::string header = "ST_CODE,ST_CHDESCR,JZ_AWORDLIST,N\n";
  const std::pair<std::string, std::string> cases[] = {
      {header + "1,男\n", "T_XB_SEX.csv, record 2: 2 fields where the header has 4"},
      {header + "1,\"男,349,1\n2,女,349,\n", "T_XB_SEX.csv, record 2: a quoted field is never closed"},
      {header + "1,\xC4\xD0,349,1\n", "T_XB_SEX.csv, line 2: the text is not UTF-8"},
  };
  for (const auto& [csv, said] : cases) {
    SCOPED_TRACE(said);
    WriteFile(dir_ / "src" / "T_XB_SEX.csv", csv);
    try {
      varnel::BuildBaseDatabase(dir_ / "src", out);
      ADD_FAILURE() << "built";
    } catch (const BaseDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(out), "old");
  }
  EXPECT_THROW(varnel::BuildBaseDatabase(dir_.Path(), out), BaseDatabaseError) << "no schema.sql";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}

TEST_F(BaseDatabaseBuild, QueryRefusesWhatIsNoBaseDatabaseAndChangesNothing) {
  const auto plain = dir_ / "plain.orv";
  testing_support::CreateDatabase(plain, "another password", "CREATE TABLE t (a);");
  const std::string before = ReadFile(plain);
  EXPECT_THROW(Query(plain, "select * from t"), BaseDatabaseError);
  EXPECT_EQ(ReadFile(plain), before);
  // An empty file, or a bare prefix, would open as a new database that a statement could fill.
  const std::string prefix(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end());
  for (const std::string& bytes : {std::string(), prefix}) {
    WriteFile(dir_ / "empty.orv", bytes);
    EXPECT_THROW(Query(dir_ / "empty.orv", "create table t (a)"), BaseDatabaseError);
    EXPECT_EQ(ReadFile(dir_ / "empty.orv"), bytes);
  }
  EXPECT_THROW(Query(dir_ / "missing.orv", "select 1"), BaseDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.orv"));
}

// The one way a base database is opened: behind its prefix where it lies, or from the start of
// a file without one; a reading connection writes nothing at all.
TEST_F(BaseDatabaseBuild, OpensBehindThePrefixOrWithoutAndReadingOnlyWritesNothing) {
  const auto out = dir_ / "base.orv";
  varnel::BuildBaseDatabase(dir_ / "src", out);
  const std::string prefixed = ReadFile(out);
  WriteFile(dir_ / "plain.orv", prefixed.substr(varnel::kBaseFilePrefix.size()));
  for (const auto& file : {out, dir_ / "plain.orv"}) {
    SCOPED_TRACE(file.string());
    const std::string before = ReadFile(file);
    jet::Connection connection;
    varnel::OpenBaseDatabase(connection, file, /*readOnly=*/true);
    jet::Query query(connection);
    query.Open("select count(*) from T_XB_SEX");
    EXPECT_EQ(query.Fields(0).AsInteger(), 2);
    EXPECT_THROW(connection.Execute("delete from T_XB_SEX"), jet::JetError);
    connection.Close();
    EXPECT_EQ(ReadFile(file), before);
  }
  const std::string prefix(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end());
  WriteFile(dir_ / "bare.orv", prefix);
  jet::Connection connection;
  EXPECT_THROW(varnel::OpenBaseDatabase(connection, dir_ / "bare.orv"), jet::JetError);
  EXPECT_EQ(ReadFile(dir_ / "bare.orv"), prefix);
}

}  // namespace
