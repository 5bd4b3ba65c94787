// How wide text is set, and where its lines break: the page estimate's measure of a line.
//
// Faces are found the way LibreOffice finds them on this machine: fontconfig is asked for the
// family a run names, in the run's language (the east-Asian family and language for Chinese
// text), and its best match is opened with FreeType; HarfBuzz gives the advances, with pair
// kerning inside runs of Latin text. Chinese text and Latin text beside it are set apart by a
// fifth of the font's size, as the layout spaces east-Asian from other text. Lines break with the
// rules of Chinese typesetting: no line starts with closing punctuation (，。、；：？！）》」』 and
// their like), none ends with opening punctuation (（《「『 …), Latin words and numbers stay
// whole, and a comma or full stop that does not fit may hang in the right margin.
//
// Invariants:
//  1. Lengths are twips (1/20 pt) throughout; a font size is its height in twips.
//  2. A face and its advances are read once per process and kept (the estimate runs inside every
//     check); the cache is safe to use from several threads.
//  3. Where no face can be had (no fontconfig configuration, no font installed, a character no
//     face has), a character takes the assumed width of the estimate before faces were measured:
//     a full em from the general punctuation (U+2000) up, 0.55 em below it, and with no face at
//     all no space between scripts. Measuring never fails.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace word::text {

// What a run of text asks for: its families and languages as the document names them.
struct RunFonts {
  std::string latin = "Times New Roman";    // w:rFonts/@w:ascii
  std::string eastAsian = "SimSun";         // w:rFonts/@w:eastAsia
  std::string latinLanguage = "en-US";      // w:lang/@w:val
  std::string eastAsianLanguage = "zh-CN";  // w:lang/@w:eastAsia
  bool bold = false;
  bool italic = false;
};

// One character as it is set: its width includes the space that parts it from text of another
// script before it (`gapBefore`), which a line that starts with it does not take.
struct Glyph {
  char32_t c = 0;
  double width = 0;
  double gapBefore = 0;
  double size = 0;    // the font size of its run
  bool wide = false;  // set in the east-Asian face, or with the text around it if weak
};

// Whether a character is set in the east-Asian font (CJK ideographs, kana, hangul, CJK and
// full-width punctuation, general punctuation such as “”—… beside such text).
bool IsWide(char32_t c);

// The faces of this process. Shared() finds faces through the system's fontconfig; a library
// made with no configuration finds none, and every width is the assumed one (tests use it).
class FontLibrary {
 public:
  static FontLibrary& Shared();
  static std::unique_ptr<FontLibrary> WithoutFonts();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // Appends the characters of `utf8`, set in `fonts` at `size` twips, to `line`: east-Asian
  // characters in the east-Asian face, the rest in the Latin one (shaped with kerning), each
  // falling back to the other face and then to the assumed width.
  void Set(std::string_view utf8, const RunFonts& fonts, double size, std::vector<Glyph>& line);

  // The file of the face fontconfig gives for a family and language; empty when none.
  std::string FaceFile(const std::string& family, const std::string& language);
  // Whether faces are found at all (false: every width is assumed).
  bool HasFonts();

 private:
  class Impl;
  explicit FontLibrary(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Where the lines of `glyphs` break: the index of the first glyph of each line after the first,
// for a first line `firstWidth` wide and the others `width` wide. Tabs advance to the next
// multiple of `tabStop` from `tabOrigin` (the line's start, as the ruler measures it). No line
// is empty: a glyph wider than its line stands on a line of its own.
std::vector<std::size_t> BreakLines(const std::vector<Glyph>& glyphs, double firstWidth,
                                    double width, double tabStop = 420, double tabOrigin = 0);

// Decodes UTF-8 (an invalid byte stands for itself as a character).
std::u32string Utf32(std::string_view utf8);

}  // namespace word::text
