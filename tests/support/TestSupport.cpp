/*
 * Implements the shared test helpers: temporary folders, scoped environment variables and
 * registry, whole-file I/O, keyed database creation, shell runs, saving and restoring process
 * state, and finding and killing layout service processes. Most are scope objects whose
 * constructor records what it changes and whose destructor puts it back, so nested changes to the
 * same variable unwind correctly only when destroyed in reverse order of creation.
 */
#include "support/TestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace fs = std::filesystem;

// create_directory returns false for a name that already exists, so a clash just tries another
// random name, up to 100 times.
TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("varnel-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Owner permissions are added back first, so a test that removed them cannot stop remove_all. The
// error_code overloads keep the destructor from throwing.
TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// File() can be used here because dir_, a member, is constructed before the body runs.
ScopedRegistry::ScopedRegistry() {
  if (const char* previous = std::getenv("VARNEL_REGISTRY")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  ::setenv("VARNEL_REGISTRY", File().c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
  if (hadPrevious_)
    ::setenv("VARNEL_REGISTRY", previous_.c_str(), 1);
  else
    ::unsetenv("VARNEL_REGISTRY");
}

void ScopedRegistry::WriteRaw(const std::string& text) const {
  WriteFile(File(), text);
}

std::string ScopedRegistry::ReadRaw() const {
  return ReadFile(File());
}

// Binary mode, so bytes come back exactly as stored; throws when the file cannot be opened.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Truncates any existing file. A failed open also leaves the stream bad, so both open and write
// failures are caught by the one check.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testing_support

#include <sqlite3.h>

namespace testing_support {

// The Closer closes the handle on every exit, including the throws below. The key is set before
// any statement runs, so everything is written keyed.
void CreateDatabase(const fs::path& file, const std::string& password,
                    const std::string& statements) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create db");
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK)
    throw std::runtime_error("cannot key db");
  char* error = nullptr;
  if (sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error("cannot fill db: " + message);
  }
}

}  // namespace testing_support

#include <unistd.h>

#include <map>

#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormKeeping.h"
#include "platform/win/Locale.h"
#include "store/DataModule.h"
#include "window/FormMain.h"
#include "window/WindowVisit.h"

extern char** environ;

namespace testing_support {

// After setting the format, the change is broadcast so that windows re-read the locale.
void SetShortDateFormat(const std::string& format) {
  win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, format);
  win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0, 0, 10);
}

