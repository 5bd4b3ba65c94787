// The code database update killed in the middle, by `varnel update` and by the update that
// `varnel open` runs before its window (the window's start, which waits for a person, comes
// after the calls visited). A preloaded library (shim/KillAfter.c) kills the host
// with SIGKILL just before its N-th call that changes a file; the same N stops it at the same
// point on every run, so the test visits the points at which a kill leaves the disk in a
// different state. After each kill base.orv is exactly the old or the new database, the
// registry reads and never records a version that is not in place; the next run (even one
// whose server fails) records the version of the file in place and removes what the kill left
// beside base.orv, and a run that reaches the server removes the rest.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KilledProcess.h"
#include "form/AwardTables.h"
#include "platform/win/Registry.h"
#include "store/BaseDatabase.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using crash_test::Listing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHttpServer;
using testing_support::WriteFile;

const std::string kForm = "Tesmar计划评审专家推荐表-更新.docx";
constexpr const char* kSoftware = "HKEY_USERS\\.DEFAULT\\Software";
constexpr const char* kQtr = "HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr";

// A base database made by the project's builder from forms/base, told apart by `marker`.
std::string Build(const fs::path& dir, const std::string& marker) {
  const fs::path sources = dir / ("src-" + marker);
  fs::create_directories(sources);
  for (const auto& entry : fs::directory_iterator(fs::path(VARNEL_SOURCE_DIR) / "forms/base"))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), sources / entry.path().filename());
  WriteFile(sources / "zz_marker.sql",
            "CREATE TABLE T_TEST_MARK (MARK TEXT); INSERT INTO "
            "T_TEST_MARK VALUES ('" +
                marker + "');");
  varnel::BuildBaseDatabase(sources, dir / (marker + ".orv"));
  return ReadFile(dir / (marker + ".orv"));
}

