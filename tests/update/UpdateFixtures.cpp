/*
 * Builds SQLCipher base databases with the project's own builder, derives altered copies of them
 * (rekeyed, or exported without a key), writes zip archives and sets up the UpdateEnvironment
 * fixture. Every build goes through Build, which caches the bytes by a label in one process-wide
 * temporary folder behind a mutex, so each marker or schema is built only once per process.
 * Altered reuses that folder's alter.db and altered.db on every call and reads its result back
 * before returning. UpdateEnvironment gives each test a root with tmp and form folders, an
 * installed base.orv marked "installed", and a server whose update endpoint names /files/base.zip
 * for version 38; that zip exists only once ServeZip or ServeGoodZip routes one.
 */
#include "UpdateFixtures.h"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/jet/Jet.h"
#include "platform/win/Registry.h"
#include "store/BaseDatabase.h"
#include "support/TestSupport.h"

namespace update_test {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Returning the name lets a member initializer both create the folder and hand it on, as tmpdir_
// does for TMPDIR.
std::string MadeFolder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder.string();
}

void MakeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  int error = 0;
  // ZIP_TRUNCATE makes an existing file at `file` be replaced rather than added to.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + file.string());
  for (const ZipEntry& entry : entries) {
    // With freep 0 libzip neither copies nor frees the buffer and reads entry.content only when
    // zip_close writes, so every entry's content must stay alive until the close below.
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    // ZIP_FL_OVERWRITE lets a later entry with the same name replace the earlier one instead of
    // failing.
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // Only on failure does the source still belong to the caller; once added, the archive owns
      // it.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
    // Unix zip tools read the file type and permissions from the high 16 bits of the external
    // attributes, hence the shift by 16 and ZIP_OPSYS_UNIX.
    const zip_uint32_t mode = entry.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
    zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16);
  }
  // zip_close writes the whole archive; when it fails the archive is still open, so it is
  // discarded to release it.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + file.string());
  }
}

namespace {

// The builds of this process, by what tells them apart.
const fs::path& BuildFolder() {
  static testing_support::TempDir dir;
  return dir.Path();
}

// Returns the cached bytes when `label` was built before; otherwise fills a fresh source folder
// through `sources`, runs the builder and caches the result. The lock is held across the build, so
// two threads asking for the same label build it once.
std::string Build(const std::string& label, const std::function<void(const fs::path&)>& sources) {
  static std::map<std::string, std::string> built;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (const auto it = built.find(label); it != built.end()) return it->second;
  // built.size() numbers the folders: the first new label uses src0 and built0.orv, the second
  // src1 and built1.orv, because the map grows only after a build.
  const fs::path folder = BuildFolder() / ("src" + std::to_string(built.size()));
  fs::create_directories(folder);
  sources(folder);
  const fs::path out = BuildFolder() / ("built" + std::to_string(built.size()) + ".orv");
  varnel::BuildBaseDatabase(folder, out);
  return built[label] = ReadFile(out);
}

// The prefix as a string, so its size can strip it from built bytes and it can be put back in
// front of rewritten ones.
const std::string kPrefix(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end());

// Runs a script on a built database (a plain copy of it, without the prefix).
std::string Altered(const std::string& prefixed, const std::string& script, bool encryptedOut) {
  const fs::path plain = BuildFolder() / "alter.db";
  const fs::path out = BuildFolder() / "altered.db";
  // An altered.db left by an earlier call is removed, so an export never lands in an old file.
  fs::remove(out);
  // SQLite opens only the database after the prefix, so the copy is written without it.
  WriteFile(plain, prefixed.substr(kPrefix.size()));
  sqlite3* db = nullptr;
  sqlite3_open(plain.c_str(), &db);
  const std::string sql = std::string("PRAGMA key = '") + varnel::kBasePassword + "';" +
                          "PRAGMA kdf_iter = " + std::to_string(jet::kFastKdfIterations) + ";" +
                          script;
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The error text is copied before sqlite3_free releases it, and the database is closed before
  // throwing, so the file is not left open.
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot alter the database: " + text);
  // A rekey rewrites alter.db in place, so its bytes get the prefix back; an export goes to
  // altered.db, whose bytes come back as they are.
  return encryptedOut ? kPrefix + ReadFile(plain) : ReadFile(out);
}

}  // namespace

std::string BuiltBase(const std::string& marker) {
  // The "base:" and "schema:" label prefixes keep a marker and a schema with the same text from
  // sharing one cache entry.
  return Build("base:" + marker, [&](const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(fs::path(VARNEL_SOURCE_DIR) / "forms/base"))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder / entry.path().filename());
    WriteFile(
        folder / "zz_marker.sql",
        "CREATE TABLE T_TEST_MARK (MARK TEXT); INSERT INTO T_TEST_MARK VALUES ('" + marker + "');");
  });
}

