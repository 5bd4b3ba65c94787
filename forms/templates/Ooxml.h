// A small writer of WordprocessingML for the printed forms: paragraphs, ruled tables,
// bookmarks and sections, and the package parts around the document (styles, fonts, settings
// with form protection, footer, properties). The forms are described in code with it, one
// source file per form, and written into .docx packages whose bytes depend only on the
// description.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace forms {

// Text width of an A4 page between the margins, in twentieths of a point.
inline constexpr int kTextWidth = 9070;

enum class Align { Left, Center, Right, Both };

struct RunStyle {
  bool bold = false;
  int halfPoints = 0;        // 0: the style's size
  std::string eastAsiaFont;  // empty: the style's font
  bool hidden = false;
  bool underline = false;
};

struct ParaStyle {
  std::string style;  // paragraph style id; empty: Normal
  Align align = Align::Left;
  int before = -1;  // spacing before/after in twips; -1: the style's
  int after = -1;
  int firstLineChars = 0;  // first-line indent in hundredths of a character
  bool keepNext = false;
};

// One table cell. Cells are counted one each, whatever their span, as the form's addresses
// count them; no cell is merged vertically, so that no count can differ.
struct CellSpec {
  std::string text;    // "\n" separates paragraphs
  int span = 1;        // grid columns the cell covers
  bool label = false;  // a caption cell: shaded, centred
  Align align = Align::Left;
  bool hidden = false;   // text kept out of print (and any text written into it later)
  int halfPoints = 0;    // 0: the table text's size
  bool openTop = false;  // no rule above / below the cell (cells that read as merged)
  bool openBottom = false;
};

struct RowSpec {
  std::vector<CellSpec> cells;
  int height = 454;     // twips
  bool exact = false;   // exact height instead of "at least"
  bool header = false;  // repeated at the top of each page
};

struct TableSpec {
  std::vector<int> grid;  // column widths in twips
  std::vector<RowSpec> rows;
  bool ruled = true;       // false: no borders at all
  bool outerThick = true;  // 1 pt outer frame, 0.5 pt inner rules
};

enum class SectionStart { NextPage, Continuous };

struct SectionSpec {
  SectionStart start = SectionStart::NextPage;
  bool protectedForForms = true;  // false: a free-text section the user types into
  bool footer = true;             // page number at the foot of the page
};

// The body of a form, built front to back. Sections are counted as they are closed, so a form
// can check that a part lands in the section the component addresses.
class Body {
 public:
  // The section that is being filled (1-based).
  int CurrentSection() const { return closed_ + 1; }

  void Paragraph(const std::string& text, const ParaStyle& para = {}, const RunStyle& run = {});
  // A paragraph that starts with a bookmark around its text.
  void BookmarkedParagraph(const std::string& bookmark, const std::string& text,
                           const ParaStyle& para = {}, const RunStyle& run = {});
  void EmptyLines(int count);
  void Table(const TableSpec& table);
  // Closes the current section; its properties describe how it starts and whether it is
  // protected for forms.
  void EndSection(const SectionSpec& section);
  // The document part; the last section takes `last`.
  std::string DocumentXml(const SectionSpec& last) const;

 private:
  std::string xml_;
  int closed_ = 0;
  int nextBookmarkId_ = 0;
};

struct PackageSpec {
  std::string title;               // document title (properties)
  std::string body;                // document.xml
  std::string protectionPassword;  // forms protection; empty: unprotected
  std::string saltSeed;  // the hash's salt is derived from it (fixed, for reproducible bytes)
};

// Writes the package atomically, with fixed entry times.
void WritePackage(const std::filesystem::path& path, const PackageSpec& spec);

std::string SectionProperties(const SectionSpec& section);

}  // namespace forms
