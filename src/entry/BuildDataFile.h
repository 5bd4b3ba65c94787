// TBuildDataFile, the data-file builder: prepared by BuildDataFile for the person record, it
// writes nothing in this system. It also unpacks the code database update's archive.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class TBuildDataFile {
 public:
  TBuildDataFile() = default;

  void SetAwardType(int awardType) { awardType_ = awardType; }
  void SetPersonGuid(const std::string& guid) { personGuid_ = guid; }
  void SetData(const std::string& folder) { data_ = folder; }
  void SetYear(int year) { year_ = year; }

  // Keeps the key text and its first 8 characters as the key bytes (zero-filled when shorter).
  void SetKey(const std::string& key);
  const std::string& Key() const { return key_; }
  const std::array<std::uint8_t, 8>& KeyBytes() const { return keyBytes_; }

  // Writes nothing and answers 0.
  int BuildFile();

  // Extracts every entry of the zip file into `folder`, recreating its folders and overwriting
  // existing files. An archive with an entry that would land outside the folder (absolute
  // path, "..", a link) is refused before anything is written. False on any failure;
  // UnzipError() then says why.
  bool UnzipFile(const std::string& zipFile, const std::string& folder);
  const std::string& UnzipError() const { return unzipError_; }

 private:
  std::vector<std::string> list_;
  std::string key_;
  std::string data_;
  int awardType_ = 0;
  std::string personGuid_;
  int year_ = 0;
  std::array<std::uint8_t, 8> keyBytes_{};
  std::string unzipError_;
};

}  // namespace varnel
