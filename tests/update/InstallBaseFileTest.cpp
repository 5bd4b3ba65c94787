// Putting a new base.orv in place: one rename, checked where it lies, the version recorded
// after it, nothing lost, and nothing that stood beside the former file played into the new.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "UpdateFixtures.h"
#include "platform/jet/Jet.h"
#include "store/BaseDatabase.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"
#include "update/NetUrlJK.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using update_test::CountEntries;
using update_test::MarkerOf;
using varnel::InstallBaseFile;

class InstallBaseFileTest : public ::testing::Test {
 protected:
  InstallBaseFileTest() {
    fs::create_directories(form_);
    update_test::WriteBuiltBase(source_, "new");
  }
  std::string Target() const { return (form_ / "base.orv").string(); }
  // Everything in the form's folder but base.orv.
  std::size_t Beside() const {
    return CountEntries(form_) - (fs::exists(form_ / "base.orv") ? 1 : 0);
  }

  // A writer of base.orv killed in the middle of a transaction: its journal stays beside the
  // file, which already holds some of its changed pages.
  void KillAWriterMidway() {
    const pid_t child = ::fork();
    if (child == 0) {
      jet::Connection connection;
      varnel::OpenBaseDatabase(connection, form_ / "base.orv");
      connection.Execute("PRAGMA cache_size = 2");
      connection.Execute("BEGIN");
      connection.Execute("UPDATE TB_LL_COLLIST SET LL_PROMPT = 'half written'");
      connection.Execute("UPDATE T_TEST_MARK SET MARK = 'half written'");
      ::_exit(0);  // no commit, no rollback: as killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(Target() + "-journal"));
    ASSERT_GT(fs::file_size(Target() + "-journal"), 0u);
  }

  TempDir dir_;
  fs::path form_ = dir_ / "form";
  fs::path source_ = dir_ / "extracted.orv";
};

TEST_F(InstallBaseFileTest, ReplacesTheFileThenRecords) {
  update_test::WriteBuiltBase(form_ / "base.orv", "old");
  std::string seenWhenRecording;
  InstallBaseFile(source_, form_, [&] { seenWhenRecording = MarkerOf(form_ / "base.orv"); });
  EXPECT_EQ(seenWhenRecording, "new");  // recorded only once the file is in place
  EXPECT_EQ(ReadFile(form_ / "base.orv"), ReadFile(source_));
  EXPECT_EQ(Beside(), 0u);  // no side files left
}

TEST_F(InstallBaseFileTest, TheNewFileKeepsTheFormerPermissions) {
  update_test::WriteBuiltBase(form_ / "base.orv", "old");
  fs::permissions(form_ / "base.orv", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write);
  InstallBaseFile(source_, form_, [] {});
  EXPECT_EQ(fs::status(form_ / "base.orv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);
}

TEST_F(InstallBaseFileTest, InstallsWhereThereWasNoFile) {
  InstallBaseFile(source_, form_, [] {});
  EXPECT_EQ(MarkerOf(form_ / "base.orv"), "new");
  EXPECT_EQ(CountEntries(form_), 1u);
}

TEST_F(InstallBaseFileTest, AFailedRecordPutsTheFormerFileBack) {
  const std::string old = update_test::WriteBuiltBase(form_ / "base.orv", "old");
  EXPECT_THROW(InstallBaseFile(source_, form_, [] { throw std::runtime_error("registry"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(form_ / "base.orv"), old);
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
  const std::string old = update_test::WriteBuiltBase(form_ / "base.orv", "old");
  bool recorded = false;
  EXPECT_ANY_THROW(InstallBaseFile(dir_ / "missing.orv", form_, [&] { recorded = true; }));
  EXPECT_ANY_THROW(InstallBaseFile(source_, dir_ / "no-such-folder", [&] { recorded = true; }));
  EXPECT_FALSE(recorded);
  EXPECT_EQ(ReadFile(form_ / "base.orv"), old);
  EXPECT_EQ(CountEntries(form_), 1u);
}

// A journal left by a killed writer belongs to the former file: it is rolled back into that
// file, never played into the new one.
TEST_F(InstallBaseFileTest, AStaleJournalNeverReachesTheNewFile) {
  update_test::WriteBuiltBase(form_ / "base.orv", "old");
  KillAWriterMidway();
  InstallBaseFile(source_, form_, [] {});
  EXPECT_FALSE(fs::exists(Target() + "-journal"));
  EXPECT_EQ(Beside(), 0u);
  EXPECT_EQ(ReadFile(form_ / "base.orv"), ReadFile(source_));
  EXPECT_NO_THROW(varnel::VerifyBaseDatabase(form_ / "base.orv"));
  EXPECT_EQ(MarkerOf(form_ / "base.orv"), "new");  // opening it plays nothing into it
  EXPECT_EQ(ReadFile(form_ / "base.orv"), ReadFile(source_));
}

TEST_F(InstallBaseFileTest, AFormerFilePutBackHasItsJournalRolledBack) {
  update_test::WriteBuiltBase(form_ / "base.orv", "old");
  KillAWriterMidway();
  EXPECT_THROW(InstallBaseFile(source_, form_, [] { throw std::runtime_error("registry"); }),
               std::runtime_error);
  EXPECT_EQ(Beside(), 0u);
  EXPECT_NO_THROW(varnel::VerifyBaseDatabase(form_ / "base.orv"));
  EXPECT_EQ(MarkerOf(form_ / "base.orv"), "old");
  std::string prompt;
  varnel::QueryBaseDatabase(form_ / "base.orv",
                            "SELECT count(*) FROM TB_LL_COLLIST WHERE LL_PROMPT = 'half written'",
                            [&](const auto& row) { prompt = row.at(0); });
  EXPECT_EQ(prompt, "0");
}

// Beside a former file that does not open, nothing can be rolled back: what stands there goes
// aside with that file, and comes back with it when the install fails.
TEST_F(InstallBaseFileTest, WhatStandsBesideAnUnreadableFormerFileMovesWithIt) {
  WriteFile(form_ / "base.orv", "not a database");
  WriteFile(Target() + "-shm", "shared memory");
  WriteFile(Target() + "-wal", "a log");
  EXPECT_THROW(InstallBaseFile(source_, form_, [] { throw std::runtime_error("registry"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(form_ / "base.orv"), "not a database");
  EXPECT_EQ(ReadFile(Target() + "-shm"), "shared memory");
  EXPECT_EQ(ReadFile(Target() + "-wal"), "a log");
  EXPECT_EQ(CountEntries(form_), 3u);

  InstallBaseFile(source_, form_, [] {});
  EXPECT_EQ(MarkerOf(form_ / "base.orv"), "new");
  EXPECT_EQ(CountEntries(form_), 1u);
}

// A writer still at work on base.orv keeps it: the install gives up (after the engine's short
// wait for the lock) rather than replace the file under it, and the writer finishes.
TEST_F(InstallBaseFileTest, AWriterAtWorkKeepsTheFile) {
  const std::string old = update_test::WriteBuiltBase(form_ / "base.orv", "old");
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    jet::Connection connection;
    varnel::OpenBaseDatabase(connection, form_ / "base.orv");
    connection.Execute("BEGIN IMMEDIATE");
    connection.Execute("UPDATE T_TEST_MARK SET MARK = 'written'");
    char byte = 1;
    if (::write(toParent[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1) ::_exit(2);
    connection.Execute("COMMIT");
    connection.Close();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(toParent[0], &byte, 1), 1);  // the writer holds its transaction open
  try {
    InstallBaseFile(source_, form_, [] {});
    ADD_FAILURE() << "installed under a writer at work";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("being written by another program"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ReadFile(form_ / "base.orv"), old);
  ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(MarkerOf(form_ / "base.orv"), "written");
  EXPECT_EQ(CountEntries(form_), 1u);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST_F(InstallBaseFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  WriteFile(dir_ / "victim", "someone else's file");
  fs::create_symlink(dir_ / "victim", form_ / "base.orv");
  EXPECT_ANY_THROW(InstallBaseFile(source_, form_, [] {}));
  EXPECT_EQ(ReadFile(dir_ / "victim"), "someone else's file");
  EXPECT_TRUE(fs::is_symlink(form_ / "base.orv"));
}

}  // namespace
