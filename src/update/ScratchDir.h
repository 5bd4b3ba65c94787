// Private folders for the update's intermediate files, and the leftovers of killed runs.
//
// Invariants:
//  1. Each run makes its own folder below the temporary folder with mkdtemp: a new name, mode
//     0700, never a name that someone could have planted beforehand.
//  2. The run holds an exclusive lock on its folder from right after creating it until it has
//     removed it. A folder of this naming that no one holds locked belongs to a run that was
//     killed: the next run removes it (RemoveAbandonedScratchDirs).
//  3. Only folders of the current user, never a symbolic link, are looked at or removed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnel {

class ScratchDir {
 public:
  // A new folder below `parent`, named `stem` + "-" + six unique characters, locked.
  ScratchDir(const std::filesystem::path& parent, const std::string& stem);
  ~ScratchDir();  // removes the folder with its content
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes the folders below `parent` named `stem` + "-" + six characters, for each of `stems`,
// that belong to this user and that no live run holds. Failures are ignored.
void RemoveAbandonedScratchDirs(const std::filesystem::path& parent,
                                const std::vector<std::string>& stems);

}  // namespace varnel
