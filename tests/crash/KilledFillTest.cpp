// A form filled by a real host process that is killed in the middle. A preloaded library
// (shim/KillAfter.c) counts the calls with which the process changes files and kills it with
// SIGKILL just before the N-th one: the same N stops it at the same point on every run, so the
// test visits every point at which a kill leaves the disk in a different state, without
// timing anything. After each kill the form is exactly its old or its new self (every part
// read back, and python-docx opens it), base.orv is whole, and any temporary a kill left
// behind is gone after the next run.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KilledProcess.h"
#include "platform/win/Registry.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using crash_test::Listing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kForm = "Tesmar计划评审专家推荐表-测试.docx";
constexpr std::size_t kBasePrefixSize = 8;
// At most this many kills, spread evenly over the run's calls when it makes more.
constexpr long kMostKills = 200;

// The person, two positions and an achievement, every key given: a fill of it writes the same
// parts every time.
const std::string kBlock =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<XM MB_VERSION=\"ZJ-9-2.0\"><T_ZJ_SPECIALIST>"
    "<T_ZJ_SPECIALIST_ROW ZJ_GUID=\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\" ZJ_NAME=\"张三\" "
    "XB_SEXNAME=\"男\" ZJ_BIRTHDAY=\"1965-03-07\" ZJ_UNIT=\"某研究所\" ZJ_STUDYEXP=\"第一段&#13;"
    "&#10;第二段\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP>"
    "<T_RZ_ADMINEXP_ROW RZ_GUID=\"{1}\" RZ_UNITNAME=\"单位一\" RZ_BEGYEAR=\"2001-02-03\"/>"
    "<T_RZ_ADMINEXP_ROW RZ_GUID=\"{2}\" RZ_UNITNAME=\"单位二\" RZ_BEGYEAR=\"2005-06-07\"/>"
    "</T_RZ_ADMINEXP><T_CJ_ACHIEVEMENT><T_CJ_ACHIEVEMENT_ROW CJ_GUID=\"{3}\" CJ_NAME=\"成果\" "
    "CJ_GRANTYEAR=\"1999\"/></T_CJ_ACHIEVEMENT></XM>";

using Parts = std::map<std::string, std::string>;

// Every part of a package, inflated and checked against its checksum; throws when the archive
// or a part is damaged.
Parts ReadParts(const fs::path& file) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip)
    throw std::runtime_error("not a readable zip archive (libzip error " + std::to_string(error) +
                             ")");
  Parts parts;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_file_t* part = zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0
                           ? zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0)
                           : nullptr;
    std::string bytes(part ? st.size : 0, '\0');
    const zip_int64_t got = part ? zip_fread(part, bytes.data(), bytes.size()) : -1;
    if (part) zip_fclose(part);
    if (got != static_cast<zip_int64_t>(bytes.size())) {
      zip_discard(zip);
      throw std::runtime_error("part " + std::to_string(i) + " is damaged");
    }
    parts[st.name] = bytes;
  }
  zip_discard(zip);
  return parts;
}

// A file name a temporary of `target` has: "." + its name + "." + six letters or digits.
bool IsTemporaryOf(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".";
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

class KilledFill : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(registry_);
    fs::create_directories(snapshots_);
  }

  using Outcome = crash_test::KilledRun;

  // Runs the host program with the shim preloaded: killed before call `killAt`, or (0)
  // counting its calls into count.txt.
  Outcome Host(const std::vector<std::string>& arguments, long killAt = 0) {
    // The remembered protection hashes are the test's own: the user's cache, shared with every
    // other test running at the same time, would change the number of writes between runs.
    return crash_test::RunKillable(std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel",
                                   arguments,
                                   {"VARNEL_REGISTRY=" + (registry_ / "registry.reg").string(),
                                    "VARNEL_CACHE_DIR=" + cache_.string()},
                                   killAt, dir_ / "count.txt", dir_ / "host.log");
  }
  Outcome Fill(long killAt = 0) {
    return Host({"fill", (folder_ / kForm).string(), "--data", (dir_ / "block.xml").string(),
                 "--ui", "console"},
                killAt);
  }
  std::string HostLog() { return ReadFile(dir_ / "host.log"); }

  // The form's folder, the registry and the cache as they were before the fill.
  void Restore() {
    for (const fs::path& folder : {folder_, registry_, cache_}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    WriteFile(folder_ / kForm, oldForm_);
    WriteFile(folder_ / "base.orv", base_);
  }

  TempDir dir_;
  const fs::path folder_ = dir_ / "forms";
  const fs::path registry_ = dir_ / "registry";
  const fs::path snapshots_ = dir_ / "snapshots";
  const fs::path cache_ = dir_ / "cache";
  std::string oldForm_, base_;
};

