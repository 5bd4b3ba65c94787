// A person's session in the data-entry window (session/WindowSession.cpp), killed at points
// spread over every call with which it changes a file (the preloaded shim kills it just before
// its N-th such call). After each kill: the form on disk is whole and holds at least everything
// the session had confirmed with the save command; the next window on the form offers back
// at least everything the session had typed and seen kept; and once that window has closed,
// no recovery file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KilledProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kForm = "Tesmar计划评审专家推荐表-窗口.docx";
// At most this many kills, spread evenly over the session's calls (it makes fewer: every one).
constexpr long kMostKills = 48;

// The values each field takes in the session, in order; the index of a value tells how far the
// session had come with that field.
const std::map<std::string, std::vector<std::string>> kValues = {
    {"ZJ_STUDYEXP", {"", "经历一", "经历二", "经历三"}},
    {"ZJ_STUDYCHIEF", {"", "成果一", "成果二"}},
};

int IndexOf(const std::string& field, const std::string& value) {
  const auto& values = kValues.at(field);
  const auto found = std::find(values.begin(), values.end(), value);
  return found == values.end() ? -1 : static_cast<int>(found - values.begin());
}

struct SessionRun {
  bool killed = false;
  int status = -1;
  std::vector<std::string> lines;  // what the session told on descriptor 3
  std::string log;

  // Per field, the index of the last value told with `what` ("typed", "confirmed", ...).
  std::map<std::string, int> Last(const std::string& what) const {
    std::map<std::string, int> last;
    for (const auto& [field, values] : kValues) last[field] = 0;
    for (const std::string& line : lines) {
      if (!line.starts_with(what + " ")) continue;
      const std::string rest = line.substr(what.size() + 1);
      const std::size_t blank = rest.find(' ');
      const std::string field = rest.substr(0, blank);
      const std::string value = blank == std::string::npos ? "" : rest.substr(blank + 1);
      if (kValues.count(field)) last[field] = std::max(last[field], IndexOf(field, value));
    }
    return last;
  }
  int Count(const std::string& what) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with(what + " ") || l == what;
    }));
  }
};

class KilledWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {folder_, registry_, data_}) fs::create_directories(folder);
  }

  // Runs `program` with the shim preloaded (killed before call `killAt`, or counting its calls
  // into count.txt when 0), in the test's registry and data folder, offscreen.
  SessionRun Spawn(const std::string& program, std::vector<std::string> arguments,
                   long killAt = 0) {
    const crash_test::KilledRun killed =
        crash_test::RunKillable(program, arguments,
                                {"VARNEL_REGISTRY=" + (registry_ / "registry.reg").string(),
                                 "XDG_DATA_HOME=" + data_.string(), "QT_QPA_PLATFORM=offscreen"},
                                killAt, dir_ / "count.txt", dir_ / "run.log");
    SessionRun run;
    run.killed = killed.killed;
    run.status = killed.status;
    for (std::size_t start = 0; start < killed.told.size();) {
      std::size_t end = killed.told.find('\n', start);
      if (end == std::string::npos) end = killed.told.size();
      run.lines.push_back(killed.told.substr(start, end - start));
      start = end + 1;
    }
    run.log = ReadFile(dir_ / "run.log");
    return run;
  }
  SessionRun Session(long killAt = 0) {
    return Spawn(VARNEL_WINDOW_SESSION, {"session", (folder_ / kForm).string()}, killAt);
  }
  SessionRun Recover() {
    return Spawn(VARNEL_WINDOW_SESSION, {"recover", (folder_ / kForm).string()});
  }

  // The fields' values in the data block of the form on disk, by an independent reader; a form
  // that does not open fails the test.
  std::map<std::string, int> OnDisk() {
    const auto read = testing_support::RunShell(
        "/usr/bin/python3 -c 'import sys,zipfile; "
        "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"word/document.xml\").decode())' " +
        testing_support::ShellQuote(folder_ / kForm));
    EXPECT_EQ(read.status, 0) << "the form does not open: " << read.output;
    std::string xml = read.output;
    for (std::size_t at; (at = xml.find("&quot;")) != std::string::npos;) xml.replace(at, 6, "\"");
    std::map<std::string, int> values;
    for (const auto& [field, ignored] : kValues) {
      const std::string key = " " + field + "=\"";
      const std::size_t at = xml.find(key);
      values[field] =
          at == std::string::npos
              ? 0
              : IndexOf(field, xml.substr(at + key.size(),
                                          xml.find('"', at + key.size()) - at - key.size()));
    }
    return values;
  }
  std::vector<fs::path> RecoveryFiles() {
    std::vector<fs::path> files;
    if (fs::exists(data_ / "varnel"))
      for (const auto& entry : fs::directory_iterator(data_ / "varnel"))
        if (entry.path().extension() == ".recovery") files.push_back(entry.path());
    return files;
  }
  void Restore() {
    for (const fs::path& folder : {folder_, registry_, data_}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    WriteFile(folder_ / kForm, form_);
    WriteFile(folder_ / "base.orv", base_);
  }

  TempDir dir_;
  const fs::path folder_ = dir_ / "forms";
  const fs::path registry_ = dir_ / "registry";
  const fs::path data_ = dir_ / "data";
  std::string form_, base_;
};

