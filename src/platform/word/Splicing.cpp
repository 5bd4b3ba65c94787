// Whole elements moved: the selection's copy, cut and paste through the clipboard, and body
// elements removed and inserted with the body's index kept.
#include <algorithm>
#include <cstring>
#include <functional>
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
using support::LowerAscii;

// ---- selection and clipboard ---------------------------------------------------------------

int Selection::Start() const {
  return document_->selectionStart_;
}
int Selection::End() const {
  return document_->selectionEnd_;
}
word::Range Selection::Range() const {
  const int count = document_->ElementCount();
  return word::Range(document_, std::min(Start(), count), std::min(End(), count));
}
int Selection::Information(int type) const {
  return Range().Information(type);
}

void Selection::Copy() const {
  auto& app = document_->Application();
  app.clipboard_.reset();
  app.clipboardMarkers_.reset();
  pugi::xml_node holder = app.clipboard_.append_child("clipboard");
  const word::Range range = Range();
  for (int i = range.Start(); i < range.End(); ++i) holder.append_copy(document_->Element(i));
  app.clipboardFull_ = true;
}

void Selection::Cut() const {
  Copy();
  const word::Range range = Range();
  document_->RemoveElements(range.Start(), range.End());
  document_->selectionStart_ = document_->selectionEnd_ = range.Start();
}

void Selection::Paste() const {
  auto& app = document_->Application();
  if (!app.clipboardFull_) throw AutomationError(kEmptyClipboard);
  const word::Range range = Range();
  document_->RemoveElements(range.Start(), range.End());
  const pugi::xml_node from = app.clipboard_.document_element();
  // Pasted as often as asked, the clipboard is looked through for markers once.
  const std::string names = document_->W("");
  if (!app.clipboardMarkers_ || app.clipboardMarkers_->first != names)
    app.clipboardMarkers_.emplace(names, document_->MarkerPathsIn(from));
  const int inserted = document_->InsertElements(range.Start(), from, app.clipboardMarkers_->second);
  document_->selectionStart_ = document_->selectionEnd_ = range.Start() + inserted;
}

namespace {

// Whether a body element ends a section (a paragraph carrying section properties) or is
// section properties itself: a change that adds or takes away one rebuilds the body's index.
bool IsSectionBreak(pugi::xml_node element, const std::string& p, const std::string& pPr,
                    const std::string& sectPr) {
  return sectPr == element.name() ||
         (p == element.name() && element.child(pPr.c_str()).child(sectPr.c_str()));
}

// Keeps the body's index up to date in place when the `removed` elements from `position` on
// have been replaced by `inserted`, none of them a section break (so the stretch lies in one
// section). Walking the whole body after every paste would make repeated pastes, such as the
// copies of a table block, cost the square of the body's length.
void SpliceIndex(std::vector<pugi::xml_node>& elements, std::vector<int>& sectionEnds,
                 std::vector<int>& tables, int position, int removed,
                 const std::vector<pugi::xml_node>& inserted, const std::string& tbl) {
  const int oldSize = static_cast<int>(elements.size());
  const int delta = static_cast<int>(inserted.size()) - removed;
  elements.erase(elements.begin() + position, elements.begin() + position + removed);
  elements.insert(elements.begin() + position, inserted.begin(), inserted.end());

  auto first = std::lower_bound(tables.begin(), tables.end(), position);
  auto last = std::lower_bound(first, tables.end(), position + removed);
  for (auto it = tables.erase(first, last); it != tables.end(); ++it) *it += delta;
  std::vector<int> added;
  for (std::size_t i = 0; i < inserted.size(); ++i)
    if (tbl == inserted[i].name()) added.push_back(position + static_cast<int>(i));
  tables.insert(std::lower_bound(tables.begin(), tables.end(), position), added.begin(),
                added.end());

  // Sections ending after the stretch move; what is added at the very end of the body belongs
  // to the last section.
  for (int& end : sectionEnds)
    if (end > position) end += delta;
  if (removed == 0 && position == oldSize && !sectionEnds.empty()) sectionEnds.back() += delta;
}

}  // namespace

