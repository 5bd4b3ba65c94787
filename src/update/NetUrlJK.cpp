#include "update/NetUrlJK.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "form/FormAddresses.h"
#include "platform/Error.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/jet/Jet.h"
#include "platform/support/AtomicFile.h"
#include "platform/support/Text.h"
#include "platform/win/Registry.h"
#include "platform/word/UnzipArchive.h"
#include "store/BaseDatabase.h"
#include "store/DataModule.h"
#include "update/FormWait.h"
#include "update/ScratchDir.h"

namespace varnel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultInstalledVersion = "1.0";
constexpr const char* kMessageCaption = "提示；";
constexpr std::size_t kMaxReplyBytes = 1 << 20;

class UpdateError : public Error {
 public:
  using Error::Error;
};

// One HTTP request with libcurl. Only http and https are spoken, also after a redirect: the
// download address comes from the server's reply and must not reach local files.
class Transfer {
 public:
  using Progress = std::function<void(std::int64_t total, std::int64_t now)>;

  Transfer(const std::string& url, bool followRedirects) : easy_(curl_easy_init()) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!easy_) throw UpdateError("Cannot create an HTTP client");
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  }
  ~Transfer() { curl_easy_cleanup(easy_); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void HeadOnly() { curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L); }
  void SetSink(std::function<bool(const char*, std::size_t)> sink) { sink_ = std::move(sink); }
  void SetProgress(Progress progress) {
    progress_ = std::move(progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  }

  // Runs the request. With `idleLimitMs` > 0 it is given up when nothing arrives for that long
  // (from the start, so a server that never answers counts too); in any case when it has not
  // ended by `deadline` (which ends an allowance of `allowanceMs`, for the message). Throws
  // unless the server answered with a success status.
  void Run(int idleLimitMs, std::chrono::steady_clock::time_point deadline, int allowanceMs) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                &curl_multi_cleanup);
    if (!multi) throw UpdateError("Cannot create an HTTP client");
    curl_multi_add_handle(multi.get(), easy_);
    struct Detach {
      CURLM* multi;
      CURL* easy;
      ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy_};

    using Clock = std::chrono::steady_clock;
    auto lastActivity = Clock::now();
    std::uint64_t seenActivity = activity_;
    int running = 1;
    for (;;) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
        throw UpdateError("The HTTP client failed");
      if (!running) break;
      const auto now = Clock::now();
      if (activity_ != seenActivity) {
        seenActivity = activity_;
        lastActivity = now;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      if (left <= 0)
        throw UpdateError("No complete answer within " + std::to_string(allowanceMs) + " ms");
      long long waitMs = std::min<long long>(1000, left);
      if (idleLimitMs > 0) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity).count();
        if (idle >= idleLimitMs)
          throw UpdateError("No answer within " + std::to_string(idleLimitMs) + " ms");
        waitMs = std::min<long long>(waitMs, idleLimitMs - idle);
      }
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)),
                      nullptr);
    }
    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending))
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
        result = message->data.result;
    if (result != CURLE_OK)
      throw UpdateError(errorText_[0] ? errorText_ : curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
      throw UpdateError("The server answered with HTTP status " + std::to_string(status));
  }

  std::int64_t AnnouncedLength() const {
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
  }

 private:
  static std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* self) {
    ++static_cast<Transfer*>(self)->activity_;
    return size * count;
  }
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    ++transfer->activity_;
    if (transfer->sink_ && !transfer->sink_(data, size * count)) return 0;
    return size * count;
  }
  static int OnProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->progress_) transfer->progress_(total, now);
    // The host's window messages go on being processed while the transfer blocks its thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
    return 0;
  }

  CURL* easy_;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::uint64_t activity_ = 0;
  std::function<bool(const char*, std::size_t)> sink_;
  Progress progress_;
};

void ShowUpdateMessage(const std::string& text, bool topMost) {
  ui::Message box;
  box.owner = ui::Owner::Application();
  box.caption = kMessageCaption;
  box.text = text;
  box.topMost = topMost;
  ui::ShowMessage(box);
}

// The extracted base.orv: the exact name, else the one whose name differs only in case (the
// archive may have been made where names ignore case).
fs::path FindBaseFile(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_regular_file(folder / kBaseFileName, ec)) return folder / kBaseFileName;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (support::SameTextAscii(entry.path().filename().string(), kBaseFileName) &&
        entry.is_regular_file(ec))
      return entry.path();
  }
  return {};
}

