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

namespace word {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kStrictMainNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kSettingsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr const char* kSettingsContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";

// Word's own wording for the failures the adapter can meet.
constexpr const char* kNoMember = "The requested member of the collection does not exist.";
constexpr const char* kNoDocument = "This command is not available because no document is open.";
constexpr const char* kBadPassword = "The password is incorrect.";
constexpr const char* kAlreadyProtected =
    "This method or property is not available because the document is already protected.";
constexpr const char* kEmptyClipboard =
    "This method or property is not available because the Clipboard is empty or not valid.";
constexpr const char* kOutOfRange = "Value out of range";

// Whitespace-only text is content in a document (a run of spaces); attributes keep their
// bytes; declarations, comments and processing instructions are written back as read.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                 pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                                 pugi::parse_comments | pugi::parse_ws_pcdata;

// Far deeper than any word processor nests a document (tables within tables, fields, content
// controls): the walks through nested content go as deep as the document does, and a document
// nested deeper is hostile.
constexpr int kMostNesting = 1000;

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

// Every element below `root` in document order.
template <class Fn>
void ForEachElement(pugi::xml_node root, Fn&& fn) {
  pugi::xml_node node = root.first_child();
  while (node && node != root) {
    if (node.type() == pugi::node_element) fn(node);
    if (node.first_child()) {
      node = node.first_child();
    } else {
      while (node != root && !node.next_sibling()) node = node.parent();
      if (node != root) node = node.next_sibling();
    }
  }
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
std::string Serialized(const pugi::xml_document& xml, std::size_t expected = 0) {
  std::string out;
  out.reserve(expected + expected / 8);
  StringWriter writer(out);
  xml.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  KeepCarriageReturns(out, xml);
  return out;
}

std::string DigestName(int sid) {
  switch (sid) {
    case 1:
      return "MD2";
    case 2:
      return "MD4";
    case 3:
      return "MD5";
    case 4:
      return "SHA1";
    case 7:
      return "RIPEMD160";
    case 12:
      return "SHA256";
    case 13:
      return "SHA384";
    case 14:
      return "SHA512";
    default:
      return "";
  }
}

// The rounds of a stored password hash. The file format allows at most ten million; a
// document asking for more (a hang of minutes, or a count cut down to 32 bits) cannot hold the
// form's password.
unsigned SpinCount(const std::string& text) {
  constexpr unsigned long long kMaxSpinCount = 10000000;
  const unsigned long long count = std::strtoull(text.c_str(), nullptr, 10);
  if (count > kMaxSpinCount) throw AutomationError(kBadPassword);
  return static_cast<unsigned>(count);
}

std::string DigestNameOf(std::string isoName) {
  isoName.erase(std::remove(isoName.begin(), isoName.end(), '-'), isoName.end());
  return isoName;
}

}  // namespace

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

Document& Documents::Open(const fs::path& path, std::string bytes) {
  if (Document* open = FindByPath(path)) {
    open->Activate();
    return *open;
  }
  return Add(Package::FromBytes(path, std::move(bytes)));
}

Document& Documents::Add(std::unique_ptr<Package> package) {
  auto document = std::make_shared<Document>(application_, std::move(package));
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

Document::Document(word::Application* application, std::unique_ptr<Package> package)
    : application_(application), package_(std::move(package)) {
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
  StartExpectedHash();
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

void Document::StartExpectedHash() {
  const std::string& password = application_->expectedPassword_;
  if (password.empty() || settingsPart_.empty() || !package_->Has(settingsPart_)) return;
  // A look at the settings part of its own: the document's prefix of the main namespace is
  // not known before the main part is read, so elements are matched by local name here.
  const std::string bytes = package_->Read(settingsPart_);
  pugi::xml_document settings;
  if (!settings.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto)) return;
  auto local = [](const char* name) {
    const char* colon = std::strchr(name, ':');
    return std::string(colon ? colon + 1 : name);
  };
  pugi::xml_node protection;
  for (pugi::xml_node child : settings.document_element().children())
    if (local(child.name()) == "documentProtection") protection = child;
  if (!protection) return;
  std::string hash, salt, spin, sid;
  for (pugi::xml_attribute attribute : protection.attributes()) {
    const std::string name = local(attribute.name());
    if (name == "hash") hash = attribute.value();
    if (name == "salt") salt = attribute.value();
    if (name == "cryptSpinCount") spin = attribute.value();
    if (name == "cryptAlgorithmSid") sid = attribute.value();
  }
  if (hash.empty()) return;
  try {
    const std::string input = password::LegacyKeyInput(password);
    const std::string saltBytes = password::Base64Decode(salt);
    const unsigned rounds = static_cast<unsigned>(std::strtoul(spin.c_str(), nullptr, 10));
    const std::string digest = DigestName(std::atoi(sid.c_str()));
    // A form lifted before keeps its salt: its hash is remembered, and nothing is worked out.
    if (password::RecallHash(input, saltBytes, rounds, digest, password::Base64Decode(hash)))
      return;
    expectedHash_ = password::StartSaltedHash(input, saltBytes, rounds, digest);
  } catch (const varnel::Error&) {  // a damaged protection: Unprotect says so when asked
  }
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

// ---- protection ----------------------------------------------------------------------------

pugi::xml_node Document::Settings() {
  if (!settingsLoaded_) {
    if (!settingsPart_.empty() && package_->Has(settingsPart_)) {
      const std::string bytes = package_->Read(settingsPart_);
      const auto parsed =
          settings_.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto);
      if (!parsed)
        throw AutomationError(settingsPart_ + " is not well-formed XML (" + parsed.description() +
                              ")");
    } else {
      // A package without settings gets a settings part, its relationship and content type.
      settingsPart_ = JoinPart(mainPart_, "settings.xml");
      auto declaration = settings_.append_child(pugi::node_declaration);
      declaration.append_attribute("version") = "1.0";
      declaration.append_attribute("encoding") = "UTF-8";
      declaration.append_attribute("standalone") = "yes";
      auto root = settings_.append_child(W("settings").c_str());
      root.append_attribute(
          w_.empty() ? "xmlns" : ("xmlns:" + w_.substr(0, w_.size() - 1)).c_str()) = kMainNs;

      const std::string relsPart = RelsPartOf(mainPart_);
      pugi::xml_document rels;
      const std::string relsBytes = ReadPart(relsPart);
      if (relsBytes.empty() || !rels.load_buffer(relsBytes.data(), relsBytes.size(), kParseFlags)) {
        rels.reset();
        rels.append_child("Relationships").append_attribute("xmlns") = kRelNs;
      }
      std::set<std::string> ids;
      for (auto rel : rels.document_element().children())
        ids.insert(rel.attribute("Id").as_string());
      int n = 1;
      while (ids.count("rId" + std::to_string(n))) ++n;
      auto rel = rels.document_element().append_child("Relationship");
      rel.append_attribute("Id") = ("rId" + std::to_string(n)).c_str();
      rel.append_attribute("Type") = kSettingsType;
      rel.append_attribute("Target") = "settings.xml";
      package_->Write(relsPart, Serialized(rels));

      pugi::xml_document types;
      const std::string typesBytes = ReadPart("[Content_Types].xml");
      if (types.load_buffer(typesBytes.data(), typesBytes.size(), kParseFlags)) {
        auto over = types.document_element().append_child("Override");
        over.append_attribute("PartName") = ("/" + settingsPart_).c_str();
        over.append_attribute("ContentType") = kSettingsContentType;
        package_->Write("[Content_Types].xml", Serialized(types));
      }
      extraPartsChanged_ = true;
      settingsChanged_ = true;
    }
    settingsLoaded_ = true;
  }
  return settings_.document_element();
}

int Document::ProtectionType() {
  const pugi::xml_node protection = Settings().child(W("documentProtection").c_str());
  if (!protection) return wdNoProtection;
  // Word enforces a protection whose enforcement attribute is missing.
  if (!OnOff(protection.attribute(W("enforcement").c_str()), true)) return wdNoProtection;
  const std::string edit = protection.attribute(W("edit").c_str()).as_string();
  if (edit == "forms") return wdAllowOnlyFormFields;
  if (edit == "readOnly") return wdAllowOnlyReading;
  if (edit == "comments") return wdAllowOnlyComments;
  if (edit == "trackedChanges") return wdAllowOnlyRevisions;
  return wdNoProtection;
}

void Document::Protect(int type, bool /*noReset: form fields are never reset here*/,
                       const std::string& password) {
  if (ProtectionType() != wdNoProtection) throw AutomationError(kAlreadyProtected);
  const char* edit = type == wdAllowOnlyFormFields  ? "forms"
                     : type == wdAllowOnlyReading   ? "readOnly"
                     : type == wdAllowOnlyComments  ? "comments"
                     : type == wdAllowOnlyRevisions ? "trackedChanges"
                                                    : nullptr;
  if (!edit) throw AutomationError(kOutOfRange);
  pugi::xml_node settings = Settings();
  settings.remove_child(W("documentProtection").c_str());
  // Schema order: documentProtection follows these siblings and precedes all others.
  static const std::set<std::string> before = {"writeProtection",
                                               "view",
                                               "zoom",
                                               "removePersonalInformation",
                                               "removeDateAndTime",
                                               "doNotDisplayPageBoundaries",
                                               "displayBackgroundShape",
                                               "printPostScriptOverText",
                                               "printFractionalCharacterWidth",
                                               "printFormsData",
                                               "embedTrueTypeFonts",
                                               "embedSystemFonts",
                                               "saveSubsetFonts",
                                               "saveFormsData",
                                               "mirrorMargins",
                                               "alignBordersAndEdges",
                                               "bordersDoNotSurroundHeader",
                                               "bordersDoNotSurroundFooter",
                                               "gutterAtTop",
                                               "hideSpellingErrors",
                                               "hideGrammaticalErrors",
                                               "activeWritingStyle",
                                               "proofState",
                                               "formsDesign",
                                               "attachedTemplate",
                                               "linkStyles",
                                               "stylePaneFormatFilter",
                                               "stylePaneSortMethod",
                                               "documentType",
                                               "mailMerge",
                                               "revisionView",
                                               "trackRevisions",
                                               "doNotTrackMoves",
                                               "doNotTrackFormatting"};
  pugi::xml_node after;
  for (pugi::xml_node child : settings.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    if (name.rfind(w_, 0) == 0 && before.count(name.substr(w_.size()))) after = child;
  }
  pugi::xml_node protection =
      after ? settings.insert_child_after(W("documentProtection").c_str(), after)
            : settings.prepend_child(W("documentProtection").c_str());
  protection.append_attribute(W("edit").c_str()) = edit;
  protection.append_attribute(W("enforcement").c_str()) = "1";
  if (!password.empty()) {
    // As current Word writes it: SHA-512, 100000 rounds, 16 random salt bytes, over the
    // legacy key's text.
    const std::string salt = protectionPassword_ == password && protectionSalt_.size() == 16
                                 ? protectionSalt_
                                 : password::RandomBytes(16);
    protectionPassword_ = password;
    protectionSalt_ = salt;
    const std::string hash =
        password::SaltedHash(password::LegacyKeyInput(password), salt, 100000, "SHA512");
    if (password == application_->expectedPassword_)
      password::RememberHash(password::LegacyKeyInput(password), salt, 100000, "SHA512", hash);
    protection.append_attribute(W("cryptProviderType").c_str()) = "rsaAES";
    protection.append_attribute(W("cryptAlgorithmClass").c_str()) = "hash";
    protection.append_attribute(W("cryptAlgorithmType").c_str()) = "typeAny";
    protection.append_attribute(W("cryptAlgorithmSid").c_str()) = "14";
    protection.append_attribute(W("cryptSpinCount").c_str()) = "100000";
    protection.append_attribute(W("hash").c_str()) = password::Base64Encode(hash).c_str();
    protection.append_attribute(W("salt").c_str()) = password::Base64Encode(salt).c_str();
  }
  settingsChanged_ = true;
}

void Document::Unprotect(const std::string& password) {
  pugi::xml_node settings = Settings();
  pugi::xml_node protection = settings.child(W("documentProtection").c_str());
  if (!protection) return;
  auto text = [&](const char* local) {
    return std::string(protection.attribute(W(local).c_str()).as_string());
  };
  bool matches = true;
  try {
    if (!text("hash").empty()) {
      const std::string digest = DigestName(std::atoi(text("cryptAlgorithmSid").c_str()));
      if (digest.empty()) throw AutomationError(kBadPassword);
      const unsigned spin = SpinCount(text("cryptSpinCount"));
      const std::string salt = password::Base64Decode(text("salt"));
      const std::string hash = password::Base64Decode(text("hash"));
      matches =
          password::SaltedHash(password::LegacyKeyInput(password), salt, spin, digest) == hash;
      if (matches && password == application_->expectedPassword_)
        password::RememberHash(password::LegacyKeyInput(password), salt, spin, digest, hash);
      if (matches && digest == "SHA512" && spin == 100000) {  // the form Protect writes
        protectionPassword_ = password;
        protectionSalt_ = salt;
      }
    } else if (!text("hashValue").empty()) {
      const std::string digest = DigestNameOf(text("algorithmName"));
      const unsigned spin = SpinCount(text("spinCount"));
      const std::string salt = password::Base64Decode(text("saltValue"));
      const std::string wanted = password::Base64Decode(text("hashValue"));
      // The ISO form hashes the password itself; Word also writes it over the legacy key.
      matches =
          password::SaltedHash(password::Utf16Le(password), salt, spin, digest) == wanted ||
          password::SaltedHash(password::LegacyKeyInput(password), salt, spin, digest) == wanted;
    } else if (!text("unprotectPassword").empty()) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08X", password::LegacyKey(password));
      matches = EqualsNoCase(hex, text("unprotectPassword"));
    }
  } catch (const AutomationError&) {
    throw;
  } catch (const varnel::Error&) {
    matches = false;
  }
  if (!matches) throw AutomationError(kBadPassword);
  settings.remove_child(protection);
  settingsChanged_ = true;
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

bool Section::ProtectedForForms() const {
  const pugi::xml_node properties = document_->SectionProperties(index_);
  const pugi::xml_node flag = properties.child(document_->W("formProt").c_str());
  return flag && OnOff(flag.attribute(document_->W("val").c_str()), true);
}

void Section::SetProtectedForForms(bool value) {
  if (ProtectedForForms() == value) return;
  pugi::xml_node properties = document_->SectionProperties(index_, true);
  if (!properties) throw AutomationError(kNoMember);
  const std::string flagName = document_->W("formProt");
  properties.remove_child(flagName.c_str());
  if (value) {
    // Schema order: formProt stands before these siblings.
    static const std::set<std::string> later = {
        "vAlign",    "noEndnote", "titlePg",         "textDirection", "bidi",
        "rtlGutter", "docGrid",   "printerSettings", "sectPrChange"};
    pugi::xml_node next;
    for (pugi::xml_node child : properties.children()) {
      const std::string name = child.name();
      if (child.type() == pugi::node_element && name.size() > document_->w_.size() &&
          later.count(name.substr(document_->w_.size()))) {
        next = child;
        break;
      }
    }
    if (next)
      properties.insert_child_before(flagName.c_str(), next);
    else
      properties.append_child(flagName.c_str());
  }
  document_->MarkChanged();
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
  int r = 0;
  for (pugi::xml_node rowNode : document_->Element(position_).children(tr.c_str())) {
    if (++r != row) continue;
    int c = 0;
    for (pugi::xml_node cellNode : rowNode.children(tc.c_str()))
      if (++c == column) return word::Cell(document_, cellNode);
    break;
  }
  throw AutomationError(kNoMember);
}

word::Range Cell::Range() const {
  return word::Range(document_, cell_);
}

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
  const std::string p = d.W("p"), r = d.W("r"), pPr = d.W("pPr"), rPr = d.W("rPr"),
                    tcPr = d.W("tcPr");

  // What survives the rewrite: the first paragraph's properties, the first run's properties
  // (else the paragraph mark's), and the cell's bookmarks, which must not get lost.
  pugi::xml_document keep;
  pugi::xml_node firstParagraph;
  ForEachElement(cell_, [&](pugi::xml_node node) {
    if (!firstParagraph && p == node.name()) firstParagraph = node;
  });
  pugi::xml_node keptPPr, keptRPr;
  if (firstParagraph) {
    if (auto props = firstParagraph.child(pPr.c_str())) keptPPr = keep.append_copy(props);
    pugi::xml_node firstRun;
    ForEachElement(firstParagraph, [&](pugi::xml_node node) {
      if (!firstRun && r == node.name()) firstRun = node;
    });
    if (firstRun && firstRun.child(rPr.c_str())) {
      keptRPr = keep.append_copy(firstRun.child(rPr.c_str()));
    } else if (keptPPr && keptPPr.child(rPr.c_str())) {
      keptRPr = keep.append_copy(keptPPr.child(rPr.c_str()));
      for (const char* markOnly : {"ins", "del", "moveFrom", "moveTo", "rPrChange"})
        keptRPr.remove_child(d.W(markOnly).c_str());
    }
  }
  std::vector<pugi::xml_node> starts, ends;
  const std::string bookmarkStart = d.W("bookmarkStart"), bookmarkEnd = d.W("bookmarkEnd");
  ForEachElement(cell_, [&](pugi::xml_node node) {
    if (bookmarkStart == node.name())
      starts.push_back(keep.append_copy(node));
    else if (bookmarkEnd == node.name())
      ends.push_back(keep.append_copy(node));
  });

  for (pugi::xml_node child = cell_.first_child(); child;) {
    pugi::xml_node next = child.next_sibling();
    if (tcPr != child.name()) cell_.remove_child(child);
    child = next;
  }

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
  const std::string t = d.W("t"), tab = d.W("tab"), br = d.W("br");
  pugi::xml_node last;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    pugi::xml_node para = cell_.append_child(p.c_str());
    last = para;
    if (keptPPr) para.append_copy(keptPPr);
    if (k == 0)
      for (auto start : starts) para.append_copy(start);
    const std::string_view line = paragraphs[k];
    if (line.empty()) continue;
    pugi::xml_node run = para.append_child(r.c_str());
    if (keptRPr) run.append_copy(keptRPr);
    std::string pending;
    auto flush = [&] {
      if (pending.empty()) return;
      pugi::xml_node node = run.append_child(t.c_str());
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
        flush(), run.append_child(tab.c_str());
      else if (c == '\v')
        flush(), run.append_child(br.c_str());
      else if (c == '\f')
        flush(), run.append_child(br.c_str()).append_attribute(d.W("type").c_str()) = "page";
    }
    flush();
  }
  for (auto end : ends) last.append_copy(end);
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
  const int inserted = document_->InsertElements(range.Start(), app.clipboard_.document_element());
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

int Document::InsertElements(int position, const pugi::xml_node& from) {
  Refresh();
  const std::string bookmarkStart = W("bookmarkStart"), bookmarkEnd = W("bookmarkEnd"),
                    id = W("id"), name = W("name");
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
  // The bookmark markers of some elements, in document order.
  auto markersOf = [&](const std::vector<pugi::xml_node>& elements) {
    std::vector<pugi::xml_node> markers;
    auto look = [&](pugi::xml_node node) {
      if (bookmarkStart == node.name() || bookmarkEnd == node.name()) markers.push_back(node);
    };
    for (pugi::xml_node element : elements) look(element), ForEachElement(element, look);
    return markers;
  };
  // Pasted markers are checked against the document's as they were before the paste.
  if (!markersOf(added).empty()) IndexBookmarks();
  for (pugi::xml_node& element : added)
    element = anchor ? body_.insert_copy_before(element, anchor)
              : own  ? body_.insert_copy_before(element, own)
                     : body_.append_copy(element);
  const std::vector<pugi::xml_node> markers = markersOf(added);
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
