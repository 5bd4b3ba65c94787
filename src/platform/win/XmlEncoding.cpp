#include "platform/win/XmlEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/support/Text.h"
#include "platform/win/Gbk.h"

namespace gbk {
namespace {

// The names of the GBK code page and of GB2312, its subset: a block declared GB2312 is GBK in
// fact (the forms' own blocks declare GB2312 and hold any GBK character).
bool IsGbkName(std::string_view name) {
  for (const char* gbk : {"GBK", "GB2312", "CP936", "MS936", "WINDOWS-936", "X-GBK", "EUC-CN",
                          "X-EUC-CN", "CSGB2312", "GB_2312-80"})
    if (support::SameTextAscii(name, gbk)) return true;
  return false;
}

bool IsUtf8Name(std::string_view name) {
  return support::SameTextAscii(name, "UTF-8") || support::SameTextAscii(name, "UTF8");
}

// UTF-16 and UTF-32 hold NUL bytes in every ASCII character.
bool IsWideName(std::string_view name) {
  const std::string upper = support::UpperAscii(std::string(name));
  return upper.starts_with("UTF-16") || upper.starts_with("UTF-32") || upper.starts_with("UTF16") ||
         upper.starts_with("UTF32") || upper.starts_with("UCS");
}

// Where the declaration opening the text lies: [start, end) with end after "?>"; npos when
// there is none.
std::pair<std::size_t, std::size_t> DeclarationAt(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && support::IsBlank(text[start])) ++start;
  if (text.substr(start, 5) != "<?xml" || start + 5 >= text.size() ||
      !support::IsBlank(text[start + 5]))
    return {std::string_view::npos, std::string_view::npos};
  const std::size_t end = text.find("?>", start);
  if (end == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
  return {start, end + 2};
}

// Where the encoding's value lies inside the declaration [start, end): its first character and
// its length; npos when the declaration names none.
std::pair<std::size_t, std::size_t> EncodingValueAt(std::string_view text, std::size_t start,
                                                    std::size_t end) {
  const std::string_view declaration = text.substr(start, end - start);
  for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 8)) {
    if (!support::IsBlank(declaration[at - 1])) continue;
    std::size_t i = at + 8;
    while (i < declaration.size() && support::IsBlank(declaration[i])) ++i;
    if (i >= declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && support::IsBlank(declaration[i])) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) break;
    return {start + i + 1, close - i - 1};
  }
  return {std::string_view::npos, 0};
}

// The whole text converted from `from` to UTF-8; bytes that are not of that encoding raise,
// with where they are.
std::string ConvertToUtf8(std::string_view bytes, const std::string& from, std::size_t offset) {
  const iconv_t converter = iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw XmlEncodingError("the encoding \"" + from + "\" is not one that can be read");
  struct Closer {
    iconv_t converter;
    ~Closer() { iconv_close(converter); }
  } closer{converter};
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const std::size_t at = offset + static_cast<std::size_t>(in - bytes.data());
    char shown[8];
    std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned char>(*in));
    throw XmlEncodingError("the byte " + std::string(shown) + " at offset " + std::to_string(at) +
                           " is not " + from +
                           (errno == EINVAL ? " (the text ends inside a "
                                              "character)"
                                            : ""));
  }
  out.resize(written);
  return out;
}

}  // namespace

std::string DeclaredXmlEncoding(std::string_view text) {
  const auto [start, end] = DeclarationAt(text);
  if (start == std::string_view::npos) return {};
  const auto [value, length] = EncodingValueAt(text, start, end);
  return value == std::string_view::npos ? std::string() : std::string(text.substr(value, length));
}

