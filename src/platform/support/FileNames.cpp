#include "platform/support/FileNames.h"

#include <unistd.h>

namespace support {

std::size_t FileNameLimit(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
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

}  // namespace support
