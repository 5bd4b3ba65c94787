// Test material for the code database update: real zip archives, real SQLCipher base
// databases, and environment variables set for the life of a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/Dialogs.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"

namespace update_test {

// Sets (or, with nullopt, removes) an environment variable; restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Creates the folder (with its parents) and returns its name.
std::string MadeFolder(const std::filesystem::path& folder);

struct ZipEntry {
  std::string name;
  std::string content;
  bool symlink = false;  // stored as a Unix symbolic link whose target is `content`
};

// Writes a zip archive of the entries, stored without compression (so tests can damage data).
void MakeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// A SQLCipher database with one table and one row (whose text is `marker`), keyed with
// `password` (no key at all when empty), with or without the base file prefix. Returns its bytes.
std::string MakeBaseDatabase(const std::filesystem::path& file, bool prefixed,
                             const std::string& marker, const std::string& password);
// The same with the base-database password.
std::string MakeBaseDatabase(const std::filesystem::path& file, bool prefixed,
                             const std::string& marker);

// A zip holding one base.orv made by MakeBaseDatabase; returns the base.orv's bytes.
std::string MakeUpdateZip(const std::filesystem::path& zip, const std::string& marker,
                          bool prefixed = true);

// The entries of a folder (and, with `recursive`, of its subfolders).
std::size_t CountEntries(const std::filesystem::path& folder, bool recursive = false);

// Everything a test of the update needs, all of its own: a folder with the temporary folder
// (TMPDIR) and the form's folder holding an installed base.orv, a registry, the scripted
// dialog service, and an update server whose endpoint names /files/base.zip for version 38.
class UpdateEnvironment : public ::testing::Test {
 protected:
  UpdateEnvironment();

  std::filesystem::path Tmp() const { return root_ / "tmp"; }
  std::filesystem::path Base() const { return root_ / "form"; }
  // An endpoint reply naming `target` on the test server.
  std::string Reply(const std::string& version, const std::string& target) const;
  // Serves at /files/base.zip the zip that `make` writes.
  template <class Make>
  void ServeZip(Make make) {
    const std::filesystem::path zip = root_ / "served.zip";
    make(zip);
    server_.Route("/files/base.zip",
                  testing_support::TestHttpServer::Text(testing_support::ReadFile(zip)));
  }
  // Serves a zip with a good base.orv; returns the base.orv's bytes.
  std::string ServeGoodZip(bool prefixed = true);

  // The installed version in the registry (editAbout); nullopt leaves it absent.
  static void SetInstalled(const std::optional<std::string>& version);
  static std::optional<std::string> Installed();

  testing_support::TempDir root_;
  ScopedEnv tmpdir_{"TMPDIR", MadeFolder(root_ / "tmp")};
  ScopedEnv noProxy_{"NO_PROXY", "127.0.0.1"};
  ScopedEnv noProxyLower_{"no_proxy", "127.0.0.1"};
  testing_support::ScopedRegistry registry_;
  ui::ScopedScriptedDialogs dialogs_;
  testing_support::TestHttpServer server_;
  std::string installed_;  // bytes of the installed base.orv
};

}  // namespace update_test
