// Where the pages of a document break. Range.Information and Selection.Information ask the
// application's provider; the built-in one estimates from page geometry, font sizes and
// explicit breaks. A provider that lays the document out for real can take its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace word {

namespace text {
class FontLibrary;
}
class Document;
class Range;

class PageLayout {
 public:
  virtual ~PageLayout() = default;
  // The page (1-based) on which a range ends.
  virtual int EndPage(Document& document, const Range& range) = 0;
  virtual int PageCount(Document& document) = 0;
  // The pages from the page on which `first` ends to the one on which `second` ends; with no
  // `second`, to the last page inclusive (the page count plus one). A page limit counts these.
  virtual int PagesBetween(Document& document, const Range& first, const Range* second);
  // Whether those pages are more than `limit`: the question a page limit asks. A layout that
  // is sure of the verdict need not be sure of the pages.
  virtual bool SpanExceeds(Document& document, const Range& first, const Range* second, int limit) {
    return PagesBetween(document, first, second) > limit;
  }
  // Which layout gave the last answer (and why, when a provider fell back on another).
  virtual std::string LastAnswer() const = 0;
};

class EstimatedPageLayout : public PageLayout {
 public:
  // Lines are measured with the faces of `fonts` (the process's own by default; a library
  // without fonts gives the assumed widths).
  EstimatedPageLayout();
  explicit EstimatedPageLayout(text::FontLibrary& fonts) : fonts_(&fonts) {}

  // The estimate between two places, and how sure it is: `clearance` is, in lines of text, how
  // far the nearest page break that decides either page lies from where the estimate puts the
  // text (a line, a tall table row or the text before an explicit break). While the estimate's
  // heights are off by less than that, its pages are the layout's.
  struct Estimate {
    int firstPage = 1;   // where `first` ends (page 1 with none: the document's start)
    int secondPage = 1;  // where `second` ends (with none: the page count plus one)
    double clearance = 0;
  };
  Estimate Between(Document& document, const Range* first, const Range* second);

  int EndPage(Document& document, const Range& range) override;
  int PageCount(Document& document) override;
  std::string LastAnswer() const override { return "built-in estimate"; }
  // Whether lines are measured in real faces (false: the assumed widths, no font found).
  bool MeasuresFaces() const;

 private:
  struct Laid;
  text::FontLibrary* fonts_;
  std::shared_ptr<const Laid> laid_;  // the layout of the state `laidRevision_`
  std::uint64_t laidRevision_ = 0;
};

}  // namespace word
