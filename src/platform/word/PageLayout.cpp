#include "platform/word/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/word/TextMetrics.h"
#include "platform/word/Word.h"

namespace word {

namespace {
constexpr double kFar = std::numeric_limits<double>::infinity();
}  // namespace

namespace estimate {
// Where an element lies, and how far (in lines) the estimate's choices of its page lie from a
// break that a small error in the heights could move.
struct Span {
  int startPage = 1;
  int endPage = 1;
  double startClear = kFar;   // its first line from the top of a page text flowed onto, or the foot
  double endClear = kFar;     // its last line, likewise
  double inner = kFar;        // a tall row inside it that only just fitted, or only just did not
  double breakBefore = kFar;  // the text before an explicit break just ahead of it from the foot
};
}  // namespace estimate
using estimate::Span;

// The estimate's layout of one state of a document.
struct EstimatedPageLayout::Laid {
  std::vector<Span> spans;
  int pages = 1;
  double endClear = kFar;
};

namespace {

// Lengths in twips (1/20 pt). A4 with Word's default margins when a section says nothing.
struct Geometry {
  double width = 11906 - 3600;
  double height = 16838 - 2880;
  double gridPitch = 0;  // line pitch of a document grid of lines; 0: no grid
};

// Height of one line of text in the fonts the forms use (CJK fonts and their fallbacks),
// as a multiple of the font size: ascent plus descent, as the layout measures them.
constexpr double kLineHeightPerSize = 1.172;

// Where a paragraph or run property comes from: its own formatting, then its style and the
// styles that one is based on, then the document defaults.
class Styles {
 public:
  explicit Styles(const Document& d) : d_(d) {
    const std::string bytes = d.ReadPart("word/styles.xml");
    if (bytes.empty() || !xml_.load_buffer(bytes.data(), bytes.size())) return;
    const pugi::xml_node root = xml_.document_element();
    const pugi::xml_node defaults = root.child(W("docDefaults").c_str());
    defaultPPr_ = defaults.child(W("pPrDefault").c_str()).child(W("pPr").c_str());
    defaultRPr_ = defaults.child(W("rPrDefault").c_str()).child(W("rPr").c_str());
    const std::string styleName = W("style");  // the iterator keeps the pointer
    for (pugi::xml_node style : root.children(styleName.c_str())) {
      const std::string id = style.attribute(W("styleId").c_str()).as_string();
      byId_.emplace(id, style);
      if (std::string(style.attribute(W("type").c_str()).as_string()) == "paragraph" &&
          OnOff(style.attribute(W("default").c_str()), false))
        defaultParagraph_ = style;
    }
  }

  // Property sets of a paragraph, nearest first.
  std::vector<pugi::xml_node> ParagraphChain(pugi::xml_node pPr) const {
    std::vector<pugi::xml_node> chain{pPr};
    for (pugi::xml_node style : StyleChain(ParagraphStyle(pPr)))
      chain.push_back(style.child(W("pPr").c_str()));
    chain.push_back(defaultPPr_);
    return chain;
  }
  // Property sets of a run in a paragraph, nearest first.
  std::vector<pugi::xml_node> RunChain(pugi::xml_node rPr, pugi::xml_node pPr) const {
    std::vector<pugi::xml_node> chain{rPr};
    const std::string runStyle =
        rPr.child(W("rStyle").c_str()).attribute(W("val").c_str()).as_string();
    if (!runStyle.empty())
      for (pugi::xml_node style : StyleChain(Find(runStyle)))
        chain.push_back(style.child(W("rPr").c_str()));
    for (pugi::xml_node style : StyleChain(ParagraphStyle(pPr)))
      chain.push_back(style.child(W("rPr").c_str()));
    chain.push_back(defaultRPr_);
    return chain;
  }

  // The attribute `attribute` of the element `element` from the nearest set that has it.
  pugi::xml_attribute Lookup(const std::vector<pugi::xml_node>& chain, const char* element,
                             const char* attribute) const {
    for (pugi::xml_node props : chain) {
      const pugi::xml_attribute value =
          props.child(W(element).c_str()).attribute(W(attribute).c_str());
      if (value) return value;
    }
    return {};
  }
  // A toggle such as w:vanish: on when the nearest set that names it does not switch it off;
  // `absent` when none names it.
  bool Toggle(const std::vector<pugi::xml_node>& chain, const char* element,
              bool absent = false) const {
    for (pugi::xml_node props : chain) {
      const pugi::xml_node toggle = props.child(W(element).c_str());
      if (toggle) return OnOff(toggle.attribute(W("val").c_str()), true);
    }
    return absent;
  }
  // Font size in twips.
  double Size(const std::vector<pugi::xml_node>& chain) const {
    return Lookup(chain, "sz", "val").as_double(20) * 10;
  }

