// Telling a base database from anything else before it is installed.
#include <gtest/gtest.h>

#include <functional>

#include "UpdateFixtures.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "support/TestSupport.h"
#include "update/BaseDatabaseCheck.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using update_test::MakeBaseDatabase;
using update_test::ScopedEnv;
using varnel::IsBaseDatabaseFile;

// The prefix bytes copied into a std::string so the PrefixOnly and PrefixAndGarbage cases can
// write them alone or joined with filler.
const std::string kPrefix(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end());

// One case of the check: `label` becomes the generated test's name, `make` builds whatever should
// sit at the path (or nothing), and `accepted` is the answer IsBaseDatabaseFile must give.
struct FileCase {
  const char* label;
  std::function<void(const fs::path&)> make;
  bool accepted;
};

// A parameterised fixture with no state of its own; each FileCase is one test.
class BaseDatabaseCheck : public ::testing::TestWithParam<FileCase> {};

// TMPDIR is pointed at an empty folder, so the last expectation shows that whatever the check
// copies there is removed again. For Missing and Folder there is no regular file, so `before`
// stays empty and the unchanged-content comparison is skipped.
TEST_P(BaseDatabaseCheck, AcceptsOnlyBaseDatabases) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  fs::create_directories(dir / "tmp");
  const fs::path file = dir / "base.orv";
  GetParam().make(file);
  const std::string before = fs::is_regular_file(file) ? ReadFile(file) : "";
  EXPECT_EQ(IsBaseDatabaseFile(file), GetParam().accepted);
  if (fs::is_regular_file(file)) {
    EXPECT_EQ(ReadFile(file), before);  // looked at, never changed
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));  // its private copy is gone
}

// Only PrefixedKeyed and PlainKeyed expect acceptance. The other ten either pass MakeBaseDatabase
// a fourth argument or write something that is not a database at all. The final lambda names each
// test after its label.
INSTANTIATE_TEST_SUITE_P(
    Files, BaseDatabaseCheck,
    ::testing::Values(
        FileCase{"PrefixedKeyed", [](const fs::path& f) { MakeBaseDatabase(f, true, "m"); }, true},
        FileCase{"PlainKeyed", [](const fs::path& f) { MakeBaseDatabase(f, false, "m"); }, true},
        FileCase{"PrefixedWrongPassword",
                 [](const fs::path& f) { MakeBaseDatabase(f, true, "m", "other"); }, false},
        FileCase{"PlainWrongPassword",
                 [](const fs::path& f) { MakeBaseDatabase(f, false, "m", "other"); }, false},
        FileCase{"UnencryptedSqlite",
                 [](const fs::path& f) { MakeBaseDatabase(f, false, "m", ""); }, false},
        FileCase{"PrefixedUnencryptedSqlite",
                 [](const fs::path& f) { MakeBaseDatabase(f, true, "m", ""); }, false},
        FileCase{"Text", [](const fs::path& f) { WriteFile(f, "<html>not found</html>"); }, false},
        FileCase{"Empty", [](const fs::path& f) { WriteFile(f, ""); }, false},
        FileCase{"PrefixOnly", [](const fs::path& f) { WriteFile(f, kPrefix); }, false},
        FileCase{"PrefixAndGarbage",
                 [](const fs::path& f) { WriteFile(f, kPrefix + std::string(4096, 'x')); }, false},
        FileCase{"Missing", [](const fs::path&) {}, false},
        FileCase{"Folder", [](const fs::path& f) { fs::create_directories(f); }, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
