#include "update/ScratchDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Error.h"

namespace varnel {
namespace fs = std::filesystem;

namespace {

bool IsScratchName(const std::string& name, const std::string& stem) {
  const std::string prefix = stem + "-";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

}  // namespace

ScratchDir::ScratchDir(const fs::path& parent, const std::string& stem) {
  // A cleaner of another run may take a new folder for abandoned in the moment before it is
  // locked; the lock waits for it, and a folder that is gone by then is made anew.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = (parent / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      throw Error("Cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      path_ = pattern;
      fd_ = fd;
      return;
    }
    if (fd >= 0) ::close(fd);
  }
  throw Error("Cannot create a folder of its own in " + parent.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  if (fd_ >= 0) ::close(fd_);
}

void RemoveAbandonedScratchDirs(const fs::path& parent, const std::vector<std::string>& stems) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    const std::string name = candidate.filename().string();
    bool ours = false;
    for (const std::string& stem : stems) ours = ours || IsScratchName(name, stem);
    if (!ours) continue;
    struct stat named {};
    if (::lstat(candidate.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) ||
        named.st_uid != ::getuid())
      continue;
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // Held: its run is alive. Replaced meanwhile: not the folder looked at.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      std::error_code ignored;
      fs::remove_all(candidate, ignored);
    }
    ::close(fd);
  }
}

}  // namespace varnel