 private:
  std::string W(const char* local) const { return d_.W(local); }
  pugi::xml_node Find(const std::string& id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? pugi::xml_node() : it->second;
  }
  pugi::xml_node ParagraphStyle(pugi::xml_node pPr) const {
    const std::string id = pPr.child(W("pStyle").c_str()).attribute(W("val").c_str()).as_string();
    return id.empty() ? defaultParagraph_ : Find(id);
  }
  // The style and those it is based on; a loop in the chain ends it.
  std::vector<pugi::xml_node> StyleChain(pugi::xml_node style) const {
    std::vector<pugi::xml_node> chain;
    while (style && std::find(chain.begin(), chain.end(), style) == chain.end()) {
      chain.push_back(style);
      style = Find(style.child(W("basedOn").c_str()).attribute(W("val").c_str()).as_string());
    }
    return chain;
  }

  const Document& d_;
  pugi::xml_document xml_;
  pugi::xml_node defaultPPr_, defaultRPr_, defaultParagraph_;
  std::unordered_map<std::string, pugi::xml_node> byId_;
};

class Estimator {
 public:
  Estimator(Document& document, text::FontLibrary& fonts)
      : d_(document), styles_(document), fonts_(fonts) {}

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
        span.breakBefore = pendingBreak_;
        pendingBreak_ = kFar;
        current_ = &span;
        firstLine_ = true;  // the start page moves with the element's first line
        if (d_.W("p") == element.name()) {
          Paragraph(element, geometry_.width, true);
        } else if (d_.W("tbl") == element.name()) {
          Table(element);
        }
        current_ = nullptr;
        span.endPage = page_;
      }
    }
    pages_ = page_;
    endClear_ = std::min(pendingBreak_, BreakClearance());
    return spans;
  }
  int Pages() const { return pages_; }
  // How near the end of the text lies to a page break (the page count hangs on it).
  double EndClearance() const { return endClear_; }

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
    const pugi::xml_node grid = props.child(d_.W("docGrid").c_str());
    const std::string gridType = grid.attribute(d_.W("type").c_str()).as_string();
    if (gridType == "lines" || gridType == "linesAndChars" || gridType == "snapToChars")
      g.gridPitch = std::max(0.0, grid.attribute(d_.W("linePitch").c_str()).as_double(0));
    return g;
  }

  // A page that a section or an explicit break starts is `hard`; one that text flowed onto
  // is not.
  void NewPage(bool hard = true) {
    if (hard) pendingBreak_ = std::min(pendingBreak_, BreakClearance());
    ++page_;
    y_ = 0;
    pendingAfter_ = 0;
    hardTop_ = hard;
    pageHard_ = hard;
  }

  // One line of text in lines' measure: a grid line, or a line of five-point (10.5 pt) text.
  double Unit() const { return geometry_.gridPitch > 0 ? geometry_.gridPitch : 312; }
  // Text that an explicit break ends: one line more or less of it could take another page, or
  // give one back when it only just spilled onto its page.
  double BreakClearance() const {
    if (y_ <= 0) return kFar;
    return std::min(Limit() - y_, pageHard_ ? kFar : y_) / Unit();
  }

  // How far down the page text may reach: on a document grid, the whole grid lines that fit.
  double Limit() const {
    return geometry_.gridPitch > 0
               ? std::max(geometry_.gridPitch,
                          std::floor(geometry_.height / geometry_.gridPitch) * geometry_.gridPitch)
               : geometry_.height;
  }

  // Room in the flow. `fit` is what must stay above the limit for the room to be taken on this
  // page: a line's extra proportional spacing may hang below it. Spacing at the top of a page
  // that text flowed onto takes no room.
  void Advance(double height, bool spacing = false, double fit = -1) {
    if (fit < 0) fit = height;
    if (!measureOnly_) {
      const double limit = Limit();
      if (spacing && y_ == 0 && !hardTop_) return;
      // A block taller than a couple of lines moves whole: whether it fits is a choice of its
      // own, however little it missed or made it by.
      if (!spacing && current_ && fit > 2 * Unit() && fit <= limit)
        current_->inner = std::min(current_->inner, std::abs(limit - y_ - fit) / Unit());
      if (y_ + fit > limit && y_ > 0) {
        NewPage(false);
        if (spacing) return;
      }
      const bool softTop = !pageHard_;
      hardTop_ = false;
      if (!spacing && current_) {
        const double clear =
            std::min(softTop ? y_ : kFar, std::max(0.0, limit - y_ - fit)) / Unit();
        if (firstLine_) {
          current_->startPage = page_;
          current_->startClear = clear;
          firstLine_ = false;
        }
        current_->endClear = clear;
      }
      y_ += height;
      if (fit > limit) {  // taller than a page: it runs on over the next ones
        while (y_ > limit) {
          ++page_;
          pageHard_ = false;
          y_ -= limit;
        }
      }
    }
    measured_ += height;
  }

  // Height of one line of the paragraph, its largest font being `size` twips. On a document
  // grid of lines a line takes as many grid lines as its font needs, and a proportional
  // spacing multiplies that, except on the paragraph's last line, which gets only the extra
  // share of the font's own line height; fixed spacings give way to the grid. Without a grid
  // the spacing rule applies as it is written.
  double LineHeight(const std::vector<pugi::xml_node>& chain, double size, double pitch,
                    bool last) const {
    const double font = size * kLineHeightPerSize;
    const std::string rule = styles_.Lookup(chain, "spacing", "lineRule").as_string();
    const double line = styles_.Lookup(chain, "spacing", "line").as_double(240);
    const bool proportional = rule.empty() || rule == "auto";
    if (pitch > 0) {
      const double base = GridLines(size, pitch);
      if (!proportional || line <= 240) return base;
      return last ? base + (line / 240 - 1) * font : base * line / 240;
    }
    if (proportional) return font * line / 240;
    return rule == "exact" ? line : std::max(line, font);
  }
  // The grid lines a line of text in `size` takes.
  static double GridLines(double size, double pitch) {
    return std::ceil(size * kLineHeightPerSize / pitch - 1e-6) * pitch;
  }

  // Height of a paragraph set in `width`; explicit page breaks move to the next page.
  // Between two paragraphs the larger of the space after the first and before the second.
  void Paragraph(pugi::xml_node p, double width, bool flow) {
    const pugi::xml_node pPr = p.child(d_.W("pPr").c_str());
    const std::vector<pugi::xml_node> chain = styles_.ParagraphChain(pPr);
    if (flow && styles_.Toggle(chain, "pageBreakBefore")) NewPage();
    const std::vector<pugi::xml_node> markChain =
        styles_.RunChain(pPr.child(d_.W("rPr").c_str()), pPr);
    std::vector<pugi::xml_node> runs;
    CollectRuns(p, runs);
    bool visible = false;
    for (pugi::xml_node run : runs)
      visible = visible ||
                !styles_.Toggle(styles_.RunChain(run.child(d_.W("rPr").c_str()), pPr), "vanish");
    // A hidden paragraph takes no room, nor does an empty one that only closes a section.
    if (!visible && styles_.Toggle(markChain, "vanish")) return;
    if (runs.empty() && pPr.child(d_.W("sectPr").c_str())) return;

    const bool snap = styles_.Toggle(chain, "snapToGrid", true);
    const double pitch = snap ? geometry_.gridPitch : 0;
    const double before = styles_.Lookup(chain, "spacing", "before").as_double(0);
    const double after = styles_.Lookup(chain, "spacing", "after").as_double(0);
    const double left = styles_.Lookup(chain, "ind", "left")
                            .as_double(styles_.Lookup(chain, "ind", "start").as_double(0));
    const double right = styles_.Lookup(chain, "ind", "right")
                             .as_double(styles_.Lookup(chain, "ind", "end").as_double(0));
    const double firstLine = styles_.Lookup(chain, "ind", "firstLine").as_double(0) -
                             styles_.Lookup(chain, "ind", "hanging").as_double(0);
    const double textWidth = std::max(200.0, width - left - right);

    Advance(std::max(before, pendingAfter_), true);
    pendingAfter_ = 0;
    const double markSize = styles_.Size(markChain);
    // On a grid a line needs room for its grid lines only; its extra spacing may hang below.
    auto fit = [&](double size, double height) {
      return pitch > 0 ? GridLines(size, pitch) : height;
    };
    auto line = [&](double size, bool last) {
      const double height = LineHeight(chain, size, pitch, last);
      Advance(height, false, fit(size, height));
    };
    // The text since the paragraph's start or its last line break, set into lines; the first
    // line of the paragraph is narrowed (or widened) by its first-line indent.
    std::vector<text::Glyph> glyphs;
    bool firstOfParagraph = true;
    auto setLines = [&](bool last) {
      const double first = firstOfParagraph ? firstLine : 0;
      const std::vector<std::size_t> breaks = text::BreakLines(
          glyphs, std::max(200.0, textWidth - first), textWidth, DefaultTabStop(), first);
      std::size_t from = 0;
      for (std::size_t k = 0; k <= breaks.size(); ++k) {
        const std::size_t to = k < breaks.size() ? breaks[k] : glyphs.size();
        double size = markSize;
        for (std::size_t g = from; g < to; ++g) size = std::max(size, glyphs[g].size);
        line(size, last && k == breaks.size());
        from = to;
      }
      glyphs.clear();
      firstOfParagraph = false;
    };
    for (pugi::xml_node run : runs) {
      const std::vector<pugi::xml_node> runChain =
          styles_.RunChain(run.child(d_.W("rPr").c_str()), pPr);
      if (styles_.Toggle(runChain, "vanish")) continue;
      const double runSize = styles_.Size(runChain);
      const text::RunFonts runFonts = Fonts(runChain);
      for (pugi::xml_node item : run.children()) {
        const std::string name = item.name();
        if (name == d_.W("t")) {
          fonts_.Set(item.text().get(), runFonts, runSize, glyphs);
        } else if (name == d_.W("tab")) {
          text::Glyph tab;
          tab.c = '\t';
          tab.size = runSize;
          glyphs.push_back(tab);
        } else if (name == d_.W("br") || name == d_.W("cr")) {
          if (std::string(item.attribute(d_.W("type").c_str()).as_string()) == "page" && flow) {
            // The text before the break stays on its page; the rest starts the next.
            if (!glyphs.empty()) setLines(false);
            NewPage();
          } else {
            setLines(false);
          }
        }
      }
    }
    setLines(true);
    pendingAfter_ = after;
  }

  // The families, languages and style of a run, from the nearest properties that name them.
  text::RunFonts Fonts(const std::vector<pugi::xml_node>& chain) const {
    text::RunFonts fonts;
    auto take = [&](const char* element, const char* attribute, std::string& into) {
      const pugi::xml_attribute value = styles_.Lookup(chain, element, attribute);
      if (value && *value.as_string()) into = value.as_string();
    };
    take("rFonts", "hAnsi", fonts.latin);
    take("rFonts", "ascii", fonts.latin);
    take("rFonts", "eastAsia", fonts.eastAsian);
    take("lang", "val", fonts.latinLanguage);
    take("lang", "eastAsia", fonts.eastAsianLanguage);
    fonts.bold = styles_.Toggle(chain, "b");
    fonts.italic = styles_.Toggle(chain, "i");
    return fonts;
  }

  // The distance between the default tab stops (settings.xml), read once.
  double DefaultTabStop() {
    if (tabStop_ < 0) {
      tabStop_ = 720;
      const std::string bytes = d_.ReadPart("word/settings.xml");
      pugi::xml_document settings;
      if (!bytes.empty() && settings.load_buffer(bytes.data(), bytes.size())) {
        const double value = settings.document_element()
                                 .child(d_.W("defaultTabStop").c_str())
                                 .attribute(d_.W("val").c_str())
                                 .as_double(720);
        if (value > 0) tabStop_ = value;
      }
    }
    return tabStop_;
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
    // Named iterators keep the name's pointer: the names must outlive the loops.
    const std::string gridCol = d_.W("gridCol"), tr = d_.W("tr"), tc = d_.W("tc");
    std::vector<double> grid;
    for (auto col : table.child(d_.W("tblGrid").c_str()).children(gridCol.c_str()))
      grid.push_back(col.attribute(d_.W("w").c_str()).as_double(0));
    for (pugi::xml_node row : table.children(tr.c_str())) {
      double rowHeight = row.child(d_.W("trPr").c_str())
                             .child(d_.W("trHeight").c_str())
                             .attribute(d_.W("val").c_str())
                             .as_double(0);
      std::size_t column = 0;
      int cells = 0;
      for (pugi::xml_node cell : row.children(tc.c_str())) (void)cell, ++cells;
      for (pugi::xml_node cell : row.children(tc.c_str())) {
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
    pendingAfter_ = 0;
  }

  double Measure(pugi::xml_node cell, double width) {
    const bool saved = measureOnly_;
    const double before = measured_;
    const double savedAfter = pendingAfter_;
    measureOnly_ = true;
    pendingAfter_ = 0;
    const std::string paragraph = d_.W("p");
    for (pugi::xml_node p : cell.children(paragraph.c_str())) Paragraph(p, width, false);
    const double height = measured_ - before + pendingAfter_;
    measureOnly_ = saved;
    pendingAfter_ = savedAfter;
    return height;
  }

  Document& d_;
  Styles styles_;
  text::FontLibrary& fonts_;
  double tabStop_ = -1;
  Geometry geometry_;
  int page_ = 1;
  double y_ = 0;
  int pages_ = 1;
  bool measureOnly_ = false;
  double measured_ = 0;
  bool hardTop_ = true;
  Span* current_ = nullptr;  // the element being laid out
  bool firstLine_ = false;   // its first line is still to come
  bool pageHard_ = true;     // an explicit break (or the document's start) began this page
  double pendingBreak_ = kFar;
  double endClear_ = kFar;
  double pendingAfter_ = 0;  // space after the last paragraph, not yet laid out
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

// Which element a range ends in, and whether at the element's last line or its first.
struct Place {
  int element = 0;
  bool atEnd = true;
};

Place PlaceOf(Document& document, const Range& range, int elements) {
  if (range.EndMarker()) {
    const int position = document.PositionOf(range.EndMarker());
    if (position < 0 || position >= elements) return {elements - 1, true};
    return {position, TextBefore(document.Element(position), range.EndMarker(), document)};
  }
  if (range.End() <= range.Start()) return {std::min(range.Start(), elements - 1), false};
  return {std::min(range.End(), elements) - 1, true};
}

}  // namespace

EstimatedPageLayout::EstimatedPageLayout() : fonts_(&text::FontLibrary::Shared()) {}

bool EstimatedPageLayout::MeasuresFaces() const {
  return fonts_->HasFonts();
}

EstimatedPageLayout::Estimate EstimatedPageLayout::Between(Document& document, const Range* first,
                                                           const Range* second) {
  // One layout per state of the document: a check asks for several spans of the same state.
  if (!laid_ || laidRevision_ != document.Revision()) {
    Estimator estimator(document, *fonts_);
    auto laid = std::make_shared<Laid>();
    laid->spans = estimator.Run();
    laid->pages = estimator.Pages();
    laid->endClear = estimator.EndClearance();
    laid_ = std::move(laid);
    laidRevision_ = document.Revision();
  }
  const std::vector<Span>& spans = laid_->spans;
  const int elements = static_cast<int>(spans.size());
  Estimate estimate;
  estimate.clearance = kFar;
  if (elements == 0) {
    estimate.firstPage = 1;
    estimate.secondPage = second ? 1 : 2;
    return estimate;
  }
  auto page = [&](const Place& at) {
    const Span& span = spans[static_cast<std::size_t>(at.element)];
    return at.atEnd ? span.endPage : span.startPage;
  };
  auto clear = [&](const Place& at) {
    const Span& span = spans[static_cast<std::size_t>(at.element)];
    return at.atEnd ? std::min(span.endClear, span.inner) : span.startClear;
  };
  Place from{0, false};
  if (first) {
    from = PlaceOf(document, *first, elements);
    estimate.firstPage = page(from);
    estimate.clearance = clear(from);
  }
  Place to{elements - 1, true};
  if (second) {
    to = PlaceOf(document, *second, elements);
    estimate.secondPage = page(to);
    estimate.clearance = std::min(estimate.clearance, clear(to));
  } else {
    estimate.secondPage = laid_->pages + 1;
    estimate.clearance = std::min(estimate.clearance, laid_->endClear);
  }
  // Every choice of a page between the two decides the pages they lie apart.
  for (int k = std::min(from.element, to.element); k <= std::max(from.element, to.element); ++k) {
    const Span& span = spans[static_cast<std::size_t>(k)];
    if (k > from.element) estimate.clearance = std::min(estimate.clearance, span.breakBefore);
    if (k < to.element) estimate.clearance = std::min(estimate.clearance, span.inner);
  }
  return estimate;
}

int EstimatedPageLayout::EndPage(Document& document, const Range& range) {
  return Between(document, nullptr, &range).secondPage;
}

int EstimatedPageLayout::PageCount(Document& document) {
  return Between(document, nullptr, nullptr).secondPage - 1;
}

int PageLayout::PagesBetween(Document& document, const Range& first, const Range* second) {
  const int end = second ? EndPage(document, *second) : PageCount(document) + 1;
  return end - EndPage(document, first);
}

}  // namespace word
