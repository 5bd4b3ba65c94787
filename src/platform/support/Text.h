// Text helpers that go by ASCII alone, whatever the process's locale. Bytes of GBK and UTF-8
// text (0x80 and up) are never changed or counted as blanks, so the helpers are safe on them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

// One byte with an ASCII letter's case changed; every other byte as it is.
inline char LowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char UpperAsciiChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with A-Z made a-z (LowerAscii) or a-z made A-Z (UpperAscii); every other byte as it
// was.
std::string LowerAscii(std::string text);
std::string UpperAscii(std::string text);

// True when the texts are equal but for the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);

// Blanks are the space and the control characters (bytes up to 0x20), as the system's own
// trimming has them.
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The text without leading and trailing blanks.
std::string_view TrimView(std::string_view text);
inline std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

// True for the code points an XML 1.0 document may hold: tab, line feed, carriage return,
// U+0020..U+D7FF, U+E000..U+FFFD and U+10000..U+10FFFF.
bool IsXmlChar(char32_t c);

// Where the first character of UTF-8 text that XML cannot hold starts (a byte that is no valid
// UTF-8 counts as one), with its code point (0xFFFFFFFF for invalid bytes); nullopt when all
// of the text may stand in an XML part.
struct BadXmlChar {
  std::size_t offset;
  char32_t code;
};
std::optional<BadXmlChar> FindNonXmlChar(std::string_view utf8);
// "U+FFFE", or "an invalid byte".
std::string DescribeChar(char32_t code);

// Each byte as two upper-case hexadecimal digits, in order.
std::string HexUpper(std::string_view bytes);

// The text with every "\r\n" made "\n" (a lone "\r" stays).
std::string WithoutCarriageReturns(std::string_view text);

}  // namespace support
