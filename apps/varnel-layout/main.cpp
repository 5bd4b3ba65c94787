// varnel-layout: one user's LibreOffice, kept warm for the exact page layout of the forms.
// Started detached by the first client that needs it (platform/word/LayoutService.h), it loads
// LibreOffice once through LibreOfficeKit, listens on its socket and lays out one document
// after the other: each request names a .docx and the PDF to write, with its bookmarks as named
// destinations (the same export filter and options as a conversion by soffice). It answers
// only its own user, and ends after its idle time, on SIGTERM, or when its socket is taken over.
//
//   varnel-layout --office DIR --socket PATH --pid-file PATH --profile DIR --log FILE
//                 --idle SECONDS [--ready-fd N]
#include <LibreOfficeKit/LibreOfficeKit.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/support/AtomicFile.h"
#include "platform/word/LayoutService.h"

namespace {

namespace fs = std::filesystem;
namespace service = word::layout_service;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopping = 0;
void Stop(int) {
  stopping = 1;
}

int logFd = -1;

void Log(const std::string& text) {
  if (logFd < 0) return;
  char stamp[32];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string line =
      std::string(stamp) + " [" + std::to_string(getpid()) + "] " + text + "\n";
  [[maybe_unused]] const ssize_t ignored = write(logFd, line.data(), line.size());
}

int readyFd = -1;

void Say(const std::string& text) {
  if (readyFd < 0) return;
  [[maybe_unused]] const ssize_t ignored = write(readyFd, text.data(), text.size());
}

[[noreturn]] void Fail(const std::string& reason) {
  Log("could not start: " + reason);
  Say("failed: " + reason + "\n");
  _exit(1);
}

// A file URL as LibreOffice takes it: every byte outside the unreserved set escaped.
std::string FileUrl(const fs::path& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string ErrorOf(LibreOfficeKit* office) {
  char* error = office->pClass->getError(office);
  std::string text = error && *error ? error : "no reason given";
  if (error) office->pClass->freeError(error);
  return text;
}

// Loads `docx` and writes it as PDF to `pdf`; the reason when it could not. `written` is told
// the outcome as soon as it is known, before the document is let go. A load that fails is tried
// once more: LibreOfficeKit's type detection can fail a form the first time it sees its kind.
std::string LayOut(LibreOfficeKit* office, const fs::path& docx, const fs::path& pdf,
                   const std::function<void(const std::string&)>& written = {}) {
  LibreOfficeKitDocument* document = office->pClass->documentLoad(office, FileUrl(docx).c_str());
  if (!document) document = office->pClass->documentLoad(office, FileUrl(docx).c_str());
  std::string reason;
  if (!document) {
    reason = "could not load " + docx.string() + ": " + ErrorOf(office);
  } else if (!document->pClass->saveAs(document, FileUrl(pdf).c_str(), "pdf",
                                       service::kPdfExportOptions)) {
    reason = "could not write " + pdf.string() + ": " + ErrorOf(office);
  }
  if (written) written(reason);
  if (document) document->pClass->destroy(document);
  return reason;
}

// The first document LibreOffice loads pays for its filters: a small one, written as .docx and
// laid out like a form, before the service says it is ready, so that no client's answer time
// includes it.
void WarmUp(LibreOfficeKit* office, const fs::path& profile) {
  const fs::path docx = profile / "warm-up.docx";
  const fs::path pdf = profile / "warm-up.pdf";
  if (LibreOfficeKitDocument* blank =
          office->pClass->documentLoad(office, "private:factory/swriter")) {
    const int saved = blank->pClass->saveAs(blank, FileUrl(docx).c_str(), "docx", nullptr);
    blank->pClass->destroy(blank);
    if (saved) LayOut(office, docx, pdf);
  }
  std::error_code ignored;
  fs::remove(docx, ignored);
  fs::remove(pdf, ignored);
}

struct Options {
  fs::path office, socket, pidFile, profile, log;
  std::chrono::seconds idle{600};
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  std::map<std::string, std::string> values;
  for (int i = 1; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
  if (values.count("--ready-fd")) readyFd = std::atoi(values["--ready-fd"].c_str());
  options.office = values["--office"];
  options.socket = values["--socket"];
  options.pidFile = values["--pid-file"];
  options.profile = values["--profile"];
  options.log = values["--log"];
  if (const long idle = std::atol(values["--idle"].c_str()); idle > 0)
    options.idle = std::chrono::seconds(idle);
  if (options.office.empty() || options.socket.empty() || options.pidFile.empty() ||
      options.profile.empty()) {
    std::fprintf(stderr,
                 "usage: varnel-layout --office DIR --socket PATH --pid-file PATH --profile DIR "
                 "--log FILE --idle SECONDS [--ready-fd N]\n");
    _exit(2);
  }
  return options;
}

// The socket file is still the one this service made (no other service has taken its name).
bool StillOurs(const fs::path& socket, ino_t inode) {
  struct stat info {};
  return lstat(socket.c_str(), &info) == 0 && info.st_ino == inode;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  Say("pid " + std::to_string(getpid()) + "\n");
  umask(077);
  if (!options.log.empty()) {
    // A log that has grown large starts afresh.
    struct stat info {};
    const bool large = stat(options.log.c_str(), &info) == 0 && info.st_size > 1024 * 1024;
    logFd = open(options.log.c_str(),
                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (large ? O_TRUNC : 0), 0600);
  }
  if (!service::PrivateFolder(options.socket.parent_path()))
    Fail(options.socket.parent_path().string() + " is not a folder of this user's alone");

  struct sigaction stop {};
  stop.sa_handler = Stop;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &stop, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);

  const auto starting = Clock::now();
  std::error_code error;
  fs::create_directories(options.profile, error);
  LibreOfficeKit* office = lok_init_2(options.office.c_str(), FileUrl(options.profile).c_str());
  if (!office) Fail("LibreOfficeKit could not start from " + options.office.string());
  WarmUp(office, options.profile);

  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Fail(std::string("no socket: ") + std::strerror(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, options.socket.c_str(), sizeof address.sun_path - 1);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A dead service's socket (the client that started this one found nobody behind it).
    unlink(options.socket.c_str());
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      Fail("cannot listen on " + options.socket.string() + ": " + std::strerror(errno));
  }
  chmod(options.socket.c_str(), 0600);
  if (listen(listener, 64) != 0) Fail(std::string("cannot listen: ") + std::strerror(errno));
  struct stat bound {};
  lstat(options.socket.c_str(), &bound);
  try {
    support::WriteFileAtomically(options.pidFile, std::to_string(getpid()) + "\n");
  } catch (const std::exception& e) {
    Fail("cannot write " + options.pidFile.string() + ": " + e.what());
  }
  Log("ready on " + options.socket.string() + " after " +
      std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - starting).count()) +
      " ms (LibreOffice from " + options.office.string() + ", idle time " +
      std::to_string(options.idle.count()) + " s)");
  Say("ready\n");
  if (readyFd >= 0) close(readyFd);
  readyFd = -1;

