/*
 * Checks the database layer that accepts Jet-style connection strings and statements and runs them
 * on a keyed SQLite file. Most tests build a keyed file with testing_support::CreateDatabase and
 * open a Connection on it. They then read or edit through a Query bound to that connection,
 * walking results with First, Next and Eof and reading values through Fields or FieldByName. The
 * JetConnection tests also open the file with the engine's own sqlite3 calls. That shows how
 * Connection keys files: a key derived once per password and salt and kept, few derivation rounds
 * for files it makes, and an optional run of bytes ahead of the database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/jet/Jet.h"
#include "support/TestSupport.h"

namespace {

using jet::Connection;
using jet::JetError;
using jet::Query;
using testing_support::TempDir;

// The rows are chosen so results can be traced. JZ_AWORDLIST holds '9', '349' and '34', so like
// '%9%' keeps the first two, and one BL_MinRow is NULL to show how an empty value reads. The
// doubled quote is SQL escaping, so the stored text is it's 100% odd.
constexpr const char* kSchema = R"(
  CREATE TABLE TB_LL_TableLIST (BL_TNAME TEXT COLLATE NOCASE, BL_TCNAME TEXT COLLATE NOCASE,
    BL_MinRow INTEGER, BL_Sort INTEGER, JZ_AWORDLIST TEXT COLLATE NOCASE);
  INSERT INTO TB_LL_TableLIST VALUES ('T_RZ_ADMINEXP', '任职情况', 1, 2, '9');
  INSERT INTO TB_LL_TableLIST VALUES ('T_ZJ_SPECIALIST', '基本信息', NULL, 1, '349');
  INSERT INTO TB_LL_TableLIST VALUES ('T_OTHER', 'it''s 100% odd', 0, 3, '34');
)";

// Each test gets a fresh directory and a file keyed with the same password, already open when the
// body runs. connection_ is declared last, so it is destroyed first, while the file still exists.
class JetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "base.db";
    testing_support::CreateDatabase(file_, "mk.r.t", kSchema);
    connection_.SetConnectionString(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file_.string() +
        ";Persist Security Info=False;Jet OLEDB:Database Password=mk.r.t");
    connection_.Open();
  }

  TempDir dir_;
  std::filesystem::path file_;
  Connection connection_;
};

TEST_F(JetTest, StatementsOfTheSystemGiveJetsResults) {
  Query query(connection_);
  query.Open("select * from TB_LL_TableLIST where JZ_AWORDLIST like '%9%' order by BL_Sort asc ");
  // Rows '349' (sort 1) and '9' (sort 2) match, so T_ZJ_SPECIALIST comes first. Its BL_MinRow is
  // NULL, which AsInteger reads as 0 and AsString as empty text. Field names are looked up in any
  // case.
  ASSERT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.FieldByName("bl_tname").AsString(), "T_ZJ_SPECIALIST");
  EXPECT_EQ(query.FieldByName("BL_MINROW").AsInteger(), 0) << "an empty value reads 0";
  EXPECT_EQ(query.FieldByName("BL_MinRow").AsString(), "");
  query.Next();
  EXPECT_EQ(query.FieldByName("BL_TCNAME").AsString(), "任职情况");
  EXPECT_EQ(query.FieldByName("BL_MinRow").AsInteger(), 1);

  // Names and text comparisons ignore case, as Jet's do.
  query.Open("select * from tb_ll_tablelist  where bl_TName=? and JZ_AWORDLIST like ?",
             {std::string("t_rz_adminexp"), std::string("%9%")});
  // One row matches: 't_rz_adminexp' meets 'T_RZ_ADMINEXP' through the column's NOCASE collation,
  // and its '9' also meets the like.
  EXPECT_EQ(query.RecordCount(), 1);
}

TEST_F(JetTest, QuotesAndPercentSignsInDataAreOnlyData) {
  Query query(connection_);
  // Bound as a parameter, the quote and the percent sign are compared as plain characters, so
  // exactly the stored third row matches.
  query.Open("select * from TB_LL_TableLIST where BL_TCNAME = ?", {std::string("it's 100% odd")});
  ASSERT_EQ(query.RecordCount(), 1);
  // A value shaped to close the quote stays one literal string and matches no row; spliced into
  // the statement text, it would have made the where clause true for every row.
  query.Open("select * from TB_LL_TableLIST where BL_TCNAME = ?", {std::string("x' or '1'='1")});
  EXPECT_EQ(query.RecordCount(), 0);
}

TEST_F(JetTest, EditsOfASingleTableResultAreStoredAtOnce) {
  {
    // The editing query lives in its own scope and is destroyed before the check opens. So the
    // check sees only what each Post and Delete already wrote.
    Query query(connection_);
    query.Open("select * from TB_LL_TableLIST order by BL_Sort");
    // Only BL_TNAME and BL_Sort are set on the appended row; BL_TCNAME stays NULL and later reads
    // back as empty text.
    query.Append();
    query.FieldByName("BL_TNAME").SetAsString("T_NEW");
    query.FieldByName("BL_Sort").SetAsInteger(9);
    query.Post();
    // First returns to sort 1, T_ZJ_SPECIALIST, and the Next after its edit lands on sort 2, the
    // row that is deleted.
    query.First();
    query.Edit();
    query.FieldByName("BL_TCNAME").SetAsString("个人信息");
    query.Post();
    query.Next();
    query.Delete();  // T_RZ_ADMINEXP
  }
  Query check(connection_);
  check.Open("select BL_TNAME, BL_TCNAME from TB_LL_TableLIST order by BL_Sort");
  std::vector<std::string> rows;
  for (check.First(); !check.Eof(); check.Next())
    rows.push_back(check.Fields(0).AsString() + "/" + check.Fields(1).AsString());
  // Ordered by BL_Sort, the survivors are sorts 1, 3 and the new 9. T_NEW has nothing after its
  // slash because its BL_TCNAME was never set.
  EXPECT_EQ(rows, (std::vector<std::string>{"T_ZJ_SPECIALIST/个人信息", "T_OTHER/it's 100% odd",
                                            "T_NEW/"}));
}

TEST_F(JetTest, AResultOfSeveralTablesIsReadOnly) {
  Query query(connection_);
  // A cross join of the three-row table with itself gives 3 × 3 = 9 rows. With two tables in the
  // statement the result is read-only, and Edit raises data::DataError rather than JetError.
  query.Open("select a.BL_TNAME, b.BL_TNAME from TB_LL_TableLIST a, TB_LL_TableLIST b");
  EXPECT_EQ(query.RecordCount(), 9);
  EXPECT_TRUE(query.ReadOnly());
  EXPECT_THROW(query.Edit(), data::DataError);
}

TEST_F(JetTest, ABadStatementRaisesWithTheEnginesMessage) {
  Query query(connection_);
  try {
    query.Open("select * from NO_SUCH_TABLE");
    FAIL();
  } catch (const JetError& e) {
    // JetError carries the engine's text, which names the missing table. The FAIL above catches
    // the case where Open returns without raising.
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos);
  }
}

TEST(JetConnection, MissingFileWrongPasswordAndNonDatabaseFailWithoutCreatingAnything) {
  TempDir dir;
  testing_support::CreateDatabase(dir / "good.db", "mk.r.t", "CREATE TABLE t (a TEXT);");
  testing_support::WriteFile(dir / "text.db", "this is not a database at all, not at all......");
  // There are three ways to fail: a file that does not exist, the right file with a wrong
  // password, and a text file that is not a database. Each must raise JetError and leave the
  // connection closed.
  struct Case {
    std::string file, password;
  } cases[] = {{(dir / "missing.db").string(), "mk.r.t"},
               {(dir / "good.db").string(), "other"},
               {(dir / "text.db").string(), "mk.r.t"}};
  for (const auto& c : cases) {
    Connection connection;
    connection.SetConnectionString("Data Source=" + c.file +
                                   ";Jet OLEDB:Database Password=" + c.password);
    EXPECT_THROW(connection.Open(), JetError) << c.file;
    EXPECT_FALSE(connection.Connected());
  }
  // Trying to open the missing file must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
  Connection good;
  // Connection-string keys match in any case and with a blank after the semicolon. The password is
  // different: the next test shows it must match exactly.
  good.SetConnectionString("data source=" + (dir / "good.db").string() +
                           "; JET OLEDB:DATABASE PASSWORD=mk.r.t");
  good.Open();
  EXPECT_TRUE(good.Connected());
}

// A connection keys the file with the key derived from its password and salt, kept for the
// process: the key must be the engine's own, open the file again, and never stand in for
// another password or another file's salt.
TEST(JetConnection, AKeyDerivedOnceIsTheEnginesAndServesOnlyItsPasswordAndFile) {
  TempDir dir;
  const std::filesystem::path file = dir / "keyed.db";
  testing_support::CreateDatabase(file, "mk.r.t",
                                  "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');");
  // Each call builds a new Connection, so a second open with the same password can only lean on
  // the key kept for the process, not on state in one object.
  auto connect = [&](const std::string& password) {
    auto connection = std::make_unique<Connection>();
    connection->SetConnectionString("Data Source=" + file.string() +
                                    ";Jet OLEDB:Database Password=" + password);
    connection->Open();
    return connection;
  };
  auto count = [](Connection& connection) {
    Query query(connection);
    query.Open("select count(*) as n from t");
    return query.FieldByName("n").AsInteger();
  };
  EXPECT_EQ(count(*connect("mk.r.t")), 1);
  EXPECT_EQ(count(*connect("mk.r.t")), 1) << "the kept key opens the file again";
  EXPECT_THROW(connect("other"), JetError);
  // The password is case-sensitive: MK.R.T derives another key and is refused.
  EXPECT_THROW(connect("MK.R.T"), JetError);

  // The derived key, given raw with the file's salt, is what the engine itself derives.
  std::string salt(16, '\0');
  // The engine keeps a keyed file's salt in its first 16 bytes, read here as they lie.
  std::ifstream(file, std::ios::binary).read(salt.data(), 16);
  const std::string key = jet::DeriveDatabaseKey("mk.r.t", salt);
  ASSERT_EQ(key.size(), 32u);
  // The raw form is x' followed by 96 upper-case hex digits and a closing quote. Those are 64
  // digits for the 32-byte key and 32 for the 16-byte salt, and the engine takes them as the key
  // without deriving its own.
  std::string raw = "x'";
  for (unsigned char c : key + salt) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    raw += hex;
  }
  raw += "'";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_key(db, raw.data(), static_cast<int>(raw.size())), SQLITE_OK);
  // sqlite3_key accepts any key, so a derived key that differed from the engine's would only show
  // here, where reading the table fails.
  EXPECT_EQ(sqlite3_exec(db, "select count(*) from t", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The same password with another salt must give another key.
  EXPECT_NE(jet::DeriveDatabaseKey("mk.r.t", std::string(16, 'a')), key);

  // The file made again (another salt, other rows) under the same name and password.
  std::filesystem::remove(file);
  // Recreated under the same path and password, the file has a new salt and two rows. A count of 2
  // shows the kept key was not reused for it.
  testing_support::CreateDatabase(file, "mk.r.t",
                                  "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('y'), ('z');");
  EXPECT_EQ(count(*connect("mk.r.t")), 2);
}

// A file the component makes is keyed with few rounds: the engine's default rounds do not open
// it, the few rounds do, and only with the password. Files keyed with the defaults still open,
// and refuse another password.
TEST(JetConnection, FilesItMakesAreKeyedWithFewRoundsAndOlderFilesStillOpen) {
  TempDir dir;
  auto connect = [](const std::filesystem::path& file, const std::string& password) {
    auto connection = std::make_unique<Connection>();
    connection->SetConnectionString("Data Source=" + file.string() +
                                    ";Jet OLEDB:Database Password=" + password);
    connection->Open();
    return connection;
  };
  const std::filesystem::path made = dir / "made.db";
  // The file is left empty so the Connection turns it into a database, keyed the way this
  // component makes files.
  testing_support::WriteFile(made, "");
  {
    auto connection = connect(made, "mk.r.t");
    connection->Execute("CREATE TABLE t (a TEXT)");
    connection->Execute("INSERT INTO t VALUES ('x')");
  }
  // The engine alone, keyed as a maintainer's shell would key it.
  auto opens = [&](const std::string& password, int rounds) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(made.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // With an empty password no key is set at all, and the engine reads the file as unkeyed.
    if (!password.empty()) sqlite3_key(db, password.data(), static_cast<int>(password.size()));
    const std::string pragma = "PRAGMA kdf_iter = " + std::to_string(rounds);
    if (rounds) sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
    const bool read =
        sqlite3_exec(db, "select count(*) from t", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return read;
  };
  // Only the fast round count together with the right password reads the file; the next lines
  // change one of the two at a time.
  EXPECT_TRUE(opens("mk.r.t", jet::kFastKdfIterations));
  EXPECT_FALSE(opens("mk.r.t", 0)) << "keyed with the engine's default rounds";
  EXPECT_FALSE(opens("other", jet::kFastKdfIterations));
  EXPECT_FALSE(opens("", 0)) << "read without any password";
  EXPECT_TRUE(connect(made, "mk.r.t")->Connected());
  EXPECT_THROW(connect(made, "other"), JetError);
  // An empty password is refused too, not taken as an unkeyed open.
  EXPECT_THROW(connect(made, ""), JetError);

  const std::filesystem::path older = dir / "older.db";
  // CreateDatabase keys with the engine's default rounds, like files not made by Connection. These
  // must still open, first by deriving and then with the kept key.
  testing_support::CreateDatabase(older, "mk.r.t", "CREATE TABLE t (a TEXT);");
  EXPECT_TRUE(connect(older, "mk.r.t")->Connected());
  EXPECT_TRUE(connect(older, "mk.r.t")->Connected()) << "with the key kept for the process";
  EXPECT_THROW(connect(older, "other"), JetError);
}

// A database behind a prefix is read and written where it lies: the prefix's bytes stay as
// they are, the file is never rewritten whole, and without the prefix said it does not open.
TEST(JetConnection, ADatabaseBehindAPrefixIsReadAndWrittenWhereItLies) {
  TempDir dir;
  const std::filesystem::path file = dir / "prefixed.db";
  // The file starts empty again: connect(0) makes the database, and only then is the prefix
  // written in front of it.
  testing_support::WriteFile(file, "");
  auto connect = [&](std::size_t prefix) {
    auto connection = std::make_unique<Connection>();
    connection->SetConnectionString("Data Source=" + file.string() +
                                    ";Jet OLEDB:Database Password=mk.r.t");
    connection->SetFilePrefix(prefix);
    connection->Open();
    return connection;
  };
  connect(0)->ExecuteScript("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');");
  const std::string prefix = "PREFIX!!";
  // The whole file is rewritten with the eight prefix bytes ahead of the database, so every page
  // now lies eight bytes further in.
  testing_support::WriteFile(file, prefix + testing_support::ReadFile(file));
  // The inode is compared before and after the writes to show the file was changed in place, not
  // replaced by a new file under the same name.
  const auto inode = [&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  };
  const auto before = inode();
  {
    auto connection = connect(prefix.size());
    Query query(*connection);
    query.Open("select a from t");
    EXPECT_EQ(query.Fields(0).AsString(), "x");
    for (int i = 0; i < 200; ++i)  // the file grows by pages, behind the prefix
      connection->Execute("INSERT INTO t VALUES (?)", {std::string(500, 'y')});
  }
  const std::string content = testing_support::ReadFile(file);
  // After the growth, the first eight bytes still read as the prefix.
  EXPECT_EQ(content.substr(0, prefix.size()), prefix);
  EXPECT_EQ(inode(), before) << "written in place, not replaced";
  EXPECT_THROW(connect(0), JetError) << "the prefix is no database";
  {
    auto again = connect(prefix.size());
    Query query(*again);
    query.Open("select count(*) as n from t");
    // One row from before plus the 200 inserted gives 201, read back through a fresh connection
    // told the same prefix.
    EXPECT_EQ(query.FieldByName("n").AsInteger(), 201);
  }
}

}  // namespace
