#include "FormLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace host {
namespace {

// Who holds the lock on the file: "pid N (its command line)" from the kernel's table of
// locks, or a plain description when the table does not say.
std::string Holder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiter's line
    fields >> advisory >> mode >> pid >> where;
    // major:minor:inode, the device numbers in hexadecimal.
    unsigned long major_ = 0, minor_ = 0, inode = 0;
    if (kind != "FLOCK" || std::sscanf(where.c_str(), "%lx:%lx:%lu", &major_, &minor_, &inode) != 3)
      continue;
    if (major_ != major(file.st_dev) || minor_ != minor(file.st_dev) || inode != file.st_ino)
      continue;
    std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
    for (char& c : command)
      if (c == '\0') c = ' ';
    while (!command.empty() && command.back() == ' ') command.pop_back();
    return "pid " + pid + (command.empty() ? "" : " (" + command + ")");
  }
  return "another process";
}

}  // namespace

FormLock::FormLock(const std::filesystem::path& form, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  for (;;) {
    fd_ = ::open(form.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;  // the command itself says why the form cannot be opened
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      struct stat locked {
      }, current{};
      if (::fstat(fd_, &locked) == 0 && ::stat(form.c_str(), &current) == 0 &&
          locked.st_dev == current.st_dev && locked.st_ino == current.st_ino)
        return;
      // Replaced while we waited: lock what the name holds now.
    } else if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline) {
      struct stat file {};
      ::fstat(fd_, &file);
      const std::string holder = Holder(file);
      ::close(fd_);
      fd_ = -1;
      throw FormBusy(form.string() + " is in use by " + holder +
                     "; try again once that has finished (--wait SECONDS waits longer)");
    } else if (errno != EWOULDBLOCK) {
      return;  // a file system without locks: go on as before
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd_);
    fd_ = -1;
  }
}

FormLock::~FormLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace host
