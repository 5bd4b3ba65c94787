// The printed forms: what each one holds, and the parts they share.
#pragma once

#include <string>
#include <vector>

#include "Ooxml.h"

namespace forms {

// One form template: its file name (the title prefix of its award type comes first, since the
// component finds the form's document by the start of its window caption) and its package.
struct FormTemplate {
  std::string fileName;
  PackageSpec package;
};

FormTemplate ExpertForm();               // award type 9
FormTemplate NominationForm(int award);  // award types 3 and 4

// ---- parts the forms share ----------------------------------------------------------------

inline constexpr const char* kProtectionPassword = "vekomarsh481";

CellSpec Label(const std::string& text, int span = 1);
CellSpec Value(const std::string& text = "", int span = 1);
// A row of a cover: caption and value, in a larger size, without shading.
RowSpec CoverRow(const std::string& caption);

// "一、..." at the top of a part; with a bookmark when the component or the section list
// finds the part by one.
void Heading(Body& body, const std::string& text, const std::string& bookmark = "");
void Note(Body& body, const std::string& text);

// How the sections of the forms start: a part on a new page, protected for forms; the
// free-text section of a part on the same page, open for typing; a reserved section without
// print of its own on the same page.
inline const SectionSpec kPartSection{SectionStart::NextPage, true, true};
inline const SectionSpec kFreeSection{SectionStart::Continuous, false, true};
inline const SectionSpec kReservedSection{SectionStart::Continuous, true, true};

// A part the user writes in the word processor: its heading and instructions in a protected
// section (which holds the bookmark), then a free-text section in which the user types. The
// free-text section follows on the same page and is not protected for forms until the form is
// locked. The free-text section is left open: the caller closes it with kFreeSection (or ends
// the document with it).
struct FreePart {
  std::string heading{};
  std::string bookmark{};
  std::vector<std::string> instructions{};
  std::vector<TableSpec> tables{};         // forms of the free-text section (filled by hand)
  std::vector<std::string> placeholder{};  // paragraphs that open the free text
  int blankLines = 12;
  std::vector<std::string> closing{};  // right-aligned lines after them (signatures)
  // The heading's section open for typing too: for a part that lies inside a stretch the form
  // locks and unlocks as a whole (unlocking clears every section of the stretch).
  bool headingOpen = false;
};
void WriteFreePart(Body& body, const FreePart& part);
// The parts one after the other, each free-text section closed; the last one's is left open.
void WriteFreeParts(Body& body, const std::vector<FreePart>& parts);

// The hidden reserved table: one row of five cells kept out of print. The data block goes to
// column 3, the cell beside it (column 5) is emptied on every save; in section 2 of the
// nomination forms columns 1, 2 and 4 are the lock, scratch and status cells.
TableSpec ReservedRow();

// Paragraphs of a free-text section in the free-text style.
void FreeText(Body& body, const std::vector<std::string>& paragraphs);

}  // namespace forms
