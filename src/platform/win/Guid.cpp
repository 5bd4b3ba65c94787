#include "platform/win/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace win {

namespace {

// Fills `bytes` from the kernel's random source: getrandom, which waits only until the pool has
// been seeded once after boot, else the device file on a kernel without it.
void RandomBytes(unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::getrandom(bytes + done, count - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (done == count) return;
  std::ifstream device("/dev/urandom", std::ios::binary);
  if (!device.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count)))
    throw std::runtime_error("no random bytes for a new GUID");
}

}  // namespace

std::string CreateGuidText() {
  // A random GUID (version 4): 122 random bits, the version in the high nibble of the seventh
  // byte and the variant 10 in the high bits of the ninth.
  unsigned char id[16];
  RandomBytes(id, sizeof id);
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < sizeof id; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[id[i] >> 4]);
    text.push_back(kDigits[id[i] & 0x0F]);
  }
  text.push_back('}');
  return text;
}

}  // namespace win
