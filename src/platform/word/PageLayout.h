// Where the pages of a document break. Range.Information and Selection.Information ask the
// application's provider; the built-in one estimates from page geometry, font sizes and
// explicit breaks. A provider that lays the document out for real can take its place.
#pragma once

#include <string>

namespace word {

class Document;
class Range;

class PageLayout {
 public:
  virtual ~PageLayout() = default;
  // The page (1-based) on which a range ends.
  virtual int EndPage(Document& document, const Range& range) = 0;
  virtual int PageCount(Document& document) = 0;
  // Which layout gave the last answer (and why, when a provider fell back on another).
  virtual std::string LastAnswer() const = 0;
};

class EstimatedPageLayout : public PageLayout {
 public:
  int EndPage(Document& document, const Range& range) override;
  int PageCount(Document& document) override;
  std::string LastAnswer() const override { return "built-in estimate"; }
};

}  // namespace word
