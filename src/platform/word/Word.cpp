#include "platform/word/Word.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/support/Text.h"
#include "platform/word/Package.h"
#include "platform/word/PageLayout.h"
#include "platform/word/PasswordHash.h"
#include "platform/word/WordParts.h"

namespace word {

namespace fs = std::filesystem;

namespace detail {

// True when elements stand more than `most` deep below `root` (counted without descending
// further than that).
bool NestedDeeperThan(const pugi::xml_node& root, int most) {
  struct Walker : pugi::xml_tree_walker {
    int most = 0;
    bool deeper = false;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && depth() >= most) deeper = true;
      return !deeper;
    }
  } walker;
  walker.most = most;
  pugi::xml_node start = root;
  start.traverse(walker);
  return walker.deeper;
}

std::shared_ptr<Application>& RunningApplication() {
  static std::shared_ptr<Application> application;
  return application;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string JoinPart(const std::string& base, const std::string& target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  std::vector<std::string> parts;
  std::string folder = base.substr(0, base.rfind('/') == std::string::npos ? 0 : base.rfind('/'));
  std::stringstream in(folder + "/" + target);
  std::string segment;
  while (std::getline(in, segment, '/')) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(segment);
    }
  }
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

std::string RelsPartOf(const std::string& part) {
  const auto slash = part.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return folder + "_rels/" + file + ".rels";
}

bool LocalNameIs(pugi::xml_node node, const char* local) {
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

// The target of the first relationship of a type in a .rels part, or "".
std::string RelationshipTarget(const Package& package, const std::string& relsPart,
                               const std::string& typeTail) {
  if (!package.Has(relsPart)) return "";
  const std::string bytes = package.Read(relsPart);
  pugi::xml_document rels;
  if (!rels.load_buffer(bytes.data(), bytes.size())) return "";
  for (pugi::xml_node rel : rels.document_element().children()) {
    if (!LocalNameIs(rel, "Relationship")) continue;
    if (EndsWith(rel.attribute("Type").as_string(), typeTail))
      return rel.attribute("Target").as_string();
  }
  return "";
}

// Straight into a string: a stream in between costs as much as the serializing itself.
class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, std::size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

// True when a processing instruction or the document type below `root` holds a carriage
// return: they are printed as they were read, raw.
bool CarriageReturnOutsideText(const pugi::xml_node& root) {
  struct Walker : pugi::xml_tree_walker {
    bool found = false;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_pi || node.type() == pugi::node_doctype)
        found = std::strchr(node.value(), '\r') != nullptr;
      return !found;
    }
  } walker;
  pugi::xml_node start = root;
  start.traverse(walker);
  return walker.found;
}

// A carriage return in a text node came from a character reference (reading turns every raw one
// into a line feed, and attribute values are printed with references): printed raw it would
// read back as a line feed, so it becomes a reference again in `text`, printed from `root`.
// Only where a processing instruction or the document type holds one of its own is the text
// left as printed (rare enough to look for only when a carriage return was printed at all).
void KeepCarriageReturns(std::string& text, const pugi::xml_node& root) {
  if (text.find('\r') == std::string::npos || CarriageReturnOutsideText(root)) return;
  std::string escaped;
  escaped.reserve(text.size() + 64);
  std::size_t from = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', from)) {
    escaped.append(text, from, cr - from).append("&#13;");
    from = cr + 1;
  }
  text = escaped.append(text, from, std::string::npos);
}

// `expected`: about how long the text will be (what the part held when it was read).
std::string Serialized(const pugi::xml_document& xml, std::size_t expected) {
  std::string out;
  out.reserve(expected + expected / 8);
  StringWriter writer(out);
  xml.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  KeepCarriageReturns(out, xml);
  return out;
}

}  // namespace detail

using namespace detail;

bool OnOff(pugi::xml_attribute attribute, bool absent) {
  if (!attribute) return absent;
  const std::string value = attribute.as_string();
  return !(value == "0" || value == "false" || value == "off");
}

// ---- Application and Documents -------------------------------------------------------------

Application::Application() : documents_(this), layout_(std::make_shared<EstimatedPageLayout>()) {}
Application::~Application() = default;

std::shared_ptr<Application> Application::Running() {
  return RunningApplication();
}

std::shared_ptr<Application> Application::Connect() {
  auto& running = RunningApplication();
  if (!running) running = std::make_shared<Application>();
  return running;
}

