// GBK, the 8-bit code page of every text at the component's C boundary. Inside, texts are
// UTF-8; byte lengths that the forms count (field sizes, "shorter than 3 bytes") are GBK bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace gbk {

// UTF-8 to GBK. A character that GBK cannot represent becomes '?'; invalid UTF-8 bytes too.
std::string FromUtf8(std::string_view utf8);
// The same, with what `replacement` gives for a character GBK cannot represent (an invalid
// UTF-8 byte is handed over as U+FFFD) in its place.
std::string FromUtf8(std::string_view utf8, std::string (*replacement)(char32_t code));

// GBK to UTF-8. A byte sequence that is not GBK becomes U+FFFD.
std::string ToUtf8(std::string_view gbk);

// The length in GBK bytes of a UTF-8 text: a Chinese character counts two.
std::size_t ByteLength(std::string_view utf8);
// Whether ByteLength(utf8) >= bytes, reading only as far as it takes to know.
bool ByteLengthReaches(std::string_view utf8, std::size_t bytes);

// The longest prefix of a UTF-8 text that takes at most maxBytes GBK bytes, never cutting a
// character in two.
std::string Truncate(std::string_view utf8, std::size_t maxBytes);

// True when a UTF-8 text is made of valid UTF-8 sequences only.
bool IsValidUtf8(std::string_view text);

// A text as UTF-8, whichever of the two encodings this system meets texts in it came in: as it
// is when it is UTF-8; else its bytes read as GBK (a byte that is no GBK becomes U+FFFD). File
// names are the usual case: a name given on a Chinese Windows keeps its GBK bytes when it comes
// out of an archive that did not mark its names as UTF-8, as most made there do not.
std::string Utf8Text(std::string_view text);
// A path as a person reads it: each of its names as Utf8Text gives it (a folder's name may be
// in UTF-8 and a file's within it in GBK bytes).
std::string PathText(const std::filesystem::path& path);

}  // namespace gbk
