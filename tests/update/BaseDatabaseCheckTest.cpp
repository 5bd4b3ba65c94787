// Telling a whole base database from anything else before it is installed: only what the
// project's own builder makes, with every table and column the component reads, passes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "UpdateFixtures.h"
#include "form/FormAddresses.h"
#include "store/BaseDatabase.h"
#include "support/TestSupport.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using update_test::BuiltBase;

const std::string kPrefix(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end());

// A built base database changed by `statements` (run keyed, behind the prefix).
std::string Changed(const std::vector<std::string>& statements) {
  TempDir dir;
  WriteFile(dir / "base.orv", BuiltBase("n"));
  for (const std::string& statement : statements)
    varnel::QueryBaseDatabase(dir / "base.orv", statement, [](const auto&) {});
  return ReadFile(dir / "base.orv");
}

// One row of the table. label names the generated test, make puts something (or nothing) at the
// path, and refusal is matched as a substring of the error message.
struct FileCase {
  const char* label;
  std::function<void(const fs::path&)> make;
  const char* refusal;  // a part of the reason given; nullptr: accepted
};

class BaseDatabaseCheck : public ::testing::TestWithParam<FileCase> {};

TEST_P(BaseDatabaseCheck, AcceptsOnlyWholeBaseDatabases) {
  TempDir dir;
  const fs::path file = dir / "base.orv";
  // make may create nothing (Missing) or a folder (Folder), so the earlier bytes are read only
  // when a regular file exists.
  GetParam().make(file);
  const std::string before = fs::is_regular_file(file) ? ReadFile(file) : "";
  if (!GetParam().refusal) {
    EXPECT_NO_THROW(varnel::VerifyBaseDatabase(file));
  } else {
    // A refused file must throw BaseDatabaseError with refusal somewhere in its message. Any other
    // exception escapes and fails the test, and returning normally is reported as "accepted".
    try {
      varnel::VerifyBaseDatabase(file);
      ADD_FAILURE() << "accepted";
    } catch (const varnel::BaseDatabaseError& e) {
      EXPECT_NE(e.Message().find(GetParam().refusal), std::string::npos) << e.Message();
    }
  }
  if (fs::is_regular_file(file)) {
    EXPECT_EQ(ReadFile(file), before);  // looked at, never changed
  }
  // Checking adds nothing to the folder. It holds one entry when the case put anything at the path
  // (the Folder case counts its folder) and none otherwise.
  EXPECT_EQ(update_test::CountEntries(dir.Path()), fs::exists(file) ? 1u : 0u);
}

