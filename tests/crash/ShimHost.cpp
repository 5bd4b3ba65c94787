/*
 * Runs the host program under the preloaded kill shim and reports whether SIGKILL ended it or what
 * status it exited with. The child's environment is this process's own, minus LD_PRELOAD, VARNEL_
 * and ASAN_OPTIONS entries and any entry named by a setting. The shim's variables come next, then
 * the settings. Standard output and error both go to the log.
 */
#include "ShimHost.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

extern char** environ;

namespace crash_test {

ShimRun RunHostWithShim(const std::vector<std::string>& arguments, long killAt,
                        const std::vector<std::string>& settings,
                        const std::filesystem::path& countFile, const std::filesystem::path& log) {
  std::vector<std::string> environment;
  std::string sanitizerOptions;
  // An inherited entry is dropped when its text up to and including '=' equals a setting's; with
  // no '=' in the setting the compared length is zero, so every entry is dropped.
  const auto replaced = [&](const std::string& entry) {
    for (const std::string& setting : settings)
      if (entry.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0)
        return true;
    return false;
  };
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The 13 characters of ASAN_OPTIONS= are cut and a ':' appended so the link-order option can
    // follow the inherited ones.
    if (entry.starts_with("ASAN_OPTIONS=")) sanitizerOptions = entry.substr(13) + ":";
    if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("VARNEL_") &&
        !entry.starts_with("ASAN_OPTIONS=") && !replaced(entry))
      environment.push_back(entry);
  }
  environment.push_back(std::string("LD_PRELOAD=") + VARNEL_KILL_AFTER);
  environment.push_back("VARNEL_KILL_AT=" + std::to_string(killAt));
  environment.push_back("VARNEL_KILL_COUNT_FILE=" + countFile.string());
  // An instrumented host wants its sanitizer runtime first; the shim comes before it here.
  environment.push_back("ASAN_OPTIONS=" + sanitizerOptions + "verify_asan_link_order=0");
  environment.insert(environment.end(), settings.begin(), settings.end());
  const std::string host = std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel";
  std::vector<std::string> argv = {host};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers, environmentPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  for (std::string& e : environment) environmentPointers.push_back(e.data());
  argvPointers.push_back(nullptr);
  environmentPointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The log's name is held in a named string so its c_str stays valid through posix_spawn.
  const std::string logName = log.string();
  posix_spawn_file_actions_addopen(&actions, 1, logName.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argvPointers.data(),
                                  environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ShimRun run;
  if (spawned != 0) return run;
  int raw = 0;
  if (::waitpid(pid, &raw, 0) != pid) return run;
  // Unlike RunKillable, nothing is read back from the child; status stays -1 when a signal ends
  // it.
  run.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

}  // namespace crash_test