namespace {

// Whether a valid UTF-8 text holds a character of three or four bytes (U+0800 and above).
bool HasWideCharacters(std::string_view utf8) {
  for (unsigned char c : utf8)
    if (c >= 0xE0) return true;
  return false;
}

bool HasNonAscii(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return true;
  return false;
}

// Of the characters beyond ASCII in a GBK text, the share that GB2312 holds: the set everyday
// Chinese keeps to (symbols in rows A1 to A9, characters in rows B0 to F7, each with a second
// byte from A1 to FE).
double Gb2312Share(std::string_view gbkBytes) {
  std::size_t characters = 0, common = 0;
  for (std::size_t i = 0; i < gbkBytes.size();) {
    const auto lead = static_cast<unsigned char>(gbkBytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    ++characters;
    const bool pair = lead > 0x80 && lead < 0xFF && i + 1 < gbkBytes.size();
    if (pair) {
      const auto trail = static_cast<unsigned char>(gbkBytes[i + 1]);
      if (((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) && trail >= 0xA1 &&
          trail <= 0xFE)
        ++common;
    }
    i += pair ? 2 : 1;
  }
  return characters == 0 ? 1.0 : static_cast<double>(common) / static_cast<double>(characters);
}

// Bytes under a GBK declaration that are valid UTF-8 too, with characters of three bytes in
// that reading: which of the two is the text? Text written as UTF-8, read as GBK, falls mostly
// outside GB2312; GBK text whose bytes happen to be valid UTF-8 reads there as rare and
// traditional characters (the GBK bytes of 濮鸿博 read as UTF-8 are 姺販). The reading in
// everyday characters wins, and UTF-8 keeps the benefit of the doubt: GBK must do clearly
// better (a name in UTF-8 with one rare character in two stays UTF-8).
bool ReadsBetterAsGbk(std::string_view bytes) {
  constexpr double kClearlyBetter = 0.5;
  const double asGbk = Gb2312Share(bytes);
  if (asGbk <= kClearlyBetter) return false;
  const std::string utf8AsGbk = FromUtf8(bytes, [](char32_t) { return std::string("\x81\x40"); });
  return asGbk > Gb2312Share(utf8AsGbk) + kClearlyBetter;
}

}  // namespace

XmlText ReadXmlBytes(std::string_view bytes) {
  XmlText text;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    text.declared = DeclaredXmlEncoding(bytes);
    text.readAs = "UTF-8";
    text.utf8 = ConvertToUtf8(bytes, "UTF-8", 3);
    text.overruled = !text.declared.empty() && !IsUtf8Name(text.declared);
    return text;
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    throw XmlEncodingError(
        "the text is UTF-16 (it begins with a UTF-16 byte-order mark); save it as UTF-8 or GBK");
  text.declared = DeclaredXmlEncoding(bytes);
  auto read = [&](const std::string& encoding) {
    text.readAs = encoding;
    text.utf8 = encoding == "UTF-8" ? std::string(bytes) : ConvertToUtf8(bytes, encoding, 0);
    text.overruled = !text.declared.empty() && encoding == "UTF-8" && !IsUtf8Name(text.declared);
    return text;
  };
  if (HasNonAscii(bytes) && IsValidUtf8(bytes)) {
    if (IsGbkName(text.declared) && (!HasWideCharacters(bytes) || ReadsBetterAsGbk(bytes))) {
      try {
        return read("GBK");
      } catch (const XmlEncodingError&) {
      }
    }
    return read("UTF-8");
  }
  if (text.declared.empty() || IsUtf8Name(text.declared)) {
    if (!text.declared.empty() || IsValidUtf8(bytes)) {
      text.readAs = "UTF-8";
      text.utf8 = ConvertToUtf8(bytes, "UTF-8", 0);
      return text;
    }
    return read("GBK");
  }
  if (IsGbkName(text.declared)) return read("GBK");
  if (IsWideName(text.declared))
    throw XmlEncodingError("the text declares " + text.declared +
                           " but is written in single bytes; declare the encoding it is in");
  return read(text.declared);
}

std::string XmlBytesToUtf8(std::string_view bytes) {
  return ReadXmlBytes(bytes).utf8;
}

std::string WithDeclaredEncoding(std::string_view text, std::string_view encoding) {
  std::string out(text);
  const auto [start, end] = DeclarationAt(text);
  if (start == std::string_view::npos)
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n" + out;
  const auto [value, length] = EncodingValueAt(text, start, end);
  if (value != std::string_view::npos) return out.replace(value, length, encoding);
  // The encoding follows the version, which opens every declaration.
  std::size_t at = start + 5;
  if (const std::size_t versionAt = out.find("version", start); versionAt < end) {
    const std::size_t open = out.find_first_of("\"'", versionAt);
    const std::size_t close = open == std::string::npos ? open : out.find(out[open], open + 1);
    if (close != std::string::npos && close < end) at = close + 1;
  }
  return out.insert(at, " encoding=\"" + std::string(encoding) + "\"");
}

std::string XmlToGbk(std::string_view utf8) {
  const std::string declared = WithDeclaredEncoding(utf8, "GBK");
  return FromUtf8(declared, [](char32_t code) {
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(code));
    return std::string(reference);
  });
}

}  // namespace gbk