// The last argument names each instance after its label, so a failing case is reported by that
// name.
INSTANTIATE_TEST_SUITE_P(
    Files, BaseDatabaseCheck,
    ::testing::Values(
        FileCase{"Built", [](const fs::path& f) { update_test::WriteBuiltBase(f, "m"); }, nullptr},
        FileCase{"BuiltWithoutPrefix",
                 [](const fs::path& f) { update_test::WriteBuiltBase(f, "m", false); }, nullptr},
        FileCase{"ForeignTableX",
                 [](const fs::path& f) {
                   // A valid database whose schema lacks the component's tables; the refusal names
                   // TB_LL_TableLIST.
                   WriteFile(f, update_test::BuiltFromSchema("CREATE TABLE x (a TEXT);"));
                 },
                 "no table TB_LL_TableLIST"},
        FileCase{"MissingColumn",
                 [](const fs::path& f) {
                   // Recreates TB_LL_COLLIST from a copy that selects every listed column except
                   // LL_PROMPT, then drops the copy. LL_PROMPT is therefore the column the check
                   // reports missing.
                   WriteFile(f, Changed({"ALTER TABLE TB_LL_COLLIST RENAME TO FORMER",
                                         "CREATE TABLE TB_LL_COLLIST AS SELECT LL_ID, BL_TNAME, "
                                         "LL_CNAME, LL_CCNAME, LL_ORATYPE, LL_ADPTYPE, LL_WIDTH, "
                                         "LL_DEC, LL_ISPKEY, LL_FKTABLE, LL_INITVALUE, "
                                         "LL_VALUERANGE, LL_ARROWORDER, LL_TABORDER, "
                                         "LL_NULLVAILD, LL_INQUEVAILD, LL_RETTXT, LL_ONLYREAD, "
                                         "LL_DWONAME, LL_DPCNAME, LL_ISNAME, LL_NOSPACE, "
                                         "LL_FKTABLEID, LL_FKTABLEName, LL_FKFieldName, "
                                         "LL_CNAME2, LL_FKFieldName2, LL_EMAILVAILD, "
                                         "LL_RYIDVAILD, LL_TELNOVAILD, LL_Multi, JZ_AWORDLIST "
                                         "FROM FORMER",
                                         "DROP TABLE FORMER"}));
                 },
                 "no column LL_PROMPT"},
        FileCase{"MissingTipTable",
                 [](const fs::path& f) { WriteFile(f, Changed({"DROP TABLE TB_ll_Tip"})); },
                 "no table TB_ll_Tip"},
        FileCase{"CodeTableARuleNamesIsMissing",
                 [](const fs::path& f) { WriteFile(f, Changed({"DROP TABLE T_XB_SEX"})); },
                 "no table T_XB_SEX (named by a field rule)"},
        FileCase{"CodeColumnARuleNamesIsMissing",
                 [](const fs::path& f) {
                   // The code table T_XB_SEX still exists, but its rule now names the column
                   // NO_SUCH. The refusal must therefore come from checking the named column, not
                   // the table.
                   WriteFile(f, Changed({"UPDATE TB_LL_COLLIST SET LL_FKTABLEName = 'NO_SUCH' "
                                         "WHERE LL_FKTABLE = 'T_XB_SEX'"}));
                 },
                 "no column NO_SUCH"},
        FileCase{"DamagedPage",
                 [](const fs::path& f) {
                   // Flips 64 bytes with XOR 0x5A, starting 100 bytes into the fourth 4096-byte
                   // block after the prefix. For example, with the prefix size p the first flipped
                   // byte is at p + 12288 + 100 = p + 12388, so the prefix itself stays intact.
                   std::string bytes = BuiltBase("m");
                   for (std::size_t i = 0; i < 64; ++i)
                     bytes[kPrefix.size() + 4096 * 3 + 100 + i] ^= 0x5A;
                   WriteFile(f, bytes);
                 },
                 "not a whole base database"},
        FileCase{"Truncated",
                 [](const fs::path& f) {
                   const std::string bytes = BuiltBase("m");
                   // Cuts off the last 4096 bytes. A file that is only the prefix, or empty, is
                   // refused with "holds no database" instead.
                   WriteFile(f, bytes.substr(0, bytes.size() - 4096));
                 },
                 "not a whole base database"},
        FileCase{"WrongPassword",
                 [](const fs::path& f) { WriteFile(f, update_test::BuiltWithPassword("guess")); },
                 "not a whole base database"},
        FileCase{"Unencrypted",
                 [](const fs::path& f) { WriteFile(f, update_test::BuiltUnencrypted(false)); },
                 "not a whole base database"},
        FileCase{"PrefixedUnencrypted",
                 [](const fs::path& f) { WriteFile(f, update_test::BuiltUnencrypted(true)); },
                 "not a whole base database"},
        FileCase{"Text", [](const fs::path& f) { WriteFile(f, "<html>not found</html>"); },
                 "not a whole base database"},
        FileCase{"Empty", [](const fs::path& f) { WriteFile(f, ""); }, "holds no database"},
        FileCase{"PrefixOnly", [](const fs::path& f) { WriteFile(f, kPrefix); },
                 "holds no database"},
        FileCase{"PrefixAndGarbage",
                 [](const fs::path& f) { WriteFile(f, kPrefix + std::string(4096, 'x')); },
                 "not a whole base database"},
        FileCase{"Missing", [](const fs::path&) {}, "is no file"},
        FileCase{"Folder", [](const fs::path& f) { fs::create_directories(f); }, "is no file"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
