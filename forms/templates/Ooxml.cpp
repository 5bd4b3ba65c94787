#include "Ooxml.h"

#include <stdexcept>

#include "platform/word/Package.h"
#include "platform/word/PasswordHash.h"

namespace forms {
namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRel = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kFooterId = "rId4";

// Ruling of the printed forms.
constexpr const char* kRuleColor = "000000";
constexpr int kOuterRule = 8;  // eighths of a point
constexpr int kInnerRule = 4;
constexpr const char* kLabelShade = "F2F2F2";

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string Attr(int value) {
  return "\"" + std::to_string(value) + "\"";
}

const char* AlignName(Align align) {
  switch (align) {
    case Align::Center:
      return "center";
    case Align::Right:
      return "right";
    case Align::Both:
      return "both";
    case Align::Left:
      break;
  }
  return "left";
}

std::string RunProperties(const RunStyle& run) {
  std::string out;
  if (!run.eastAsiaFont.empty())
    out += "<w:rFonts w:eastAsia=\"" + Escape(run.eastAsiaFont) + "\" w:hint=\"eastAsia\"/>";
  if (run.bold) out += "<w:b/><w:bCs/>";
  if (run.hidden) out += "<w:vanish/>";
  if (run.halfPoints > 0)
    out += "<w:sz w:val=" + Attr(run.halfPoints) + "/><w:szCs w:val=" + Attr(run.halfPoints) + "/>";
  if (run.underline) out += "<w:u w:val=\"single\"/>";
  return out.empty() ? "" : "<w:rPr>" + out + "</w:rPr>";
}

// A paragraph's properties; the run properties go to the paragraph mark too, so that text
// written into an empty cell later takes them (a hidden cell stays hidden).
std::string ParagraphProperties(const ParaStyle& para, const RunStyle& run) {
  std::string out;
  if (!para.style.empty()) out += "<w:pStyle w:val=\"" + para.style + "\"/>";
  if (para.keepNext) out += "<w:keepNext/>";
  if (para.before >= 0 || para.after >= 0)
    out += "<w:spacing" + (para.before >= 0 ? " w:before=" + Attr(para.before) : std::string()) +
           (para.after >= 0 ? " w:after=" + Attr(para.after) : std::string()) + "/>";
  if (para.firstLineChars > 0) out += "<w:ind w:firstLineChars=" + Attr(para.firstLineChars) + "/>";
  if (para.align != Align::Left)
    out += std::string("<w:jc w:val=\"") + AlignName(para.align) + "\"/>";
  out += RunProperties(run);
  return out.empty() ? "" : "<w:pPr>" + out + "</w:pPr>";
}

std::string Run(const std::string& text, const RunStyle& run) {
  if (text.empty()) return "";
  return "<w:r>" + RunProperties(run) + "<w:t xml:space=\"preserve\">" + Escape(text) +
         "</w:t></w:r>";
}

std::string ParagraphXml(const std::string& text, const ParaStyle& para, const RunStyle& run) {
  return "<w:p>" + ParagraphProperties(para, run) + Run(text, run) + "</w:p>";
}

std::string Border(const char* side, int size) {
  if (size == 0) return std::string("<w:") + side + " w:val=\"nil\"/>";
  return std::string("<w:") + side + " w:val=\"single\" w:sz=" + Attr(size) +
         " w:space=\"0\" w:color=\"" + kRuleColor + "\"/>";
}

std::string CellXml(const CellSpec& cell, int width) {
  std::string props = "<w:tcW w:w=" + Attr(width) + " w:type=\"dxa\"/>";
  if (cell.span > 1) props += "<w:gridSpan w:val=" + Attr(cell.span) + "/>";
  if (cell.openTop || cell.openBottom)
    props += "<w:tcBorders>" + std::string(cell.openTop ? Border("top", 0) : "") +
             (cell.openBottom ? Border("bottom", 0) : "") + "</w:tcBorders>";
  if (cell.label)
    props +=
        std::string("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"") + kLabelShade + "\"/>";
  props += "<w:vAlign w:val=\"center\"/>";

  ParaStyle para;
  para.style = "TableText";
  para.align = cell.label ? Align::Center : cell.align;
  RunStyle run;
  run.hidden = cell.hidden;
  run.halfPoints = cell.hidden ? 2 : cell.halfPoints;
  std::string paragraphs;
  std::size_t start = 0;
  do {
    const std::size_t end = cell.text.find('\n', start);
    const std::string line =
        cell.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    paragraphs += ParagraphXml(line, para, run);
    start = end == std::string::npos ? std::string::npos : end + 1;
  } while (start != std::string::npos);
  return "<w:tc><w:tcPr>" + props + "</w:tcPr>" + paragraphs + "</w:tc>";
}

std::string TableXml(const TableSpec& table) {
  int total = 0;
  for (int width : table.grid) total += width;
  const int outer = table.ruled ? (table.outerThick ? kOuterRule : kInnerRule) : 0;
  const int inner = table.ruled ? kInnerRule : 0;
  std::string out = "<w:tbl><w:tblPr><w:tblW w:w=" + Attr(total) +
                    " w:type=\"dxa\"/><w:jc w:val=\"center\"/><w:tblBorders>" +
                    Border("top", outer) + Border("left", outer) + Border("bottom", outer) +
                    Border("right", outer) + Border("insideH", inner) + Border("insideV", inner) +
                    "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>"
                    "<w:left w:w=\"85\" w:type=\"dxa\"/><w:right w:w=\"85\" w:type=\"dxa\"/>"
                    "</w:tblCellMar><w:tblLook w:val=\"0000\" w:firstRow=\"0\" "
                    "w:lastRow=\"0\" w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"1\" "
                    "w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
  for (int width : table.grid) out += "<w:gridCol w:w=" + Attr(width) + "/>";
  out += "</w:tblGrid>";
  for (const RowSpec& row : table.rows) {
    out += "<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val=" + Attr(row.height) +
           (row.exact ? " w:hRule=\"exact\"" : " w:hRule=\"atLeast\"") + "/>" +
           (row.header ? "<w:tblHeader/>" : "") + "</w:trPr>";
    std::size_t column = 0;
    for (const CellSpec& cell : row.cells) {
      int width = 0;
      for (int i = 0; i < cell.span; ++i) {
        if (column >= table.grid.size())
          throw std::logic_error("a row of a form table is wider than its grid");
        width += table.grid[column++];
      }
      out += CellXml(cell, width);
    }
    if (column != table.grid.size())
      throw std::logic_error("a row of a form table does not fill its grid");
    out += "</w:tr>";
  }
  return out + "</w:tbl>";
}

std::string Part(const std::string& xml) {
  return kDecl + xml;
}

std::string ContentTypes() {
  const std::string wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  auto over = [](const std::string& part, const std::string& type) {
    return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  };
  return Part(
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
      over("/word/document.xml", wml + "document.main+xml") +
      over("/word/styles.xml", wml + "styles+xml") +
      over("/word/settings.xml", wml + "settings+xml") +
      over("/word/fontTable.xml", wml + "fontTable+xml") +
      over("/word/footer1.xml", wml + "footer+xml") +
      over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") +
      over("/docProps/app.xml",
           "application/vnd.openxmlformats-officedocument.extended-properties+xml") +
      "</Types>");
}

std::string Relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

std::string PackageRels() {
  return Part(
      std::string("<Relationships xmlns=\"") + kRel + "\">" +
      Relationship("rId1", std::string(kRelType) + "officeDocument", "word/document.xml") +
      Relationship("rId2",
                   "http://schemas.openxmlformats.org/package/2006/relationships/"
                   "metadata/core-properties",
                   "docProps/core.xml") +
      Relationship("rId3", std::string(kRelType) + "extended-properties", "docProps/app.xml") +
      "</Relationships>");
}

std::string DocumentRels() {
  return Part(std::string("<Relationships xmlns=\"") + kRel + "\">" +
              Relationship("rId1", std::string(kRelType) + "styles", "styles.xml") +
              Relationship("rId2", std::string(kRelType) + "settings", "settings.xml") +
              Relationship("rId3", std::string(kRelType) + "fontTable", "fontTable.xml") +
              Relationship(kFooterId, std::string(kRelType) + "footer", "footer1.xml") +
              "</Relationships>");
}

// Song (宋体) for the text and Hei (黑体) for the headings, as Chinese printed forms are set;
// where neither is installed the reader's font substitution picks a CJK face.
std::string Styles() {
  auto paraStyle = [](const std::string& id, const std::string& name, const std::string& pPr,
                      const std::string& rPr) {
    return "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"" + id +
           "\"><w:name w:val=\"" + name +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>" + pPr +
           "</w:pPr><w:rPr>" + rPr + "</w:rPr></w:style>";
  };
  const std::string hei =
      "<w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"黑体\" w:hAnsi=\"Times New Roman\"/>";
  return Part(
      std::string("<w:styles xmlns:w=\"") + kW +
      "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
      "w:eastAsia=\"宋体\" w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/>"
      "<w:kern w:val=\"2\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/><w:lang w:val=\"en-US\" "
      "w:eastAsia=\"zh-CN\" w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
      "<w:widowControl w:val=\"0\"/><w:spacing w:line=\"360\" w:lineRule=\"auto\"/><w:jc "
      "w:val=\"both\"/></w:pPr></w:pPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
      "w:val=\"Normal\"/><w:qFormat/></w:style>"
      "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name "
      "w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>"
      "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal "
      "Table\"/><w:semiHidden/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top "
      "w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" "
      "w:type=\"dxa\"/><w:right w:w=\"108\" "
      "w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>" +
      paraStyle("FormTitle", "Form Title",
                "<w:spacing w:before=\"1200\" w:after=\"600\" w:line=\"240\" "
                "w:lineRule=\"auto\"/><w:jc w:val=\"center\"/><w:outlineLvl w:val=\"0\"/>",
                hei + "<w:b/><w:bCs/><w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/>") +
      paraStyle("Heading1", "heading 1",
                "<w:keepNext/><w:spacing w:before=\"120\" w:after=\"120\" w:line=\"240\" "
                "w:lineRule=\"auto\"/><w:jc w:val=\"left\"/><w:outlineLvl w:val=\"1\"/>",
                hei + "<w:sz w:val=\"30\"/><w:szCs w:val=\"30\"/>") +
      paraStyle("Note", "Form Note",
                "<w:spacing w:after=\"60\" w:line=\"300\" w:lineRule=\"auto\"/>",
                "<w:rFonts w:eastAsia=\"楷体\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/>") +
      paraStyle("TableText", "Table Text",
                "<w:spacing w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"left\"/>", "") +
      paraStyle("FreeText", "Free Text",
                "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/><w:ind w:firstLineChars=\"200\" "
                "w:firstLine=\"480\"/>",
                "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>") +
      paraStyle("Footer", "footer", "<w:jc w:val=\"center\"/>",
                "<w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/>") +
      "</w:styles>");
}

std::string FontTable() {
  auto font = [](const std::string& name, const std::string& alt, const std::string& panose,
                 const std::string& charset, const std::string& family, const std::string& pitch) {
    return "<w:font w:name=\"" + name + "\">" +
           (alt.empty() ? "" : "<w:altName w:val=\"" + alt + "\"/>") + "<w:panose1 w:val=\"" +
           panose + "\"/><w:charset w:val=\"" + charset + "\"/><w:family w:val=\"" + family +
           "\"/><w:pitch w:val=\"" + pitch + "\"/></w:font>";
  };
  return Part(std::string("<w:fonts xmlns:w=\"") + kW + "\">" +
              font("Times New Roman", "", "02020603050405020304", "00", "roman", "variable") +
              font("宋体", "SimSun", "02010600030101010101", "86", "auto", "variable") +
              font("黑体", "SimHei", "02010609060101010101", "86", "modern", "fixed") +
              font("楷体", "KaiTi", "02010609060101010101", "86", "modern", "fixed") +
              "</w:fonts>");
}

std::string Footer() {
  auto run = [](const std::string& inner) { return "<w:r>" + inner + "</w:r>"; };
  return Part(std::string("<w:ftr xmlns:w=\"") + kW +
              "\"><w:p><w:pPr><w:pStyle w:val=\"Footer\"/></w:pPr>" +
              run("<w:t xml:space=\"preserve\">— </w:t>") +
              run("<w:fldChar w:fldCharType=\"begin\"/>") +
              run("<w:instrText xml:space=\"preserve\"> PAGE </w:instrText>") +
              run("<w:fldChar w:fldCharType=\"separate\"/>") + run("<w:t>1</w:t>") +
              run("<w:fldChar w:fldCharType=\"end\"/>") +
              run("<w:t xml:space=\"preserve\"> —</w:t>") + "</w:p></w:ftr>");
}

// Protection for form filling with the password's salted hash, in the form current word
// processors write it (SHA-512 over the legacy key's text, 100000 rounds). The salt is derived
// from a fixed seed instead of drawn at random, so that every build gives the same bytes.
std::string Settings(const PackageSpec& spec) {
  std::string protection;
  if (!spec.protectionPassword.empty()) {
    namespace pw = word::password;
    const std::string salt = pw::SaltedHash(spec.saltSeed, "", 0, "SHA256").substr(0, 16);
    const std::string hash =
        pw::SaltedHash(pw::LegacyKeyInput(spec.protectionPassword), salt, 100000, "SHA512");
    protection =
        "<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\" "
        "w:cryptProviderType=\"rsaAES\" w:cryptAlgorithmClass=\"hash\" "
        "w:cryptAlgorithmType=\"typeAny\" w:cryptAlgorithmSid=\"14\" "
        "w:cryptSpinCount=\"100000\" w:hash=\"" +
        pw::Base64Encode(hash) + "\" w:salt=\"" + pw::Base64Encode(salt) + "\"/>";
  }
  return Part(std::string("<w:settings xmlns:w=\"") + kW + "\"><w:zoom w:percent=\"100\"/>" +
              protection +
              "<w:defaultTabStop w:val=\"420\"/><w:drawingGridVerticalSpacing w:val=\"156\"/>"
              "<w:displayHorizontalDrawingGridEvery w:val=\"0\"/>"
              "<w:displayVerticalDrawingGridEvery w:val=\"2\"/><w:characterSpacingControl "
              "w:val=\"compressPunctuation\"/><w:compat><w:spaceForUL/>"
              "<w:balanceSingleByteDoubleByteWidth/><w:doNotLeaveBackslashAlone/><w:ulTrailSpace/>"
              "<w:doNotExpandShiftReturn/><w:adjustLineHeightInTable/><w:useFELayout/>"
              "<w:compatSetting w:name=\"compatibilityMode\" "
              "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat>"
              "<w:themeFontLang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:settings>");
}

std::string CoreProperties(const std::string& title) {
  return Part(
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" +
      Escape(title) +
      "</dc:title><dc:creator>Varnel</dc:creator><cp:revision>1</cp:revision>"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-01-01T00:00:00Z</dcterms:created>"
      "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-01-01T00:00:00Z</dcterms:modified>"
      "</cp:coreProperties>");
}

std::string AppProperties() {
  return Part(
      "<Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
      "<Application>Varnel form templates</Application><DocSecurity>8</DocSecurity>"
      "</Properties>");
}

}  // namespace

std::string SectionProperties(const SectionSpec& section) {
  std::string out = "<w:sectPr>";
  if (section.footer)
    out += std::string("<w:footerReference w:type=\"default\" r:id=\"") + kFooterId + "\"/>";
  out += std::string("<w:type w:val=\"") +
         (section.start == SectionStart::Continuous ? "continuous" : "nextPage") + "\"/>";
  out +=
      "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1418\" "
      "w:bottom=\"1440\" w:left=\"1418\" w:header=\"851\" w:footer=\"851\" w:gutter=\"0\"/>"
      "<w:cols w:space=\"425\"/>";
  out += section.protectedForForms ? "<w:formProt/>" : "<w:formProt w:val=\"0\"/>";
  out += "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>";
  return out;
}

void Body::Paragraph(const std::string& text, const ParaStyle& para, const RunStyle& run) {
  xml_ += ParagraphXml(text, para, run);
}

void Body::BookmarkedParagraph(const std::string& bookmark, const std::string& text,
                               const ParaStyle& para, const RunStyle& run) {
  const std::string id = std::to_string(nextBookmarkId_++);
  xml_ += "<w:p>" + ParagraphProperties(para, run) + "<w:bookmarkStart w:id=\"" + id +
          "\" w:name=\"" + Escape(bookmark) + "\"/>" + Run(text, run) + "<w:bookmarkEnd w:id=\"" +
          id + "\"/></w:p>";
}

void Body::EmptyLines(int count) {
  ParaStyle para;
  para.style = "FreeText";
  for (int i = 0; i < count; ++i) xml_ += ParagraphXml("", para, {});
}

void Body::Table(const TableSpec& table) {
  xml_ += TableXml(table);
}

void Body::EndSection(const SectionSpec& section) {
  xml_ += "<w:p><w:pPr><w:spacing w:line=\"240\" w:lineRule=\"auto\"/>" +
          SectionProperties(section) + "</w:pPr></w:p>";
  ++closed_;
}

std::string Body::DocumentXml(const SectionSpec& last) const {
  return Part(std::string("<w:document xmlns:w=\"") + kW + "\" xmlns:r=\"" + kR + "\"><w:body>" +
              xml_ + SectionProperties(last) + "</w:body></w:document>");
}

void WritePackage(const std::filesystem::path& path, const PackageSpec& spec) {
  auto package = word::Package::Create(word::Package::DosDateTime(2026, 1, 1));
  package->Write("[Content_Types].xml", ContentTypes());
  package->Write("_rels/.rels", PackageRels());
  package->Write("word/document.xml", spec.body);
  package->Write("word/_rels/document.xml.rels", DocumentRels());
  package->Write("word/styles.xml", Styles());
  package->Write("word/settings.xml", Settings(spec));
  package->Write("word/fontTable.xml", FontTable());
  package->Write("word/footer1.xml", Footer());
  package->Write("docProps/core.xml", CoreProperties(spec.title));
  package->Write("docProps/app.xml", AppProperties());
  package->SaveAs(path);
}

}  // namespace forms
