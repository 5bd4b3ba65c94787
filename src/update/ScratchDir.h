// A private folder for the update's intermediate files, removed with its content at the end.
#pragma once

#include <filesystem>
#include <string>

namespace varnel {

class ScratchDir {
 public:
  // A new folder below `parent`, named after `stem` and made unique.
  ScratchDir(const std::filesystem::path& parent, const std::string& stem);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace varnel
