// The helpers every layer shares: ASCII-only text helpers, the atomic file writer, the
// libraries opened when needed and the tuning of a short job's memory.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/support/AtomicFile.h"
#include "platform/support/FileNames.h"
#include "platform/support/SharedLibrary.h"
#include "platform/support/ShortJob.h"
#include "platform/support/Text.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GBK and UTF-8 bytes (0x80 and up) are never folded or trimmed, whatever the locale says of
// them: "É" in Latin-1 is 0xC9, a GBK lead byte.
TEST(SupportText, FoldsAndTrimsAsciiOnly) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  struct Case {
    std::string text, lower, upper, trimmed;
  } cases[] = {
      {"ZJ_Name", "zj_name", "ZJ_NAME", "ZJ_Name"},
      {" \t\r\n主关键字 \x01", " \t\r\n主关键字 \x01", " \t\r\n主关键字 \x01", "主关键字"},
      {"\xC9\xEA", "\xC9\xEA", "\xC9\xEA", "\xC9\xEA"},
      {"   ", "   ", "   ", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::LowerAscii(c.text), c.lower) << c.text;
    EXPECT_EQ(support::UpperAscii(c.text), c.upper) << c.text;
    EXPECT_EQ(support::Trim(c.text), c.trimmed) << c.text;
  }
  EXPECT_TRUE(support::SameTextAscii("T_xk_MajorCode", "T_XK_MAJORCODE"));
  EXPECT_FALSE(support::SameTextAscii("\xC9", "\xE9"));  // no Latin-1 case pairs
  EXPECT_FALSE(support::SameTextAscii("ab", "abc"));
  std::setlocale(LC_CTYPE, saved.c_str());
}

// The first character XML cannot hold, and where: control characters but tab, line feed and
// carriage return, surrogates, U+FFFE and U+FFFF, and bytes that are no UTF-8 at all.
TEST(SupportText, FindsTheFirstCharacterXmlCannotHold) {
  constexpr char32_t kInvalid = 0xFFFFFFFF;
  struct Case {
    std::string text;
    std::optional<std::pair<std::size_t, char32_t>> bad;
  } cases[] = {
      {"", std::nullopt},
      {"plain text, \t\n\r and \x7F", std::nullopt},
      {"中文（全角）\xEF\xBF\xBD", std::nullopt},  // U+FFFD is a character
      {"\xC3\xA9\xF0\x9F\x98\x80", std::nullopt},  // two and four bytes
      {"ab\x01"
       "cd",
       std::make_pair(2, 0x01)},
      {"中\x0B", std::make_pair(3, 0x0B)},
      {"中\xEF\xBF\xBE", std::make_pair(3, 0xFFFE)},
      {"\xEF\xBF\xBF", std::make_pair(0, 0xFFFF)},
      {"a\xED\xA0\x80", std::make_pair(1, 0xD800)},   // a surrogate, encoded
      {"\xE0\x80\x80", std::make_pair(0, kInvalid)},  // overlong
      {"中\xE4\xB8", std::make_pair(3, kInvalid)},    // cut short
      {"\xE4\x41\x42", std::make_pair(0, kInvalid)},  // no continuation byte
      {"\xFF", std::make_pair(0, kInvalid)},
  };
  for (const Case& c : cases) {
    const auto found = support::FindNonXmlChar(c.text);
    ASSERT_EQ(found.has_value(), c.bad.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->offset, c.bad->first) << c.text;
    EXPECT_EQ(found->code, c.bad->second) << c.text;
  }
}

TEST(AtomicFile, ReplacesKeepingPermissionsAndLeavesNoTemporary) {
  testing_support::TempDir dir;
  const fs::path target = dir / "form.docx";
  support::WriteFileAtomically(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  support::WriteFileAtomically(target, "new content");
  EXPECT_EQ(ReadAll(target), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"form.docx"});
}

TEST(AtomicFile, AFailedStepLeavesTheTargetAndRemovesTheTemporary) {
  testing_support::TempDir dir;
  const fs::path target = dir / "base.orv";
  support::WriteFileAtomically(target, "old");

  // A failure just before the rename, as a kill there would leave it.
  {
    support::AtomicFile file(target);
    file.Write("half");
    EXPECT_THROW(file.Commit([](const fs::path&) { throw std::runtime_error("stopped"); }),
                 std::runtime_error);
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"base.orv"});

  // A rename the system refuses (a folder stands where the file should go) is an error the
  // caller sees, with the system's reason.
  fs::create_directory(dir / "taken");
  fs::create_directory(dir / "taken" / "sub");
  try {
    support::WriteFileAtomically(dir / "taken", "x");
    FAIL() << "a rename over a folder must fail";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("rename"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "sub"));
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"base.orv", "taken"}));
}