std::string Zip(const std::string& base) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(memory);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  zip_source_t* entry = zip_source_buffer(archive, base.data(), base.size(), 0);
  zip_file_add(archive, "base.orv", entry, ZIP_FL_OVERWRITE);
  zip_close(archive);
  zip_source_open(memory);
  zip_source_seek(memory, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(memory);
  zip_source_seek(memory, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(memory, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(memory);
  zip_source_free(memory);
  return bytes;
}

class KilledUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Build(dir_.Path(), "old");
    new_ = Build(dir_.Path(), "new");
    server_.Route(varnel::kUpdatePath,
                  TestHttpServer::Text(
                      "Version=38\r\nDownloadpath=" + server_.Url("/files/base.zip") + "\r\n"));
    server_.Route("/files/base.zip", TestHttpServer::Text(Zip(new_)));
    server_.Route("/failing", TestHttpServer::Status(500));
  }

  using Outcome = crash_test::KilledRun;

  // Runs the host program with the shim preloaded: killed before call `killAt`, or (0)
  // counting its calls into count.txt.
  Outcome Host(const std::vector<std::string>& arguments, long killAt = 0) {
    return crash_test::RunKillable(
        std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel", arguments,
        {"VARNEL_REGISTRY=" + (registry_ / "registry.reg").string(), "TMPDIR=" + tmp_.string(),
         "QT_QPA_PLATFORM=offscreen", "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"},
        killAt, dir_ / "count.txt", dir_ / "host.log");
  }
  std::string HostLog() { return ReadFile(dir_ / "host.log"); }
  std::vector<std::string> Update(const std::string& target) {
    return {"update",         "--ui",       "console",          "--base",
            folder_.string(), "--endpoint", server_.Url(target)};
  }

  // The form's folder, the temporary folder and the registry as before the update: base.orv
  // at version 37 (and, for `open`, the form and the update server configured).
  void Restore(bool withForm) {
    for (const fs::path& folder : {folder_, registry_, tmp_}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    WriteFile(folder_ / "base.orv", old_);
    if (withForm) WriteFile(folder_ / kForm, form_);
    win::Registry registry(registry_ / "registry.reg");
    registry.WriteString(kSoftware, "editAbout", "37");
    if (withForm) registry.WriteString(kQtr, "updateHost", server_.HostPort());
  }
  std::optional<std::string> Recorded() {
    return win::Registry(registry_ / "registry.reg").ReadString(kSoftware, "editAbout");
  }

  // Kills `run` at every point (at most `most`, spread evenly), and checks what each kill
  // left, then the next runs. Returns a line of counts.
  std::string KillEverywhere(const std::function<Outcome(long)>& run, bool withForm, long most) {
    // The update's calls, counted by `varnel update`. The update that `open` runs makes the
    // same calls first (the window's start comes after them, and waits for a person).
    Restore(withForm);
    EXPECT_EQ(Host(Update(varnel::kUpdatePath)).status, 0) << HostLog();
    EXPECT_EQ(ReadFile(folder_ / "base.orv"), new_) << HostLog();
    EXPECT_EQ(Recorded(), "38");
    const long calls = std::atol(ReadFile(dir_ / "count.txt").c_str());
    EXPECT_GT(calls, 0) << "the shim saw no call: is it preloaded?";
    const std::set<std::string> expected =
        withForm ? std::set<std::string>{"base.orv", kForm} : std::set<std::string>{"base.orv"};

    std::vector<long> points;
    for (long k = 0; k < std::min(calls, most); ++k)
      points.push_back(calls <= most ? k + 1 : 1 + k * (calls - 1) / (most - 1));
    int killedOld = 0, killedNew = 0, notYetRecorded = 0, leftBeside = 0, leftInTmp = 0;
    for (const long at : points) {
      SCOPED_TRACE("killed before call " + std::to_string(at) + " of " + std::to_string(calls));
      Restore(withForm);
      if (!run(at).killed) {
        ADD_FAILURE() << "the run was not killed: its calls differ from run to run\n" << HostLog();
        break;
      }
      const std::string base = ReadFile(folder_ / "base.orv");
      const bool isNew = base == new_;
      EXPECT_TRUE(base == old_ || isNew) << "base.orv is neither the old nor the new database";
      ++(isNew ? killedNew : killedOld);
      std::optional<std::string> recorded;
      EXPECT_NO_THROW(recorded = Recorded());
      // A version is never recorded before its file is in place.
      EXPECT_EQ(recorded, isNew ? recorded : std::optional<std::string>("37"));
      if (isNew && recorded == "37") ++notYetRecorded;
      bool beside = false;
      for (const std::string& name : Listing(folder_))
        if (!expected.count(name)) beside = true;
      leftBeside += beside ? 1 : 0;
      leftInTmp += Listing(tmp_).empty() ? 0 : 1;

      // The next run, whose server fails: the version of the file in place is recorded, and
      // nothing stays beside base.orv.
      EXPECT_EQ(Host(Update("/failing")).status, 1) << HostLog();
      EXPECT_EQ(ReadFile(folder_ / "base.orv"), base);
      EXPECT_EQ(Recorded(), isNew ? "38" : "37") << HostLog();
      EXPECT_EQ(Listing(folder_), expected);
      // And one that reaches the server: the new database, and nothing left anywhere.
      EXPECT_EQ(Host(Update(varnel::kUpdatePath)).status, 0) << HostLog();
      EXPECT_EQ(ReadFile(folder_ / "base.orv"), new_);
      EXPECT_EQ(Recorded(), "38");
      EXPECT_EQ(Listing(folder_), expected);
      EXPECT_TRUE(Listing(tmp_).empty());
    }
    EXPECT_GT(killedOld, 0);
    EXPECT_GT(killedNew, 0);
    return std::to_string(points.size()) + " kills over " + std::to_string(calls) +
           " calls: " + std::to_string(killedOld) + " left the old base.orv, " +
           std::to_string(killedNew) + " the new (" + std::to_string(notYetRecorded) +
           " before its version was recorded); " + std::to_string(leftBeside) +
           " left files beside it, " + std::to_string(leftInTmp) +
           " in the temporary folder; all whole and recorded after the next run";
  }

  TempDir dir_;
  const fs::path folder_ = dir_ / "forms";
  const fs::path registry_ = dir_ / "registry";
  const fs::path tmp_ = dir_ / "tmp";
  std::string old_, new_, form_;
  TestHttpServer server_;
};

TEST_F(KilledUpdate, EveryPointOfTheUpdateCommandLeavesAWholeBaseAndItsVersion) {
  const std::string counts =
      KillEverywhere([&](long at) { return Host(Update(varnel::kUpdatePath), at); }, false, 150);
  std::printf("varnel update: %s\n", counts.c_str());
}

TEST_F(KilledUpdate, EveryPointOfTheUpdateThatOpenRunsLeavesAWholeBaseAndItsVersion) {
  fs::create_directories(folder_);
  ASSERT_EQ(Host({"new", (folder_ / kForm).string(), "--award", "9", "--ui", "console"}).status, 0)
      << HostLog();
  form_ = ReadFile(folder_ / kForm);
  const std::string counts = KillEverywhere(
      [&](long at) {
        return Host({"open", (folder_ / kForm).string(), "--ui", "qt"}, at);
      },
      true, 60);
  std::printf("varnel open: %s\n", counts.c_str());
}

}  // namespace
