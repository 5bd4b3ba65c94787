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
#include "update/NetUrlJK.h"

namespace update_test {

using testing_support::ScopedEnv;

// Creates the folder (with its parents) and returns its name.
std::string MadeFolder(const std::filesystem::path& folder);

struct ZipEntry {
  std::string name;
  std::string content;
  bool symlink = false;  // stored as a Unix symbolic link whose target is `content`
};

// Writes a zip archive of the entries, stored without compression (so tests can damage data).
void MakeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// A base database as `varnel basedb build` makes it (the same builder, in-process) from the
// project's own sources in forms/base, with `marker` as the one row of an extra table
// T_TEST_MARK, so that two builds tell apart. Built once per marker and process; returns the
// file's bytes (with the prefix).
std::string BuiltBase(const std::string& marker);
// Written to `file` (without the prefix when `prefixed` is false); returns the bytes written.
std::string WriteBuiltBase(const std::filesystem::path& file, const std::string& marker,
                           bool prefixed = true);
// A database made by the same builder from sources whose schema.sql is `schema` alone: keyed
// and prefixed as every base database, with other tables. Returns its bytes.
std::string BuiltFromSchema(const std::string& schema);
// A built base database keyed with another password.
std::string BuiltWithPassword(const std::string& password);
// A built base database without encryption (all its tables, no key).
std::string BuiltUnencrypted(bool prefixed);
// The marker of the base database at `file` ("" when it cannot be read).
std::string MarkerOf(const std::filesystem::path& file);

// A zip holding one base.orv = BuiltBase(marker); returns the base.orv's bytes.
std::string MakeUpdateZip(const std::filesystem::path& zip, const std::string& marker,
                          bool prefixed = true);

// The entries of a folder (and, with `recursive`, of its subfolders).
std::size_t CountEntries(const std::filesystem::path& folder, bool recursive = false);

// Everything a test of the update needs, all of its own: a folder with the temporary folder
// (TMPDIR) and the form's folder holding an installed base.orv (BuiltBase("installed")), a
// registry, the scripted dialog service, and an update server whose endpoint names
// /files/base.zip for version 38.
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

  // The update of Base() from the test server's endpoint, with `limits`; whether the version
  // request was answered goes to answered_.
  varnel::UpdateOutcome RunCheck(const varnel::UpdateLimits& limits);
  // base.orv and the registry as they were, and nothing of the run left beside base.orv or in
  // the temporary folder.
  void ExpectNothingChanged(const std::optional<std::string>& installedVersion);
  // The names in the temporary folder that the run left (the test's own folder aside).
  std::string TmpLeftovers() const;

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
  std::optional<bool> answered_;
};

}  // namespace update_test