TEST(AtomicFile, CreateNewRefusesAnExistingFileAndTwoWritersNeverShareATemporary) {
  testing_support::TempDir dir;
  const fs::path target = dir / "new.docx";
  support::WriteFileAtomically(target, "first", support::AtomicFile::Mode::CreateNew);
  try {
    support::WriteFileAtomically(target, "second", support::AtomicFile::Mode::CreateNew);
    FAIL() << "CreateNew over an existing file must fail";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
  }
  EXPECT_EQ(ReadAll(target), "first");

  // While they are written, the new contents have no name in the folder: a process killed
  // then leaves nothing behind. Each gets a name of its own only to be renamed.
  support::AtomicFile a(target), b(target);
  a.Write("from a");
  b.Write("from b");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"new.docx"});
  fs::path named;
  a.Commit([&](const fs::path& temp) { named = temp; });
  b.Commit([&](const fs::path& temp) { EXPECT_NE(temp, named); });
  EXPECT_EQ(ReadAll(target), "from b");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"new.docx"});
}

TEST(AtomicFile, ThroughALinkTheLinkedFileIsReplaced) {
  testing_support::TempDir dir;
  fs::create_directory(dir / "real");
  support::WriteFileAtomically(dir / "real" / "form.docx", "old");
  fs::create_symlink(dir / "real" / "form.docx", dir / "form.docx");
  support::WriteFileAtomically(dir / "form.docx", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "form.docx"));
  EXPECT_EQ(ReadAll(dir / "real" / "form.docx"), "new");
  EXPECT_EQ(FilesIn(dir / "real"), std::vector<std::string>{"form.docx"});
}

// A writer killed between naming its temporary and the rename leaves it in the folder; the
// next writer of the same file removes it. A temporary whose writer is still at work, and
// files that only look like temporaries, stay.
TEST(AtomicFile, TheNextWriterRemovesWhatAKilledWriterLeftBehind) {
  testing_support::TempDir dir;
  const fs::path target = dir / "form.docx";
  support::WriteFileAtomically(target, "old");
  const std::vector<std::string> lookAlikes = {".form.docx.abc12", ".form.docx.abc123.bak",
                                               ".base.orv.abc123", "form.docx.abc123",
                                               ".form.docx.ab-123"};
  for (const std::string& name : lookAlikes) testing_support::WriteFile(dir / name, "keep");
  testing_support::WriteFile(dir / ".form.docx.Xy3kQ9", "left by a killed writer");

  support::AtomicFile slow(target);
  slow.Write("from the slow writer");
  fs::path slowTemporary;
  slow.Commit([&](const fs::path& temp) {
    // Another writer finishes while this one holds its named temporary.
    slowTemporary = temp;
    support::WriteFileAtomically(target, "from the quick writer");
    EXPECT_TRUE(fs::exists(temp)) << "a temporary still being written was removed";
    EXPECT_FALSE(fs::exists(dir / ".form.docx.Xy3kQ9"));
  });
  EXPECT_EQ(ReadAll(target), "from the slow writer");
  std::vector<std::string> expected = lookAlikes;
  expected.push_back("form.docx");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(dir.Path()), expected);
}

// Names made from a person's file name for the component's own files keep to the file system's
// limit: the start is cut at a character's first byte, the end kept whole.
TEST(FileNames, AreCutAtACharactersStartToFitTheLimit) {
  const struct {
    std::string start, end;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"form", ".docx", 255, "form.docx"},        // fits: unchanged
      {"abcdefgh", ".tmp", 10, "abcdef.tmp"},     // ASCII: cut at the byte
      {"表格表格", "-x", 11, "表格表-x"},         // a cut at a character's start
      {"表格表格", "-x", 9, "表格-x"},            // within the second 表: back to its start
      {"表格表格", "-x", 7, "表-x"},              // within 格: back to its start
      {"吉\xF0\xA0\xAE\xB7名", ".r", 8, "吉.r"},  // within a four-byte character
      {"表格", ".recovery-0123456789", 10, ".recovery-0123456789"},  // the end alone is too long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start + " | " + c.end + " | " + std::to_string(c.limit));
    EXPECT_EQ(support::FitFileName(c.start, c.end, c.limit), c.expected);
  }
  // A folder not made yet: its nearest existing folder's file system says.
  testing_support::TempDir dir;
  EXPECT_EQ(support::FileNameLimit(dir / "not" / "made"), support::FileNameLimit(dir.Path()));
  EXPECT_GT(support::FileNameLimit(dir.Path()), 0u);
}

