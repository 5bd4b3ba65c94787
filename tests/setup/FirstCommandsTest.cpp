// The README's first command on a build that has made nothing the host's commands need at run
// time: "./varnel --help" builds it all (the form templates, base.orv, the manual), and "new",
// "fill" and "check" then work through the same command. Runs alone: it takes the run-time
// files of the shared build away and has the build make them again.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::ShellRun;

TEST(FirstCommands, TheReadmesFirstCommandBuildsWhatTheCommandsNeed) {
  const fs::path build = VARNEL_BINARY_DIR;
  if (!fs::exists(build / "build.ninja"))
    GTEST_SKIP() << "./varnel drives the Ninja build that scripts/build configures";
  const fs::path runTime[] = {
      build / "forms/base.orv", build / "forms/Tesmar计划评审专家推荐表.docx",
      build / "forms/Kelvaro技术发明奖推荐书.docx", build / "forms/Kelvaro科技进步奖推荐书.docx",
      build / "manual/varnel.1"};
  for (const fs::path& file : runTime) fs::remove(file);

  testing_support::TempDir dir;
  // The README's command as a newcomer types it, in a folder of their own.
  auto varnel = [&](const std::string& arguments) {
    return RunShell("cd " + ShellQuote(dir.Path()) +
                    " && env -u VARNEL_FORMS_DIR VARNEL_BUILD_DIR=" + ShellQuote(build) +
                    " VARNEL_REGISTRY=" + ShellQuote(dir / "registry.reg") + " " +
                    ShellQuote(fs::path(VARNEL_SOURCE_DIR) / "varnel") + " " + arguments);
  };
  const ShellRun help = varnel("--help");
  ASSERT_EQ(help.status, 0) << help.output;
  EXPECT_TRUE(help.output.starts_with("Usage: varnel COMMAND")) << help.output;
  for (const fs::path& file : runTime) EXPECT_TRUE(fs::exists(file)) << file;

  const std::string form = "Tesmar计划评审专家推荐表-张三.docx";
  const ShellRun made = varnel("new " + ShellQuote(form) + " --ui console");
  ASSERT_EQ(made.status, 0) << made.output;
  const ShellRun filled =
      varnel("fill " + ShellQuote(form) + " --ui console --data " +
             ShellQuote(fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml"));
  ASSERT_EQ(filled.status, 0) << filled.output;
  const ShellRun checked = varnel("check " + ShellQuote(form) + " --ui console");
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("检查保护成功!"), std::string::npos) << checked.output;
}

}  // namespace
