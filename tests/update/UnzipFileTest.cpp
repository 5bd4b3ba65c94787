// TBuildDataFile: the data-file builder's key and its unzip step; the extraction's limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "UpdateFixtures.h"
#include "entry/BuildDataFile.h"
#include "form/AwardTables.h"
#include "platform/Error.h"
#include "platform/word/UnzipArchive.h"
#include "support/TestSupport.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using update_test::CountEntries;
using update_test::MakeZip;
using update_test::ZipEntry;
using varnel::TBuildDataFile;

// Key() keeps the text as given, while KeyBytes() holds eight bytes in each case shown: the first
// eight of a longer key ("0123456789" gives "01234567"), or a shorter key followed by zero bytes.
TEST(BuildDataFile, SetKeyKeepsTheFirstEightCharactersAsKeyBytes) {
  TBuildDataFile builder;
  builder.SetKey(varnel::kDataFileKey);
  EXPECT_EQ(builder.Key(), "QeprAvul");
  EXPECT_EQ(std::string(builder.KeyBytes().begin(), builder.KeyBytes().end()), "QeprAvul");
  builder.SetKey("0123456789");
  EXPECT_EQ(std::string(builder.KeyBytes().begin(), builder.KeyBytes().end()), "01234567");
  builder.SetKey("ab");
  // The explicit length of 8 makes the six embedded zero bytes part of the expected string.
  EXPECT_EQ(std::string(builder.KeyBytes().begin(), builder.KeyBytes().end()),
            std::string("ab\0\0\0\0\0\0", 8));
}

// Even with every setter called, BuildFile returns 0 and leaves the data folder empty.
TEST(BuildDataFile, BuildFileAnswersZeroAndWritesNothing) {
  TempDir dir;
  TBuildDataFile builder;
  builder.SetData(dir.Path().string());
  builder.SetAwardType(9);
  builder.SetYear(2010);
  builder.SetPersonGuid("{00000000-0000-0000-0000-000000000000}");
  builder.SetKey(varnel::kDataFileKey);
  EXPECT_EQ(builder.BuildFile(), 0);
  EXPECT_EQ(CountEntries(dir.Path(), true), 0u);
}

// The cases cover a folder entry, a nested file whose folders are created, and a backslash name
// unpacked as win/style.txt. The existing base.orv is longer than the new content, yet it ends up
// holding only "new base", so it is replaced whole.
TEST(UnzipFile, ExtractsEveryEntryWithItsFoldersAndOverwrites) {
  TempDir dir;
  const fs::path zip = dir / "a.zip";
  MakeZip(
      zip,
      {{"base.orv", "new base"}, {"sub/", ""}, {"sub/deep/x.txt", "x"}, {"win\\style.txt", "w"}});
  const fs::path out = dir / "out";
  fs::create_directories(out);
  WriteFile(out / "base.orv", "old base, longer than the new one");
  TBuildDataFile builder;
  ASSERT_TRUE(builder.UnzipFile(zip.string(), out.string())) << builder.UnzipError();
  EXPECT_EQ(ReadFile(out / "base.orv"), "new base");
  EXPECT_EQ(ReadFile(out / "sub" / "deep" / "x.txt"), "x");
  EXPECT_EQ(ReadFile(out / "win" / "style.txt"), "w");
  EXPECT_TRUE(builder.UnzipError().empty());
}

TEST(UnzipFile, CreatesAMissingDestination) {
  TempDir dir;
  MakeZip(dir / "a.zip", {{"base.orv", "b"}});
  TBuildDataFile builder;
  // Both x and y are created.
  ASSERT_TRUE(builder.UnzipFile((dir / "a.zip").string(), (dir / "x" / "y").string()));
  EXPECT_EQ(ReadFile(dir / "x" / "y" / "base.orv"), "b");
}

struct HostileCase {
  const char* label;
  // In the two SymbolicLink cases, the third field is set and the content is the link's target.
  ZipEntry entry;
};

class UnzipHostile : public ::testing::TestWithParam<HostileCase> {};

// The harmless entry comes first: refusing must happen before anything is written.
TEST_P(UnzipHostile, RefusesTheWholeArchive) {
  TempDir dir;
  const fs::path zip = dir / "a.zip";
  // The harmless entry comes first, so an extraction that writes before checking would leave it
  // behind.
  MakeZip(zip, {{"base.orv", "harmless"}, GetParam().entry});
  const fs::path out = dir / "inner" / "out";
  fs::create_directories(out);
  TBuildDataFile builder;
  EXPECT_FALSE(builder.UnzipFile(zip.string(), out.string()));
  EXPECT_FALSE(builder.UnzipError().empty());
  EXPECT_EQ(CountEntries(out, true), 0u);
  // inner holds only out, so nothing was written one level up either.
  EXPECT_EQ(CountEntries(dir / "inner", true), 1u);  // out itself, nothing beside it
  EXPECT_FALSE(fs::exists("/evil.txt"));
}