void Application::Shutdown() {
  auto& running = RunningApplication();
  if (running) running->documents_.CloseAll();
  running.reset();
}

Document& Application::ActiveDocument() {
  auto active = active_.lock();
  if (!active) throw AutomationError(kNoDocument);
  return *active;
}

PageLayout& Application::PageLayout() {
  return *layout_;
}
void Application::SetPageLayout(std::shared_ptr<word::PageLayout> layout) {
  layout_ = layout ? std::move(layout) : std::make_shared<EstimatedPageLayout>();
}

Document& Documents::Item(int index) const {
  if (index < 1 || index > Count()) throw AutomationError(kNoMember);
  return *documents_[static_cast<std::size_t>(index - 1)];
}

Document* Documents::FindByName(const std::string& name) const {
  for (const auto& document : documents_)
    if (EqualsNoCase(document->Name(), name)) return document.get();
  return nullptr;
}

Document* Documents::FindByPath(const fs::path& path) const {
  if (documents_.empty()) return nullptr;
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(path, error);
  for (const auto& document : documents_)
    if (fs::weakly_canonical(document->FullName(), error) == wanted) return document.get();
  return nullptr;
}

Document& Documents::Open(const fs::path& path) {
  if (Document* open = FindByPath(path)) {
    open->Activate();
    return *open;
  }
  return Add(Package::Open(path));
}

Document& Documents::Open(const fs::path& path, std::string bytes, bool readOnly) {
  if (Document* open = FindByPath(path)) {
    open->Activate();
    return *open;
  }
  return Add(Package::FromBytes(path, std::move(bytes)), readOnly);
}

Document& Documents::Add(std::unique_ptr<Package> package, bool readOnly) {
  auto document = std::make_shared<Document>(application_, std::move(package), readOnly);
  documents_.push_back(document);
  application_->active_ = document;
  return *document;
}

void Documents::Close(Document& document) {
  for (auto it = documents_.begin(); it != documents_.end(); ++it) {
    if (it->get() != &document) continue;
    documents_.erase(it);
    if (!application_->active_.lock() && !documents_.empty())
      application_->active_ = documents_.back();
    return;
  }
}

void Documents::CloseAll() {
  documents_.clear();
  application_->active_.reset();
}

std::shared_ptr<Document> Documents::Share(Document& document) const {
  for (const auto& open : documents_)
    if (open.get() == &document) return open;
  return nullptr;
}

// ---- Document ------------------------------------------------------------------------------

Document::Document(word::Application* application, std::unique_ptr<Package> package, bool readOnly)
    : application_(application), package_(std::move(package)), readOnly_(readOnly) {
  NewRevision();
  const std::string file = "\"" + package_->Path().string() + "\"";
  mainPart_ = JoinPart("", RelationshipTarget(*package_, "_rels/.rels", "/officeDocument"));
  if (mainPart_.empty() || !package_->Has(mainPart_)) mainPart_ = "word/document.xml";
  if (!package_->Has(mainPart_))
    throw PackageError("cannot open " + file +
                       ": it has no word/document.xml (not a word-processing document)");
  const std::string settingsTarget =
      RelationshipTarget(*package_, RelsPartOf(mainPart_), "/settings");
  settingsPart_ = settingsTarget.empty() ? "" : JoinPart(mainPart_, settingsTarget);
  if (!readOnly_) StartExpectedHash();
  // Inflated straight into the buffer that the document is then parsed in (and that it keeps):
  // the largest part of a form is neither zero-filled nor copied on the way.
  mainPartSize_ = static_cast<std::size_t>(package_->Size(mainPart_));
  mainPartBuffer_ = std::make_unique_for_overwrite<char[]>(mainPartSize_);
  package_->ReadInto(mainPart_, mainPartBuffer_.get());
  const pugi::xml_parse_result parsed = xml_.load_buffer_inplace(
      mainPartBuffer_.get(), mainPartSize_, kParseFlags, pugi::encoding_auto);
  if (!parsed)
    throw PackageError("cannot open " + file + ": " + mainPart_ + " is not well-formed XML (" +
                       parsed.description() + " at byte " + std::to_string(parsed.offset) + ")");
  if (NestedDeeperThan(xml_, kMostNesting))
    throw PackageError("cannot open " + file + ": " + mainPart_ + " nests its elements more than " +
                       std::to_string(kMostNesting) + " deep");
  const pugi::xml_node root = xml_.document_element();
  bool found = false;
  for (pugi::xml_attribute attribute : root.attributes()) {
    const std::string name = attribute.name();
    const std::string value = attribute.value();
    if (value != kMainNs && value != kStrictMainNs) continue;
    if (name == "xmlns")
      w_.clear(), found = true;
    else if (name.rfind("xmlns:", 0) == 0)
      w_ = name.substr(6) + ":", found = true;
    if (found) break;
  }
  body_ = root.child(W("body").c_str());
  if (!found || std::string(root.name()) != W("document") || !body_)
    throw PackageError("cannot open " + file + ": " + mainPart_ +
                       " is not a word-processing document body");
}

