#include "platform/support/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/support/FileNames.h"

namespace support {

namespace fs = std::filesystem;

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;  // as mkostemp's XXXXXX

// The name of a temporary of `target` with the given suffix: "." + its name + "." + suffix, the
// target's name cut short where the whole would be too long for the folder (`limit`).
std::string TemporaryName(const std::string& target, std::string_view suffix, std::size_t limit) {
  return FitFileName("." + target, "." + std::string(suffix), limit);
}

// True for the name of a temporary of `target`: as TemporaryName gives, with six letters or
// digits for the suffix.
bool IsTemporaryName(std::string_view name, const std::string& target, std::size_t limit) {
  const std::string full = TemporaryName(target, std::string(kSuffixLength, 'X'), limit);
  const std::string_view prefix = std::string_view(full).substr(0, full.size() - kSuffixLength);
  if (name.size() != full.size() || !name.starts_with(prefix)) return false;
  const std::string_view suffix = name.substr(prefix.size());
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return std::string_view(kLetters, sizeof kLetters - 1).find(c) != std::string_view::npos;
  });
}

}  // namespace

AtomicFile::AtomicFile(fs::path target, Mode mode, unsigned newFileMode)
    : target_(std::move(target)), mode_(mode) {
  // Through a symbolic link the file it names is replaced, and the link stays a link.
  std::error_code ec;
  if (fs::is_symlink(target_, ec))
    if (const fs::path real = fs::canonical(target_, ec); !ec) target_ = real;
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  nameLimit_ = FileNameLimit(folder);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a named one from the start.
    std::string pattern =
        (folder / TemporaryName(target_.filename().string(), "XXXXXX", nameLimit_)).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("cannot create a temporary file beside it", errno);
    temp_ = pattern;
  }
  // Held until the rename: a temporary nobody holds is one its writer left behind. A file
  // system without locks refuses; its temporaries are then never taken for abandoned ones,
  // since nothing can be locked there either.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  struct stat current {};
  const bool replaces = ::stat(target_.c_str(), &current) == 0;
  // The new file keeps the old one's owner and group where this user may give them (root, or
  // a group the user belongs to), so that a form root fills stays its owner's; the mode after
  // them, since a change of owner clears the set-id bits.
  if (replaces && ::fchown(fd_, current.st_uid, current.st_gid) != 0)
    (void)!::fchown(fd_, static_cast<uid_t>(-1), current.st_gid);
  const mode_t permissions = replaces ? current.st_mode & 07777 : newFileMode;
  if (::fchmod(fd_, permissions) != 0) Fail("cannot set the permissions", errno);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(const char* step, int error) const {
  throw std::system_error(error, std::generic_category(), step);
}

void AtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) Fail("cannot write the new content", wrote < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void AtomicFile::Write(std::istream& in) {
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    Write(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  if (in.bad()) Fail("cannot read what is to be written", EIO);
}

void AtomicFile::NameTemporary() {
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
      seed = seed * 1103515245u + 12345u + static_cast<unsigned>(attempt);
      suffix.push_back(kLetters[(seed >> 16) % (sizeof kLetters - 1)]);
    }
    const fs::path name = folder / TemporaryName(target_.filename().string(), suffix, nameLimit_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      return;
    }
    if (errno != EEXIST) Fail("cannot name the temporary file", errno);
  }
  Fail("cannot name the temporary file", EEXIST);
}

void AtomicFile::Commit(const std::function<void(const fs::path&)>& beforeRename) {
  if (::fsync(fd_) != 0) Fail("cannot flush the new content to disk", errno);
  if (temp_.empty()) NameTemporary();
  // The lock belongs to the open file, not to this descriptor: a second one keeps it until the
  // temporary has its final name, while closing the first still reports a failed write.
  const int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  const int closing = ::close(fd_);
  fd_ = lock;
  if (closing != 0) Fail("cannot close the temporary file", errno);
  if (beforeRename) beforeRename(temp_);
  if (mode_ == Mode::Replace) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot rename over it", errno);
  } else {
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
      Fail("cannot give it its name", errno);
    }
    ::unlink(temp_.c_str());
  }
  committed_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  RemoveAbandonedTemporaries(target_);
  SyncFolder(target_.parent_path());
}

void RemoveAbandonedTemporaries(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string name = target.filename().string();
  const std::size_t limit = FileNameLimit(folder);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    if (!IsTemporaryName(candidate.filename().string(), name, limit)) continue;
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // Locked: its writer is still at work. Not a plain file, or no longer the file of that
    // name (renamed meanwhile): not ours to remove.
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode) && ::lstat(candidate.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlink(candidate.c_str());
    ::close(fd);
  }
}

void WriteFileAtomically(const fs::path& target, std::string_view content, AtomicFile::Mode mode) {
  AtomicFile file(target, mode);
  file.Write(content);
  file.Commit();
}

void SyncFolder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace support
