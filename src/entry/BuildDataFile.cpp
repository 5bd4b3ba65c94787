#include "entry/BuildDataFile.h"

#include <algorithm>

#include "platform/word/UnzipArchive.h"

namespace varnel {

void TBuildDataFile::SetKey(const std::string& key) {
  key_ = key;
  keyBytes_.fill(0);
  std::copy_n(key.begin(), std::min(key.size(), keyBytes_.size()), keyBytes_.begin());
}

int TBuildDataFile::BuildFile() {
  return 0;
}

bool TBuildDataFile::UnzipFile(const std::string& zipFile, const std::string& folder) {
  unzipError_.clear();
  try {
    ExtractZip(zipFile, folder);
    return true;
  } catch (const std::exception& e) {
    unzipError_ = e.what();
    return false;
  }
}

}  // namespace varnel
