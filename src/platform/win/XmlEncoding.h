// The bytes of an XML text outside the component (a data block in a file, on standard output)
// and the encoding its declaration names. Inside, texts are UTF-8 whatever they declare.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace gbk {

class XmlEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoding named by the XML declaration that opens a text (blanks before it allowed), as
// written; empty when the text opens with no declaration or the declaration names none.
std::string DeclaredXmlEncoding(std::string_view text);

// An XML text's bytes as UTF-8. A byte-order mark decides the encoding; without one, the
// declaration does (UTF-8; GBK, GB2312 and the other names of the GBK code page as GBK; any
// other name the converter knows); a text with neither is UTF-8 when its bytes are, else GBK.
// Bytes declared GBK or GB2312 that are no GBK but valid UTF-8 are read as UTF-8: earlier
// versions of the host printed blocks so.
// Throws XmlEncodingError, saying where, for bytes that are not of the encoding decided, an
// encoding no converter knows, and UTF-16 or UTF-32 (which cannot travel as a C string).
std::string XmlBytesToUtf8(std::string_view bytes);

// A UTF-8 XML text under a declaration that names `encoding` (the one it opens with changed,
// or one added when it has none).
std::string WithDeclaredEncoding(std::string_view text, std::string_view encoding);

// A UTF-8 XML text as GBK bytes under a declaration that says GBK; a character GBK has no code
// for is written as a character reference, so nothing is lost.
std::string XmlToGbk(std::string_view utf8);

}  // namespace gbk