// Fills `file` with the bytes of `source`; it is committed by the caller.
void CopyInto(support::AtomicFile& file, const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw UpdateError("Cannot read " + source.string());
  try {
    file.Write(in);
  } catch (const std::system_error& e) {
    throw UpdateError("Cannot write " + file.Target().string() + ": " + e.what());
  }
}

void Commit(support::AtomicFile& file,
            const std::function<void(const fs::path&)>& beforeRename = {}) {
  try {
    file.Commit(beforeRename);
  } catch (const std::system_error& e) {
    throw UpdateError("Cannot write " + file.Target().string() + ": " + e.what());
  }
}

// A name beside the installed file that nothing else uses.
fs::path SideName(const fs::path& folder, const std::string& purpose) {
  static unsigned counter = 0;
  for (;;) {
    fs::path candidate = folder / ("." + std::string(kBaseFileName) + "." + purpose + "." +
                                   std::to_string(::getpid()) + "." + std::to_string(++counter));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

// Removes a file when the installation does not get as far as keeping it.
struct RemoveUnlessKept {
  fs::path file;
  bool keep = false;
  ~RemoveUnlessKept() {
    std::error_code ignored;
    if (!keep && !file.empty()) fs::remove(file, ignored);
  }
};

// What the database engine may keep beside a database file: they belong to that file.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

fs::path WithSuffix(const fs::path& file, const char* suffix) {
  fs::path named = file;
  named += suffix;
  return named;
}

bool Exists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file, ec));
}

// The lock that keeps two updates of one base.orv apart: on the folder itself, so that no file
// of a fixed name is made for it. It is given up at `deadline`. A file system that cannot lock
// folders goes without (the install is still a single rename).
class FolderLock {
 public:
  FolderLock(const fs::path& folder, std::chrono::steady_clock::time_point deadline) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw UpdateError(folder.string() + " cannot be opened: " + std::strerror(errno));
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) return;  // cannot be locked here at all
      if (std::chrono::steady_clock::now() >= deadline) {
        ::close(fd_);
        fd_ = -1;
        throw UpdateError("another update of base.orv in " + folder.string() + " is still at work");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Taken now or not at all.
  static bool TryLock(const fs::path& folder, int& fd) {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
    ::close(fd);
    fd = -1;
    return false;
  }

 private:
  int fd_ = -1;
};

// Earlier versions downloaded to this fixed name in the temporary folder; a file of this user
// left there goes (never what a link names).
void RemoveFormerDownload(const fs::path& tmp) {
  const fs::path file = tmp / "orv.tmp";
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
    ::unlink(file.c_str());
}

// The names beside base.orv that killed installs leave: the former file's second name and
// what was moved aside with it.
bool IsSideName(const std::string& name) {
  const std::string prefix = "." + std::string(kBaseFileName) + ".old.";
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> SplitTabs(const std::string& text, std::size_t parts) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (out.size() + 1 < parts) {
    const std::size_t tab = text.find('\t', start);
    if (tab == std::string::npos) break;
    out.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::string FolderText(const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  return (ec ? folder : absolute).lexically_normal().string();
}

}  // namespace

std::string ConfiguredUpdateEndpoint() {
  const auto host = win::Registry::Open().ReadString(kUpdateHostKey, kUpdateHostValue);
  std::string address = host ? support::Trim(*host) : std::string();
  if (address.empty()) return {};
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.find("://") == std::string::npos) address = "http://" + address;
  return address + kUpdatePath;
}