// A form named up to its file system's limit is replaced as any other, and the temporary a
// killed writer of it left behind (its name cut short to fit) is removed by the next writer;
// the temporaries of a form whose name is a start of this one's stay.
TEST(AtomicFile, TargetsNamedAtTheLengthLimitAreReplaced) {
  testing_support::TempDir dir;
  const std::size_t limit = support::FileNameLimit(dir.Path());
  std::string name;
  while (name.size() + 3 + 5 <= limit) name += "表";
  name += std::string(limit - 5 - name.size(), 'x') + ".docx";
  ASSERT_EQ(name.size(), limit);
  const fs::path target = dir / name;
  support::WriteFileAtomically(target, "old");
  const std::string cut = support::FitFileName("." + name, ".XXXXXX", limit);
  const std::string left = cut.substr(0, cut.size() - 6) + "Xy3kQ9";
  testing_support::WriteFile(dir / left, "left by a killed writer");
  const std::string shorter = name.substr(0, 30) + ".docx";
  const std::string othersLeft = "." + shorter + ".Ab12Cd";
  testing_support::WriteFile(dir / othersLeft, "another form's");

  support::WriteFileAtomically(target, "new");
  EXPECT_EQ(ReadAll(target), "new");
  std::vector<std::string> expected = {name, othersLeft};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(dir.Path()), expected);
}

}  // namespace

// A library opened by name answers its functions typed as declared; one that is not there, or
// a function it lacks, is said as such rather than crashing the caller.
TEST(SharedLibrary, BindsFunctionsAndSaysWhatIsMissing) {
  const support::SharedLibrary zlib("libz.so.1");
  ASSERT_TRUE(zlib) << zlib.Failure();
  EXPECT_TRUE(zlib.Failure().empty());
  decltype(&::zlibVersion) version = nullptr;
  ASSERT_TRUE(support::Bind(zlib, version, "zlibVersion"));
  EXPECT_STREQ(version(), ::zlibVersion());  // the same library as the one linked in
  decltype(&::zlibVersion) missing = version;
  EXPECT_FALSE(support::Bind(zlib, missing, "noSuchFunctionInZlib"));
  EXPECT_EQ(missing, nullptr);

  const support::SharedLibrary absent("libvarnel-no-such-library.so.7");
  EXPECT_FALSE(absent);
  EXPECT_NE(absent.Failure().find("libvarnel-no-such-library.so.7"), std::string::npos)
      << absent.Failure();
  EXPECT_EQ(absent.Symbol("zlibVersion"), nullptr);
}

namespace {

// Whether the mapping that holds `address` is advised for huge pages ("hg" among its flags in
// /proc/self/smaps); nullopt where the address lies in no mapping.
std::optional<bool> AdvisedForHugePages(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') != line.npos &&
        line.find('-') < line.find(' ')) {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return std::nullopt;
}

}  // namespace

// The heap starts wherever the kernel put it, up to 2 MB below a huge page's edge. After the
// tuning, a job's first large block lies in the part advised for huge pages, not in the pages
// below it, each of which would cost a trap of its own. In a fresh process (the test program
// started again for this test alone), since the tuning is made for a heap that no job has used
// yet. Exit 3: not checked, where the kernel does not take the advice or the heap happens to
// start within 128 KB of an edge.
void CheckAllocationsBeginOnHugePages() {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t edge = (before + kHugePage - 1) & ~(kHugePage - 1);
  support::TuneForShortJob();
  void* block = std::malloc(std::size_t{256} << 10);
  const std::optional<bool> advised = AdvisedForHugePages(block);
  if (!advised) {
    std::fprintf(stderr, "the block lies in no mapping\n");
    std::_Exit(1);
  }
  if (edge - before < (std::uintptr_t{128} << 10) ||
      !AdvisedForHugePages(reinterpret_cast<void*>(edge)).value_or(false)) {
    std::fprintf(stderr, "not checked\n");
    std::_Exit(3);
  }
  if (!*advised || reinterpret_cast<std::uintptr_t>(block) < edge) {
    std::fprintf(stderr, "the block lies below the first huge page\n");
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(ShortJob, AllocationsBeginOnHugePages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto checkedOrNot = [](int status) {
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
  };
  EXPECT_EXIT(CheckAllocationsBeginOnHugePages(), checkedOrNot, "");
}

// After the tuning, the heap has grown in one step and a block of megabytes (a document's main
// part) is taken from it rather than mapped on its own. In a child process: the tuning is for a
// process's whole life.
TEST(ShortJob, TheHeapGrowsOnceAndLargeBlocksComeFromIt) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    support::TuneForShortJob();
    const auto grown = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::size_t mappedBefore = ::mallinfo2().hblkhd;  // blocks mapped on their own
    void* block = std::malloc(std::size_t{4} << 20);
    const std::size_t mappedAfter = ::mallinfo2().hblkhd;
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    int failures = 0;
    if (grown - before < (std::size_t{16} << 20)) failures |= 1;
    if (mappedAfter != mappedBefore) failures |= 2;  // mapped apart from the heap
    if (after != grown) failures |= 4;               // the heap had to grow again
    const char* zone = std::getenv("TZ");
    if (!zone || !*zone) failures |= 8;
    std::free(block);
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the heap did not grow by 16 MB at once, 2: a large "
                                       "block was mapped apart, 4: the heap grew again, 8: no TZ";
}