TEST_F(KilledWindow, WhatWasSavedStaysAndWhatWasTypedComesBack) {
  const std::string host = std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel";
  const SessionRun made =
      Spawn(host, {"new", (folder_ / kForm).string(), "--award", "9", "--ui", "console"});
  ASSERT_EQ(made.status, 0) << made.log;
  form_ = ReadFile(folder_ / kForm);
  base_ = ReadFile(folder_ / "base.orv");

  // The whole session, counted.
  Restore();
  const SessionRun whole = Session();
  ASSERT_EQ(whole.status, 0) << whole.log;
  ASSERT_EQ(whole.lines.back(), "closed") << whole.log;
  EXPECT_EQ(whole.Count("confirmed"), 4) << whole.log;
  const long calls = std::atol(ReadFile(dir_ / "count.txt").c_str());
  ASSERT_GT(calls, 0) << "the shim saw no call: is it preloaded?";
  EXPECT_EQ(OnDisk(), (std::map<std::string, int>{{"ZJ_STUDYEXP", 3}, {"ZJ_STUDYCHIEF", 2}}));
  EXPECT_TRUE(RecoveryFiles().empty()) << "a clean close leaves no recovery file";

  std::vector<long> points;
  for (long k = 0; k < std::min(calls, kMostKills); ++k)
    points.push_back(calls <= kMostKills ? k + 1 : 1 + k * (calls - 1) / (kMostKills - 1));
  int kills = 0, confirmed = 0, typed = 0, typedUnsaved = 0, cameBack = 0, offered = 0;
  for (const long at : points) {
    SCOPED_TRACE("killed before call " + std::to_string(at) + " of " + std::to_string(calls));
    Restore();
    const SessionRun session = Session(at);
    if (!session.killed) continue;  // a run's calls may differ a little from the counted one
    ++kills;
    confirmed += session.Count("confirmed");
    typed += session.Count("typed");
    const auto wasConfirmed = session.Last("confirmed");
    const auto wasTyped = session.Last("typed");
    const auto disk = OnDisk();
    for (const auto& [field, ignored] : kValues)
      EXPECT_GE(disk.at(field), wasConfirmed.at(field)) << field << ": a confirmed value is lost";

    const SessionRun recover = Recover();
    ASSERT_EQ(recover.status, 0) << recover.log;
    offered += recover.Count("offered 1");
    const auto back = recover.Last("recovered");
    for (const auto& [field, ignored] : kValues) {
      EXPECT_GE(back.at(field), wasTyped.at(field)) << field << ": typed text did not come back";
      EXPECT_GE(back.at(field), disk.at(field)) << field;
      if (wasTyped.at(field) > disk.at(field)) {
        ++typedUnsaved;
        if (back.at(field) >= wasTyped.at(field)) ++cameBack;
      }
    }
    EXPECT_TRUE(RecoveryFiles().empty()) << "the recovering window closed cleanly";
  }
  EXPECT_GT(kills, 0);
  EXPECT_EQ(cameBack, typedUnsaved);
  std::printf(
      "%d kills over %ld calls: %d saves confirmed and %d values typed before the kills; %d "
      "typed values not yet on disk, %d of them offered back (%d windows offered a recovery)\n",
      kills, calls, confirmed, typed, typedUnsaved, cameBack, offered);
}

}  // namespace
