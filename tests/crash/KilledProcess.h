// A program run with the kill shim (shim/KillAfter.c) preloaded: killed with SIGKILL just before
// its N-th call that changes a file, or (N = 0) counting those calls into a file.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace crash_test {

struct KilledRun {
  bool killed = false;  // by SIGKILL
  int status = -1;      // the exit status when it ended by itself
  std::string told;     // what it wrote to descriptor 3, a pipe the shim does not count
};

// Runs `program` with `arguments`, its standard output and error into `log`. The environment is
// the test's, without any LD_PRELOAD, VARNEL_* or ASAN_OPTIONS, with `environment` ("NAME=value",
// replacing the test's own of those names) added.
KilledRun RunKillable(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, long killAt,
                      const std::filesystem::path& countFile, const std::filesystem::path& log);

// The names in a folder.
std::set<std::string> Listing(const std::filesystem::path& folder);

}  // namespace crash_test
