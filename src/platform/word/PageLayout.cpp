#include "platform/word/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/word/Word.h"

namespace word {

namespace {

// Lengths in twips (1/20 pt). A4 with Word's default margins when a section says nothing.
struct Geometry {
  double width = 11906 - 3600;
  double height = 16838 - 2880;
};

struct Span {
  int startPage = 1;
  int endPage = 1;
};

class Estimator {
 public:
  explicit Estimator(Document& document) : d_(document) {
    pugi::xml_document styles;
    const std::string bytes = d_.ReadPart("word/styles.xml");
    if (!bytes.empty() && styles.load_buffer(bytes.data(), bytes.size())) {
      const auto sz = styles.document_element()
                          .child(d_.W("docDefaults").c_str())
                          .child(d_.W("rPrDefault").c_str())
                          .child(d_.W("rPr").c_str())
                          .child(d_.W("sz").c_str());
      if (sz) defaultSize_ = sz.attribute(d_.W("val").c_str()).as_double(defaultSize_);
    }
  }

  // Start and end page of every body element; `pages_` is the last page.
  std::vector<Span> Run() {
    std::vector<Span> spans(static_cast<std::size_t>(d_.ElementCount()));
    for (int s = 1; s <= d_.SectionCount(); ++s) {
      const pugi::xml_node props = d_.SectionProperties(s);
      geometry_ = GeometryOf(props);
      const std::string type =
          props.child(d_.W("type").c_str()).attribute(d_.W("val").c_str()).as_string();
      if (s > 1 && type != "continuous") NewPage();
      const auto [first, end] = d_.SectionSpan(s);
      for (int i = first; i < end; ++i) {
        Span& span = spans[static_cast<std::size_t>(i)];
        const pugi::xml_node element = d_.Element(i);
        span.startPage = page_;
        if (d_.W("p") == element.name())
          Paragraph(element, geometry_.width, true);
        else if (d_.W("tbl") == element.name())
          Table(element);
        span.endPage = page_;
      }
    }
    pages_ = page_;
    return spans;
  }
  int Pages() const { return pages_; }

 private:
  Geometry GeometryOf(pugi::xml_node props) const {
    Geometry g;
    const auto size = props.child(d_.W("pgSz").c_str());
    const auto margin = props.child(d_.W("pgMar").c_str());
    const double w = size.attribute(d_.W("w").c_str()).as_double(11906);
    const double h = size.attribute(d_.W("h").c_str()).as_double(16838);
    const double top = std::abs(margin.attribute(d_.W("top").c_str()).as_double(1440));
    const double bottom = std::abs(margin.attribute(d_.W("bottom").c_str()).as_double(1440));
    const double left = margin.attribute(d_.W("left").c_str()).as_double(1800);
    const double right = margin.attribute(d_.W("right").c_str()).as_double(1800);
    g.width = std::max(720.0, w - left - right);
    g.height = std::max(720.0, h - top - bottom);
    return g;
  }

  void NewPage() {
    ++page_;
    y_ = 0;
  }

  void Advance(double height) {
    if (!measureOnly_) {
      if (y_ + height > geometry_.height && y_ > 0) NewPage();
      y_ += height;
      while (y_ > geometry_.height) {
        ++page_;
        y_ -= geometry_.height;
      }
    }
    measured_ += height;
  }

  static bool Hidden(pugi::xml_node rPr, const Document& d) {
    const auto vanish = rPr.child(d.W("vanish").c_str());
    if (!vanish) return false;
    const std::string val = vanish.attribute(d.W("val").c_str()).as_string();
    return !(val == "0" || val == "false" || val == "off");
  }

  // Height of a paragraph set in `width`; explicit page breaks move to the next page.
  void Paragraph(pugi::xml_node p, double width, bool flow) {
    const pugi::xml_node pPr = p.child(d_.W("pPr").c_str());
    if (flow && pPr.child(d_.W("pageBreakBefore").c_str())) NewPage();
    const auto spacing = pPr.child(d_.W("spacing").c_str());
    const double before = spacing.attribute(d_.W("before").c_str()).as_double(0);
    const double after = spacing.attribute(d_.W("after").c_str()).as_double(0);
    const double line = spacing.attribute(d_.W("line").c_str()).as_double(240);
    const std::string rule = spacing.attribute(d_.W("lineRule").c_str()).as_string();
    double size = pPr.child(d_.W("rPr").c_str())
                      .child(d_.W("sz").c_str())
                      .attribute(d_.W("val").c_str())
                      .as_double(defaultSize_) *
                  10;
    if (Hidden(pPr.child(d_.W("rPr").c_str()), d_) && !HasVisibleRun(p))
      return;  // a hidden paragraph takes no room
    double lineWidth = 0;
    int lines = 1;
    auto lineHeight = [&] {
      return rule == "exact" || rule == "atLeast"
                 ? std::max(line, rule == "exact" ? 0.0 : size * 1.2)
                 : size * 1.2 * line / 240;
    };
    Advance(before);
    auto finishLine = [&] {
      Advance(lineHeight());
      lineWidth = 0;
    };
    std::vector<pugi::xml_node> runs;
    CollectRuns(p, runs);
    for (pugi::xml_node run : runs) {
      const pugi::xml_node rPr = run.child(d_.W("rPr").c_str());
      if (Hidden(rPr, d_)) continue;
      const double runSize =
          rPr.child(d_.W("sz").c_str()).attribute(d_.W("val").c_str()).as_double(size / 10) * 10;
      size = std::max(size, runSize);
      for (pugi::xml_node item : run.children()) {
        const std::string name = item.name();
        if (name == d_.W("t")) {
          const std::string text = item.text().get();
          for (std::size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            lineWidth += (c >= 0xE2 ? 1.0 : 0.55) * runSize;  // wide script takes a full em
            if (lineWidth > width) {
              finishLine();
              ++lines;
            }
            i += static_cast<std::size_t>(length);
          }
        } else if (name == d_.W("tab")) {
          lineWidth += 840;
        } else if (name == d_.W("br") || name == d_.W("cr")) {
          if (std::string(item.attribute(d_.W("type").c_str()).as_string()) == "page" && flow) {
            NewPage();
            lineWidth = 0;
          } else {
            finishLine();
          }
        }
      }
    }
    Advance(lineHeight());
    Advance(after);
    (void)lines;
  }

