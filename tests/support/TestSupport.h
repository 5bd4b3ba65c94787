// Helpers shared by the tests: temporary folders, a registry of the test's own, and the
// scripted dialog service.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "form/FormContext.h"

namespace testing_support {

// A fresh folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points VARNEL_REGISTRY at a file in a fresh folder for the life of the object.
class ScopedRegistry {
 public:
  ScopedRegistry();
  ~ScopedRegistry();
  std::filesystem::path File() const { return dir_ / "registry.reg"; }
  // Writes the file as given (for damaged or hand-made registries).
  void WriteRaw(const std::string& text) const;
  std::string ReadRaw() const;

 private:
  TempDir dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Sets (or, with nullopt, removes) an environment variable; restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// What a test may change of the process, put back as it was when the object dies: the call
// context the exports set (award type, year, folders, person, the window and the data module,
// the maintenance code, the kept form), the regional short date format, and the environment.
// The test programs hold one around every test, so no test's settings reach the next.
class ProcessStateGuard {
 public:
  ProcessStateGuard();
  ~ProcessStateGuard();
  ProcessStateGuard(const ProcessStateGuard&) = delete;
  ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace testing_support

namespace testing_support {

// Creates an SQLCipher database keyed with `password` and runs the statements in it.
void CreateDatabase(const std::filesystem::path& file, const std::string& password,
                    const std::string& statements);

}  // namespace testing_support

namespace testing_support {

// Sets the regional short date format in the current registry and tells the process.
void SetShortDateFormat(const std::string& format);

}  // namespace testing_support

namespace testing_support {

// Runs a shell command line: its exit status (-1 when it did not run or was killed) and what
// it printed on both outputs.
struct ShellRun {
  int status;
  std::string output;
};
ShellRun RunShell(const std::string& command);
// A text, or a path, as one word of a shell command line.
std::string ShellQuote(const std::string& text);
inline std::string ShellQuote(const char* text) {
  return ShellQuote(std::string(text));
}
inline std::string ShellQuote(const std::filesystem::path& path) {
  return ShellQuote(path.string());
}

// Runs the host program of the build tree with the arguments (a shell command line).
using HostRun = ShellRun;
HostRun RunHost(const std::string& arguments);
// The call context of a store cycle on a form of `award` whose base.orv lies in `folder`: the
// short date format the component sets, no window open, the exports' call record, and a keyed
// base database with its prefix in place. The visit's context is what it gives.
varnel::FormContext PrepareStoreContext(int award, const std::filesystem::path& folder);

}  // namespace testing_support

#include <sys/types.h>

#include <optional>
#include <vector>

namespace testing_support {

// Sets environment variables for the life of the object and restores what they were.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void Set(const std::string& name, const std::string& value);

 private:
  std::vector<std::unique_ptr<ScopedEnv>> set_;  // undone last first
};

// A layout service of the test's own: its socket and pid file in a fresh runtime folder, the
// build's service program. Whatever service runs there when the object dies is killed, and
// waited for until it is gone.
class ScopedLayoutService {
 public:
  ScopedLayoutService();
  ~ScopedLayoutService();
  // The folder of the socket, pid file and lock.
  std::filesystem::path Runtime() const;
  // The pid of the service running now, if one is.
  std::optional<pid_t> Running() const;
  // Kills the service running now and waits until it is gone.
  void Kill() const;
  // The running processes of the service program that serve this scope's socket.
  std::vector<pid_t> Services() const;
  ScopedEnvironment& Environment() { return environment_; }

 private:
  TempDir dir_;
  ScopedEnvironment environment_;
};

// Waits, for at most `bound`, until `done` holds; whether it did.
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds bound);

}  // namespace testing_support
