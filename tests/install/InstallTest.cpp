// The installation from outside: "cmake --install" into a temporary prefix, the prefix moved
// elsewhere, and the installed program run from there with nothing pointing into the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "InstalledFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::ShellRun;

const std::string kForm = "Tesmar计划评审专家推荐表-张三.docx";

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path staged = dir_ / "staged";
    const ShellRun installed =
        RunShell(ShellQuote(VARNEL_CMAKE) + " --install " + ShellQuote(VARNEL_BINARY_DIR) +
                 " --prefix " + ShellQuote(staged) + " --strip");
    ASSERT_EQ(installed.status, 0) << installed.output;
    // Moved after installing: whatever it finds, it finds relative to where it lies now.
    fs::rename(staged, prefix_);
    fs::create_directories(work_);
  }

  // The installed program in a folder of its own, with nothing from the build's environment:
  // no forms folder named, no library path, a registry of its own.
  ShellRun Varnel(const std::string& arguments) {
    return RunShell("cd " + ShellQuote(work_) + " && env -u VARNEL_FORMS_DIR -u LD_LIBRARY_PATH " +
                    "VARNEL_REGISTRY=" + ShellQuote(dir_ / "registry.reg") + " " +
                    ShellQuote(prefix_ / "bin/varnel") + " " + arguments);
  }

  // The commands "varnel --help" lists.
  std::vector<std::string> CommandNames() {
    const ShellRun help = Varnel("--help");
    EXPECT_EQ(help.status, 0) << help.output;
    std::vector<std::string> names;
    std::istringstream lines(help.output.substr(help.output.find("Commands:\n")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("  "))
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
  }

  testing_support::TempDir dir_;
  fs::path prefix_ = dir_ / "moved";
  fs::path work_ = dir_ / "work";
};

// Where a file names the build: every place, but for the names of compiled sources (generated
// ones lie in the build) that an instrumented build keeps for its sanitizers' reports.
std::vector<std::string> BuildReferences(const std::string& bytes, const std::string& build) {
  const bool sanitized = !std::string(VARNEL_HOST_C_FLAGS).empty();
  std::vector<std::string> references;
  for (std::size_t at = bytes.find(build); at != std::string::npos;
       at = bytes.find(build, at + 1)) {
    const std::string text = bytes.substr(at, bytes.find('\0', at) - at);
    if (sanitized && (text.ends_with(".cpp") || text.ends_with(".h"))) continue;
    references.push_back(text.substr(0, 200));
  }
  return references;
}

TEST_F(Installation, NothingInstalledPointsIntoTheBuild) {
  const std::string build = fs::canonical(VARNEL_BINARY_DIR).string();
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
    if (!entry.is_regular_file()) continue;
    installed.insert(fs::relative(entry.path(), prefix_).string());
    EXPECT_EQ(BuildReferences(ReadFile(entry.path()), build), std::vector<std::string>{})
        << entry.path();
  }
  for (const std::string& file : InstalledFiles()) EXPECT_TRUE(installed.count(file)) << file;
  // The program loads the library beside it.
  const ShellRun linked =
      RunShell("env -u LD_LIBRARY_PATH ldd " + ShellQuote(prefix_ / "bin/varnel"));
  ASSERT_EQ(linked.status, 0) << linked.output;
  EXPECT_NE(
      linked.output.find("libvarnel.so => " +
                         (prefix_ / "bin/.." / VARNEL_INSTALL_LIBDIR / "libvarnel.so").string()),
      std::string::npos)
      << linked.output;
}

// The folders an object names for the loader to search for the libraries it needs (its
// RUNPATH or RPATH), entry by entry; none when it names none.
std::vector<std::string> SearchPathOf(const fs::path& object) {
  const ShellRun dynamic = RunShell("readelf -d " + ShellQuote(object));
  EXPECT_EQ(dynamic.status, 0) << dynamic.output;
  std::vector<std::string> entries;
  std::istringstream lines(dynamic.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos)
      continue;
    const std::string path =
        line.substr(line.find('[') + 1, line.rfind(']') - line.find('[') - 1);
    std::size_t from = 0;
    for (std::size_t colon; (colon = path.find(':', from)) != std::string::npos; from = colon + 1)
      entries.push_back(path.substr(from, colon - from));
    entries.push_back(path.substr(from));
  }
  return entries;
}

