// The text of a range as the word processor gives and takes it: read across runs, cells and
// paragraphs, and written back in place of what the range held.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/support/Text.h"
#include "platform/word/Package.h"
#include "platform/word/PageLayout.h"
#include "platform/word/Word.h"
#include "platform/word/WordParts.h"

namespace word {

using namespace detail;

// ---- ranges: text --------------------------------------------------------------------------

Range::Range(word::Document* document, pugi::xml_node cell)
    : document_(document), located_(false), cell_(cell) {}

void Range::LocateCell() const {
  start_ = document_->PositionOf(cell_);
  end_ = start_ + 1;
  located_ = true;
}

namespace {

struct TextNames {
  explicit TextNames(const Document& d)
      : p(d.W("p")),
        r(d.W("r")),
        t(d.W("t")),
        tab(d.W("tab")),
        br(d.W("br")),
        cr(d.W("cr")),
        tbl(d.W("tbl")),
        tr(d.W("tr")),
        tc(d.W("tc")),
        sdt(d.W("sdt")),
        sdtContent(d.W("sdtContent")),
        customXml(d.W("customXml")),
        pPr(d.W("pPr")),
        rPr(d.W("rPr")),
        del(d.W("del")),
        moveFrom(d.W("moveFrom")),
        type(d.W("type")),
        noBreakHyphen(d.W("noBreakHyphen")),
        softHyphen(d.W("softHyphen")) {}
  std::string p, r, t, tab, br, cr, tbl, tr, tc, sdt, sdtContent, customXml, pPr, rPr, del,
      moveFrom, type, noBreakHyphen, softHyphen;
};

void RunsText(const TextNames& n, pugi::xml_node parent, std::string& out) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    if (n.r == name) {
      for (pugi::xml_node item : child.children()) {
        const char* itemName = item.name();
        if (n.t == itemName)
          out += item.text().get();
        else if (n.tab == itemName)
          out += '\t';
        else if (n.cr == itemName)
          out += '\v';
        else if (n.noBreakHyphen == itemName)
          out += '\x1e';
        else if (n.softHyphen == itemName)
          out += '\x1f';
        else if (n.br == itemName) {
          const std::string type = item.attribute(n.type.c_str()).as_string();
          out += type == "page" ? '\f' : type == "column" ? '\x0e' : '\v';
        }
      }
    } else if (n.pPr != name && n.del != name && n.moveFrom != name && n.rPr != name) {
      RunsText(n, child, out);  // hyperlinks, insertions, fields, content controls
    }
  }
}

void BlocksText(const TextNames& n, pugi::xml_node parent, std::string& out, bool& separate);

void TableText(const TextNames& n, pugi::xml_node table, std::string& out) {
  for (pugi::xml_node row : table.children(n.tr.c_str())) {
    for (pugi::xml_node cell : row.children(n.tc.c_str())) {
      bool separate = false;
      BlocksText(n, cell, out, separate);
      out += "\r\x07";
    }
    out += "\r\x07";
  }
}

// Paragraphs joined by "\r"; a table carries its own marks.
void BlocksText(const TextNames& n, pugi::xml_node parent, std::string& out, bool& separate) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    if (n.p == name) {
      if (separate) out += '\r';
      RunsText(n, child, out);
      separate = true;
    } else if (n.tbl == name) {
      if (separate) out += '\r';
      TableText(n, child, out);
      separate = false;
    } else if (n.sdt == name) {
      BlocksText(n, child.child(n.sdtContent.c_str()), out, separate);
    } else if (n.customXml == name) {
      BlocksText(n, child, out, separate);
    }
  }
}

}  // namespace

std::string Range::Text() const {
  const TextNames names(*document_);
  std::string out;
  if (cell_) {
    bool separate = false;
    BlocksText(names, cell_, out, separate);
    return out + "\r\x07";
  }
  for (int i = start_; i < end_; ++i) {
    const pugi::xml_node element = document_->Element(i);
    if (names.p == element.name()) {
      RunsText(names, element, out);
      out += '\r';
    } else if (names.tbl == element.name()) {
      TableText(names, element, out);
    }
  }
  return out;
}

