/*
 * These tests cover a registry kept as a text file in the registry-editor export format.
 * `Registry::Open` reads the file, each write changes it on disk, and `Parse` and `Text` convert
 * between the text and a list of keys. `ScopedRegistry` points the default registry file at a
 * scratch file and reads or writes its raw bytes, so each test can check both the API results and
 * the exact text stored. The cases cover escaping, case-insensitive names, keys that appear twice,
 * content the writer does not interpret, damaged files, and several processes writing at once.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/win/Registry.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ScopedRegistry;
using win::Registry;
using win::RegistryError;

// A read from a registry whose file does not exist returns nullopt and does not create the file.
TEST(Registry, MissingFileReadsNothing) {
  ScopedRegistry scoped;
  EXPECT_EQ(Registry::Open().ReadString("HKEY_USERS\\.DEFAULT\\Software", "editAbout"),
            std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(scoped.File()));
}

TEST(Registry, WritesTheExportFormatAndReadsItBack) {
  ScopedRegistry scoped;
  auto registry = Registry::Open();
  registry.WriteString("HKEY_USERS\\.DEFAULT\\Software", "editAbout", "38");
  registry.WriteString("HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr", "editpassword",
                       "a \"quoted\" back\\slash 文字");
  registry.WriteDword("HKEY_USERS\\.DEFAULT\\Software", "count", 42);

  // The expected text shows the format: a REGEDIT4 header, then a blank line before each key. Each
  // value goes under its own key in order of writing, so "count" joins the first key even though
  // it was written after the second key. Quotes and backslashes are escaped with a backslash, and
  // 42 is written as eight hex digits, 0000002a.
  EXPECT_EQ(scoped.ReadRaw(),
            "REGEDIT4\n\n[HKEY_USERS\\.DEFAULT\\Software]\n\"editAbout\"=\"38\"\n"
            "\"count\"=dword:0000002a\n\n[HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr]\n"
            "\"editpassword\"=\"a \\\"quoted\\\" back\\\\slash 文字\"\n");
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr", "editpassword"),
            "a \"quoted\" back\\slash 文字");
  EXPECT_EQ(registry.ReadDword("HKEY_USERS\\.DEFAULT\\Software", "count"), 42u);
  // A dword value read as a string comes back as decimal text.
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software", "count"), "42");
}

// Every value text reads back as it was written, and a later writer still reads the file: the
// characters a quoted line cannot carry go in the format's hex form of a string.
TEST(Registry, EveryValueTextReadsBackAfterAWrite) {
  // The texts cover CR and LF in every combination, NUL, other control bytes, quotes, a trailing
  // backslash, multibyte text, the empty string and surrounding spaces.
  const std::vector<std::string> texts = {"3\r\nX",
                                          "line\nbreak",
                                          "cr\ronly",
                                          "end\n",
                                          "\r\n",
                                          "tab\there",
                                          std::string("nul\0in", 6),
                                          "\x01\x1f\x7f",
                                          "\"quoted\" \\ back",
                                          "trailing\\",
                                          "文字\n第二行",
                                          "",
                                          " spaced "};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    ScopedRegistry scoped;
    auto registry = Registry::Open();
    registry.WriteString("HKEY_USERS\\.DEFAULT\\Software", "editAbout", text);
    // The value written after the tricky one shows that its encoding does not swallow or break the
    // following line.
    registry.WriteString("HKEY_USERS\\.DEFAULT\\Software", "after", "ok");
    EXPECT_EQ(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software", "editAbout"), text);
    EXPECT_EQ(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software", "after"), "ok");
    EXPECT_NO_THROW(Registry::Parse(scoped.ReadRaw(), scoped.File()));
    // Each value on a line of its own.
    const std::string raw = scoped.ReadRaw();
    // Five line feeds are expected: the header, the blank line, the key line and one line for each
    // of the two values. Any line feed inside a value must therefore be encoded rather than
    // written as is.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 5) << raw;
  }
}

TEST(Registry, NamesTheFileCannotHoldAreRefused) {
  ScopedRegistry scoped;
  auto registry = Registry::Open();
  EXPECT_THROW(registry.WriteString("HKEY_USERS\\.DEFAULT\\Software", "edit\nAbout", "1"),
               RegistryError);
  // A key name holding a line feed and a bracket would start a new key in the file, so it is
  // refused with RegistryError before anything is written.
  EXPECT_THROW(registry.WriteString("HKEY_USERS\\.DEFAULT\n[HKEY_USERS\\X]", "editAbout", "1"),
               RegistryError);
  EXPECT_FALSE(std::filesystem::exists(scoped.File()));
}

TEST(Registry, KeyAndValueNamesIgnoreCase) {
  ScopedRegistry scoped;
  auto registry = Registry::Open();
  registry.WriteString("HKEY_USERS\\.DEFAULT\\Software", "editAbout", "1.0");
  EXPECT_EQ(registry.ReadString("hkey_users\\.default\\SOFTWARE", "EDITABOUT"), "1.0");
  // A write that differs only in case replaces the existing value, and the file keeps the key and
  // value names as first spelled.
  registry.WriteString("HKEY_USERS\\.Default\\software", "EditAbout", "2.0");
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software", "editAbout"), "2.0");
  // Still one key holding one value: the second write replaced the first.
  EXPECT_EQ(scoped.ReadRaw(),
            "REGEDIT4\n\n[HKEY_USERS\\.DEFAULT\\Software]\n\"editAbout\"=\"2.0\"\n");
  // `DeleteValue` matches names ignoring case and returns true only when a value was there to
  // remove.
  EXPECT_TRUE(registry.DeleteValue("hkey_users\\.default\\software", "EDITABOUT"));
  EXPECT_FALSE(registry.DeleteValue("hkey_users\\.default\\software", "EDITABOUT"));
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software", "editAbout"), std::nullopt);
}

// A key that stands twice in a hand-edited file: a read finds the later value, and a write
// changes that value, so that it reads back.
TEST(Registry, AWriteChangesTheValueAReadFinds) {
  ScopedRegistry scoped;
  scoped.WriteRaw(
      "REGEDIT4\n[HKEY_USERS\\A]\n\"v\"=\"1\"\n[hkey_users\\a]\n\"V\"=\"2\"\n\"w\"=\"x\"\n");
  auto registry = Registry::Open();
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\A", "v"), "2");
  registry.WriteString("HKEY_USERS\\A", "v", "3");
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\A", "v"), "3");
  registry.WriteString("HKEY_USERS\\A", "new", "4");
  // A write updates the later of the two duplicate sections and adds new values there, leaving the
  // earlier "v"="1" untouched. Blank lines are added before each key.
  EXPECT_EQ(scoped.ReadRaw(),
            "REGEDIT4\n\n[HKEY_USERS\\A]\n\"v\"=\"1\"\n\n[hkey_users\\a]\n\"V\"=\"3\"\n"
            "\"w\"=\"x\"\n\"new\"=\"4\"\n");
}

// Parse reads what Text writes, key for key.
TEST(Registry, TheWrittenTextReadsBackTheSameKeys) {
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n; note\r\n[HKEY_USERS\\A]\r\n"
      "@=\"d\"\r\n\"q\\\"\\\\\"=dword:0000002a\r\n\"bin\"=hex:01,\\\r\n  02\r\n[B]\n";
  const auto keys = Registry::Parse(text, "r.reg");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].values.size(), 3u);
  EXPECT_EQ(keys[0].values[1].name, "q\"\\");
  EXPECT_EQ(keys[0].values[2].data, "hex:01,02");
  EXPECT_EQ(Registry::Parse(Registry::Text(keys), "r.reg"), keys);
}

TEST(Registry, KeepsWhatItDoesNotUnderstandAcrossAWrite) {
  ScopedRegistry scoped;
  scoped.WriteRaw(
      "Windows Registry Editor Version 5.00\r\n\r\n; a comment\r\n[HKEY_USERS\\A]\r\n"
      "@=\"default\"\r\n\"bin\"=hex:01,02,\\\r\n  03\r\n");
  auto registry = Registry::Open();
  // An empty value name reads the default (@) value.
  EXPECT_EQ(registry.ReadString("HKEY_USERS\\A", ""), "default");
  registry.WriteString("HKEY_USERS\\B", "x", "y");
  const std::string text = scoped.ReadRaw();
  // A continued hex value is written back joined on one line, and the default value keeps its @
  // form.
  EXPECT_NE(text.find("\"bin\"=hex:01,02,03"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"default\""), std::string::npos) << text;
}

TEST(Registry, DamagedFileIsReportedAndNeverOverwritten) {
  const char* damaged[] = {
      "not a registry\n",
      "REGEDIT4\n\"value\"=\"before any key\"\n",
      "REGEDIT4\n[HKEY_USERS\\A\n",
      "REGEDIT4\n[HKEY_USERS\\A]\n\"unclosed=\"x\"\n",
      "REGEDIT4\n[HKEY_USERS\\A]\n\"v\"=notavalue\n",
      "REGEDIT4\n[HKEY_USERS\\A]\n\"v\"=\"unterminated\n",
  };
  // Each damaged text makes reads throw RegistryError. A write must also throw, name the file in
  // its message and leave the file's bytes unchanged.
  for (const char* text : damaged) {
    ScopedRegistry scoped;
    scoped.WriteRaw(text);
    auto registry = Registry::Open();
    EXPECT_THROW(registry.ReadString("HKEY_USERS\\A", "v"), RegistryError) << text;
    // try/catch is used rather than EXPECT_THROW so the error message can be checked for the file
    // path.
    try {
      registry.WriteString("HKEY_USERS\\A", "v", "new");
      ADD_FAILURE() << "a damaged file was written over: " << text;
    } catch (const RegistryError& e) {
      EXPECT_NE(std::string(e.what()).find(scoped.File().string()), std::string::npos);
    }
    EXPECT_EQ(scoped.ReadRaw(), text);
  }
}

TEST(Registry, ConcurrentWritersLoseNoValue) {
  ScopedRegistry scoped;
  constexpr int kWriters = 4;
  constexpr int kValues = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Four child processes each write 25 values to a key of their own in the same file. If any
    // write lost another process's update, one of the 100 reads at the end would fail.
    const pid_t pid = fork();
    if (pid == 0) {
      auto registry = Registry::Open();
      for (int i = 0; i < kValues; ++i)
        registry.WriteString("HKEY_USERS\\W" + std::to_string(w), "v" + std::to_string(i), "x");
      // `_exit` ends the child without running the parent's exit handlers or flushing its copied
      // stdio buffers.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ended on an uncaught exception is killed by abort rather than exiting normally,
    // and fails here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto registry = Registry::Open();
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(registry.ReadString("HKEY_USERS\\W" + std::to_string(w), "v" + std::to_string(i)),
                "x");
}

TEST(Registry, DefaultPathFollowsTheEnvironment) {
  ScopedRegistry scoped;
  EXPECT_EQ(Registry::DefaultPath(), scoped.File());
  // With the override variable unset, the default path is built under XDG_CONFIG_HOME.
  testing_support::ScopedEnv noRegistry("VARNEL_REGISTRY", std::nullopt);
  testing_support::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
  EXPECT_EQ(Registry::DefaultPath(), std::filesystem::path("/tmp/cfg/varnel/registry.reg"));
}

}  // namespace
