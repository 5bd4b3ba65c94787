// TNetUrlJK, the code database update: asks the update server which version of base.orv is
// current and, when it differs from the installed one, downloads, unpacks, checks and installs
// the new file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "form/AwardTables.h"

namespace varnel {

// Where the update server is configured: the host (with an optional port, or a full
// "scheme://host[:port]") in this string value. Without it there is no update check.
inline constexpr const char* kUpdateHostKey = "HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr";
inline constexpr const char* kUpdateHostValue = "updateHost";
// The installed code database version.
inline constexpr const char* kInstalledVersionKey = "HKEY_USERS\\.DEFAULT\\Software";
inline constexpr const char* kInstalledVersionValue = "editAbout";
// An idle download (no byte for this long) is given up rather than blocking the host forever.
inline constexpr int kTransferIdleLimitMs = 60000;

// The endpoint's full address from the configuration; empty when no host is configured.
std::string ConfiguredUpdateEndpoint();

// How one update check ended, for callers that report it.
struct UpdateOutcome {
  enum class Kind { NotRun, NoUpdate, Updated, Failed };
  Kind kind = Kind::NotRun;
  std::string installedVersion;
  std::string serverVersion;
  std::string detail;  // what happened, one sentence

  std::string Summary() const;
};

class TNetUrlJK {
 public:
  // `baseFolder`: the folder of the installed base.orv.
  explicit TNetUrlJK(std::filesystem::path baseFolder);

  std::string ServerVersion;
  std::string DownloadPath;

  // Asks `address` for the current version and applies it. `state` is "-1" when the version
  // request failed (or no address was given), else empty. Never throws; nothing is shown for a
  // failed version request.
  void CheckForUpdate(const std::string& address, std::string& state);

  // Reads "Version=" and "Downloadpath=" from a reply. True, with both values appended to
  // `list`, when a version was found; false with `list` unchanged otherwise.
  static bool ParseUpdateReply(std::vector<std::string>& list, const std::string& body);

  // Compares ServerVersion with the installed version and installs the file at DownloadPath
  // when they differ.
  void ApplyUpdate();

  // GETs `address` into `file`, following redirects, with progress. `success` is "1" or "0";
  // a failed download leaves no file.
  void DownloadFile(const std::string& address, const std::filesystem::path& file,
                    std::string& success);

  // The content length a HEAD request announces; -1 when none is announced, 0 on failure.
  std::int64_t GetRemoteSize(const std::string& address);

  // The system's folder for temporary files, with its trailing separator.
  static void GetTempFolder(std::string& folder);

  // The version request's read time-out (5000 ms unless changed) and the idle limit of the
  // size request and the download.
  void SetReadTimeout(int milliseconds) { readTimeoutMs_ = milliseconds; }
  void SetTransferIdleLimit(int milliseconds) { idleLimitMs_ = milliseconds; }

  const UpdateOutcome& Outcome() const { return outcome_; }

 private:
  void Fail(const std::string& detail);

  std::filesystem::path baseFolder_;
  int readTimeoutMs_ = kUpdateReadTimeoutMs;
  int idleLimitMs_ = kTransferIdleLimitMs;
  UpdateOutcome outcome_;
};

// Puts `source` in place as `folder`/base.orv without a moment in which the installed file is
// missing or half written: a copy under a temporary name beside it is renamed over it. Then
// `record` runs (it writes the new version); when it throws, the former file is put back. On
// any failure the folder is as it was, and the failure is thrown.
void InstallBaseFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                     const std::function<void()>& record);

// The update check as OpenMain runs it: `endpoint` (the configured one when empty) for the
// base.orv in `baseFolder`. Never throws.
UpdateOutcome RunUpdateCheck(const std::filesystem::path& baseFolder, const std::string& endpoint,
                             int readTimeoutMs = kUpdateReadTimeoutMs);

}  // namespace varnel
