// Small .docx packages built in the tests: a body of paragraphs, tables, section breaks and
// bookmarks, optional settings, written as a zip with libzip (independently of the engine).
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support::docx {

// Replaces the three characters that would break element text, so "a<b & c" becomes "a&lt;b &amp;
// c". Quotes are left as they are, because the results here go only into element content.
inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A paragraph with one run (none for empty text).
inline std::string P(const std::string& text, const std::string& runProps = "",
                     const std::string& paraProps = "") {
  // Empty `paraProps` omits the w:pPr element. Empty `text` adds no run, so P("") is just
  // "<w:p></w:p>".
  std::string out = "<w:p>";
  if (!paraProps.empty()) out += "<w:pPr>" + paraProps + "</w:pPr>";
  // `runProps` is wrapped in w:rPr only when given. xml:space="preserve" keeps leading and
  // trailing spaces of the text.
  if (!text.empty())
    out += "<w:r>" + (runProps.empty() ? "" : "<w:rPr>" + runProps + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + Escape(text) + "</w:t></w:r>";
  return out + "</w:p>";
}

// The paragraph that closes a section (its properties sit in the paragraph).
inline std::string SectionBreak(const std::string& sectProps = "", const std::string& text = "") {
  // `sectProps` comes first inside w:sectPr, ahead of the fixed page size, margins and grid. The
  // optional text run follows the paragraph properties.
  return "<w:p><w:pPr><w:sectPr>" + sectProps +
         "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
         "w:bottom=\"1440\" "
         "w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/><w:docGrid "
         "w:linePitch=\"312\"/>"
         "</w:sectPr></w:pPr>" +
         (text.empty() ? "" : "<w:r><w:t>" + Escape(text) + "</w:t></w:r>") + "</w:p>";
}

// Start and end carry the same `id`, which is how they are paired; the optional text run sits
// between them. The name is inserted as given, without escaping.
inline std::string Bookmark(const std::string& name, int id, const std::string& text = "") {
  return "<w:p><w:bookmarkStart w:id=\"" + std::to_string(id) + "\" w:name=\"" + name + "\"/>" +
         (text.empty() ? "" : "<w:r><w:t>" + Escape(text) + "</w:t></w:r>") +
         "<w:bookmarkEnd w:id=\"" + std::to_string(id) + "\"/></w:p>";
}

// A table of plain cell texts; a text starting with '<' is taken as the cell's raw content.
inline std::string Table(const std::vector<std::vector<std::string>>& rows) {
  // One w:gridCol is written per column of the longest row. For example, rows {{"a","b"},{"c"}}
  // give two grid columns, while the second row holds a single cell.
  std::string out = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  for (std::size_t i = 0; i < columns; ++i) out += "<w:gridCol w:w=\"1400\"/>";
  out += "</w:tblGrid>";
  for (const auto& row : rows) {
    out += "<w:tr>";
    // A cell such as "<w:p>…</w:p>" is copied verbatim, which lets a test build cells with
    // properties. Any other text, including empty, goes through P, so an empty cell gets an empty
    // paragraph.
    for (const auto& cell : row)
      out += "<w:tc><w:tcPr><w:tcW w:w=\"1400\" w:type=\"dxa\"/></w:tcPr>" +
             (!cell.empty() && cell[0] == '<' ? cell : P(cell)) + "</w:tc>";
    out += "</w:tr>";
  }
  return out + "</w:tbl>";
}

// Wraps `body` in w:document with the w and r namespaces and appends a body-level w:sectPr, so
// that section properties always come last in the body.
inline std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships\"><w:body>" +
         body +
         "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
         "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>"
         "<w:docGrid w:linePitch=\"312\"/></w:sectPr></w:body></w:document>";
}

// `inner` is placed between the zoom and default tab stop elements.
inline std::string Settings(const std::string& inner = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:zoom w:percent=\"100\"/>" +
         inner +
         "<w:defaultTabStop w:val=\"420\"/><w:characterSpacingControl "
         "w:val=\"compressPunctuation\"/></w:settings>";
}

// The parts of a package, by name; Parts(body) gives a complete minimal document.
using Parts = std::map<std::string, std::string>;

// With settings the package has five parts, without it four. Turning `withSettings` off drops the
// content-type override, the document relationship and settings.xml together, so no part names a
// missing one; `settingsInner` is then unused.
inline Parts MakeParts(const std::string& body, const std::string& settingsInner = "",
                       bool withSettings = true) {
  Parts parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>" +
      std::string(withSettings
                      ? "<Override PartName=\"/word/settings.xml\" "
                        "ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
                      : "") +
      "</Types>";
  parts["_rels/.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  parts["word/_rels/document.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      std::string(withSettings ? "<Relationship Id=\"rId1\" "
                                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                 "relationships/settings\" "
                                 "Target=\"settings.xml\"/>"
                               : "") +
      "</Relationships>";
  parts["word/document.xml"] = Document(body);
  if (withSettings) parts["word/settings.xml"] = Settings(settingsInner);
  return parts;
}

// Parts are deflated, those named in `stored` kept without compression.
inline void WriteZip(const std::filesystem::path& path, const Parts& parts,
                     const std::set<std::string>& stored = {}) {
  // ZIP_TRUNCATE replaces any existing file. zip_source_buffer does not copy, so the sources point
  // into `parts`, which stays alive until zip_close reads them at the end of this call.
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : parts) {
    zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    // A source that zip_file_add did not take is still owned here and freed. Once added, it
    // belongs to the archive, and zip_discard releases it along with everything else.
    if (index < 0 ||
        (stored.count(name) &&
         zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)) {
      if (index < 0) zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
  }
  // zip_close is where the file is actually written. On failure the archive is left open, so it is
  // discarded before throwing.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// A complete package with the settings part, every part deflated.
inline void Write(const std::filesystem::path& path, const std::string& body,
                  const std::string& settingsInner = "") {
  WriteZip(path, MakeParts(body, settingsInner));
}

// Every part of a package, uncompressed.
inline Parts ReadZip(const std::filesystem::path& path) {
  // Opened read-only, so zip_discard at the end writes nothing.
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("cannot open " + path.string());
  Parts parts;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    // The string is sized from the stat record. If the entry cannot be opened, it is still listed,
    // filled with that many zero bytes.
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file) {
      zip_fread(file, data.data(), st.size);
      zip_fclose(file);
    }
    parts[st.name] = std::move(data);
  }
  zip_discard(zip);
  return parts;
}

}  // namespace testing_support::docx