Document::~Document() = default;

std::string Document::Name() const {
  return package_->Path().filename().string();
}
fs::path Document::FullName() const {
  return package_->Path();
}

void Document::Activate() {
  application_->active_ = application_->documents_.Share(*this);
}

std::string Document::ReadPart(const std::string& name) const {
  return package_->Has(name) ? package_->Read(name) : std::string();
}

void Document::Refresh() {
  if (fresh_) return;
  elements_.clear();
  sectionEnds_.clear();
  tablePositions_.clear();
  const std::string sectPr = W("sectPr"), p = W("p"), pPr = W("pPr"), tbl = W("tbl");
  for (pugi::xml_node child = body_.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (sectPr == child.name() && !child.next_sibling(sectPr.c_str())) {
      // The body's own section properties close the last section; they are no content.
      bool last = true;
      for (pugi::xml_node after = child.next_sibling(); after; after = after.next_sibling())
        if (after.type() == pugi::node_element) last = false;
      if (last) continue;
    }
    if (tbl == child.name()) tablePositions_.push_back(static_cast<int>(elements_.size()));
    elements_.push_back(child);
    if (p == child.name() && child.child(pPr.c_str()).child(sectPr.c_str()))
      sectionEnds_.push_back(static_cast<int>(elements_.size()));
  }
  sectionEnds_.push_back(static_cast<int>(elements_.size()));
  fresh_ = true;
}

void Document::MarkStructureChanged() {
  xmlChanged_ = true;
  fresh_ = false;
  NewRevision();
}

void Document::NewRevision() {
  static std::atomic<std::uint64_t> last{0};
  revision_ = ++last;
}

int Document::ElementCount() {
  Refresh();
  return static_cast<int>(elements_.size());
}

pugi::xml_node Document::Element(int position) {
  Refresh();
  if (position < 0 || position >= static_cast<int>(elements_.size())) return {};
  return elements_[static_cast<std::size_t>(position)];
}

int Document::SectionCount() {
  Refresh();
  return static_cast<int>(sectionEnds_.size());
}

std::pair<int, int> Document::SectionSpan(int index) {
  Refresh();
  if (index < 1 || index > static_cast<int>(sectionEnds_.size())) throw AutomationError(kNoMember);
  const int first = index == 1 ? 0 : sectionEnds_[static_cast<std::size_t>(index - 2)];
  return {first, sectionEnds_[static_cast<std::size_t>(index - 1)]};
}

int Document::SectionOfPosition(int position) {
  Refresh();
  for (std::size_t i = 0; i < sectionEnds_.size(); ++i)
    if (position < sectionEnds_[i]) return static_cast<int>(i) + 1;
  return static_cast<int>(sectionEnds_.size());
}

pugi::xml_node Document::SectionProperties(int index, bool create) {
  const auto [first, end] = SectionSpan(index);
  (void)first;
  if (index < SectionCount())
    return Element(end - 1).child(W("pPr").c_str()).child(W("sectPr").c_str());
  pugi::xml_node own;
  for (pugi::xml_node child = body_.last_child(); child; child = child.previous_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (W("sectPr") == child.name()) own = child;
    break;
  }
  if (!own && create) {
    own = body_.append_child(W("sectPr").c_str());
    MarkChanged();
  }
  return own;
}

int Document::PositionOf(pugi::xml_node node) {
  Refresh();
  while (node && node.parent() != body_) node = node.parent();
  if (!node) return -1;
  // Body children are few compared with their descendants; a linear search is cheap enough.
  for (std::size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i] == node) return static_cast<int>(i);
  return static_cast<int>(elements_.size());
}