bool IsAcceptableVersionText(const std::string& version) {
  if (version.empty() || version.size() > 100) return false;
  for (std::size_t i = 0; i < version.size();) {
    const auto c = static_cast<unsigned char>(version[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A multi-byte UTF-8 sequence, shortest form only; C1 controls are not printable.
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || i + length > version.size()) return false;
    std::uint32_t code = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(version[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F) || code == 0x2028 ||
        code == 0x2029)
      return false;
    i += length;
  }
  return true;
}

std::string UpdateOutcome::Summary() const {
  switch (kind) {
    case Kind::NoUpdate:
      return "no update: " + detail;
    case Kind::Updated:
      return "updated base.orv from version " + installedVersion + " to " + serverVersion;
    case Kind::Failed:
      return "update failed: " + detail;
    case Kind::NotRun:
      break;
  }
  return detail.empty() ? "no update check was run" : "no update check was run: " + detail;
}

TNetUrlJK::TNetUrlJK(fs::path baseFolder, bool baseInUse, const UpdateLimits& limits)
    : baseFolder_(std::move(baseFolder)), baseInUse_(baseInUse), limits_(limits) {}

void TNetUrlJK::Fail(const std::string& detail) {
  outcome_.kind = UpdateOutcome::Kind::Failed;
  outcome_.detail = detail;
}

bool TNetUrlJK::CheckForUpdate(const std::string& address) {
  outcome_ = UpdateOutcome();
  if (address.empty()) {
    outcome_.detail = std::string("no update server is configured (value ") + kUpdateHostValue +
                      " of " + kUpdateHostKey + ")";
    return false;
  }
  // What a killed update of this folder left is finished first, whatever the server answers,
  // unless another update is at work on it now.
  int idle = -1;
  if (FolderLock::TryLock(baseFolder_, idle)) {
    win::Registry registry = win::Registry::Open();
    RecoverInterruptedUpdate(baseFolder_, registry);
  }
  if (idle >= 0) ::close(idle);

  std::string body;
  try {
    const auto wait = ShowWaitDisplay();
    wait->SetMessage("正在初始化数据，请等待.................");
    Transfer request(address, false);
    // The reply is two short lines; anything the size of a file is not an answer.
    request.SetSink([&body](const char* data, std::size_t size) {
      body.append(data, size);
      return body.size() <= kMaxReplyBytes;
    });
    request.Run(
        limits_.readTimeoutMs,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.versionDeadlineMs),
        limits_.versionDeadlineMs);
  } catch (const std::exception& e) {
    Fail("the version request to " + address + " failed: " + e.what());
    return false;
  }
  try {
    const std::optional<UpdateReply> reply = ParseUpdateReply(body);
    if (!reply) {
      Fail("the reply of " + address + " carries no version");
      return true;
    }
    // The version is recorded in the registry and shown to people: one line of text.
    if (!IsAcceptableVersionText(reply->version)) {
      Fail("the reply of " + address +
           " carries a version that is not one line of printable characters");
      return true;
    }
    ServerVersion = reply->version;
    DownloadPath = reply->downloadPath;
    ApplyUpdate();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return true;
}

std::optional<UpdateReply> TNetUrlJK::ParseUpdateReply(const std::string& body) {
  static const std::string versionMarker = "Version=";
  static const std::string pathMarker = "Downloadpath=";
  if (body.empty()) return std::nullopt;
  const std::size_t p = body.find(versionMarker);
  const std::size_t q = body.find(pathMarker);
  // Both markers, the version first; anything else carries no version.
  if (p == std::string::npos || q == std::string::npos || q < p + versionMarker.size())
    return std::nullopt;
  const std::string version =
      support::Trim(body.substr(p + versionMarker.size(), q - p - versionMarker.size()));
  if (version.empty()) return std::nullopt;
  return UpdateReply{version, support::Trim(body.substr(q + pathMarker.size()))};
}

void TNetUrlJK::ApplyUpdate() {
  const std::string tmp = TempFolder();
  // What killed runs left in the temporary folder, and the download of earlier versions.
  RemoveAbandonedScratchDirs(tmp, {"varnel-update", "varnel-check"});
  RemoveFormerDownload(tmp);

  outcome_.serverVersion = ServerVersion;
  win::Registry registry = win::Registry::Open();
  // From reading the installed version to recording the new one, this run alone updates the
  // folder's base.orv; a second run waits, then finds the new version recorded.
  std::unique_ptr<FolderLock> lock;
  try {
    lock = std::make_unique<FolderLock>(
        baseFolder_,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.transferDeadlineMs));
  } catch (const std::exception& e) {
    Fail(std::string("base.orv could not be updated: ") + e.what());
    return;
  }
  RecoverInterruptedUpdate(baseFolder_, registry);

  std::string installed;
  try {
    installed = registry.ReadString(kInstalledVersionKey, kInstalledVersionValue).value_or("");
  } catch (const std::exception& e) {
    Fail(std::string("the installed version could not be read: ") + e.what());
    return;
  }
  if (installed.empty()) installed = kDefaultInstalledVersion;
  outcome_.installedVersion = installed;
  if (installed == ServerVersion) {
    outcome_.kind = UpdateOutcome::Kind::NoUpdate;
    outcome_.detail = "base.orv is at version " + installed + ", as on the update server";
    return;
  }
  // The open window holds base.orv open; it is replaced at the next start instead.
  if (baseInUse_) {
    Fail("the data-entry window has base.orv open; the update is installed at the next start");
    return;
  }

  std::unique_ptr<ScratchDir> work;
  try {
    work = std::make_unique<ScratchDir>(tmp, "varnel-update");
  } catch (const std::exception& e) {
    Fail(std::string("no private folder for the download: ") + e.what());
    return;
  }
  const fs::path file = work->Path() / "orv.tmp";
  if (!DownloadFile(DownloadPath, file)) return;

  const fs::path unpacked = work->Path() / "unpacked";
  try {
    fs::create_directory(unpacked);
    ExtractZip(file.string(), unpacked);
  } catch (const std::exception& e) {
    Fail(std::string("the downloaded archive could not be unpacked: ") + e.what());
    return;
  }
  const fs::path base = FindBaseFile(unpacked);
  if (base.empty()) {
    Fail("the downloaded archive holds no base.orv");
    return;
  }
  try {
    VerifyBaseDatabase(base);
  } catch (const std::exception& e) {
    Fail(std::string("the downloaded base.orv is not a base database: ") + e.what());
    return;
  }
  try {
    Install(base, registry);
  } catch (const std::exception& e) {
    Fail("base.orv could not be installed in " + baseFolder_.string() + ": " + e.what());
    return;
  }
  outcome_.kind = UpdateOutcome::Kind::Updated;
  outcome_.detail = "base.orv updated";
}