namespace {

// Writes a cell's lines into runs of new paragraphs. The first run takes the run properties
// that the cell keeps (moved there; or copied without the revision marks when they are the
// paragraph mark's), every later run a copy of the first run's.
class RunWriter {
 public:
  RunWriter(const Document& d, pugi::xml_node kept, bool markProperties)
      : d_(d),
        r_(d.W("r")),
        t_(d.W("t")),
        tab_(d.W("tab")),
        br_(d.W("br")),
        kept_(kept),
        markProperties_(markProperties) {}

  // One line, without its line end, at the end of `paragraph` (nothing for an empty line).
  void Line(pugi::xml_node paragraph, std::string_view line) {
    if (line.empty()) return;
    pugi::xml_node run = paragraph.append_child(r_.c_str());
    if (first_) {
      run.append_copy(first_);
    } else if (markProperties_) {
      first_ = run.append_copy(kept_);
      for (const char* markOnly : {"ins", "del", "moveFrom", "moveTo", "rPrChange"})
        first_.remove_child(d_.W(markOnly).c_str());
    } else if (kept_) {
      first_ = run.append_move(kept_);
    }
    std::string pending;
    auto flush = [&] {
      if (pending.empty()) return;
      pugi::xml_node node = run.append_child(t_.c_str());
      if (pending.front() == ' ' || pending.back() == ' ' ||
          pending.find("  ") != std::string::npos)
        node.append_attribute("xml:space") = "preserve";
      node.text().set(pending.c_str());
      pending.clear();
    };
    // Stretches of ordinary characters go into the text whole; of the control characters
    // between them, tabs and breaks become their elements and the others (no XML) are dropped.
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::size_t plain = i;
      while (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x20) ++i;
      pending.append(line.substr(plain, i - plain));
      if (i == line.size()) break;
      const char c = line[i];
      if (c == '\t')
        flush(), run.append_child(tab_.c_str());
      else if (c == '\v')
        flush(), run.append_child(br_.c_str());
      else if (c == '\f')
        flush(), run.append_child(br_.c_str()).append_attribute(d_.W("type").c_str()) = "page";
    }
    flush();
  }

 private:
  const Document& d_;
  const std::string r_, t_, tab_, br_;
  pugi::xml_node kept_;   // in the old content
  bool markProperties_;
  pugi::xml_node first_;  // the first new run's
};

// The paragraph of a cell that a rewrite has left empty, or none: the cell holds its own
// properties (with no paragraph or bookmark in them) and after them one paragraph without
// attributes that holds nothing but its own properties. Writing a line into such a cell
// leaves what a whole rewrite would, with the paragraph kept.
pugi::xml_node EmptyRewrittenParagraph(const Document& d, pugi::xml_node cell) {
  const std::string p = d.W("p"), pPr = d.W("pPr"), tcPr = d.W("tcPr");
  const pugi::xml_node paragraph = cell.last_child();
  if (paragraph.type() != pugi::node_element || p != paragraph.name() ||
      paragraph.first_attribute())
    return {};
  const pugi::xml_node inside = paragraph.first_child();
  if (inside && (inside.type() != pugi::node_element || pPr != inside.name() ||
                 inside.next_sibling()))
    return {};
  const std::string bookmarkStart = d.W("bookmarkStart"), bookmarkEnd = d.W("bookmarkEnd");
  for (pugi::xml_node before = paragraph.previous_sibling(); before;
       before = before.previous_sibling()) {
    if (before.type() != pugi::node_element || tcPr != before.name()) return {};
    bool plain = true;
    ForEachElement(before, [&](pugi::xml_node node) {
      plain = plain && p != node.name() && bookmarkStart != node.name() &&
              bookmarkEnd != node.name();
    });
    if (!plain) return {};
  }
  return paragraph;
}

}  // namespace

