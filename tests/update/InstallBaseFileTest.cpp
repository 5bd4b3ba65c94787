// Putting a new base.orv in place: one rename, the version recorded after it, nothing lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "UpdateFixtures.h"
#include "support/TestSupport.h"
#include "update/NetUrlJK.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using update_test::CountEntries;
using varnel::InstallBaseFile;

class InstallBaseFileTest : public ::testing::Test {
 protected:
  InstallBaseFileTest() {
    fs::create_directories(form_);
    WriteFile(source_, "new database");
  }
  TempDir dir_;
  fs::path form_ = dir_ / "form";
  fs::path source_ = dir_ / "extracted.orv";
};

TEST_F(InstallBaseFileTest, ReplacesTheFileThenRecords) {
  WriteFile(form_ / "base.orv", "old database");
  std::string seenWhenRecording;
  InstallBaseFile(source_, form_, [&] { seenWhenRecording = ReadFile(form_ / "base.orv"); });
  EXPECT_EQ(seenWhenRecording, "new database");  // recorded only once the file is in place
  EXPECT_EQ(ReadFile(form_ / "base.orv"), "new database");
  EXPECT_EQ(CountEntries(form_), 1u);  // no side files left
  EXPECT_EQ(ReadFile(source_), "new database");
}

TEST_F(InstallBaseFileTest, TheNewFileKeepsTheFormerPermissions) {
  WriteFile(form_ / "base.orv", "old database");
  fs::permissions(form_ / "base.orv", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write);
  InstallBaseFile(source_, form_, [] {});
  EXPECT_EQ(fs::status(form_ / "base.orv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);
}

TEST_F(InstallBaseFileTest, InstallsWhereThereWasNoFile) {
  InstallBaseFile(source_, form_, [] {});
  EXPECT_EQ(ReadFile(form_ / "base.orv"), "new database");
  EXPECT_EQ(CountEntries(form_), 1u);
}

TEST_F(InstallBaseFileTest, AFailedRecordPutsTheFormerFileBack) {
  WriteFile(form_ / "base.orv", "old database");
  EXPECT_THROW(InstallBaseFile(source_, form_, [] { throw std::runtime_error("registry"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(form_ / "base.orv"), "old database");
  EXPECT_EQ(CountEntries(form_), 1u);
}

TEST_F(InstallBaseFileTest, AFailedRecordWithoutFormerFileLeavesNone) {
  EXPECT_THROW(InstallBaseFile(source_, form_, [] { throw std::runtime_error("registry"); }),
               std::runtime_error);
  EXPECT_EQ(CountEntries(form_), 0u);
}

TEST_F(InstallBaseFileTest, AFailedReplacementChangesNothingAndRecordsNothing) {
  fs::create_directories(form_ / "base.orv" / "inside");  // a folder cannot be renamed over
  bool recorded = false;
  EXPECT_ANY_THROW(InstallBaseFile(source_, form_, [&] { recorded = true; }));
  EXPECT_FALSE(recorded);
  EXPECT_TRUE(fs::is_directory(form_ / "base.orv" / "inside"));
  EXPECT_EQ(CountEntries(form_), 1u);
}

TEST_F(InstallBaseFileTest, AMissingSourceOrFolderChangesNothing) {
  WriteFile(form_ / "base.orv", "old database");
  bool recorded = false;
  EXPECT_ANY_THROW(InstallBaseFile(dir_ / "missing.orv", form_, [&] { recorded = true; }));
  EXPECT_ANY_THROW(InstallBaseFile(source_, dir_ / "no-such-folder", [&] { recorded = true; }));
  EXPECT_FALSE(recorded);
  EXPECT_EQ(ReadFile(form_ / "base.orv"), "old database");
  EXPECT_EQ(CountEntries(form_), 1u);
}

}  // namespace