void TNetUrlJK::Install(const fs::path& base, win::Registry& registry) {
  bool noted = false;
  InstallSteps steps;
  steps.intend = [&](const std::string& newFile, const fs::path& former) {
    registry.WriteString(kUpdateHostKey, kInstallingValue,
                         newFile + "\t" + former.filename().string() + "\t" + ServerVersion + "\t" +
                             FolderText(baseFolder_));
    noted = true;
  };
  steps.record = [&] {
    registry.WriteString(kInstalledVersionKey, kInstalledVersionValue, ServerVersion);
  };
  try {
    InstallBaseFile(base, baseFolder_, steps);
  } catch (...) {
    if (noted) {
      try {
        registry.DeleteValue(kUpdateHostKey, kInstallingValue);
      } catch (const std::exception&) {  // the next run drops it
      }
    }
    throw;
  }
  try {
    registry.DeleteValue(kUpdateHostKey, kInstallingValue);
  } catch (const std::exception&) {  // the version is recorded; the next run drops the note
  }
}

bool TNetUrlJK::DownloadFile(const std::string& address, const fs::path& file) {
  bool success = false;
  transferDeadline_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.transferDeadlineMs);
  const std::int64_t size = GetRemoteSize(address);
  if (size == 0) {
    if (outcome_.kind != UpdateOutcome::Kind::Failed)
      Fail("the update server announces an empty file at " + address);
    return false;
  }
  const auto wait = ShowWaitDisplay();
  wait->SetMessage("正在下载数据，请等待.................");
  {
    RemoveUnlessKept partial;
    try {
      if (size > limits_.maxDownloadBytes)
        throw UpdateError("the server announces " + std::to_string(size) +
                          " bytes, more than the " + std::to_string(limits_.maxDownloadBytes) +
                          " an update may have");
      // A new file, never one that stands there already or that a link names.
      const int fd =
          ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) throw UpdateError("Cannot create " + file.string() + ": " + std::strerror(errno));
      partial.file = file;
      struct CloseFd {
        int fd;
        ~CloseFd() { ::close(fd); }
      } closeFd{fd};
      std::int64_t received = 0;
      bool tooLarge = false, writeFailed = false;
      Transfer download(address, true);
      download.SetSink([&](const char* data, std::size_t count) {
        received += static_cast<std::int64_t>(count);
        if (received > limits_.maxDownloadBytes) return !(tooLarge = true);
        while (count > 0) {
          const ssize_t wrote = ::write(fd, data, count);
          if (wrote < 0 && errno == EINTR) continue;
          if (wrote <= 0) return !(writeFailed = true);
          data += wrote;
          count -= static_cast<std::size_t>(wrote);
        }
        return true;
      });
      wait->ShowProgress();
      std::int64_t announced = size > 0 ? size : 0;
      wait->IdHTTP1WorkBegin(announced);
      download.SetProgress([&](std::int64_t total, std::int64_t now) {
        if (total > 0 && total != announced) wait->IdHTTP1WorkBegin(announced = total);
        wait->IdHTTP1Work(now);
      });
      try {
        download.Run(limits_.transferIdleMs, transferDeadline_, limits_.transferDeadlineMs);
      } catch (const UpdateError&) {
        if (tooLarge)
          throw UpdateError("the download is larger than the " +
                            std::to_string(limits_.maxDownloadBytes) + " bytes an update may have");
        if (writeFailed) throw UpdateError("Cannot write " + file.string());
        throw;
      }
      if (::fsync(fd) != 0 && errno != EINVAL) throw UpdateError("Cannot write " + file.string());
      success = true;
      partial.keep = true;
    } catch (const std::exception& e) {
      Fail("the download of " + address + " failed: " + e.what());
    }
  }
  if (!success) ShowUpdateMessage("网络连接失败，请确定网络连接正常和网址正确！", false);
  return success;
}

