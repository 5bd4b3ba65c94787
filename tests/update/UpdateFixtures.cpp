#include "UpdateFixtures.h"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <stdexcept>

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/win/Registry.h"
#include "support/TestSupport.h"

namespace update_test {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string MadeFolder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder.string();
}

void MakeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + file.string());
  for (const ZipEntry& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
    const zip_uint32_t mode = entry.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
    zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + file.string());
  }
}

std::string MakeBaseDatabase(const fs::path& file, bool prefixed, const std::string& marker,
                             const std::string& password) {
  fs::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  std::string sql;
  if (!password.empty()) sql += "PRAGMA key = '" + password + "';";
  sql +=
      "CREATE TABLE TB_LL_TableLIST (BL_TNAME TEXT COLLATE NOCASE);"
      "INSERT INTO TB_LL_TableLIST VALUES ('" +
      marker + "');";
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot build the database: " + text);
  std::string bytes = ReadFile(file);
  if (prefixed) {
    bytes.insert(0, std::string(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end()));
    WriteFile(file, bytes);
  }
  return bytes;
}

std::string MakeBaseDatabase(const fs::path& file, bool prefixed, const std::string& marker) {
  return MakeBaseDatabase(file, prefixed, marker, varnel::kBasePassword);
}

std::string MakeUpdateZip(const fs::path& zip, const std::string& marker, bool prefixed) {
  const fs::path scratch = zip.parent_path() / (zip.filename().string() + ".base");
  const std::string bytes = MakeBaseDatabase(scratch, prefixed, marker);
  fs::remove(scratch);
  MakeZip(zip, {{"base.orv", bytes}});
  return bytes;
}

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
constexpr const char* kSoftware = "HKEY_USERS\\.DEFAULT\\Software";
}

UpdateEnvironment::UpdateEnvironment() {
  fs::create_directories(Base());
  installed_ = MakeBaseDatabase(Base() / "base.orv", true, "installed");
  server_.Route(varnel::kUpdatePath,
                testing_support::TestHttpServer::Text(Reply("38", "/files/base.zip")));
}

std::string UpdateEnvironment::Reply(const std::string& version, const std::string& target) const {
  return "Version=" + version + "\r\nDownloadpath=" + server_.Url(target) + "\r\n";
}

std::string UpdateEnvironment::ServeGoodZip(bool prefixed) {
  std::string bytes;
  ServeZip([&](const fs::path& zip) { bytes = MakeUpdateZip(zip, "new", prefixed); });
  return bytes;
}

void UpdateEnvironment::SetInstalled(const std::optional<std::string>& version) {
  if (version) win::Registry::Open().WriteString(kSoftware, "editAbout", *version);
}

std::optional<std::string> UpdateEnvironment::Installed() {
  return win::Registry::Open().ReadString(kSoftware, "editAbout");
}

}  // namespace update_test