// The cases cover parent steps (plain, inside a path, or with a backslash), an absolute path, a
// drive letter, and links. Even a link to a sibling entry inside the archive is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, UnzipHostile,
    ::testing::Values(HostileCase{"ParentStep", {"../evil.txt", "e"}},
                      HostileCase{"ParentStepInside", {"a/../../evil.txt", "e"}},
                      HostileCase{"AbsolutePath", {"/evil.txt", "e"}},
                      HostileCase{"BackslashParent", {"..\\evil.txt", "e"}},
                      HostileCase{"DriveLetter", {"C:/evil.txt", "e"}},
                      HostileCase{"SymbolicLink", {"link", "/etc", true}},
                      HostileCase{"SymbolicLinkInside", {"link", "base.orv", true}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UnzipFile, RefusesToWriteThroughALinkAlreadyInTheDestination) {
  TempDir dir;
  const fs::path out = dir / "out";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  // The existing sub link points outside out, and the entry sub/x.txt would be written through it.
  fs::create_directory_symlink(elsewhere, out / "sub");
  MakeZip(dir / "a.zip", {{"base.orv", "b"}, {"sub/x.txt", "x"}});
  TBuildDataFile builder;
  EXPECT_FALSE(builder.UnzipFile((dir / "a.zip").string(), out.string()));
  EXPECT_FALSE(fs::exists(elsewhere / "x.txt"));
  // base.orv comes first in the archive and is still not written, so the refusal happens before
  // any writing.
  EXPECT_FALSE(fs::exists(out / "base.orv"));
}

TEST(UnzipFile, NotAZipAnswersFalse) {
  TempDir dir;
  // The file starts with a local-header signature but is no archive. Like the missing file below,
  // it gives false rather than an exception.
  WriteFile(dir / "a.zip", "PK\x03\x04 this is not an archive");
  TBuildDataFile builder;
  EXPECT_FALSE(builder.UnzipFile((dir / "a.zip").string(), (dir / "out").string()));
  EXPECT_FALSE(builder.UnzipFile((dir / "missing.zip").string(), (dir / "out").string()));
}

TEST(UnzipFile, DamagedDataAnswersFalse) {
  TempDir dir;
  const fs::path zip = dir / "a.zip";
  MakeZip(zip, {{"base.orv", "the quick brown fox jumps over the lazy dog"}});
  std::string bytes = ReadFile(zip);
  // "quick" is found in the raw bytes, so the entry is stored readably, and changing one letter
  // breaks only its checksum.
  const std::size_t at = bytes.find("quick");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'Q';  // stored data no longer matches its checksum
  WriteFile(zip, bytes);
  TBuildDataFile builder;
  EXPECT_FALSE(builder.UnzipFile(zip.string(), (dir / "out").string()));
}

struct LimitCase {
  const char* label;
  // The first limit is a byte total and the second an entry count, both inclusive: 6+5 bytes pass
  // a limit of 11 and fail one of 10, and 2 entries pass a limit of 2 while 3 fail.
  varnel::ZipLimits limits;
  std::vector<ZipEntry> entries;
  bool unpacks;
};

class ExtractZipLimits : public ::testing::TestWithParam<LimitCase> {};

// The limits hold against what the archive's directory declares, before anything is written.
TEST_P(ExtractZipLimits, RefusesAnArchiveBeyondThemBeforeWriting) {
  const LimitCase& c = GetParam();
  TempDir dir;
  MakeZip(dir / "a.zip", c.entries);
  const fs::path out = dir / "out";
  if (c.unpacks) {
    varnel::ExtractZip((dir / "a.zip").string(), out, c.limits);
    EXPECT_EQ(CountEntries(out), c.entries.size());
  } else {
    EXPECT_THROW(varnel::ExtractZip((dir / "a.zip").string(), out, c.limits), varnel::Error);
    // On refusal, not even the destination folder is created.
    EXPECT_FALSE(fs::exists(out));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractZipLimits,
    ::testing::Values(
        LimitCase{"AtTheSizeLimit", {11, 10}, {{"a", "123456"}, {"b", "12345"}}, true},
        LimitCase{"OverTheSizeLimit", {10, 10}, {{"a", "123456"}, {"b", "12345"}}, false},
        LimitCase{"AtTheEntryLimit", {100, 2}, {{"a", "1"}, {"b", "2"}}, true},
        LimitCase{"OverTheEntryLimit", {100, 2}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A name that is a file in one entry and a folder in another fails as every failure of the
// extraction does, with the component's error.
TEST(ExtractZip, AFileAndAFolderOfOneNameIsAnError) {
  TempDir dir;
  MakeZip(dir / "a.zip", {{"a", "file"}, {"a/b", "inside a file"}});
  // No limits are passed here, so the defaults apply; the file-versus-folder clash alone causes
  // the error.
  EXPECT_THROW(varnel::ExtractZip((dir / "a.zip").string(), dir / "out"), varnel::Error);
}

}  // namespace