void Document::RemoveElements(int start, int end) {
  if (start >= end) return;
  Refresh();
  IndexBookmarks();
  // A bookmark that only partly lies in the removed stretch keeps its other end; the marker
  // inside moves to the cut point, as Word shrinks such a bookmark.
  const std::string bookmarkStart = W("bookmarkStart"), bookmarkEnd = W("bookmarkEnd"),
                    id = W("id");
  std::set<std::string> startsInside, endsInside;
  std::vector<pugi::xml_node> markers;
  for (int i = start; i < end; ++i) {
    const pugi::xml_node element = elements_[static_cast<std::size_t>(i)];
    auto visit = [&](pugi::xml_node node) {
      if (bookmarkStart == node.name())
        startsInside.insert(node.attribute(id.c_str()).as_string()), markers.push_back(node);
      else if (bookmarkEnd == node.name())
        endsInside.insert(node.attribute(id.c_str()).as_string()), markers.push_back(node);
    };
    visit(element);
    ForEachElement(element, visit);
  }
  pugi::xml_document moved;
  for (const pugi::xml_node marker : markers) {
    const std::string markerId = marker.attribute(id.c_str()).as_string();
    const bool isStart = bookmarkStart == marker.name();
    const bool partnerInside =
        isStart ? endsInside.count(markerId) > 0 : startsInside.count(markerId) > 0;
    if (!partnerInside && (!isStart || FindBookmarkEnd(markerId))) moved.append_copy(marker);
  }
  pugi::xml_node anchor = end < static_cast<int>(elements_.size())
                              ? elements_[static_cast<std::size_t>(end)]
                              : pugi::xml_node();
  const std::string p = W("p"), pPr = W("pPr"), sectPr = W("sectPr");
  bool breaks = false;
  for (int i = start; i < end && !breaks; ++i)
    breaks = IsSectionBreak(elements_[static_cast<std::size_t>(i)], p, pPr, sectPr);
  for (const pugi::xml_node marker : markers) ForgetMarker(marker);
  for (int i = start; i < end; ++i) body_.remove_child(elements_[static_cast<std::size_t>(i)]);
  std::vector<pugi::xml_node> placedMarkers;
  for (pugi::xml_node marker : moved.children()) {
    pugi::xml_node placed;
    if (anchor) {
      placed = body_.insert_copy_before(marker, anchor);
    } else {
      pugi::xml_node own = body_.last_child();
      placed = own && W("sectPr") == own.name() ? body_.insert_copy_before(marker, own)
                                                : body_.append_copy(marker);
    }
    RecordMarker(placed);
    placedMarkers.push_back(placed);
  }
  if (!bookmarks_.unique) bookmarks_.fresh = false;  // the first of a name may have moved
  if (breaks) return MarkStructureChanged();
  SpliceIndex(elements_, sectionEnds_, tablePositions_, start, end - start, placedMarkers,
              W("tbl"));
  xmlChanged_ = true;
  NewRevision();
}

Document::MarkerPaths Document::MarkerPathsIn(const pugi::xml_node& from) const {
  const std::string bookmarkStart = W("bookmarkStart"), bookmarkEnd = W("bookmarkEnd");
  auto isMarker = [&](pugi::xml_node node) {
    const char* name = node.name();
    return std::strcmp(name, bookmarkStart.c_str()) == 0 ||
           std::strcmp(name, bookmarkEnd.c_str()) == 0;
  };
  MarkerPaths paths;
  std::vector<int> path;
  // Depth first, in document order, keeping the path of child indexes to the node at hand.
  std::function<void(pugi::xml_node)> visit = [&](pugi::xml_node node) {
    int index = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling(), ++index) {
      path.push_back(index);
      if (child.type() == pugi::node_element) {
        if (isMarker(child)) paths.push_back(path);
        visit(child);
      }
      path.pop_back();
    }
  };
  int element = 0;
  for (pugi::xml_node child : from.children()) {
    if (child.type() != pugi::node_element) continue;
    path.assign(1, element++);
    if (isMarker(child)) paths.push_back(path);
    visit(child);
  }
  return paths;
}

