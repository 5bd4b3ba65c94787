// The host program run with the kill shim (shim/KillAfter.c) preloaded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace crash_test {

struct ShimRun {
  bool killed = false;  // by SIGKILL
  int status = -1;      // the exit status when it ended by itself
};

// Runs the host program with `arguments`, killed just before its call `killAt` that changes a
// file, or (0) to its end, counting those calls into `countFile`. The environment is this
// process's without LD_PRELOAD and the VARNEL_ settings, with `settings` ("NAME=value", each
// replacing an inherited one of that name) added. Standard output and error go to `log`.
ShimRun RunHostWithShim(const std::vector<std::string>& arguments, long killAt,
                        const std::vector<std::string>& settings,
                        const std::filesystem::path& countFile, const std::filesystem::path& log);

}  // namespace crash_test
