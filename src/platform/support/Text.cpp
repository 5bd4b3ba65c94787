#include "platform/support/Text.h"

#include <algorithm>

namespace support {
std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), LowerAsciiChar);
  return text;
}

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperAsciiChar);
  return text;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string HexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace support