std::string WriteBuiltBase(const fs::path& file, const std::string& marker, bool prefixed) {
  const std::string bytes =
      prefixed ? BuiltBase(marker) : BuiltBase(marker).substr(varnel::kBaseFilePrefix.size());
  WriteFile(file, bytes);
  return bytes;
}

std::string BuiltFromSchema(const std::string& schema) {
  return Build("schema:" + schema,
               [&](const fs::path& folder) { WriteFile(folder / "schema.sql", schema); });
}

std::string BuiltWithPassword(const std::string& password) {
  // Marker "n" is shared by every derived build, so it is built once and then served from the
  // cache.
  return Altered(BuiltBase("n"), "PRAGMA rekey = '" + password + "';", true);
}

std::string BuiltUnencrypted(bool prefixed) {
  // This path must be the out path that Altered reads back when encryptedOut is false.
  const fs::path out = BuildFolder() / "altered.db";
  const std::string plain =
      Altered(BuiltBase("n"),
              "ATTACH DATABASE '" + out.string() +
                  "' AS plain KEY ''; SELECT sqlcipher_export('plain'); DETACH DATABASE plain;",
              false);
  return prefixed ? kPrefix + plain : plain;
}

// Any failure to open or query gives "", and so does a table without rows; with several rows the
// last one read wins.
std::string MarkerOf(const fs::path& file) {
  std::string marker;
  try {
    varnel::QueryBaseDatabase(file, "SELECT MARK FROM T_TEST_MARK",
                              [&](const std::vector<std::string>& row) { marker = row.at(0); });
  } catch (const std::exception&) {
    return "";
  }
  return marker;
}

std::string MakeUpdateZip(const fs::path& zip, const std::string& marker, bool prefixed) {
  const std::string bytes =
      prefixed ? BuiltBase(marker) : BuiltBase(marker).substr(varnel::kBaseFilePrefix.size());
  MakeZip(zip, {{"base.orv", bytes}});
  return bytes;
}

// Files and folders count alike; with `recursive`, entries of every nested level count too.
std::size_t CountEntries(const fs::path& folder, bool recursive) {
  std::size_t count = 0;
  if (recursive) {
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder)) ++count;
  } else {
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  }
  return count;
}

namespace {
// The registry key under which SetInstalled and Installed keep editAbout.
constexpr const char* kSoftware = "HKEY_USERS\\.DEFAULT\\Software";
}

// The endpoint is routed here, while /files/base.zip gets content only when a test serves a zip,
// so a test that serves none sees the download fail.
UpdateEnvironment::UpdateEnvironment() {
  fs::create_directories(Base());
  installed_ = WriteBuiltBase(Base() / "base.orv", "installed");
  server_.Route(varnel::kUpdatePath,
                testing_support::TestHttpServer::Text(Reply("38", "/files/base.zip")));
}

// For version "38" and target "/files/base.zip" the reply is "Version=38\r\nDownloadpath="
// followed by the server's URL for that target and "\r\n".
std::string UpdateEnvironment::Reply(const std::string& version, const std::string& target) const {
  return "Version=" + version + "\r\nDownloadpath=" + server_.Url(target) + "\r\n";
}

// The served base.orv carries marker "new", so MarkerOf tells it from the installed one.
std::string UpdateEnvironment::ServeGoodZip(bool prefixed) {
  std::string bytes;
  ServeZip([&](const fs::path& zip) { bytes = MakeUpdateZip(zip, "new", prefixed); });
  return bytes;
}

// A new updater is made for each call, so no state is carried from one check to the next except
// answered_.
varnel::UpdateOutcome UpdateEnvironment::RunCheck(const varnel::UpdateLimits& limits) {
  varnel::TNetUrlJK update(Base());
  update.SetLimits(limits);
  answered_ = update.CheckForUpdate(server_.Url(varnel::kUpdatePath));
  return update.Outcome();
}

void UpdateEnvironment::ExpectNothingChanged(const std::optional<std::string>& installedVersion) {
  EXPECT_EQ(ReadFile(Base() / "base.orv"), installed_);
  EXPECT_EQ(Installed(), installedVersion);
  // One entry means base.orv alone: no backup, download or partial file was left in the form
  // folder.
  EXPECT_EQ(CountEntries(Base()), 1u);
  EXPECT_TRUE(TmpLeftovers().empty()) << TmpLeftovers();
}

std::string UpdateEnvironment::TmpLeftovers() const {
  std::string names;
  for (const auto& entry : fs::directory_iterator(Tmp()))
    if (entry.path().filename().string().rfind("varnel-test-", 0) != 0)
      names += entry.path().filename().string() + " ";
  return names;
}

void UpdateEnvironment::SetInstalled(const std::optional<std::string>& version) {
  // With nullopt nothing is written, so editAbout stays absent in the scoped registry each test
  // starts with.
  if (version) win::Registry::Open().WriteString(kSoftware, "editAbout", *version);
}

std::optional<std::string> UpdateEnvironment::Installed() {
  return win::Registry::Open().ReadString(kSoftware, "editAbout");
}

}  // namespace update_test