// "2>&1" merges standard error into the captured output. The status stays -1 if popen fails or the
// command did not exit normally.
ShellRun RunShell(const std::string& command) {
  ShellRun run{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Wraps in single quotes and turns each ' into '\'', so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The arguments are appended unquoted and parsed by the shell.
HostRun RunHost(const std::string& arguments) {
  return RunShell(std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel " + arguments);
}

// Order matters: the date format and globals are set first, then base.orv is created with
// kBasePassword and a one-table schema, then its prefix is put in place, and only then is the
// context recorded.
varnel::FormContext PrepareStoreContext(int award, const std::filesystem::path& folder) {
  SetShortDateFormat("yyyy-MM-dd");
  varnel::CurrentAwardType = award;
  varnel::CurrentDocumentPath = folder.string();
  varnel::FrmMain = nullptr;
  CreateDatabase(folder / "base.orv", varnel::kBasePassword, "CREATE TABLE T (A TEXT);");
  varnel::TDM::RestoreBasePrefix(folder / "base.orv");
  return varnel::RecordedFormContext();
}

}  // namespace testing_support

namespace testing_support {

// The old value is read before the change, so the destructor can restore it or, if there was none,
// remove the variable.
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

namespace {

// Parses environ into name to value; an entry without '=' is skipped.
std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

std::string ShortDateFormat() {
  return win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE);
}

}  // namespace

// The default member initialisers read every value when make_unique builds Saved, which is the
// moment the guard is constructed.
struct ProcessStateGuard::Saved {
  int awardType = varnel::CurrentAwardType;
  int year = varnel::CurrentYear;
  std::string documentPath = varnel::CurrentDocumentPath;
  std::string personGuid = varnel::CurrentPersonGuid;
  std::string savedShortDate = varnel::SavedShortDateFormat;
  varnel::TFrmMain* window = varnel::FrmMain;
  varnel::TDM* dataModule = varnel::DM;
  std::string maintenanceCode = varnel::MaintenanceCode;
  varnel::FormKeeping keptForm = varnel::KeptForm();
  std::map<std::string, std::string> environment = Environment();
  std::string shortDate = ShortDateFormat();
};

ProcessStateGuard::ProcessStateGuard() : saved_(std::make_unique<Saved>()) {}

ProcessStateGuard::~ProcessStateGuard() {
  // The environment first: the registry the date format lives in is named by it.
  const auto now = Environment();
  // First removes names that appeared since, then sets every saved name that is missing or
  // changed.
  for (const auto& [name, value] : now)
    if (!saved_->environment.count(name)) ::unsetenv(name.c_str());
  for (const auto& [name, value] : saved_->environment) {
    const auto found = now.find(name);
    if (found == now.end() || found->second != value) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Reset only when it differs, which avoids a needless broadcast.
  if (ShortDateFormat() != saved_->shortDate) SetShortDateFormat(saved_->shortDate);
  varnel::CurrentAwardType = saved_->awardType;
  varnel::CurrentYear = saved_->year;
  varnel::CurrentDocumentPath = saved_->documentPath;
  varnel::CurrentPersonGuid = saved_->personGuid;
  varnel::SavedShortDateFormat = saved_->savedShortDate;
  varnel::FrmMain = saved_->window;
  varnel::DM = saved_->dataModule;
  varnel::MaintenanceCode = saved_->maintenanceCode;
  varnel::KeptForm() = saved_->keptForm;
}

}  // namespace testing_support

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/word/LayoutService.h"

namespace testing_support {

// Popping from the back undoes the last Set first. After Set("A","1") then Set("A","2"), the
// second restores "1" and then the first restores the original.
ScopedEnvironment::~ScopedEnvironment() {
  while (!set_.empty()) set_.pop_back();
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  set_.push_back(std::make_unique<ScopedEnv>(name, value));
}

// `done` is checked before the deadline, so a condition that already holds returns true even with
// a zero bound. Otherwise it is rechecked every 20 ms.
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    const timespec step{0, 20'000'000};
    nanosleep(&step, nullptr);
  }
  return true;
}

// The runtime folder is made owner-only and XDG_RUNTIME_DIR points at it; the service program
// comes from the build tree.
ScopedLayoutService::ScopedLayoutService() {
  fs::create_directory(dir_ / "run");
  fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  environment_.Set("XDG_RUNTIME_DIR", (dir_ / "run").string());
  environment_.Set("VARNEL_LAYOUT_PROGRAM",
                   std::string(VARNEL_BINARY_DIR) + "/src/varnel/varnel-layout");
}

ScopedLayoutService::~ScopedLayoutService() {
  // Also a service that a client started and that has written no pid file yet.
  for (const pid_t pid : Services()) word::layout_service::KillService(pid);
}

fs::path ScopedLayoutService::Runtime() const {
  return dir_ / "run" / "varnel";
}

std::optional<pid_t> ScopedLayoutService::Running() const {
  return word::layout_service::RunningService(Runtime() / "layout.pid");
}

void ScopedLayoutService::Kill() const {
  if (const auto pid = Running()) word::layout_service::KillService(*pid);
}

// /proc/<pid>/cmdline separates arguments with NUL bytes. Matching "--socket", NUL, path, NUL
// finds only processes given exactly this scope's socket, with or without a pid file. Non-numeric
// /proc entries are skipped, and Runs is checked for each match.
std::vector<pid_t> ScopedLayoutService::Services() const {
  const std::string argument =
      std::string("--socket") + '\0' + (Runtime() / "layout.socket").string() + '\0';
  std::vector<pid_t> services;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(argument) != std::string::npos && word::layout_service::Runs(std::stoi(name)))
      services.push_back(std::stoi(name));
  }
  return services;
}

}  // namespace testing_support
