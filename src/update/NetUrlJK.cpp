#include "update/NetUrlJK.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "platform/Error.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/AtomicFile.h"
#include "platform/support/Text.h"
#include "platform/win/Registry.h"
#include "platform/word/UnzipArchive.h"
#include "update/BaseDatabaseCheck.h"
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
  // (from the start, so a server that never answers counts too). Throws unless the server
  // answered with a success status.
  void Run(int idleLimitMs) {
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
      int waitMs = 1000;
      if (idleLimitMs > 0) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity).count();
        if (idle >= idleLimitMs)
          throw UpdateError("No answer within " + std::to_string(idleLimitMs) + " ms");
        waitMs = static_cast<int>(std::min<long long>(waitMs, idleLimitMs - idle));
      }
      curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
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

void Commit(support::AtomicFile& file) {
  try {
    file.Commit();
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

}  // namespace

std::string ConfiguredUpdateEndpoint() {
  const auto host = win::Registry::Open().ReadString(kUpdateHostKey, kUpdateHostValue);
  std::string address = host ? support::Trim(*host) : std::string();
  if (address.empty()) return {};
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.find("://") == std::string::npos) address = "http://" + address;
  return address + kUpdatePath;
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
  return "no update check was run";
}

TNetUrlJK::TNetUrlJK(fs::path baseFolder) : baseFolder_(std::move(baseFolder)) {}

void TNetUrlJK::Fail(const std::string& detail) {
  outcome_.kind = UpdateOutcome::Kind::Failed;
  outcome_.detail = detail;
}

