#include "platform/win/Gbk.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace gbk {
namespace {

// Decodes one UTF-8 sequence at text[pos]; returns its length, or 0 when it is invalid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos, char32_t* codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length;
  char32_t cp;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return length;
}

// One converter per direction, reused under a lock: iconv_open is costly and the component
// runs on one thread anyway.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts one complete unit; false when the unit cannot be represented.
  bool Convert(std::string_view in, std::string& out) {
    std::lock_guard lock(mutex_);
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return false;
    out.append(buffer, outPtr - buffer);
    return true;
  }

 private:
  iconv_t handle_;
  std::mutex mutex_;
};

Converter& ToGbk() {
  static Converter converter("GBK", "UTF-8");
  return converter;
}

// The GBK width (bytes) of one UTF-8 sequence of two or more bytes for code point `cp`: 1 for
// a character GBK cannot hold (it becomes one replacement byte). Sizes are counted for every
// value a form loads or prints, so the width of each character of the basic plane is asked of
// the converter once and kept.
std::size_t WidthOf(std::string_view sequence, char32_t cp) {
  static std::atomic<unsigned char> known[0x10000];  // 0: not yet asked
  auto ask = [&] {
    std::string unit;
    return ToGbk().Convert(sequence, unit) ? unit.size() : std::size_t{1};
  };
  if (cp >= 0x10000) return ask();
  std::atomic<unsigned char>& slot = known[cp];
  std::size_t width = slot.load(std::memory_order_relaxed);
  if (width == 0) {
    width = ask();
    slot.store(static_cast<unsigned char>(width), std::memory_order_relaxed);
  }
  return width;
}

Converter& FromGbk() {
  static Converter converter("UTF-8", "GBK");
  return converter;
}

}  // namespace

std::string FromUtf8(std::string_view utf8) {
  return FromUtf8(utf8, [](char32_t) { return std::string("?"); });
}

std::string FromUtf8(std::string_view utf8, std::string (*replacement)(char32_t code)) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp;
    const std::size_t length = Utf8SequenceLength(utf8, pos, &cp);
    if (length == 0) {
      out += replacement(0xFFFD);
      ++pos;
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (!ToGbk().Convert(utf8.substr(pos, length), out)) {
      out += replacement(cp);
    }
    pos += length;
  }
  return out;
}

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++pos;
      continue;
    }
    // GBK lead bytes are 0x81..0xFE followed by one trail byte; 0x80 and 0xFF stand alone.
    if (lead >= 0x81 && lead <= 0xFE && pos + 1 < text.size() &&
        FromGbk().Convert(text.substr(pos, 2), out)) {
      pos += 2;
      continue;
    }
    out += "\xEF\xBF\xBD";
    ++pos;
  }
  return out;
}

namespace {

// The GBK width of `utf8`, counted until it reaches `enough`.
std::size_t CountBytes(std::string_view utf8, std::size_t enough) {
  std::size_t bytes = 0;
  for (std::size_t pos = 0; pos < utf8.size() && bytes < enough;) {
    char32_t cp;
    const std::size_t length = Utf8SequenceLength(utf8, pos, &cp);
    if (length <= 1) {
      ++bytes;
      ++pos;
      continue;
    }
    bytes += WidthOf(utf8.substr(pos, length), cp);
    pos += length;
  }
  return bytes;
}

}  // namespace

std::string Utf8Text(std::string_view text) {
  return IsValidUtf8(text) ? std::string(text) : ToUtf8(text);
}

std::string PathText(const std::filesystem::path& path) {
  std::string text;
  for (const std::filesystem::path& part : path) {
    if (!text.empty() && text.back() != '/') text += '/';
    text += Utf8Text(part.string());
  }
  return text;
}

std::size_t ByteLength(std::string_view utf8) {
  return CountBytes(utf8, std::string_view::npos);
}

bool ByteLengthReaches(std::string_view utf8, std::size_t bytes) {
  return CountBytes(utf8, bytes) >= bytes;
}

std::string Truncate(std::string_view utf8, std::size_t maxBytes) {
  // No character is wider in GBK than in UTF-8 (two bytes at most, one for a byte that is no
  // character), so a text of no more UTF-8 bytes than the limit fits whole.
  if (utf8.size() <= maxBytes) return std::string(utf8);
  std::size_t bytes = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp;
    std::size_t length = Utf8SequenceLength(utf8, pos, &cp);
    std::size_t width = 1;
    if (length == 0) {
      length = 1;
    } else if (length > 1) {
      width = WidthOf(utf8.substr(pos, length), cp);
    }
    if (bytes + width > maxBytes) break;
    bytes += width;
    pos += length;
  }
  return std::string(utf8.substr(0, pos));
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Runs of ASCII, the bulk of markup, eight bytes at a time.
    std::uint64_t eight;
    while (pos + 8 <= text.size() &&
           (std::memcpy(&eight, text.data() + pos, 8), (eight & 0x8080808080808080u) == 0))
      pos += 8;
    if (pos == text.size()) break;
    char32_t cp;
    const std::size_t length = Utf8SequenceLength(text, pos, &cp);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

}  // namespace gbk
