// The built-in page estimate on a document grid of lines, as the forms use it: how many
// paragraphs of each kind fill an A4 page. The counts are those LibreOffice lays out for the
// same paragraphs in the forms' fonts (measured off its PDF output), so that the estimate
// answers as the exact layout does where LibreOffice is not installed.
#include <gtest/gtest.h>

#include "WordTestSupport.h"
#include "platform/word/PageLayout.h"

namespace wordtest {
namespace {

const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"
    "</w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
    "w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Single\"><w:basedOn w:val=\"Normal\"/><w:pPr>"
    "<w:spacing w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading\"><w:basedOn w:val=\"Single\"/>"
    "<w:rPr><w:sz w:val=\"30\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Fixed\"><w:basedOn w:val=\"Normal\"/><w:pPr>"
    "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/></w:pPr><w:rPr><w:sz w:val=\"24\"/></w:rPr>"
    "</w:style></w:styles>";

// Body height of the page: A4 less 1440 twips top and bottom.
const char* kGridSection =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1418\" "
    "w:bottom=\"1440\" w:left=\"1418\" w:header=\"851\" w:footer=\"851\" w:gutter=\"0\"/>"
    "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>";

struct FillCase {
  const char* what;
  const char* style;         // empty: the default paragraph style
  int characters;            // of each paragraph (wide characters, 43 to a line at 10.5 pt)
  int fit;                   // paragraphs that fit on the first page
  const char* first = "";    // extra properties of the first paragraph
  const char* between = "";  // what stands between the paragraphs
};

void PrintTo(const FillCase& c, std::ostream* out) {
  *out << c.what;
}

class PageEstimateTest : public WordTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(PageEstimateTest, ParagraphsFillAPageAsLaidOut) {
  const FillCase& c = GetParam();
  const std::string text = [&] {
    std::string t;
    for (int i = 0; i < c.characters; ++i) t += "技";
    return t;
  }();
  const std::string props =
      *c.style ? std::string("<w:pPr><w:pStyle w:val=\"") + c.style + "\"/></w:pPr>" : "";
  std::string body;
  for (int i = 1; i <= c.fit + 1; ++i) {
    const std::string id = std::to_string(i);
    std::string own = props;
    if (i == 1 && *c.first)
      own = std::string("<w:pPr>") +
            (*c.style ? std::string("<w:pStyle w:val=\"") + c.style + "\"/>" : std::string()) +
            c.first + "</w:pPr>";
    if (i > 1) body += c.between;
    body += "<w:p>" + own + "<w:bookmarkStart w:id=\"" + id + "\" w:name=\"P" + id +
            "\"/><w:r><w:t>" + text + "</w:t></w:r><w:bookmarkEnd w:id=\"" + id + "\"/></w:p>";
  }
  docx::Parts parts = docx::MakeParts("");
  parts["word/document.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" +
      body + kGridSection + "</w:body></w:document>";
  parts["word/styles.xml"] = kStyles;
  const fs::path file = dir_ / "grid.docx";
  docx::WriteZip(file, parts);
  word::Document& document = Open(file);
  word::EstimatedPageLayout estimate;
  const auto page = [&](int paragraph) {
    return estimate.EndPage(document,
                            document.Bookmarks().Item("P" + std::to_string(paragraph)).Range());
  };
  EXPECT_EQ(page(c.fit), 1) << c.what;
  EXPECT_EQ(page(c.fit + 1), 2) << c.what;
  EXPECT_EQ(estimate.PageCount(document), 2) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    GridOfLines, PageEstimateTest,
    ::testing::Values(
        // Single spacing: one grid line (312) each.
        FillCase{"single spacing from a style", "Single", 1, 44},
        // The defaults' 1.5 lines: a last line is the grid line and half the font's height; a
        // line needs room for its grid line only, its extra spacing may hang below.
        FillCase{"1.5 lines from the document defaults", "", 1, 31},
        // Inner lines of a 1.5-spaced paragraph take 1.5 grid lines.
        FillCase{"two-line paragraphs at 1.5 lines", "", 86, 15},
        // 15 pt needs two grid lines, through a style based on another.
        FillCase{"a large font from the style chain", "Heading", 1, 22},
        // A fixed line spacing gives way to the grid.
        FillCase{"exact spacing on the grid", "Fixed", 1, 44},
        // Text reaches down to the last whole grid line: 44 lines of 312 in 13,958 twips, and
        // 10 twips of spacing before the first push the 44th over.
        FillCase{"spacing before on the grid", "Single", 1, 43, "<w:spacing w:before=\"10\"/>"},
        // An empty paragraph that closes a (continuous) section takes no room.
        FillCase{"section breaks between the lines", "Single", 1, 44, "",
                 "<w:p><w:pPr><w:sectPr><w:type w:val=\"continuous\"/><w:pgSz w:w=\"11906\" "
                 "w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1418\" w:bottom=\"1440\" "
                 "w:left=\"1418\" w:header=\"851\" w:footer=\"851\" w:gutter=\"0\"/>"
                 "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr></w:pPr></w:p>"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace wordtest
