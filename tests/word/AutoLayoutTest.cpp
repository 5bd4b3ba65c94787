// The automatic page layout: the estimate answers where every page break that decides the
// answer lies clear of the text, LibreOffice where one lies within the margin.
#include <gtest/gtest.h>

#include "WordTestSupport.h"
#include "platform/word/OfficePageLayout.h"

namespace {

using wordtest::WordTest;
namespace docx = testing_support::docx;

// A bookmarked heading, `lines` one-line paragraphs after it, then an explicit page break and a
// closing bookmark.
std::string Part(int lines) {
  std::string body = docx::Bookmark("ORVIK_SCIENCE_INNOVATION", 1, "三、主要科技创新");
  for (int i = 0; i < lines; ++i) body += docx::P("第" + std::to_string(i + 1) + "行");
  return body + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
         docx::Bookmark("ORVIK_EVALUATION_APPLICATION", 2, "四、客观评价");
}

class AutoLayoutTest : public WordTest {
 protected:
  // The most lines the estimate puts on the heading's page.
  int LinesOnOnePage() {
    for (int lines = 1; lines < 200; ++lines) {
      word::Document& document = Open(Make("fill.docx", Part(lines)));
      word::EstimatedPageLayout estimate;
      const int pages = estimate.PageCount(document);
      App().Documents().Close(document);
      if (pages > 2) return lines - 1;
    }
    ADD_FAILURE() << "no page filled";
    return 0;
  }

  // The pages between the two bookmarks as `layout` answers them.
  int Span(word::PageLayout& layout, word::Document& document) {
    const word::Range second = document.Bookmarks().Item("ORVIK_EVALUATION_APPLICATION").Range();
    return layout.PagesBetween(
        document, document.Bookmarks().Item("ORVIK_SCIENCE_INNOVATION").Range(), &second);
  }

  // A LibreOffice that cannot convert: whether it was asked shows in its count, and the
  // estimate answers in its place.
  std::shared_ptr<word::OfficePageLayout> office_ = std::make_shared<word::OfficePageLayout>(
      word::OfficePageLayout::Programs{"/bin/false", "/bin/false"});
  word::AutoPageLayout automatic_{office_};
};

TEST_F(AutoLayoutTest, TheEstimateAnswersWhereItIsClearAndLibreOfficeWhereItIsNot) {
  const int full = LinesOnOnePage();
  ASSERT_GT(full, 10);
  auto& office = office_;
  auto& automatic = automatic_;
  struct Case {
    int lines;
    bool asksLibreOffice;
  };
  const Case cases[] = {{full / 2, false},  // the part ends mid-page
                        {full - 1, true},   // one line under the foot
                        {full, true},       // at the foot
                        {full + 1, true},   // one line spilled over
                        {full + full / 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    word::Document& document = Open(Make("part.docx", Part(c.lines)));
    const int conversions = office->Conversions();
    word::EstimatedPageLayout estimate;
    EXPECT_EQ(Span(automatic, document), Span(estimate, document));
    EXPECT_EQ(office->Conversions() - conversions, c.asksLibreOffice ? 1 : 0);
    if (c.asksLibreOffice) {
      EXPECT_NE(automatic.LastAnswer().find("within 1.5"), std::string::npos)
          << automatic.LastAnswer();
    } else {
      EXPECT_EQ(automatic.LastAnswer().rfind("built-in estimate (the page breaks", 0), 0u)
          << automatic.LastAnswer();
    }
    App().Documents().Close(document);
  }
}

TEST_F(AutoLayoutTest, ExplicitBreaksAloneDecideNothingTheEstimateCouldGetWrong) {
  const std::string pageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  word::Document& document =
      Open(Make("breaks.docx", docx::P("一") + pageBreak +
                                   docx::Bookmark("ORVIK_SCIENCE_INNOVATION", 1, "二") + pageBreak +
                                   docx::Bookmark("ORVIK_EVALUATION_APPLICATION", 2)));
  word::EstimatedPageLayout estimate;
  const word::Range first = document.Bookmarks().Item("ORVIK_SCIENCE_INNOVATION").Range();
  const word::Range second = document.Bookmarks().Item("ORVIK_EVALUATION_APPLICATION").Range();
  const auto between = estimate.Between(document, &first, &second);
  EXPECT_EQ(between.firstPage, 2);
  EXPECT_EQ(between.secondPage, 3);
  EXPECT_GT(between.clearance, 40) << "one short line on each page";
  EXPECT_EQ(estimate.PageCount(document), 3);
}

// A page limit asks only for a verdict: a span two pages or more from its limit is judged by the
// estimate even where a break lies near the text; near the limit such a break asks LibreOffice.
TEST_F(AutoLayoutTest, AVerdictFarFromTheLimitNeedsNoLayout) {
  const int full = LinesOnOnePage();
  ASSERT_GT(full, 10);
  auto& office = office_;
  auto& automatic = automatic_;
  struct Case {
    int fromPages;  // the limit, as the estimated span plus this
    bool exceeds;
    bool asksLibreOffice;
  };
  int n = 0;
  for (const Case& c : {Case{2, false, false}, Case{5, false, false}, Case{-3, true, false},
                        Case{1, false, true}, Case{0, false, true}, Case{-1, true, true}}) {
    SCOPED_TRACE("limit at the span " + std::to_string(c.fromPages));
    // A part that ends at the foot of its page: a break lies right at the text.
    word::Document& document = Open(Make("foot" + std::to_string(n++) + ".docx", Part(full)));
    const word::Range first = document.Bookmarks().Item("ORVIK_SCIENCE_INNOVATION").Range();
    const word::Range second = document.Bookmarks().Item("ORVIK_EVALUATION_APPLICATION").Range();
    word::EstimatedPageLayout estimate;
    const int limit = estimate.PagesBetween(document, first, &second) + c.fromPages;
    const int conversions = office->Conversions();
    EXPECT_EQ(automatic.SpanExceeds(document, first, &second, limit), c.exceeds);
    EXPECT_EQ(office->Conversions() > conversions, c.asksLibreOffice) << automatic.LastAnswer();
    App().Documents().Close(document);
  }
}

// The same verdicts as LibreOffice's where the estimate is not sure: a part that fills its page
// to the foot. Two layouts of one document.
TEST_F(AutoLayoutTest, NearABreakTheAnswerIsLibreOffices) {
  const auto programs = word::OfficePageLayout::Find();
  if (!programs) GTEST_SKIP() << "LibreOffice or pdfinfo is not installed";
  const int full = LinesOnOnePage();
  word::Document& document = Open(Make("foot.docx", Part(full)));
  auto office = std::make_shared<word::OfficePageLayout>(*programs);
  word::AutoPageLayout automatic(office);
  word::OfficePageLayout alone(*programs);
  EXPECT_EQ(Span(automatic, document), Span(alone, document));
  EXPECT_EQ(office->Conversions(), 1);
  EXPECT_EQ(automatic.LastAnswer().rfind("LibreOffice layout (", 0), 0u) << automatic.LastAnswer();
}

}  // namespace
