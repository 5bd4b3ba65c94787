#include "platform/support/FileNames.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace support {

std::size_t FileNameLimit(const std::filesystem::path& folder) {
  // A folder not made yet lies on the file system of the nearest one that is.
  std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
  for (;;) {
    errno = 0;
    const long limit = ::pathconf(at.c_str(), _PC_NAME_MAX);
    if (limit > 0) return static_cast<std::size_t>(limit);
    if (errno != ENOENT || !at.has_relative_path()) return 255;
    at = at.parent_path().empty() ? std::filesystem::path(".") : at.parent_path();
  }
}

std::string FitFileName(std::string_view start, std::string_view end, std::size_t limit) {
  const std::size_t room = limit > end.size() ? limit - end.size() : 0;
  if (start.size() > room) {
    std::size_t cut = room;
    // Not within a character: back to the first byte of the one the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(start[cut]) & 0xC0) == 0x80) --cut;
    start = start.substr(0, cut);
  }
  std::string name(start);
  name += end;
  return name;
}

std::filesystem::path WordProcessorOwnerFile(const std::filesystem::path& document) {
  const std::string name = document.filename().string();
  for (const std::filesystem::path& owner :
       {document.parent_path() / (".~lock." + name + "#"),
        document.parent_path() / ("~$" + name.substr(std::min<std::size_t>(2, name.size())))}) {
    std::error_code error;
    if (std::filesystem::exists(owner, error)) return owner;
  }
  return {};
}

}  // namespace support