  bool HasVisibleRun(pugi::xml_node p) {
    std::vector<pugi::xml_node> runs;
    CollectRuns(p, runs);
    for (auto run : runs)
      if (!Hidden(run.child(d_.W("rPr").c_str()), d_)) return true;
    return false;
  }

  void CollectRuns(pugi::xml_node parent, std::vector<pugi::xml_node>& runs) {
    for (pugi::xml_node child : parent.children()) {
      if (child.type() != pugi::node_element) continue;
      if (d_.W("r") == child.name())
        runs.push_back(child);
      else if (d_.W("pPr") != child.name() && d_.W("del") != child.name())
        CollectRuns(child, runs);
    }
  }

  // A row is as high as its highest cell; a row that does not fit starts a new page.
  void Table(pugi::xml_node table) {
    std::vector<double> grid;
    for (auto col : table.child(d_.W("tblGrid").c_str()).children(d_.W("gridCol").c_str()))
      grid.push_back(col.attribute(d_.W("w").c_str()).as_double(0));
    for (pugi::xml_node row : table.children(d_.W("tr").c_str())) {
      double rowHeight = row.child(d_.W("trPr").c_str())
                             .child(d_.W("trHeight").c_str())
                             .attribute(d_.W("val").c_str())
                             .as_double(0);
      std::size_t column = 0;
      int cells = 0;
      for (pugi::xml_node cell : row.children(d_.W("tc").c_str())) (void)cell, ++cells;
      for (pugi::xml_node cell : row.children(d_.W("tc").c_str())) {
        const int span = std::max(1, cell.child(d_.W("tcPr").c_str())
                                         .child(d_.W("gridSpan").c_str())
                                         .attribute(d_.W("val").c_str())
                                         .as_int(1));
        double width = 0;
        for (int k = 0; k < span && column < grid.size(); ++k, ++column) width += grid[column];
        if (width <= 0) width = geometry_.width / std::max(1, cells);
        rowHeight = std::max(rowHeight, Measure(cell, std::max(200.0, width - 216)));
      }
      Advance(rowHeight);
    }
  }

  double Measure(pugi::xml_node cell, double width) {
    const bool saved = measureOnly_;
    const double before = measured_;
    measureOnly_ = true;
    for (pugi::xml_node p : cell.children(d_.W("p").c_str())) Paragraph(p, width, false);
    const double height = measured_ - before;
    measureOnly_ = saved;
    return height;
  }

  Document& d_;
  double defaultSize_ = 21;
  Geometry geometry_;
  int page_ = 1;
  double y_ = 0;
  int pages_ = 1;
  bool measureOnly_ = false;
  double measured_ = 0;
};

// True when some text of the element stands before `marker`.
bool TextBefore(pugi::xml_node element, pugi::xml_node marker, const Document& d) {
  bool text = false, reached = false;
  struct Walker : pugi::xml_tree_walker {
    pugi::xml_node marker;
    std::string t;
    bool* text;
    bool* reached;
    bool for_each(pugi::xml_node& node) override {
      if (node == marker) {
        *reached = true;
        return false;
      }
      if (t == node.name() && *node.text().get()) *text = true;
      return true;
    }
  } walker;
  walker.marker = marker;
  walker.t = d.W("t");
  walker.text = &text;
  walker.reached = &reached;
  element.traverse(walker);
  return text;
}

}  // namespace

int EstimatedPageLayout::EndPage(Document& document, const Range& range) {
  Estimator estimator(document);
  const std::vector<Span> spans = estimator.Run();
  if (spans.empty()) return 1;
  if (range.EndMarker()) {
    const int position = document.PositionOf(range.EndMarker());
    if (position < 0 || position >= static_cast<int>(spans.size())) return estimator.Pages();
    const Span& span = spans[static_cast<std::size_t>(position)];
    return TextBefore(document.Element(position), range.EndMarker(), document) ? span.endPage
                                                                               : span.startPage;
  }
  if (range.End() <= range.Start()) {
    const auto at =
        static_cast<std::size_t>(std::min<int>(range.Start(), static_cast<int>(spans.size()) - 1));
    return spans[at].startPage;
  }
  return spans[static_cast<std::size_t>(std::min<int>(range.End(), static_cast<int>(spans.size())) -
                                        1)]
      .endPage;
}

int EstimatedPageLayout::PageCount(Document& document) {
  Estimator estimator(document);
  estimator.Run();
  return estimator.Pages();
}

}  // namespace word
