#include "platform/word/LayoutService.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/support/UserFolders.h"

namespace word::layout_service {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A descriptor closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int Get() const { return fd_; }
  void Reset() { *this = Descriptor(); }

 private:
  int fd_;
};

std::chrono::seconds SecondsFrom(const char* variable, std::chrono::seconds fallback) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value <= 0) return fallback;
  return std::chrono::seconds(value);
}

// A short pause of a waiting loop (the client polls a process or a lock it cannot wait on).
void Pause() {
  const timespec step{0, 20'000'000};
  nanosleep(&step, nullptr);
}

void PutNumber(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetNumber(const std::string& in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

constexpr std::size_t kMessageLimit = 64 * 1024;

// What the descriptor has to read, waiting for it until the deadline: empty at the end of the
// stream (or on an error), nothing when the deadline came first.
std::optional<std::string> ReadSome(int fd, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
    if (polled < 0 && errno != EINTR) return std::string();
    if (polled <= 0) continue;  // interrupted, or the deadline, checked above
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
}

}  // namespace

// A killed process with threads keeps its descriptors, its socket among them, until its last
// thread has ended, while its first thread may already be a zombie.
bool Runs(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::error_code error;
  for (const auto& thread :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(thread.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    if (line[close + 2] != 'Z' && line[close + 2] != 'X') return true;
  }
  return false;
}

void KillService(pid_t pid) {
  if (pid <= 1) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Runs(pid) && Clock::now() < until) Pause();
}

bool PrivateFolder(const fs::path& folder) {
  struct stat info {};
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

support::Expected<Places> FindPlaces() {
  Places places;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && fs::is_directory(runtime))
    places.runtime = fs::path(runtime) / "varnel";
  else
    places.runtime = fs::path("/tmp") / ("varnel-layout-" + std::to_string(geteuid()));
  if (mkdir(places.runtime.c_str(), 0700) != 0 && errno != EEXIST) {
    return support::Expected<Places>::Failure("cannot make the folder " + places.runtime.string() +
                                              ": " + std::strerror(errno));
  }
  if (!PrivateFolder(places.runtime)) {
    return support::Expected<Places>::Failure(places.runtime.string() +
                                              " is not a folder of this user's alone");
  }
  places.socket = places.runtime / "layout.socket";
  places.pidFile = places.runtime / "layout.pid";
  places.lockFile = places.runtime / "layout.lock";
  if (places.socket.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return support::Expected<Places>::Failure("the socket's name is too long: " +
                                              places.socket.string());
  }
  places.cache = support::UserCacheFolder();
  if (places.cache.empty()) places.cache = places.runtime / "cache";
  std::error_code error;
  fs::create_directories(places.cache.parent_path(), error);
  if (mkdir(places.cache.c_str(), 0700) != 0 && errno != EEXIST) {
    return support::Expected<Places>::Failure("cannot make the folder " + places.cache.string() +
                                              ": " + std::strerror(errno));
  }
  places.profile = places.cache / "layout-profile";
  places.log = places.cache / "layout.log";
  return places;
}

std::chrono::seconds IdleTime() {
  return SecondsFrom("VARNEL_LAYOUT_IDLE", std::chrono::minutes(10));
}

std::chrono::seconds AnswerTime() {
  return SecondsFrom("VARNEL_LAYOUT_TIMEOUT", std::chrono::minutes(2));
}

bool WriteMessage(int fd, const std::vector<std::string>& fields) {
  std::string bytes;
  PutNumber(bytes, static_cast<std::uint32_t>(fields.size()));
  for (const std::string& field : fields) {
    PutNumber(bytes, static_cast<std::uint32_t>(field.size()));
    bytes += field;
  }
  if (bytes.size() > kMessageLimit) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::optional<std::vector<std::string>> ReadMessage(int fd, Clock::time_point deadline) {
  std::string bytes;
  // The bytes the message needs as far as it is known: the count, then each length and field.
  auto complete = [&](std::vector<std::string>& fields) -> std::optional<bool> {
    if (bytes.size() < 4) return false;
    const std::uint32_t count = GetNumber(bytes, 0);
    std::size_t at = 4;
    fields.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (bytes.size() < at + 4) return false;
      const std::uint32_t size = GetNumber(bytes, at);
      if (size > kMessageLimit) return std::nullopt;
      at += 4;
      if (bytes.size() < at + size) return false;
      fields.push_back(bytes.substr(at, size));
      at += size;
    }
    return at == bytes.size() ? std::optional<bool>(true) : std::nullopt;
  };
  std::vector<std::string> fields;
  for (;;) {
    const auto state = complete(fields);
    if (!state) return std::nullopt;
    if (*state) return fields;
    const auto got = ReadSome(fd, deadline);
    if (!got || got->empty()) return std::nullopt;
    bytes += *got;
    if (bytes.size() > kMessageLimit) return std::nullopt;
  }
}

std::optional<Peer> PeerOf(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return Peer{credentials.uid, credentials.pid};
}

std::optional<fs::path> FindProgram() {
  if (const char* chosen = std::getenv("VARNEL_LAYOUT_PROGRAM")) {
    if (!*chosen || access(chosen, X_OK) != 0) return std::nullopt;
    return fs::path(chosen);
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindProgram), &info) == 0 || !info.dli_fname)
    return std::nullopt;
  std::error_code error;
  const fs::path self = fs::canonical(info.dli_fname, error);
  if (error) return std::nullopt;
  const fs::path program = self.parent_path() / "varnel" / "varnel-layout";
  if (access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

std::optional<fs::path> ProgramFolderOf(const fs::path& soffice) {
  std::error_code error;
  const fs::path real = fs::canonical(soffice, error);
  if (error) return std::nullopt;
  const fs::path folder = real.parent_path();
  for (const char* library : {"libmergedlo.so", "libsofficeapp.so"})
    if (fs::exists(folder / library, error)) return folder;
  return std::nullopt;
}

std::optional<pid_t> RunningService(const fs::path& pidFile) {
  std::ifstream file(pidFile);
  long pid = 0;
  if (!(file >> pid) || pid <= 1) return std::nullopt;
  if (!Runs(static_cast<pid_t>(pid))) return std::nullopt;
  return static_cast<pid_t>(pid);
}

struct Client::Connection {
  Descriptor socket;
  pid_t service = 0;
};

Client::Client(fs::path program, fs::path office, std::chrono::seconds startTime)
    : program_(std::move(program)), office_(std::move(office)), startTime_(startTime) {}

std::optional<Client::Connection> Client::Connect(const Places& places) {
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, places.socket.c_str(), sizeof address.sun_path - 1);
  int connected;
  do {
    connected = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return std::nullopt;
  // Only a service of this user is ever talked to.
  const auto peer = PeerOf(fd.Get());
  if (!peer || peer->uid != geteuid() || peer->pid <= 1) return std::nullopt;
  return Connection{std::move(fd), peer->pid};
}

support::Expected<Client::Connection> Client::Start(const Places& places) {
  using Started = support::Expected<Connection>;
  const auto deadline = Clock::now() + startTime_;
  // One client starts a service at a time; the others find it running once they hold the lock.
  Descriptor lock(open(places.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.Get() < 0) {
    return Started::Failure("cannot open " + places.lockFile.string() + ": " +
                            std::strerror(errno));
  }
  while (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return Started::Failure("cannot lock " + places.lockFile.string() + ": " +
                              std::strerror(errno));
    }
    if (Clock::now() >= deadline) {
      return Started::Failure("another client kept starting the layout service for too long");
    }
    Pause();
  }
  if (auto running = Connect(places)) return std::move(*running);
  unlink(places.socket.c_str());  // a dead service's

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    return Started::Failure(std::string("no pipe to start the layout service: ") +
                            std::strerror(errno));
  }
  Descriptor readyRead(ready[0]);
  Descriptor readyWrite(ready[1]);
  // Everything the child needs is made before fork: after it, only calls that are safe in
  // a child of a process with threads.
  const std::vector<std::string> arguments = {program_.string(),
                                              "--office",
                                              office_.string(),
                                              "--socket",
                                              places.socket.string(),
                                              "--pid-file",
                                              places.pidFile.string(),
                                              "--profile",
                                              places.profile.string(),
                                              "--log",
                                              places.log.string(),
                                              "--idle",
                                              std::to_string(IdleTime().count()),
                                              "--ready-fd",
                                              "3"};
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t first = fork();
  if (first < 0) {
    return Started::Failure(std::string("cannot start the layout service: ") +
                            std::strerror(errno));
  }
  if (first == 0) {
    // Detached: a session of its own, then a grandchild that can never regain a terminal, in a
    // process group of its own, with nothing of the caller's but the pipe that says it is ready.
    setsid();
    const pid_t second = fork();
    if (second != 0) _exit(second < 0 ? 1 : 0);
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (dup2(ready[1], 3) != 3) _exit(127);
    close_range(4, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      sigaction(signal, &standard, nullptr);
    if (chdir("/") != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  readyWrite.Reset();
  int status = 0;
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  // The service says its pid, then "ready" or why it could not start; the end of the pipe
  // without "ready" means it failed.
  std::string said;
  pid_t service = 0;
  bool finished = false;
  while (said.find("\nready\n") == std::string::npos) {
    const auto got = ReadSome(readyRead.Get(), deadline);
    if (!got) break;
    if (got->empty()) {
      finished = true;
      break;
    }
    said += *got;
    if (said.size() > 4096) said.erase(0, said.size() - 4096);
    if (service == 0 && said.starts_with("pid ")) service = std::atoi(said.c_str() + 4);
  }
  if (said.find("\nready\n") != std::string::npos) {
    if (auto connection = Connect(places)) return std::move(*connection);
    KillService(service);
    return Started::Failure("the layout service said it was ready but does not answer");
  }
  std::string failure;
  if (!finished) {
    failure =
        "the layout service was not ready within " + std::to_string(startTime_.count()) + " s";
  } else {
    const auto reason = said.find("\nfailed: ");
    failure = reason != std::string::npos
                  ? "the layout service could not start: " + said.substr(reason + 9)
                  : "the layout service ended as it started";
    while (!failure.empty() && failure.back() == '\n') failure.pop_back();
  }
  KillService(service);
  return Started::Failure(std::move(failure));
}

Client::Answer Client::Layout(const fs::path& docx, const fs::path& pdf) {
  const auto places = FindPlaces();
  if (!places) return {Outcome::NoService, places.Reason()};
  std::error_code error;
  const fs::path docxPath = fs::absolute(docx, error);
  const fs::path pdfPath = fs::absolute(pdf, error);
  // A service that dies or hangs on the way is killed and replaced once; a second that fails
  // on the same document is left to the caller.
  std::string failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<Connection> connection = Connect(*places);
    if (!connection) {
      auto started = Start(*places);
      if (!started) return {attempt == 0 ? Outcome::NoService : Outcome::Failed, started.Reason()};
      connection = std::move(*started);
    }
    const auto answerTime = AnswerTime();
    std::optional<std::vector<std::string>> answer;
    if (WriteMessage(connection->socket.Get(), {"layout", docxPath.string(), pdfPath.string()}))
      answer = ReadMessage(connection->socket.Get(), Clock::now() + answerTime);
    if (answer && !answer->empty() && answer->front() == "ok") return {Outcome::Done, {}};
    if (answer && answer->size() == 2 && answer->front() == "failed")
      return {Outcome::Failed, "LibreOffice could not lay the document out: " + answer->back()};
    failure = answer ? "the layout service answered what no service says"
                     : "the layout service gave no answer within " +
                           std::to_string(answerTime.count()) + " s";
    KillService(connection->service);
  }
  return {Outcome::Failed, failure};
}

}  // namespace word::layout_service
