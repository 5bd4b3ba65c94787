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

// An XML text's bytes read as UTF-8, and how they were read.
struct XmlText {
  std::string utf8;
  std::string declared;  // the encoding the declaration names, as written; empty for none
  std::string readAs;    // the encoding the bytes were read in ("UTF-8", "GBK", ...)
  // The declaration names another encoding than the bytes were read in: a block saved as UTF-8
  // under the format's own GB2312 declaration. A reader says so.
  bool overruled = false;
};

// How an XML text's bytes are read, in this order:
//  1. A byte-order mark decides (UTF-8; UTF-16 is refused).
//  2. Bytes that are valid UTF-8 and hold non-ASCII text are UTF-8, whatever they declare:
//     Chinese in UTF-8 is often valid GBK as well (李明, 教授), while GBK text is almost never
//     valid UTF-8. Two exceptions keep GBK text GBK, under a GBK or GB2312 declaration and
//     when GBK reads the bytes: a UTF-8 reading that holds no character beyond U+07FF (every
//     Chinese character takes three bytes in UTF-8, and GBK's byte pairs read as UTF-8 give
//     two-byte characters: Latin letters with marks, Greek, Cyrillic); and a GBK reading in
//     everyday characters (GB2312's) where the UTF-8 reading is in rare ones (the GBK bytes of
//     濮鸿博 read as UTF-8 are 姺販), by a clear margin.
//  3. The declaration decides (UTF-8; GBK, GB2312 and the other names of the GBK code page as
//     GBK; any other name the converter knows).
//  4. With neither, bytes that are not UTF-8 are GBK.
// Throws XmlEncodingError, saying where, for bytes that are not of the encoding decided, an
// encoding no converter knows, and UTF-16 or UTF-32 (which cannot travel as a C string).
XmlText ReadXmlBytes(std::string_view bytes);
// The same, the text only.
std::string XmlBytesToUtf8(std::string_view bytes);

// A UTF-8 XML text under a declaration that names `encoding` (the one it opens with changed,
// or one added when it has none).
std::string WithDeclaredEncoding(std::string_view text, std::string_view encoding);

// A UTF-8 XML text as GBK bytes under a declaration that says GBK; a character GBK has no code
// for is written as a character reference, so nothing is lost.
std::string XmlToGbk(std::string_view utf8);

}  // namespace gbk