void TNetUrlJK::CheckForUpdate(const std::string& address, std::string& state) {
  state.clear();
  outcome_ = UpdateOutcome();
  if (address.empty()) {
    state = "-1";
    Fail(std::string("no update server is configured (value ") + kUpdateHostValue + " of " +
         kUpdateHostKey + ")");
    return;
  }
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
    request.Run(readTimeoutMs_);
  } catch (const std::exception& e) {
    state = "-1";
    Fail("the version request to " + address + " failed: " + e.what());
    return;
  }
  try {
    std::vector<std::string> list;
    ParseUpdateReply(list, body);
    if (list.size() != 2) {
      Fail("the reply of " + address + " carries no version");
      return;
    }
    ServerVersion = list[0];
    DownloadPath = list[1];
    ApplyUpdate();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

bool TNetUrlJK::ParseUpdateReply(std::vector<std::string>& list, const std::string& body) {
  static const std::string versionMarker = "Version=";
  static const std::string pathMarker = "Downloadpath=";
  if (body.empty()) return false;
  const std::size_t p = body.find(versionMarker);
  const std::size_t q = body.find(pathMarker);
  // Both markers, the version first; anything else carries no version.
  if (p == std::string::npos || q == std::string::npos || q < p + versionMarker.size())
    return false;
  const std::string version =
      support::Trim(body.substr(p + versionMarker.size(), q - p - versionMarker.size()));
  if (version.empty()) return false;
  list.push_back(version);
  list.push_back(support::Trim(body.substr(q + pathMarker.size())));
  return true;
}

void TNetUrlJK::ApplyUpdate() {
  std::string tmp;
  GetTempFolder(tmp);
  const fs::path file = fs::path(tmp) / "orv.tmp";
  std::error_code ec;
  fs::remove(file, ec);

  outcome_.serverVersion = ServerVersion;
  win::Registry registry = win::Registry::Open();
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
  if (FrmMain) {
    Fail("the data-entry window has base.orv open; the update is installed at the next start");
    return;
  }

  std::string success;
  DownloadFile(DownloadPath, file, success);
  if (success != "1") return;

  ScratchDir unpacked(tmp, "varnel-update");
  try {
    ExtractZip(file.string(), unpacked.Path());
  } catch (const std::exception& e) {
    Fail(std::string("the downloaded archive could not be unpacked: ") + e.what());
    return;
  }
  const fs::path base = FindBaseFile(unpacked.Path());
  if (base.empty()) {
    Fail("the downloaded archive holds no base.orv");
    return;
  }
  if (!IsBaseDatabaseFile(base)) {
    Fail("the downloaded base.orv is not a base database");
    return;
  }
  try {
    InstallBaseFile(base, baseFolder_, [&] {
      registry.WriteString(kInstalledVersionKey, kInstalledVersionValue, ServerVersion);
    });
  } catch (const std::exception& e) {
    Fail("base.orv could not be installed in " + baseFolder_.string() + ": " + e.what());
    return;
  }
  outcome_.kind = UpdateOutcome::Kind::Updated;
  outcome_.detail = "base.orv updated";
}

void TNetUrlJK::DownloadFile(const std::string& address, const fs::path& file,
                             std::string& success) {
  success = "0";
  const std::int64_t size = GetRemoteSize(address);
  if (size == 0) {
    if (outcome_.kind != UpdateOutcome::Kind::Failed)
      Fail("the update server announces an empty file at " + address);
    return;
  }
  const auto wait = ShowWaitDisplay();
  wait->SetMessage("正在下载数据，请等待.................");
  {
    RemoveUnlessKept partial{file};
    try {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      if (!out) throw UpdateError("Cannot write " + file.string());
      Transfer download(address, true);
      download.SetSink([&out](const char* data, std::size_t count) {
        return static_cast<bool>(out.write(data, static_cast<std::streamsize>(count)));
      });
      wait->ShowProgress();
      std::int64_t announced = size > 0 ? size : 0;
      wait->IdHTTP1WorkBegin(announced);
      download.SetProgress([&](std::int64_t total, std::int64_t now) {
        if (total > 0 && total != announced) wait->IdHTTP1WorkBegin(announced = total);
        wait->IdHTTP1Work(now);
      });
      download.Run(idleLimitMs_);
      if (!out.flush()) throw UpdateError("Cannot write " + file.string());
      success = "1";
      partial.keep = true;
    } catch (const std::exception& e) {
      Fail("the download of " + address + " failed: " + e.what());
    }
  }
  if (success != "1") ShowUpdateMessage("网络连接失败，请确定网络连接正常和网址正确！", false);
}

std::int64_t TNetUrlJK::GetRemoteSize(const std::string& address) {
  try {
    Transfer head(address, true);
    head.HeadOnly();
    head.Run(idleLimitMs_);
    return head.AnnouncedLength();
  } catch (const std::exception& e) {
    Fail("the size request for " + address + " failed: " + e.what());
    ShowUpdateMessage("获取文件大小失败，请确定网络连接正常或下载模板文件存在！", true);
    return 0;
  }
}

void TNetUrlJK::GetTempFolder(std::string& folder) {
  folder = fs::temp_directory_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
}

void InstallBaseFile(const fs::path& source, const fs::path& folder,
                     const std::function<void()>& record) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw UpdateError(folder.string() + " is not a folder");
  const fs::path target = folder / kBaseFileName;
  const bool hadFile = fs::exists(fs::symlink_status(target, ec));
  if (hadFile && !fs::is_regular_file(fs::symlink_status(target, ec)))
    throw UpdateError(target.string() + " is not a plain file");

  // The new file takes the installed one's permissions.
  support::AtomicFile staged(target);
  CopyInto(staged, source);

  // A second name for the installed file, so that it can be put back.
  RemoveUnlessKept previous;
  if (hadFile) {
    previous.file = SideName(folder, "old");
    fs::create_hard_link(target, previous.file, ec);
    if (ec) {
      support::AtomicFile copy(previous.file, support::AtomicFile::Mode::CreateNew);
      CopyInto(copy, target);
      Commit(copy);
    }
  }

  Commit(staged);  // the one step that replaces the installed file
  try {
    record();
  } catch (...) {
    if (hadFile)
      fs::rename(previous.file, target, ec);
    else
      fs::remove(target, ec);
    // Should even that fail, the former file stays under its second name.
    if (ec) previous.keep = hadFile;
    throw;
  }
  support::SyncFolder(folder);
}

UpdateOutcome RunUpdateCheck(const fs::path& baseFolder, const std::string& endpoint,
                             int readTimeoutMs) {
  TNetUrlJK update(baseFolder);
  update.SetReadTimeout(readTimeoutMs);
  std::string state;
  try {
    update.CheckForUpdate(endpoint.empty() ? ConfiguredUpdateEndpoint() : endpoint, state);
  } catch (const std::exception& e) {
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcome::Kind::Failed;
    outcome.detail = e.what();
    return outcome;
  }
  return update.Outcome();
}

}  // namespace varnel
