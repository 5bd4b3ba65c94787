// The one way files are replaced: whatever happens to the process, the target holds its old
// content or its new content, never a part of either.
//
// Invariants:
//  1. The new content goes to a temporary file beside the target (same folder, so the rename
//     cannot cross file systems). Where the file system allows, it has no name while it is
//     written, so a process killed on the way leaves nothing behind; it is named "." + target
//     name + ".XXXXXX", unique per writer, only once complete, for the rename. Where that
//     name would be too long for the file system, the target's name in it is cut short.
//  2. The temporary reaches the disk (fsync) before it takes the target's name.
//  3. A target that is a symbolic link stands for the file it names: that file is replaced.
//  4. The name changes in one step: rename over the target, or for CreateNew a hard link that
//     fails when the target exists. The folder is synced after it.
//  5. Every failed step throws std::system_error whose text names the step (not the file: the
//     caller says which file it was writing) and whose code is the system's; the target is
//     then untouched and the temporary is removed. CreateNew over an existing file fails
//     with EEXIST.
//  6. The writer holds an exclusive lock on its temporary until the rename is done. A process
//     killed in the moment between naming the temporary and the rename leaves it behind; the
//     next writer of the same target removes every such temporary that no writer holds (see
//     RemoveAbandonedTemporaries).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <string_view>

namespace support {

class AtomicFile {
 public:
  enum class Mode { Replace, CreateNew };

  // Creates the temporary. The new file takes the target's permissions when the target exists,
  // else `newFileMode`.
  explicit AtomicFile(std::filesystem::path target, Mode mode = Mode::Replace,
                      unsigned newFileMode = 0644);
  ~AtomicFile();  // removes the temporary unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& Target() const { return target_; }
  // The temporary's name: from the start on file systems without unnamed files, else from
  // the moment Commit gives it one.
  const std::filesystem::path& TempPath() const { return temp_; }

  void Write(std::string_view bytes);
  // Copies the rest of the stream; a read failure throws.
  void Write(std::istream& in);

  // Syncs the temporary and gives it the target's name. `beforeRename`, when set, runs just
  // before the rename (tests use it to stop a save at its most delicate point).
  void Commit(const std::function<void(const std::filesystem::path&)>& beforeRename = {});

 private:
  [[noreturn]] void Fail(const char* step, int error) const;
  // Gives the unnamed temporary a unique name beside the target.
  void NameTemporary();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  Mode mode_;
  std::size_t nameLimit_ = 255;  // of the target's folder
  int fd_ = -1;
  bool committed_ = false;
};

// Replaces (or with CreateNew, creates) `target` with `content` as above.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFile::Mode mode = AtomicFile::Mode::Replace);

// Removes the temporaries of `target` that writers killed on the way left behind: files named
// as above that no writer holds locked. Failures are ignored; what cannot be removed stays.
void RemoveAbandonedTemporaries(const std::filesystem::path& target);

// Syncs a folder's entries to disk; failures are ignored (some file systems refuse it).
void SyncFolder(const std::filesystem::path& folder);

}  // namespace support