// A library is looked for only where the system or the installation keeps them, never in the
// folder a person runs the program in: an empty or relative entry of a search path is that
// folder, and a library planted there (the crypto library, or the fonts' that a page check
// opens by name) would run inside the form's process. Both the build's objects and the
// installed ones, and what a run of each actually tries.
TEST_F(Installation, LibrariesAreNeverLookedForInTheWorkingFolder) {
  const fs::path build = VARNEL_BINARY_DIR;
  const fs::path lib = prefix_ / VARNEL_INSTALL_LIBDIR;
  for (const fs::path& object :
       {build / "apps/varnel/varnel", build / "src/libvarnel.so", build / "src/libvarnel-core.so",
        build / "src/libvarnel-window.so", prefix_ / "bin/varnel", lib / "libvarnel.so",
        lib / "libvarnel-core.so", lib / "libvarnel-window.so"}) {
    ASSERT_TRUE(fs::exists(object)) << object;
    for (const std::string& entry : SearchPathOf(object))
      EXPECT_TRUE(entry.starts_with("/") || entry.starts_with("$ORIGIN"))
          << object << " searches \"" << entry << "\"";
  }

  // The page limits of a nomination form are estimated with the faces' metrics.
  const std::string form = "Kelvaro技术发明奖推荐书-张三.docx";
  ASSERT_EQ(Varnel("new " + ShellQuote(form) + " --ui console").status, 0);
  for (const fs::path& program : {build / "apps/varnel/varnel", prefix_ / "bin/varnel"}) {
    // A check of the page limits loads the core and opens the font libraries by name.
    const ShellRun checked =
        RunShell("cd " + ShellQuote(work_) + " && env -u LD_LIBRARY_PATH LD_DEBUG=libs " +
                 "VARNEL_REGISTRY=" + ShellQuote(dir_ / "registry.reg") + " " +
                 ShellQuote(program) + " check " + ShellQuote(form) +
                 " --layout estimate --ui console");
    EXPECT_EQ(checked.status, 0) << checked.output;
    std::istringstream lines(checked.output);
    int tried = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("trying file=");
      if (at == std::string::npos) continue;
      ++tried;
      EXPECT_EQ(line.substr(at + 12, 1), "/") << program << ": " << line;
    }
    EXPECT_GT(tried, 0) << program << ": the loader said nothing\n" << checked.output;
    EXPECT_NE(checked.output.find("library=libfontconfig"), std::string::npos) << program;
  }
}

TEST_F(Installation, TheInstalledProgramMakesFillsChecksAndExportsAForm) {
  const ShellRun made = Varnel("new " + ShellQuote(kForm) + " --ui console");
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path forms = prefix_ / "share/varnel/forms";
  EXPECT_EQ(ReadFile(work_ / kForm), ReadFile(forms / "Tesmar计划评审专家推荐表.docx"));
  EXPECT_EQ(ReadFile(work_ / "base.orv"), ReadFile(forms / "base.orv"));

  const ShellRun filled = Varnel("fill " + ShellQuote(kForm) + " --ui console --data " +
                                 ShellQuote(prefix_ / "share/doc/varnel/docs/example-expert.xml"));
  ASSERT_EQ(filled.status, 0) << filled.output;
  const ShellRun checked = Varnel("check " + ShellQuote(kForm) + " --ui console");
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("检查保护成功!"), std::string::npos) << checked.output;
  const ShellRun exported = Varnel("export " + ShellQuote(kForm) + " --ui console");
  ASSERT_EQ(exported.status, 0) << exported.output;
  for (const char* text : {"ZJ_NAME=\"张三\"", "RZ_NO=\"2\" RZ_UNITNAME=\"某大学\"",
                           "CJ_NAME=\"有限模型论若干问题研究\""})
    EXPECT_NE(exported.output.find(text), std::string::npos) << text << "\n" << exported.output;
}

