// TNetUrlJK, the code database update: asks the update server which version of base.orv is
// current and, when it differs from the installed one, downloads, unpacks, checks and installs
// the new file.
//
// Invariants:
//  1. Only a whole base database is installed: the unpacked file passes VerifyBaseDatabase
//     before anything is replaced, and the installed file passes it again once in place, or
//     the former file is put back.
//  2. base.orv changes by one rename. A journal or write-ahead log left beside the former file
//     is rolled back into it (or moved aside with it) first, so it never reaches the new file.
//  3. The registry records the new version only once the new file is in place and checked. A
//     note of the install under way (value updateInstalling) lets the next run finish the
//     record, or drop it, after a kill between the two.
//  4. Two updates of one base.orv never overlap: each holds a lock on the file's folder from
//     reading the installed version to recording the new one; the second then finds nothing
//     to do.
//  5. Nothing is written under a fixed name in a shared folder: every run downloads and
//     unpacks in a private folder of its own (ScratchDir), and removes what killed runs left.
//  6. Each request has an overall deadline besides its idle time-out, and a download has a
//     size cap: a hostile or broken server cannot hold the start of the window forever.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form/AwardTables.h"

namespace win {
class Registry;
}

namespace varnel {

// Where the update server is configured: the host (with an optional port, or a full
// "scheme://host[:port]") in this string value. Without it there is no update check.
inline constexpr const char* kUpdateHostKey = "HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr";
inline constexpr const char* kUpdateHostValue = "updateHost";
// The installed code database version.
inline constexpr const char* kInstalledVersionKey = "HKEY_USERS\\.DEFAULT\\Software";
inline constexpr const char* kInstalledVersionValue = "editAbout";
// Where an install under way is noted (see invariant 3).
inline constexpr const char* kInstallingValue = "updateInstalling";

// How long and how much an update may take.
struct UpdateLimits {
  int readTimeoutMs = kUpdateReadTimeoutMs;  // version request: the longest wait for a byte
  int versionDeadlineMs = 15000;             // version request: the longest in all
  int transferIdleMs = 60000;                // size request and download: longest wait for a byte
  // Size request and download together; and, apart, the wait for another update of the same
  // base.orv to end.
  int transferDeadlineMs = 300000;
  std::int64_t maxDownloadBytes = std::int64_t{64} << 20;  // the zip as it is downloaded
};

// True for a version text the registry may record: one line of printable characters (valid
// UTF-8, no control characters), at most 100 bytes.
bool IsAcceptableVersionText(const std::string& version);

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

// The two values of the update server's reply to the version request.
struct UpdateReply {
  std::string version;
  std::string downloadPath;
};

class TNetUrlJK {
 public:
  // `baseFolder`: the folder of the installed base.orv. `baseInUse`: a data-entry window has it
  // open, so a new version is installed at the next start instead.
  // `limits`: how long and how much it may take.
  explicit TNetUrlJK(std::filesystem::path baseFolder, bool baseInUse = false,
                     const UpdateLimits& limits = {});

  std::string ServerVersion;
  std::string DownloadPath;

  // Asks `address` for the current version and applies it. False when the version request
  // was not answered (or no address was given); true when it was, whatever came of it
  // (Outcome() says). Never throws; nothing is shown for a failed version request. A version
  // text that is not one line of printable characters is refused (nothing is downloaded).
  bool CheckForUpdate(const std::string& address);

  // Reads "Version=" and "Downloadpath=" from a reply; nothing when it carries no version.
  static std::optional<UpdateReply> ParseUpdateReply(const std::string& body);

  // Compares ServerVersion with the installed version and installs the file at DownloadPath
  // when they differ.
  void ApplyUpdate();

  // GETs `address` into `file` (which must not exist: it is created without following links),
  // following redirects, with progress, within the transfer limits. True when the whole file
  // arrived; a failed download leaves no file.
  bool DownloadFile(const std::string& address, const std::filesystem::path& file);

  // The content length a HEAD request announces; -1 when none is announced, 0 on failure.
  std::int64_t GetRemoteSize(const std::string& address);

  // The system's folder for temporary files, with its trailing separator.
  static std::string TempFolder();

  // The version request's read time-out (5000 ms unless changed) and the idle limit of the
  // size request and the download; the other limits as a whole.
  void SetReadTimeout(int milliseconds) { limits_.readTimeoutMs = milliseconds; }
  void SetTransferIdleLimit(int milliseconds) { limits_.transferIdleMs = milliseconds; }
  void SetLimits(const UpdateLimits& limits) { limits_ = limits; }
  const UpdateLimits& Limits() const { return limits_; }

  const UpdateOutcome& Outcome() const { return outcome_; }

 private:
  void Fail(const std::string& detail);

  void Install(const std::filesystem::path& base, win::Registry& registry);

  std::filesystem::path baseFolder_;
  bool baseInUse_;
  UpdateLimits limits_;
  // The end of the size request and the download, set when the size request starts.
  std::chrono::steady_clock::time_point transferDeadline_{};
  UpdateOutcome outcome_;
};

// What InstallBaseFile tells its caller on the way.
struct InstallSteps {
  // Just before the rename: the new file's identity ("device:inode") and the name under which
  // the former file stays until the end (empty when there was none).
  std::function<void(const std::string& newFile, const std::filesystem::path& former)> intend;
  // Once the new file is in place and checked: records it (writes the new version).
  std::function<void()> record;
};

// Puts `source` in place as `folder`/base.orv without a moment in which the installed file is
// missing or half written: a copy under a temporary name beside it is renamed over it.
// Beforehand the former file is taken for writing, so that a journal a killed writer left is
// rolled back into it (a writer still at work makes the install fail); what still stands beside
// it (journal, write-ahead log) is moved aside with it. After the rename the new file must pass
// VerifyBaseDatabase, then `record` runs; when either fails, the former file (with what was
// beside it) is put back. On any failure the folder is as it was, and the failure is thrown.
void InstallBaseFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                     const InstallSteps& steps);
void InstallBaseFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                     const std::function<void()>& record);

// "device:inode" of a file, not following a link; empty when it cannot be read.
std::string FileIdentity(const std::filesystem::path& file);

// Finishes or drops what a killed update of `folder` noted in `registry` (invariant 3), and
// removes the names beside base.orv that killed updates left. The caller holds the folder's
// update lock. Never throws.
void RecoverInterruptedUpdate(const std::filesystem::path& folder, win::Registry& registry);

// The update check as OpenMain runs it: `endpoint` (the configured one when empty) for the
// base.orv in `baseFolder`, within `limits`. Never throws.
UpdateOutcome RunUpdateCheck(const std::filesystem::path& baseFolder, const std::string& endpoint,
                             bool baseInUse, const UpdateLimits& limits = {});

}  // namespace varnel
