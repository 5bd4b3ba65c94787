#include "Forms.h"

namespace forms {

CellSpec Label(const std::string& text, int span) {
  CellSpec cell;
  cell.text = text;
  cell.span = span;
  cell.label = true;
  return cell;
}

CellSpec Value(const std::string& text, int span) {
  CellSpec cell;
  cell.text = text;
  cell.span = span;
  return cell;
}

RowSpec CoverRow(const std::string& caption) {
  RowSpec row;
  row.height = 624;
  CellSpec label = Label(caption);
  label.label = false;
  label.align = Align::Center;
  label.halfPoints = 28;
  CellSpec value = Value();
  value.halfPoints = 28;
  row.cells = {label, value};
  return row;
}

void Heading(Body& body, const std::string& text, const std::string& bookmark) {
  ParaStyle para;
  para.style = "Heading1";
  if (bookmark.empty())
    body.Paragraph(text, para);
  else
    body.BookmarkedParagraph(bookmark, text, para);
}

void Note(Body& body, const std::string& text) {
  ParaStyle para;
  para.style = "Note";
  body.Paragraph(text, para);
}

void FreeText(Body& body, const std::vector<std::string>& paragraphs) {
  ParaStyle para;
  para.style = "FreeText";
  for (const std::string& text : paragraphs) body.Paragraph(text, para);
}

void WriteFreePart(Body& body, const FreePart& part) {
  Heading(body, part.heading, part.bookmark);
  for (const std::string& text : part.instructions) Note(body, text);
  body.EndSection({SectionStart::NextPage, !part.headingOpen, true});

  for (const TableSpec& table : part.tables) {
    body.Table(table);
    body.Paragraph("");
  }
  FreeText(body, part.placeholder);
  body.EmptyLines(part.blankLines);
  ParaStyle signature;
  signature.align = Align::Right;
  for (const std::string& text : part.closing) body.Paragraph(text, signature);
}

void WriteFreeParts(Body& body, const std::vector<FreePart>& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    WriteFreePart(body, parts[i]);
    if (i + 1 < parts.size()) body.EndSection(kFreeSection);
  }
}

TableSpec ReservedRow() {
  TableSpec table;
  table.grid = {1814, 1814, 1814, 1814, 1814};
  table.ruled = false;
  RowSpec row;
  row.height = 20;
  row.exact = true;
  for (int i = 0; i < 5; ++i) {
    CellSpec cell;
    cell.hidden = true;
    row.cells.push_back(cell);
  }
  table.rows.push_back(row);
  return table;
}

}  // namespace forms
