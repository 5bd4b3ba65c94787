#pragma once

// Text helpers that go by ASCII alone, whatever the process's locale.

#include <string>
#include <string_view>

namespace win {

// The text with A-Z made a-z; every other byte as it was.
inline std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Each byte as two upper-case hexadecimal digits, in order.
inline std::string HexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace win
