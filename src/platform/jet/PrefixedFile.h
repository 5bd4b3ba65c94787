// Databases that start some bytes into their file: the engine reads and writes them through a
// file system of its own that shifts every access of the main database file by that many bytes,
// so that the bytes before it (a prefix the engine must never see) stay where they are and the
// file is never rewritten to take them off.
#pragma once

#include <cstddef>

namespace jet {

// The name of that file system, for sqlite3_open_v2; registered on first use.
const char* PrefixedFileSystem();

// While alive, the main database file that the engine opens on this thread through
// PrefixedFileSystem() starts `bytes` into its file.
class ScopedFilePrefix {
 public:
  explicit ScopedFilePrefix(std::size_t bytes);
  ~ScopedFilePrefix();
  ScopedFilePrefix(const ScopedFilePrefix&) = delete;
  ScopedFilePrefix& operator=(const ScopedFilePrefix&) = delete;

 private:
  std::size_t previous_;
};

}  // namespace jet