void Range::SetText(const std::string& text) {
  if (!cell_) throw AutomationError("This command is not available.");
  // Nothing that makes the part unreadable goes in. Control characters are breaks, tabs or
  // dropped below; anything else XML cannot hold is refused.
  for (std::size_t from = 0; from < text.size();) {
    const auto bad = support::FindNonXmlChar(std::string_view(text).substr(from));
    if (!bad) break;
    if (bad->code >= 0x20)
      throw AutomationError("The text holds " + support::DescribeChar(bad->code) +
                            ", a character a document cannot hold.");
    from += bad->offset + 1;
  }
  word::Document& d = *document_;
  const std::string rPr = d.W("rPr");

  // A line into a cell that was emptied before (as a table's rows are before they are filled)
  // goes into its paragraph as it is.
  if (text.find_first_of("\r\n") == std::string::npos) {
    if (const pugi::xml_node paragraph = EmptyRewrittenParagraph(d, cell_)) {
      const pugi::xml_node markProperties = paragraph.first_child().child(rPr.c_str());
      RunWriter(d, markProperties, /*markProperties=*/bool(markProperties)).Line(paragraph, text);
      d.MarkChanged(/*bookmarksKept=*/true);
      return;
    }
  }

  const std::string p = d.W("p"), r = d.W("r"), pPr = d.W("pPr"), tcPr = d.W("tcPr");
  // What survives the rewrite: the first paragraph's properties, the first run's properties
  // (else the paragraph mark's), and the cell's bookmarks, which must not get lost. They are
  // found in one walk and moved into the new paragraphs (copied only where a second paragraph
  // or run needs them too); the old content goes once the new is in place.
  const std::string bookmarkStart = d.W("bookmarkStart"), bookmarkEnd = d.W("bookmarkEnd");
  pugi::xml_node firstParagraph;
  std::vector<pugi::xml_node> starts, ends;
  ForEachElement(cell_, [&](pugi::xml_node node) {
    const char* name = node.name();
    if (!firstParagraph && std::strcmp(name, p.c_str()) == 0)
      firstParagraph = node;
    else if (std::strcmp(name, bookmarkStart.c_str()) == 0)
      starts.push_back(node);
    else if (std::strcmp(name, bookmarkEnd.c_str()) == 0)
      ends.push_back(node);
  });
  pugi::xml_node keptPPr, runProperties;  // in the old content
  bool markProperties = false;            // the run's properties are the paragraph mark's
  if (firstParagraph) {
    keptPPr = firstParagraph.child(pPr.c_str());
    pugi::xml_node firstRun;
    ForEachElement(firstParagraph, [&](pugi::xml_node node) {
      if (!firstRun && std::strcmp(node.name(), r.c_str()) == 0) firstRun = node;
    });
    if (firstRun && firstRun.child(rPr.c_str())) {
      runProperties = firstRun.child(rPr.c_str());
    } else if (keptPPr && keptPPr.child(rPr.c_str())) {
      runProperties = keptPPr.child(rPr.c_str());
      markProperties = true;
    }
  }
  std::vector<pugi::xml_node> old;
  for (pugi::xml_node child : cell_.children())
    if (tcPr != child.name()) old.push_back(child);

  // The lines of the text, as views into it (a cell may take a text of many kilobytes).
  std::vector<std::string_view> paragraphs;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    paragraphs.push_back(std::string_view(text).substr(lineStart, i - lineStart));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lineStart = i + 1;
  }
  paragraphs.push_back(std::string_view(text).substr(std::min(lineStart, text.size())));
  RunWriter runs(d, runProperties, markProperties);
  pugi::xml_node last, paragraphProperties;  // the new ones
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    pugi::xml_node para = cell_.append_child(p.c_str());
    last = para;
    if (paragraphProperties)
      para.append_copy(paragraphProperties);
    else if (keptPPr)
      paragraphProperties = para.append_move(keptPPr);
    if (k == 0)
      for (auto start : starts) para.append_move(start);
    runs.Line(para, paragraphs[k]);
  }
  for (auto end : ends) last.append_move(end);
  for (pugi::xml_node child : old) cell_.remove_child(child);
  d.MarkChanged(/*bookmarksKept=*/starts.empty() && ends.empty());
}

word::Tables Range::Tables() const {
  if (cell_) return word::Tables(document_, 0, 0);  // nested tables are not addressed
  const auto [first, count] = document_->TablesIn(start_, end_);
  return word::Tables(document_, first, count);
}

word::Sections Range::Sections() const {
  Locate();
  const int first = document_->SectionOfPosition(start_);
  const int last = document_->SectionOfPosition(std::max(start_, end_ - 1));
  return word::Sections(document_, first, last - first + 1);
}

void Range::Select() const {
  Locate();
  document_->selectionStart_ = start_;
  document_->selectionEnd_ = end_;
  document_->Activate();
}

int Range::Information(int type) const {
  PageLayout& layout = document_->Application().PageLayout();
  if (type == wdActiveEndPageNumber) return layout.EndPage(*document_, *this);
  if (type == wdNumberOfPagesInDocument) return layout.PageCount(*document_);
  throw AutomationError(kOutOfRange);
}

}  // namespace word
