/*
 * Spawns a program under the preloaded kill shim and reports how it ended, and lists the names in
 * a folder. RunKillable builds the child's environment, then spawns the program with output and
 * error going to the log and a pipe as descriptor 3. It reads that pipe to end of file, then waits
 * for the exit.
 */
#include "KilledProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

extern char** environ;

namespace crash_test {

KilledRun RunKillable(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, long killAt,
                      const std::filesystem::path& countFile, const std::filesystem::path& log) {
  // True when an inherited entry has the same name, up to and including '=', as one of the
  // caller's settings; a setting with no '=' gives an empty prefix, which every entry matches.
  auto replaced = [&](const std::string& entry) {
    return std::any_of(environment.begin(), environment.end(), [&](const std::string& own) {
      return entry.starts_with(own.substr(0, own.find('=') + 1));
    });
  };
  std::vector<std::string> variables;
  std::string sanitizerOptions;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Thirteen is the length of ASAN_OPTIONS=; the trailing ':' lets the link-order option follow,
    // so detect_leaks=0 becomes detect_leaks=0:verify_asan_link_order=0.
    if (entry.starts_with("ASAN_OPTIONS=")) sanitizerOptions = entry.substr(13) + ":";
    if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("VARNEL_") &&
        !entry.starts_with("ASAN_OPTIONS=") && !replaced(entry))
      variables.push_back(entry);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  variables.push_back(std::string("LD_PRELOAD=") + VARNEL_KILL_AFTER);
  variables.push_back("VARNEL_KILL_AT=" + std::to_string(killAt));
  variables.push_back("VARNEL_KILL_COUNT_FILE=" + countFile.string());
  // An instrumented program wants its sanitizer runtime first; the shim comes before it here.
  variables.push_back("ASAN_OPTIONS=" + sanitizerOptions + "verify_asan_link_order=0");
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers, environmentPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  for (std::string& e : variables) environmentPointers.push_back(e.data());
  argvPointers.push_back(nullptr);
  environmentPointers.push_back(nullptr);

  KilledRun run;
  int tell[2];
  // A failed pipe returns the default run: not killed, status -1.
  if (::pipe(tell) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, tell[1], 3);
  posix_spawn_file_actions_addclose(&actions, tell[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                                  environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(tell[1]);
  char buffer[4096];
  for (ssize_t got; spawned == 0 && (got = ::read(tell[0], buffer, sizeof buffer)) > 0;)
    run.told.append(buffer, static_cast<std::size_t>(got));
  ::close(tell[0]);
  if (spawned != 0) return run;
  int raw = 0;
  if (::waitpid(pid, &raw, 0) != pid) return run;
  // status stays -1 when a signal ends the child.
  run.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// Only the folder's direct entries, by file name; a missing folder makes the directory iterator
// throw.
std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace crash_test