std::pair<int, int> Document::TablesIn(int start, int end) {
  Refresh();
  const auto first = std::lower_bound(tablePositions_.begin(), tablePositions_.end(), start);
  const auto last = std::lower_bound(first, tablePositions_.end(), std::max(start, end));
  return {static_cast<int>(first - tablePositions_.begin()), static_cast<int>(last - first)};
}

int Document::TablePosition(int index) {
  Refresh();
  if (index < 0 || index >= static_cast<int>(tablePositions_.size()))
    throw AutomationError(kNoMember);
  return tablePositions_[static_cast<std::size_t>(index)];
}

word::Sections Document::Sections() {
  return word::Sections(this, 1, SectionCount());
}

word::Range Document::Range(int start, int end) {
  const int count = ElementCount();
  if (start < 0 || end < start || end > count) throw AutomationError(kOutOfRange);
  return word::Range(this, start, end);
}

word::Range Document::Content() {
  return word::Range(this, 0, ElementCount());
}

word::Range Document::GoTo(int what, int which, int count, const std::string&) {
  if (what != wdGoToSection || which != wdGoToAbsolute) throw AutomationError(kOutOfRange);
  // Like Word, a count beyond the sections goes to the last one; there is nothing before the
  // first, so a count below 1 is refused.
  if (count < 1) throw AutomationError(kNoMember);
  const int index = std::min(count, SectionCount());
  const int start = SectionSpan(index).first;
  return word::Range(this, start, start);
}

// ---- saving --------------------------------------------------------------------------------

bool Document::Saved() const {
  return !xmlChanged_ && !settingsChanged_ && !package_->Changed();
}

void Document::Serialize() {
  if (xmlChanged_) WriteMainPart();
  if (settingsChanged_) package_->Write(settingsPart_, Serialized(settings_));
}

namespace {

// The text around the body's children as the whole document prints it (before, after), found
// by printing the document with a mark where the children go; nothing when the mark is not
// found exactly once.
std::optional<std::pair<std::string, std::string>> TextAroundBody(const pugi::xml_document& xml,
                                                                  pugi::xml_node body) {
  static const std::string kMark = "{{varnel: the body of the main part}}";
  pugi::xml_document shell;
  for (pugi::xml_node top : xml.children()) {
    if (top != xml.document_element()) {
      shell.append_copy(top);
      continue;
    }
    pugi::xml_node root = shell.append_child(top.name());
    for (pugi::xml_attribute a : top.attributes()) root.append_copy(a);
    for (pugi::xml_node child : top.children()) {
      if (child != body) {
        root.append_copy(child);
        continue;
      }
      pugi::xml_node emptied = root.append_child(body.name());
      for (pugi::xml_attribute a : body.attributes()) emptied.append_copy(a);
      emptied.append_child(pugi::node_pcdata).set_value(kMark.c_str());
    }
  }
  const std::string text = Serialized(shell);
  const std::size_t mark = text.find(kMark);
  if (mark == std::string::npos || text.find(kMark, mark + 1) != std::string::npos) return {};
  return std::make_pair(text.substr(0, mark), text.substr(mark + kMark.size()));
}

// About how long each node prints: for a node read from the part (parsed in place, so its name
// lies in `read` where it stood), its text as read, up to the next node read; for a node added
// since, its names, attributes and text.
std::vector<std::size_t> PrintedSizes(const std::vector<pugi::xml_node>& nodes,
                                      std::string_view read) {
  auto positionRead = [&](pugi::xml_node node) -> std::ptrdiff_t {
    const char* name = node.type() == pugi::node_element ? node.name() : node.value();
    const std::less<const char*> before;  // pointers into unrelated blocks compare too
    return !before(name, read.data()) && before(name, read.data() + read.size())
               ? name - read.data()
               : -1;
  };
  struct Measure : pugi::xml_tree_walker {
    std::size_t size = 0;
    bool for_each(pugi::xml_node& node) override {
      size += 2 * std::strlen(node.name()) + std::strlen(node.value()) + 5;
      for (pugi::xml_attribute a : node.attributes())
        size += std::strlen(a.name()) + std::strlen(a.value()) + 4;
      return true;
    }
  };
  std::vector<std::size_t> sizes(nodes.size(), 0);
  std::ptrdiff_t last = -1;  // where the last node read stood
  std::size_t lastIndex = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::ptrdiff_t at = positionRead(nodes[i]);
    if (at < 0) {
      Measure walker;
      pugi::xml_node self = nodes[i];
      walker.for_each(self);
      self.traverse(walker);  // the descendants
      sizes[i] = walker.size;
      continue;
    }
    if (last >= 0 && at > last) sizes[lastIndex] = static_cast<std::size_t>(at - last);
    last = at;
    lastIndex = i;
  }
  if (last >= 0 && static_cast<std::size_t>(last) < read.size())
    sizes[lastIndex] = read.size() - static_cast<std::size_t>(last);
  return sizes;
}

}  // namespace

