/*
 * Gives the fuzz process one scratch folder, made under a unique name on the first call of
 * ScratchFolder and removed with its contents when its static holder is destroyed at normal exit;
 * Check and WriteBytes abort with a message on standard error when a promise or a write fails.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {
namespace fs = std::filesystem;

namespace {

fs::path MakeScratchFolder() {
  std::error_code ec;
  fs::path parent = "/dev/shm";
  if (!fs::is_directory(parent, ec) || ::access(parent.c_str(), W_OK) != 0)
    parent = fs::temp_directory_path();
  std::string pattern = (parent / "varnel-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern becomes the folder's path; a failure aborts,
  // since no target that goes through files can run without it.
  if (!::mkdtemp(pattern.data())) {
    std::perror("varnel fuzz: cannot make a scratch folder");
    std::abort();
  }
  return pattern;
}

struct Scratch {
  fs::path path = MakeScratchFolder();
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

const fs::path& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

void Check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "varnel fuzz: broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void WriteBytes(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Check(static_cast<bool>(out.flush()), "the input could not be written to the scratch folder");
}

}  // namespace fuzz
