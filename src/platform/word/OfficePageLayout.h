// Exact page numbers from LibreOffice: the document as it stands is written to a temporary
// package, laid out as PDF with its bookmarks as named destinations, and the pages of the
// destinations and of the whole document are read back with poppler's pdfinfo. The user's warm
// layout service lays it out where it can be had (LayoutService.h), else a conversion by soffice
// of its own; both give the same PDF. One layout is made per state of a document and kept until
// the document changes. Where LibreOffice cannot answer (not installed, conversion failed or
// took too long, a range that is no bookmark's), the built-in estimate answers, and LastAnswer()
// says so and why.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/word/PageLayout.h"

namespace word {

namespace layout_service {
class Client;
}

class OfficePageLayout : public PageLayout {
 public:
  struct Programs {
    std::filesystem::path soffice;
    std::filesystem::path pdfinfo;
  };
  // The two programs, from $VARNEL_SOFFICE (else soffice or libreoffice on PATH) and pdfinfo
  // on PATH; nothing when one is missing.
  static std::optional<Programs> Find();

  // `timeout`: how long one conversion by soffice, or the start of a layout service, may take.
  // The layout service is used when its program and LibreOfficeKit's library are installed.
  explicit OfficePageLayout(Programs programs,
                            std::chrono::seconds timeout = std::chrono::seconds(180));
  ~OfficePageLayout() override;

  int EndPage(Document& document, const Range& range) override;
  int PageCount(Document& document) override;
  std::string LastAnswer() const override { return lastAnswer_; }

  // How many times LibreOffice laid a document out (for tests and benchmarks).
  int Conversions() const { return conversions_; }
  // Whether layouts go to the warm service (until it cannot be had at all).
  bool UsesService() const { return service_ != nullptr; }

 private:
  struct Layout {
    bool ok = false;
    std::string failure;
    int pages = 0;
    std::map<std::string, int> destinations;  // name as the PDF spells it -> page
  };
  const Layout& LayoutOf(Document& document);
  Layout Convert(Document& document);

  Programs programs_;
  std::unique_ptr<layout_service::Client> service_;
  std::chrono::seconds timeout_;
  std::uint64_t revision_ = 0;
  Layout layout_;
  EstimatedPageLayout estimate_;
  std::string lastAnswer_ = "no answer yet";
  int conversions_ = 0;
};

// The estimate where it is sure of its answer, LibreOffice where it may not be: when a page
// break that decides the answer lies within `margin` lines of where the estimate puts the text,
// the estimate's heights could be off by that much (bench/layout_agreement measures how far they
// are on the forms), and LibreOffice lays the document out. Its answers equal LibreOffice's;
// a form whose parts end well inside their pages is checked without starting LibreOffice.
class AutoPageLayout : public PageLayout {
 public:
  // Lines of text. With lines measured in the layout's own faces, the estimate's spans on 500
  // generated forms (bench/layout_agreement --corpus) were wrong only where a deciding break lay
  // within 1.1 lines of the text; the margin keeps 0.4 of a line over that for text unlike the
  // corpus's.
  static constexpr double kMargin = 1.5;
  // Where no face is found and the assumed widths measure the lines, the margin is at least
  // this: on the same corpus their spans were wrong with a deciding break up to 7.1 lines from
  // the text (the 3 lines used with them before let 5 of 1,500 verdicts differ).
  static constexpr double kAssumedMargin = 8;

  explicit AutoPageLayout(std::shared_ptr<OfficePageLayout> office, double margin = kMargin);

  int EndPage(Document& document, const Range& range) override;
  int PageCount(Document& document) override;
  int PagesBetween(Document& document, const Range& first, const Range* second) override;
  // The estimate's verdict, without asking whether its breaks are sure, when its span lies
  // kVerdictPages or more pages from the limit: an error of a few lines moves each end of the
  // span by a page at most, so no such error can change the verdict. Else as PagesBetween.
  bool SpanExceeds(Document& document, const Range& first, const Range* second, int limit) override;
  static constexpr int kVerdictPages = 2;
  // Who answered for the document as it stands, and why; each different answer once.
  std::string LastAnswer() const override;

  const OfficePageLayout& Office() const { return *office_; }

 private:
  // The estimate's value when it is sure, else LibreOffice's; notes who answered.
  int Answer(Document& document, const EstimatedPageLayout::Estimate& estimate, int estimated,
             const std::function<int()>& laidOut);

  std::shared_ptr<OfficePageLayout> office_;
  double margin_;
  EstimatedPageLayout estimate_;
  std::uint64_t revision_ = 0;
  std::vector<std::string> answers_;
};

// The name under which LibreOffice writes a bookmark as a PDF destination: letters and digits
// stay, every other byte becomes its two hex digits.
std::string PdfDestinationName(const std::string& bookmark);

}  // namespace word