void Document::WriteMainPart() {
  // A large main part is printed and compressed in two stretches on two threads; a smaller one
  // in one go.
  constexpr std::size_t kSplitFrom = 1 << 20;
  std::vector<pugi::xml_node> children;
  if (mainPartSize_ >= kSplitFrom)
    for (pugi::xml_node child : body_.children()) children.push_back(child);
  const auto around = children.size() >= 2 ? TextAroundBody(xml_, body_) : std::nullopt;
  if (!around) {
    package_->Write(mainPart_, Serialized(xml_, mainPartSize_));
    return;
  }
  // The split: the first stretch takes the slower compressor, so it ends where about three
  // eighths of the text are behind.
  const std::vector<std::size_t> sizes =
      PrintedSizes(children, std::string_view(mainPartBuffer_.get(), mainPartSize_));
  std::size_t total = 0;
  for (std::size_t size : sizes) total += size;
  std::size_t split = 1, behind = sizes[0];
  while (split + 1 < children.size() && behind < total * 3 / 8) behind += sizes[split++];
  // Each stretch goes into a string of about its size (growing it step by step would copy it
  // over and over).
  auto print = [&](std::size_t from, std::size_t to, std::size_t expected,
                   const std::string& before, const std::string& after) {
    std::string text;
    text.reserve(expected + expected / 8 + before.size() + after.size());
    text.append(before);
    StringWriter writer(text);
    for (std::size_t i = from; i < to; ++i)
      children[i].print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    KeepCarriageReturns(text, xml_);
    return text.append(after);
  };
  package_->WriteDeflated(
      mainPart_,
      Package::DeflateInTwo(
          [&] { return print(0, split, behind, around->first, ""); },
          [&] { return print(split, children.size(), total - behind, "", around->second); }));
}

void Document::Save() {
  if (Saved()) return;
  SaveAs(package_->Path());
}

void Document::SaveAs(const fs::path& path) {
  if (readOnly_) throw AutomationError(kReadOnlyDocument);
  Serialize();
  package_->SaveAs(path);
  xmlChanged_ = settingsChanged_ = extraPartsChanged_ = false;
}

void Document::SaveCopyAs(const fs::path& path) {
  // The parts are handed to the package as for a save; it writes them to the copy and keeps
  // them, so this document keeps its own file and its unsaved state.
  Serialize();
  package_->SaveCopyAs(path);
}

// ---- bookmarks -----------------------------------------------------------------------------

// Bookmark names compare without regard to ASCII case, whatever the process's locale.
using support::LowerAscii;

void Document::IndexBookmarks() {
  if (bookmarks_.fresh) return;
  bookmarks_ = BookmarkIndex();
  ForEachElement(body_, [&](pugi::xml_node node) { RecordMarker(node); });
  bookmarks_.fresh = true;
}

// Adds a marker of the body to the index (a start or end that is not the first of its name or
// id makes the index non-unique; the first stays the answer).
void Document::RecordMarker(pugi::xml_node marker) {
  const char* tag = marker.name();
  if (std::strncmp(tag, w_.c_str(), w_.size()) != 0) return;
  tag += w_.size();
  const bool isStart = std::strcmp(tag, "bookmarkStart") == 0;
  if (!isStart && std::strcmp(tag, "bookmarkEnd") != 0) return;
  const pugi::xml_attribute idAttribute = marker.attribute(W("id").c_str());
  const std::string id = idAttribute.as_string();
  const long number = static_cast<long>(idAttribute.as_llong());
  bookmarks_.maxId = std::max(bookmarks_.maxId, number > 0 ? number : 0L);
  auto add = [&](std::unordered_map<std::string, pugi::xml_node>& map, const std::string& key) {
    if (!map.emplace(key, marker).second) bookmarks_.unique = false;
  };
  if (isStart) {
    add(bookmarks_.startByName, LowerAscii(marker.attribute(W("name").c_str()).as_string()));
    add(bookmarks_.startById, id);
  } else {
    add(bookmarks_.endById, id);
  }
}