TEST_F(KilledFill, EveryPointLeavesTheOldOrTheNewFormAndNothingBehind) {
  ASSERT_EQ(Host({"new", (folder_ / kForm).string(), "--award", "9", "--ui", "console"}).status, 0)
      << HostLog();
  oldForm_ = ReadFile(folder_ / kForm);
  base_ = ReadFile(folder_ / "base.orv");
  WriteFile(dir_ / "block.xml", kBlock);

  // The whole run, counted.
  Restore();
  ASSERT_EQ(Fill().status, 0) << HostLog();
  const long calls = std::atol(ReadFile(dir_ / "count.txt").c_str());
  ASSERT_GT(calls, 0) << "the shim saw no call: is it preloaded?";
  WriteFile(snapshots_ / "old.docx", oldForm_);
  const Parts oldParts = ReadParts(snapshots_ / "old.docx");
  fs::copy_file(folder_ / kForm, snapshots_ / "new.docx");
  const Parts newParts = ReadParts(snapshots_ / "new.docx");
  ASSERT_NE(newParts, oldParts) << "the fill changed nothing";
  EXPECT_EQ(ReadFile(folder_ / "base.orv"), base_) << "base.orv has its prefix back";

  std::vector<long> points;
  for (long k = 0; k < std::min(calls, kMostKills); ++k)
    points.push_back(calls <= kMostKills ? k + 1 : 1 + k * (calls - 1) / (kMostKills - 1));
  int killedOld = 0, killedNew = 0, leftBehind = 0;
  const std::set<std::string> expectedFiles = {kForm, "base.orv"};
  const std::set<std::string> expectedRegistry = {"registry.reg", "registry.reg.lock"};
  for (const long at : points) {
    SCOPED_TRACE("killed before call " + std::to_string(at) + " of " + std::to_string(calls));
    Restore();
    ASSERT_TRUE(Fill(at).killed) << "the run was not killed: its calls differ from run to run\n"
                                 << HostLog();

    Parts parts;
    try {
      parts = ReadParts(folder_ / kForm);
    } catch (const std::exception& e) {
      FAIL() << "the form is damaged: " << e.what();
    }
    ASSERT_TRUE(parts == oldParts || parts == newParts) << "the form is neither old nor new";
    ++(parts == newParts ? killedNew : killedOld);
    fs::copy_file(folder_ / kForm, snapshots_ / (std::to_string(at) + ".docx"));

    // base.orv is whole: with its prefix, or (killed while the store had taken it off) without.
    const std::string base = ReadFile(folder_ / "base.orv");
    EXPECT_TRUE(base == base_ || base == base_.substr(kBasePrefixSize)) << "base.orv is damaged";
    if (fs::exists(registry_ / "registry.reg")) {
      EXPECT_NO_THROW(
          win::Registry::Parse(ReadFile(registry_ / "registry.reg"), registry_ / "registry.reg"));
    }

    // Only the temporaries of the files being replaced may stand beside them; the next run
    // removes them.
    bool temporaries = false;
    for (const auto& [folder, expected] :
         {std::pair{folder_, expectedFiles}, std::pair{registry_, expectedRegistry}}) {
      for (const std::string& name : Listing(folder)) {
        if (expected.count(name)) continue;
        const bool temporary = std::any_of(expected.begin(), expected.end(),
                                           [&](const auto& t) { return IsTemporaryOf(name, t); });
        EXPECT_TRUE(temporary) << "a stray file: " << (folder / name);
        temporaries = true;
      }
    }
    if (!temporaries) continue;
    ++leftBehind;
    ASSERT_EQ(Fill().status, 0) << "the next run after the kill\n" << HostLog();
    EXPECT_EQ(ReadParts(folder_ / kForm), newParts);
    EXPECT_EQ(Listing(folder_), expectedFiles) << "left behind after the next run";
    for (const std::string& name : Listing(registry_))
      EXPECT_TRUE(expectedRegistry.count(name)) << "left behind after the next run: " << name;
  }
  // Kills before the form's rename and after it both happened.
  EXPECT_GT(killedOld, 0);
  EXPECT_GT(killedNew, 0);
  std::printf("%zu kills over %ld calls: %d old forms, %d new, %d runs left temporaries\n",
              points.size(), calls, killedOld, killedNew, leftBehind);

  // An independent reader opens every form a kill left, and sees the old or the new text.
  std::string command =
      "/usr/bin/python3 " +
      testing_support::ShellQuote(fs::path(VARNEL_SOURCE_DIR) / "tests/crash/open_forms.py");
  for (const auto& entry : fs::directory_iterator(snapshots_))
    command += " " + testing_support::ShellQuote(entry.path());
  const auto read = testing_support::RunShell(command);
  ASSERT_EQ(read.status, 0) << read.output;
  std::map<std::string, std::string> digests;
  for (std::size_t start = 0; start < read.output.size();) {
    std::size_t end = read.output.find('\n', start);
    if (end == std::string::npos) end = read.output.size();
    const std::string line = read.output.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos)
      digests[fs::path(line.substr(0, tab)).filename().string()] = line.substr(tab + 1);
  }
  ASSERT_EQ(digests.size(), points.size() + 2) << read.output;
  EXPECT_NE(digests["old.docx"], digests["new.docx"]);
  for (const auto& [file, digest] : digests) {
    EXPECT_FALSE(digest.starts_with("ERROR")) << file << ": " << digest;
    EXPECT_TRUE(digest == digests["old.docx"] || digest == digests["new.docx"]) << file;
  }
}

}  // namespace