  // One request at a time: LibreOffice lays out one document at a time, and clients that
  // come meanwhile wait in the socket's queue.
  auto lastUse = Clock::now();
  std::string ending = "idle for " + std::to_string(options.idle.count()) + " s";
  while (!stopping) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastUse + options.idle - Clock::now())
            .count();
    if (left <= 0) break;
    if (!StillOurs(options.socket, bound.st_ino)) {
      ending = "its socket was taken over";
      break;
    }
    pollfd waiting{listener, POLLIN, 0};
    const int polled = poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 5000)));
    if (polled < 0 && errno != EINTR) {
      ending = std::string("its socket failed: ") + std::strerror(errno);
      break;
    }
    if (polled <= 0) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const auto peer = service::PeerOf(client);
    if (!peer || peer->uid != geteuid()) {
      Log("refused a client of another user");
      close(client);
      continue;
    }
    const auto request = service::ReadMessage(client, Clock::now() + std::chrono::seconds(10));
    const auto began = Clock::now();
    if (request && request->size() == 3 && request->front() == "layout") {
      const std::string reason =
          LayOut(office, (*request)[1], (*request)[2], [&](const std::string& failure) {
            service::WriteMessage(client, failure.empty()
                                              ? std::vector<std::string>{"ok"}
                                              : std::vector<std::string>{"failed", failure});
          });
      const bool done = reason.empty();
      Log((done ? "laid out " + (*request)[1] : "failed: " + reason) + " (" +
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()) +
          " ms, client pid " + std::to_string(peer->pid) + ")");
    } else {
      Log("ignored a request that is none");
    }
    close(client);
    lastUse = Clock::now();
  }
  if (stopping) ending = "asked to end";
  if (StillOurs(options.socket, bound.st_ino)) unlink(options.socket.c_str());
  if (auto pid = service::RunningService(options.pidFile); pid && *pid == getpid())
    unlink(options.pidFile.c_str());
  Log("ended: " + ending);
  // LibreOffice's own teardown is slow and has nothing to save: the process just ends.
  _exit(0);
}