// Takes a marker that is about to leave the body out of a unique index.
void Document::ForgetMarker(pugi::xml_node marker) {
  auto drop = [&](std::unordered_map<std::string, pugi::xml_node>& map, const std::string& key) {
    auto it = map.find(key);
    if (it != map.end() && it->second == marker) map.erase(it);
  };
  const std::string id = marker.attribute(W("id").c_str()).as_string();
  if (W("bookmarkStart") == marker.name()) {
    drop(bookmarks_.startByName, LowerAscii(marker.attribute(W("name").c_str()).as_string()));
    drop(bookmarks_.startById, id);
  } else if (W("bookmarkEnd") == marker.name()) {
    drop(bookmarks_.endById, id);
  }
}

pugi::xml_node Document::FindBookmarkStart(const std::string& name) {
  IndexBookmarks();
  const auto it = bookmarks_.startByName.find(LowerAscii(name));
  return it == bookmarks_.startByName.end() ? pugi::xml_node() : it->second;
}

pugi::xml_node Document::FindBookmarkEnd(const std::string& id) {
  IndexBookmarks();
  const auto it = bookmarks_.endById.find(id);
  return it == bookmarks_.endById.end() ? pugi::xml_node() : it->second;
}

bool Bookmarks::Exists(const std::string& name) const {
  return static_cast<bool>(document_->FindBookmarkStart(name));
}

Bookmark Bookmarks::Item(const std::string& name) const {
  const pugi::xml_node start = document_->FindBookmarkStart(name);
  if (!start) throw AutomationError(kNoMember);
  return Bookmark(document_, start);
}

int Bookmarks::Count() const {
  int count = 0;
  const std::string tag = document_->W("bookmarkStart");
  ForEachElement(document_->body_, [&](pugi::xml_node node) { count += tag == node.name(); });
  return count;
}

std::string Bookmark::Name() const {
  return start_.attribute(document_->W("name").c_str()).as_string();
}

word::Range Bookmark::Range() const {
  const int start = document_->PositionOf(start_);
  const pugi::xml_node end =
      document_->FindBookmarkEnd(start_.attribute(document_->W("id").c_str()).as_string());
  const int last = end ? std::max(start, document_->PositionOf(end)) : start;
  return word::Range(document_, start, std::min(last + 1, document_->ElementCount()), end);
}

// ---- sections and tables -------------------------------------------------------------------

Section Sections::Item(int index) const {
  if (index < 1 || index > count_) throw AutomationError(kNoMember);
  return Section(document_, first_ + index - 1);
}

word::Range Section::Range() const {
  const auto [start, end] = document_->SectionSpan(index_);
  return word::Range(document_, start, end);
}

Table Tables::Item(int index) const {
  if (index < 1 || index > Count()) throw AutomationError(kNoMember);
  return Table(document_, document_->TablePosition(first_ + index - 1));
}

word::Range Table::Range() const {
  return word::Range(document_, position_, position_ + 1);
}

int Table::RowCount() const {
  // The name outlives the loop: the range's iterators keep a pointer to it.
  const std::string tr = document_->W("tr");
  int rows = 0;
  for (pugi::xml_node row : document_->Element(position_).children(tr.c_str())) (void)row, ++rows;
  return rows;
}

word::Cell Table::Cell(int row, int column) const {
  const std::string tr = document_->W("tr"), tc = document_->W("tc");
  // The row-th row and the column-th cell in it, counted along the siblings.
  auto nth = [](pugi::xml_node parent, const std::string& name, int n) {
    pugi::xml_node node = parent.child(name.c_str());
    while (node && --n > 0) node = node.next_sibling(name.c_str());
    return n == 0 ? node : pugi::xml_node();
  };
  if (row >= 1 && column >= 1)
    if (const pugi::xml_node rowNode = nth(document_->Element(position_), tr, row))
      if (const pugi::xml_node cellNode = nth(rowNode, tc, column))
        return word::Cell(document_, cellNode);
  throw AutomationError(kNoMember);
}

word::Range Cell::Range() const {
  return word::Range(document_, cell_);
}

}  // namespace word
