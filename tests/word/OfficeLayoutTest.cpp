// Page numbers laid out by LibreOffice, with the estimate where LibreOffice cannot answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "WordTestSupport.h"
#include "platform/word/OfficePageLayout.h"
#include "support/TestSupport.h"

namespace {

using wordtest::WordTest;
namespace docx = testing_support::docx;

// Each character that is not a letter or digit becomes the uppercase hex of its UTF-8 bytes, with
// no escape mark. So '_' gives 5F, 'a-b c' becomes a, 2D, b, 20, c, and the one Chinese character
// becomes its three bytes E4B9A6.
TEST(PdfDestinationName, KeepsLettersAndDigitsAndSpellsTheRestInHex) {
  const std::pair<std::string, std::string> cases[] = {{"ORVIK_ATTACHMENT", "ORVIK5FATTACHMENT"},
                                                       {"T_RZ_ADMINEXP", "T5FRZ5FADMINEXP"},
                                                       {"Plain42", "Plain42"},
                                                       {"a-b c", "a2Db20c"},
                                                       {"书", "E4B9A6"}};
  for (const auto& [bookmark, name] : cases) EXPECT_EQ(word::PdfDestinationName(bookmark), name);
}

// Three pages by explicit breaks, a bookmark on page 2 and one on page 3.
std::string ThreePages() {
  // A paragraph holding only a page break, so each use starts a new page: 一 is on page 1, the
  // first bookmark on page 2, and 三 with the second bookmark on page 3.
  const std::string pageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  return docx::P("一") + pageBreak + docx::Bookmark("ORVIK_SCIENCE_INNOVATION", 1, "二") +
         pageBreak + docx::P("三") + docx::Bookmark("ORVIK_ATTACHMENT", 2, "附件");
}

TEST_F(WordTest, LibreOfficeLayoutAgreesWithTheBreaksAndIsMadeOncePerState) {
  // Find yields nothing when either program is missing, and the test is then skipped rather than
  // failed.
  const auto programs = word::OfficePageLayout::Find();
  if (!programs) GTEST_SKIP() << "LibreOffice or pdfinfo is not installed";
  auto layout = std::make_shared<word::OfficePageLayout>(*programs);
  App().SetPageLayout(layout);
  word::Document& document = Open(Make("pages.docx", ThreePages()));
  EXPECT_EQ(document.Selection().Information(word::wdNumberOfPagesInDocument), 3);
  EXPECT_EQ(document.Bookmarks()
                .Item("ORVIK_SCIENCE_INNOVATION")
                .Range()
                .Information(word::wdActiveEndPageNumber),
            2);
  EXPECT_EQ(document.Bookmarks()
                .Item("ORVIK_ATTACHMENT")
                .Range()
                .Information(word::wdActiveEndPageNumber),
            3);
  EXPECT_EQ(layout->LastAnswer(), "LibreOffice layout");
  // Three questions were asked above (the page count and two bookmark pages), yet one conversion
  // served them all, since the document did not change between them.
  EXPECT_EQ(layout->Conversions(), 1) << "one layout for one state of the document";

  // A range that is no bookmark's: the estimate answers and says why.
  document.Range(0, 1).Information(word::wdActiveEndPageNumber);
  EXPECT_NE(layout->LastAnswer().find("built-in estimate"), std::string::npos);
}

TEST_F(WordTest, FailingLibreOfficeFallsBackOnTheEstimate) {
  // A program that exits at once without converting anything.
  word::OfficePageLayout::Programs programs{"/bin/false", "/bin/false"};
  auto layout = std::make_shared<word::OfficePageLayout>(programs);
  App().SetPageLayout(layout);
  word::Document& document = Open(Make("pages.docx", ThreePages()));
  EXPECT_EQ(document.Selection().Information(word::wdNumberOfPagesInDocument), 3);
  EXPECT_EQ(document.Bookmarks()
                .Item("ORVIK_ATTACHMENT")
                .Range()
                .Information(word::wdActiveEndPageNumber),
            3);
  EXPECT_NE(layout->LastAnswer().find("built-in estimate (LibreOffice did not convert"),
            std::string::npos)
      << layout->LastAnswer();
}

TEST(OfficePageLayoutFind, AnUnusableChoiceIsNoProgram) {
  // The environment variable names the office program for the life of this object; a path that
  // does not exist makes Find return nothing.
  testing_support::ScopedEnv office("VARNEL_SOFFICE", "/nonexistent/soffice");
  EXPECT_FALSE(word::OfficePageLayout::Find());
}

}  // namespace