// "man varnel" with the installation's manual pages on the path, against the installed
// program's own help: every command's synopsis is in the manual, nothing troff warns about.
TEST_F(Installation, TheManualShowsEveryCommand) {
  const fs::path page = prefix_ / "share/man/man1/varnel.1";
  const ShellRun shown = RunShell("MANPATH=" + ShellQuote(prefix_ / "share/man") +
                                  " MANWIDTH=200 LC_ALL=C.UTF-8 man -P cat varnel");
  ASSERT_EQ(shown.status, 0) << shown.output;
  const std::vector<std::string> names = CommandNames();
  ASSERT_GE(names.size(), 12u);
  for (const std::string& name : names) {
    const ShellRun help = Varnel(name + " --help");
    ASSERT_EQ(help.status, 0) << name;
    const std::string synopsis = help.output.substr(0, help.output.find('\n'));
    ASSERT_TRUE(synopsis.starts_with("Usage: ")) << synopsis;
    EXPECT_NE(shown.output.find(synopsis.substr(7)), std::string::npos) << synopsis;
  }
  for (const char* part : {"COMMON OPTIONS", "ENVIRONMENT", "VARNEL_FORMS_DIR", "EXIT STATUS",
                           "RZ_GUID and CJ_GUID stay as the block gives them"})
    EXPECT_NE(shown.output.find(part), std::string::npos) << part;
  const ShellRun checked = RunShell("groff -k -man -Tutf8 -ww -z " + ShellQuote(page));
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.output, "") << "troff warnings";
}

// The completion, sourced into bash and asked as bash asks it while a line is typed.
TEST_F(Installation, BashCompletesCommandsOptionsAndTheirValues) {
  testing_support::WriteFile(work_ / "a.docx", "");
  testing_support::WriteFile(work_ / "b.xml", "");
  testing_support::WriteFile(work_ / "c.orv", "");
  fs::create_directories(work_ / "sub");
  auto complete = [&](const std::string& line) {
    const ShellRun run = RunShell(
        "cd " + ShellQuote(work_) + " && bash --norc -c " +
        ShellQuote("source " + ShellQuote(prefix_ / "share/bash-completion/completions/varnel") +
                   " && read -ra COMP_WORDS <<< " + ShellQuote(line) +
                   (line.ends_with(" ") ? " && COMP_WORDS+=('')" : "") +
                   " && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _varnel &&"
                   " printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd ' '"));
    EXPECT_EQ(run.status, 0) << line << "\n" << run.output;
    return run.output.substr(0, run.output.find('\n'));
  };
  std::vector<std::string> names = CommandNames();
  names.insert(names.end(), {"--help", "--version", "help"});
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
  EXPECT_EQ(complete("varnel "), all);

  const std::pair<std::string, std::string> cases[] = {
      {"varnel ch", "check"},
      {"varnel check --la", "--layout"},
      {"varnel check a.docx --layout ", "auto estimate libreoffice"},
      {"varnel new --award ", "1 2 3 4 5 6 7 8 9"},
      {"varnel status a.docx --ui ", "console qt"},
      {"varnel protect ", "off on"},
      {"varnel protect on ", "a.docx sub"},
      {"varnel basedb ", "build sql"},
      {"varnel basedb sql ", "c.orv sub"},
      {"varnel fill ", "a.docx sub"},
      {"varnel fill --award 3 a.docx --data ", "b.xml sub"},
      {"varnel update --base ", "sub"},
      {"varnel version ", ""},
  };
  for (const auto& [line, offered] : cases) EXPECT_EQ(complete(line), offered) << line;
}

// A host program built against the installed library through its pkg-config file.
TEST_F(Installation, HostsBuildAgainstTheLibraryWithPkgConfig) {
  testing_support::WriteFile(work_ / "host.c",
                             "#include <stdio.h>\n#include <varnel.h>\n#include <varnel_host.h>\n"
                             "int main(void) {\n"
                             "  printf(\"%s %s\\n\", GetVersionID(\"\", 9, 2026),\n"
                             "         VarnelHostTitlePrefix(9));\n"
                             "  return 0;\n}\n");
  const std::string flags =
      "PKG_CONFIG_PATH=" + ShellQuote(prefix_ / VARNEL_INSTALL_LIBDIR / "pkgconfig") +
      " pkg-config --cflags --libs varnel";
  const ShellRun built = RunShell("cd " + ShellQuote(work_) + " && cc -std=c99 -Wall -Werror " +
                                  VARNEL_HOST_C_FLAGS + " host.c" + " $(" + flags + ") -o host");
  ASSERT_EQ(built.status, 0) << built.output;
  const ShellRun ran = RunShell("LD_LIBRARY_PATH=" + ShellQuote(prefix_ / VARNEL_INSTALL_LIBDIR) +
                                " " + ShellQuote(work_ / "host"));
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(ran.output, "38 Tesmar计划评审专家推荐表\n");
}

}  // namespace