std::int64_t TNetUrlJK::GetRemoteSize(const std::string& address) {
  try {
    // Alone (not from DownloadFile), the request has a deadline of its own.
    if (transferDeadline_ <= std::chrono::steady_clock::now())
      transferDeadline_ =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.transferDeadlineMs);
    Transfer head(address, true);
    head.HeadOnly();
    head.Run(limits_.transferIdleMs, transferDeadline_, limits_.transferDeadlineMs);
    return head.AnnouncedLength();
  } catch (const std::exception& e) {
    Fail("the size request for " + address + " failed: " + e.what());
    ShowUpdateMessage("获取文件大小失败，请确定网络连接正常或下载模板文件存在！", true);
    return 0;
  }
}

std::string TNetUrlJK::TempFolder() {
  std::string folder = fs::temp_directory_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FileIdentity(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void InstallBaseFile(const fs::path& source, const fs::path& folder,
                     const std::function<void()>& record) {
  InstallBaseFile(source, folder, InstallSteps{{}, record});
}

void InstallBaseFile(const fs::path& source, const fs::path& folder, const InstallSteps& steps) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw UpdateError(folder.string() + " is not a folder");
  const fs::path target = folder / kBaseFileName;
  const bool hadFile = Exists(target);
  if (hadFile && !fs::is_regular_file(fs::symlink_status(target, ec)))
    throw UpdateError(target.string() + " is not a plain file");

  // The new file takes the installed one's permissions.
  support::AtomicFile staged(target);
  CopyInto(staged, source);

  // What stands beside the installed file goes aside with it, under its second name: a
  // write-ahead log first, which the engine would otherwise discard (or play) on opening it.
  RemoveUnlessKept previous;
  previous.file = SideName(folder, "old");
  std::vector<const char*> moved;
  const auto putBackCompanions = [&] {
    for (const char* suffix : moved) {
      std::error_code ignored;
      fs::rename(WithSuffix(previous.file, suffix), WithSuffix(target, suffix), ignored);
    }
  };
  const auto moveAside = [&](const char* suffix) {
    if (!Exists(WithSuffix(target, suffix))) return;
    std::error_code failed;
    fs::rename(WithSuffix(target, suffix), WithSuffix(previous.file, suffix), failed);
    if (failed) {
      putBackCompanions();
      throw UpdateError("Cannot move " + WithSuffix(target, suffix).string() +
                        " aside: " + failed.message());
    }
    moved.push_back(suffix);
  };
  moveAside("-wal");
  moveAside("-shm");

  // The former file, taken for writing: a journal that a writer killed on the way left beside
  // it is rolled back into it now, and a writer still at work keeps it (the install then waits
  // a moment, and fails). A file that does not open as a base database has nothing to roll
  // back into; its journal goes aside with it below.
  jet::Connection former;
  if (hadFile) {
    try {
      OpenBaseDatabase(former, target);
    } catch (const std::exception&) {
      former.Close();
    }
    if (former.Connected()) {
      try {
        former.Execute("BEGIN EXCLUSIVE");
      } catch (const std::exception& e) {
        former.Close();
        putBackCompanions();
        throw UpdateError(target.string() + " is being written by another program: " + e.what());
      }
    }
  }

  // A second name for the installed file, so that it can be put back.
  if (hadFile) {
    fs::create_hard_link(target, previous.file, ec);
    if (ec == std::errc::file_exists) {
      // The name was taken meanwhile: nothing is written through what stands there.
      putBackCompanions();
      previous.file.clear();
      throw UpdateError("Cannot give " + target.string() + " a second name: " + ec.message());
    }
    if (ec) {  // a file system without hard links: a copy under that name
      try {
        support::AtomicFile copy(previous.file, support::AtomicFile::Mode::CreateNew);
        CopyInto(copy, target);
        Commit(copy);
      } catch (...) {
        putBackCompanions();
        throw;
      }
    }
  }
  for (const char* suffix : kCompanions)
    if (std::find(moved.begin(), moved.end(), suffix) == moved.end()) moveAside(suffix);

  try {
    Commit(staged, [&](const fs::path& named) {
      if (steps.intend) steps.intend(FileIdentity(named), hadFile ? previous.file : fs::path());
    });  // the one step that replaces the installed file
  } catch (...) {
    putBackCompanions();
    throw;
  }
  former.Close();
  try {
    // Checked where it now lies: whole, and nothing beside it that the engine would play into
    // it.
    for (const char* suffix : kCompanions)
      if (Exists(WithSuffix(target, suffix)))
        throw UpdateError("another program wrote to " + target.string() + " while it was replaced");
    VerifyBaseDatabase(target);
    if (steps.record) steps.record();
  } catch (...) {
    std::error_code putBack;
    if (hadFile)
      fs::rename(previous.file, target, putBack);
    else
      fs::remove(target, putBack);
    putBackCompanions();
    // Should even that fail, the former file stays under its second name.
    if (putBack) previous.keep = hadFile;
    throw;
  }
  for (const char* suffix : moved) fs::remove(WithSuffix(previous.file, suffix), ec);
  support::SyncFolder(folder);
}

void RecoverInterruptedUpdate(const fs::path& folder, win::Registry& registry) {
  try {
    const fs::path target = folder / kBaseFileName;
    if (const auto note = registry.ReadString(kUpdateHostKey, kInstallingValue)) {
      const std::vector<std::string> parts = SplitTabs(*note, 4);
      if (parts.size() == 4 && parts[3] == FolderText(folder)) {
        const fs::path former = parts[1].empty() ? fs::path() : folder / parts[1];
        if (!parts[0].empty() && FileIdentity(target) == parts[0]) {
          // The new file took its place before the run was killed: recorded when it is whole,
          // else the former file goes back.
          bool whole = true;
          try {
            VerifyBaseDatabase(target);
          } catch (const std::exception&) {
            whole = false;
          }
          if (whole) {
            registry.WriteString(kInstalledVersionKey, kInstalledVersionValue, parts[2]);
          } else if (!former.empty() && Exists(former)) {
            std::error_code ignored;
            fs::rename(former, target, ignored);
            for (const char* suffix : kCompanions)
              if (Exists(WithSuffix(former, suffix)))
                fs::rename(WithSuffix(former, suffix), WithSuffix(target, suffix), ignored);
          }
        }
        registry.DeleteValue(kUpdateHostKey, kInstallingValue);
      }
    }
    // No install of this folder is under way (the caller holds its lock): every second name
    // of a former file is a killed run's.
    support::RemoveAbandonedTemporaries(target);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (IsSideName(it->path().filename().string())) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
  } catch (const std::exception&) {
    // What cannot be finished now is tried again by the next run.
  }
}

UpdateOutcome RunUpdateCheck(const fs::path& baseFolder, const std::string& endpoint,
                             bool baseInUse, const UpdateLimits& limits) {
  TNetUrlJK update(baseFolder, baseInUse, limits);
  try {
    update.CheckForUpdate(endpoint.empty() ? ConfiguredUpdateEndpoint() : endpoint);
  } catch (const std::exception& e) {
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcome::Kind::Failed;
    outcome.detail = e.what();
    return outcome;
  }
  return update.Outcome();
}

}  // namespace varnel
