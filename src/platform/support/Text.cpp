/*
 * ASCII-only case, comparison and trimming helpers, a UTF-8 scanner for the first character an XML
 * part cannot hold, and formatters that write code points and bytes in hexadecimal. FindNonXmlChar
 * decodes each character, checks it with IsXmlChar and reports its offset and code point.
 * DescribeChar reads the same 0xFFFFFFFF marker that FindNonXmlChar gives for bytes that are no
 * valid UTF-8.
 */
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
  // The four-iterator std::equal also compares lengths, so texts of different lengths are never
  // the same.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::optional<BadXmlChar> FindNonXmlChar(std::string_view utf8) {
  constexpr char32_t kInvalid = 0xFFFFFFFF;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The common characters first: printable ASCII, and the basic plane's three-byte ones
    // (Chinese) that are neither surrogates nor U+FFFE and U+FFFF.
    if (lead >= 0x20 && lead < 0x80) {
      ++i;
      continue;
    }
    // A three-byte lead whose two continuation bytes are present, decoding to U+0800..U+D7FF or
    // U+E000..U+FFFD, is accepted at once. Anything else falls through to the full decode below,
    // which reports it: a surrogate, U+FFFE, a truncated or malformed sequence, or a control byte.
    if ((lead & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      const auto second = static_cast<unsigned char>(utf8[i + 1]);
      const auto third = static_cast<unsigned char>(utf8[i + 2]);
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80) {
        const char32_t code = ((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
        if (code >= 0x800 && (code < 0xD800 || (code >= 0xE000 && code <= 0xFFFD))) {
          i += 3;
          continue;
        }
      }
    }
    // The sequence length comes from the lead byte: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx
    // gives 4. A stray continuation byte (10xxxxxx) or 0xF8 and up gives 0, which is reported as
    // an invalid byte.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    if (length == 0 || i + length > utf8.size()) return BadXmlChar{i, kInvalid};
    // The mask keeps the lead's payload bits: 0xFF >> (length + 1) is 0x1F for two bytes, 0x0F for
    // three and 0x07 for four.
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return BadXmlChar{i, kInvalid};
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms are no valid UTF-8 either.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 a two-byte form needs, so it is reported as an invalid
    // byte rather than as U+0000. A value above U+10FFFF passes here and is reported with its code
    // point by the IsXmlChar check.
    if (code < kLeast[length]) return BadXmlChar{i, kInvalid};
    if (!IsXmlChar(code)) return BadXmlChar{i, code};
    i += static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

std::string DescribeChar(char32_t code) {
  if (code == 0xFFFFFFFF) return "an invalid byte";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Pads to at least four digits: 0xFFFE gives "FFFE", 0x9 gives "0009", 0 gives "0000", and
  // 0x1F600 gives five digits.
  for (char32_t rest = code; rest > 0 || hex.size() < 4; rest >>= 4)
    hex.insert(hex.begin(), kDigits[rest & 15]);
  return "U+" + hex;
}

std::string HexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  // Read as unsigned, so c >> 4 stays within 0..15 for bytes 0x80 and up.
  for (const unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string WithoutCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR that has LF right after it is skipped, and the LF is copied on the next turn. So
    // "\r\r\n" becomes "\r\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace support
