#include "platform/support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

AtomicFile::AtomicFile(fs::path target, Mode mode, unsigned newFileMode)
    : target_(std::move(target)), mode_(mode) {
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  std::string pattern = (folder / ("." + target_.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("cannot create a temporary file beside it", errno);
  temp_ = pattern;
  struct stat current {};
  const mode_t permissions =
      ::stat(target_.c_str(), &current) == 0 ? current.st_mode & 07777 : newFileMode;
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

void AtomicFile::Commit(const std::function<void(const fs::path&)>& beforeRename) {
  if (fd_ < 0) {
    // Filled by name: open it again to sync what its writer left.
    fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open the temporary file again", errno);
  }
  if (::fsync(fd_) != 0) Fail("cannot flush the new content to disk", errno);
  const int closing = ::close(fd_);
  fd_ = -1;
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
  SyncFolder(target_.parent_path());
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
