// The Debian package from outside: made by CPack from the build, its files listed and its
// dependencies read with dpkg-deb, and its program run from the unpacked files.
#include <gtest/gtest.h>

#include "InstalledFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::ShellRun;

TEST(Package, HoldsTheInstallationAndNamesWhatItNeeds) {
  if (RunShell("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
    GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps missing (package dpkg-dev)";
  testing_support::TempDir dir;
  const ShellRun made = RunShell(ShellQuote(VARNEL_CPACK) + " -G DEB --config " +
                                 ShellQuote(fs::path(VARNEL_BINARY_DIR) / "CPackConfig.cmake") +
                                 " -B " + ShellQuote(dir.Path()));
  ASSERT_EQ(made.status, 0) << made.output;
  fs::path package;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".deb") package = entry.path();
  ASSERT_FALSE(package.empty()) << made.output;
  EXPECT_TRUE(package.filename().string().starts_with("varnel_")) << package;

  const ShellRun listed = RunShell("dpkg-deb -c " + ShellQuote(package));
  ASSERT_EQ(listed.status, 0) << listed.output;
  for (const std::string& file : InstalledFiles())
    EXPECT_NE(listed.output.find("./usr/" + file + "\n"), std::string::npos) << file;

  // The libraries come from dpkg-shlibdeps; Qt's Chinese texts and the libraries opened by
  // name when needed (not linked) are named by hand.
  const ShellRun depends = RunShell("dpkg-deb -f " + ShellQuote(package) + " Depends");
  ASSERT_EQ(depends.status, 0) << depends.output;
  for (const char* needed : {"libqt6widgets6", "libsqlcipher", "libzip", "libpugixml", "libcurl",
                             "libdeflate", "libc6", "qt6-translations-l10n", "libfontconfig1",
                             "libfreetype6", "libharfbuzz0b", "libxlsxwriter4"})
    EXPECT_NE(depends.output.find(needed), std::string::npos) << needed << ": " << depends.output;

  // Unpacked anywhere, the program runs with the package's own library and forms.
  const fs::path root = dir / "root";
  ASSERT_EQ(RunShell("dpkg-deb -x " + ShellQuote(package) + " " + ShellQuote(root)).status, 0);
  const ShellRun madeForm = RunShell(
      "cd " + ShellQuote(dir.Path()) + " && env -u VARNEL_FORMS_DIR -u LD_LIBRARY_PATH " +
      "VARNEL_REGISTRY=" + ShellQuote(dir / "registry.reg") + " " +
      ShellQuote(root / "usr/bin/varnel") + " new 'Kelvaro技术发明奖推荐书-某项目.docx' --award 3");
  EXPECT_EQ(madeForm.status, 0) << madeForm.output;
  EXPECT_TRUE(fs::exists(dir / "Kelvaro技术发明奖推荐书-某项目.docx"));
  EXPECT_TRUE(fs::exists(dir / "base.orv"));
}

}  // namespace