int Document::InsertElements(int position, const pugi::xml_node& from,
                             const MarkerPaths& markerPaths) {
  Refresh();
  const std::string bookmarkStart = W("bookmarkStart"), id = W("id"), name = W("name");
  const pugi::xml_node anchor = position < static_cast<int>(elements_.size())
                                    ? elements_[static_cast<std::size_t>(position)]
                                    : pugi::xml_node();
  pugi::xml_node own = body_.last_child();
  while (own && own.type() != pugi::node_element) own = own.previous_sibling();
  if (own && W("sectPr") != own.name()) own = pugi::xml_node();
  int inserted = 0;
  std::vector<pugi::xml_node> added;
  for (pugi::xml_node element : from.children()) {
    if (element.type() != pugi::node_element) continue;
    added.push_back(element);
    ++inserted;
  }
  // Pasted markers are checked against the document's as they were before the paste.
  if (!markerPaths.empty()) IndexBookmarks();
  for (pugi::xml_node& element : added)
    element = anchor ? body_.insert_copy_before(element, anchor)
              : own  ? body_.insert_copy_before(element, own)
                     : body_.append_copy(element);
  // The copies' markers, where the originals' lie.
  std::vector<pugi::xml_node> markers;
  for (const std::vector<int>& path : markerPaths) {
    pugi::xml_node node = added[static_cast<std::size_t>(path.front())];
    for (std::size_t step = 1; step < path.size(); ++step) {
      node = node.first_child();
      for (int k = 0; k < path[step]; ++k) node = node.next_sibling();
    }
    markers.push_back(node);
  }
  if (!markers.empty()) {
    // A pasted bookmark whose name the document already has is dropped (bookmark names are
    // unique); a new one gets a fresh id. An end without its start in the document, or whose
    // bookmark already ends, goes too.
    std::map<std::string, std::string> renamed;
    std::set<std::string> dropped, given;  // ids dropped, and the fresh ids given out here
    std::vector<pugi::xml_node> remove;
    for (pugi::xml_node node : markers) {
      const std::string oldId = node.attribute(id.c_str()).as_string();
      if (bookmarkStart == node.name()) {
        const std::string lower = LowerAscii(node.attribute(name.c_str()).as_string());
        if (bookmarks_.startByName.count(lower)) {
          dropped.insert(oldId);
          remove.push_back(node);
        } else {
          const std::string fresh = std::to_string(++bookmarks_.maxId);
          renamed[oldId] = fresh;
          given.insert(fresh);
          node.attribute(id.c_str()).set_value(fresh.c_str());
          RecordMarker(node);
        }
      } else {
        if (auto it = renamed.find(oldId); it != renamed.end()) {
          node.attribute(id.c_str()).set_value(it->second.c_str());
          RecordMarker(node);
        } else if (dropped.count(oldId) || bookmarks_.endById.count(oldId) ||
                   !bookmarks_.startById.count(oldId) || given.count(oldId)) {
          // An end of a bookmark dropped or ended already, or of none the document had before
          // the paste (a start pasted just now may have been given this very id).
          remove.push_back(node);
        } else {
          RecordMarker(node);
        }
      }
    }
    for (pugi::xml_node node : remove) {
      if (node.parent() == body_) {
        --inserted;
        std::erase(added, node);
      }
      node.parent().remove_child(node);
    }
    if (!bookmarks_.unique) bookmarks_.fresh = false;
  }
  const std::string p = W("p"), pPr = W("pPr"), sectPr = W("sectPr");
  if (std::any_of(added.begin(), added.end(), [&](pugi::xml_node element) {
        return IsSectionBreak(element, p, pPr, sectPr);
      })) {
    MarkStructureChanged();
    return inserted;
  }
  SpliceIndex(elements_, sectionEnds_, tablePositions_, position, 0, added, W("tbl"));
  xmlChanged_ = true;
  NewRevision();
  return inserted;
}

}  // namespace word
