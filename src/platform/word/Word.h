// The word-processor stand-in: Word's automation object model, with Word's names, over .docx
// packages held in memory. One process-wide Application holds the open documents; the
// objects below a document (sections, tables, cells, ranges) are light handles that are
// valid until the document's structure changes, as the automation objects are used.
//
// Positions (Range.Start/End, Document.Range) count the block elements of the document's body
// (paragraphs, tables, ...): a range is a run of whole body elements, or the inside of one cell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/word/Errors.h"
#include "platform/word/PasswordHash.h"

namespace word {

enum WdProtectionType : int {
  wdNoProtection = -1,
  wdAllowOnlyRevisions = 0,
  wdAllowOnlyComments = 1,
  wdAllowOnlyFormFields = 2,
  wdAllowOnlyReading = 3,
};
enum WdGoToItem : int { wdGoToSection = 0 };
enum WdGoToDirection : int { wdGoToAbsolute = 1 };
enum WdInformation : int { wdActiveEndPageNumber = 3, wdNumberOfPagesInDocument = 4 };

class Application;
class Document;

// The value of an on/off attribute (w:val of a toggle): off for "0", "false" and "off";
// `absent` when there is no attribute.
bool OnOff(pugi::xml_attribute attribute, bool absent);
class Package;
class PageLayout;
class Range;
class Tables;

class Section {
 public:
  Section(word::Document* document, int index) : document_(document), index_(index) {}
  int Index() const { return index_; }
  word::Range Range() const;
  bool ProtectedForForms() const;
  void SetProtectedForForms(bool value);

 private:
  word::Document* document_;
  int index_;
};

// All sections of a document, or those a range touches (first..first+count-1).
class Sections {
 public:
  Sections(word::Document* document, int first, int count)
      : document_(document), first_(first), count_(count) {}
  int Count() const { return count_; }
  Section Item(int index) const;
  Section operator()(int index) const { return Item(index); }

 private:
  word::Document* document_;
  int first_;
  int count_;
};

class Cell {
 public:
  Cell(word::Document* document, pugi::xml_node cell) : document_(document), cell_(cell) {}
  word::Range Range() const;

 private:
  word::Document* document_;
  pugi::xml_node cell_;
};

class Table {
 public:
  Table(word::Document* document, int position) : document_(document), position_(position) {}
  word::Range Range() const;
  // Row-th w:tr, then its Column-th w:tc; each w:tc counts once, whatever it spans.
  word::Cell Cell(int row, int column) const;
  int RowCount() const;

 private:
  word::Document* document_;
  int position_;
};

// The tables of a range: `count` entries of the document's table index from `first` on.
class Tables {
 public:
  Tables(word::Document* document, int first, int count)
      : document_(document), first_(first), count_(count) {}
  int Count() const { return count_; }
  Table Item(int index) const;
  Table operator()(int index) const { return Item(index); }

 private:
  word::Document* document_;
  int first_;
  int count_;
};

class Range {
 public:
  // Body elements start..end-1.
  Range(word::Document* document, int start, int end)
      : document_(document), start_(start), end_(end) {}
  // The inside of one table cell.
  Range(word::Document* document, pugi::xml_node cell);
  // A bookmark's range; `endMarker` is its w:bookmarkEnd (page of the range's end).
  Range(word::Document* document, int start, int end, pugi::xml_node endMarker)
      : document_(document), start_(start), end_(end), endMarker_(endMarker) {}

  word::Document& Document() const { return *document_; }
  int Start() const {
    Locate();
    return start_;
  }
  int End() const {
    Locate();
    return end_;
  }
  pugi::xml_node CellNode() const { return cell_; }
  pugi::xml_node EndMarker() const { return endMarker_; }

  // Paragraph texts joined by "\r"; a cell adds the end-of-cell mark "\r\x07".
  std::string Text() const;
  // Replaces the content, keeping the first paragraph's and run's properties. "\r", "\n" and
  // "\r\n" start paragraphs, "\v" is a line break, "\t" a tab.
  void SetText(const std::string& text);
  word::Tables Tables() const;
  word::Sections Sections() const;
  void Select() const;
  int Information(int type) const;

 private:
  // A cell's range learns its body position only when asked: finding it walks the body, and
  // reading or writing the cell does not need it.
  void Locate() const {
    if (!located_) LocateCell();
  }
  void LocateCell() const;

  word::Document* document_;
  mutable int start_ = 0;
  mutable int end_ = 0;
  mutable bool located_ = true;
  pugi::xml_node cell_;
  pugi::xml_node endMarker_;
};

class Bookmark {
 public:
  Bookmark(word::Document* document, pugi::xml_node start) : document_(document), start_(start) {}
  std::string Name() const;
  word::Range Range() const;

 private:
  word::Document* document_;
  pugi::xml_node start_;
};

class Bookmarks {
 public:
  explicit Bookmarks(word::Document* document) : document_(document) {}
  bool Exists(const std::string& name) const;
  Bookmark Item(const std::string& name) const;
  Bookmark operator()(const std::string& name) const { return Item(name); }
  int Count() const;

 private:
  word::Document* document_;
};

// The insertion point or selected block of a document's window.
class Selection {
 public:
  explicit Selection(word::Document* document) : document_(document) {}
  int Start() const;
  int End() const;
  word::Range Range() const;
  void Copy() const;
  void Cut() const;
  void Paste() const;
  int Information(int type) const;

 private:
  word::Document* document_;
};

class Window {
 public:
  explicit Window(std::string caption) : caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }

 private:
  std::string caption_;
};

class Document {
 public:
  Document(word::Application* application, std::unique_ptr<Package> package, bool readOnly = false);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // File name, as the window caption and Documents.Item show it.
  std::string Name() const;
  std::filesystem::path FullName() const;
  Window ActiveWindow() const { return Window(Name()); }
  void Activate();

  word::Sections Sections();
  word::Bookmarks Bookmarks() { return word::Bookmarks(this); }
  word::Range Range(int start, int end);
  word::Range Content();
  word::Selection Selection() { return word::Selection(this); }
  // Only what the adapter uses: What = wdGoToSection, Which = wdGoToAbsolute.
  word::Range GoTo(int what, int which, int count, const std::string& name = "");

  int ProtectionType();
  void Protect(int type, bool noReset, const std::string& password);
  void Unprotect(const std::string& password);
  // Lifts the protection of a document opened read-only without asking for its password. The
  // protection guards editing, and nothing of a read-only document reaches its file, so a reader
  // need not prove the password: its hash (100,000 rounds) is not worked out, and a form protected
  // under another password reads as any other. Fails on a document opened for writing.
  void LiftProtectionForReading();

  // Opened read-only (Documents::Open): Save and SaveAs fail; SaveCopyAs writes a copy elsewhere.
  bool ReadOnly() const { return readOnly_; }

  // Changes with every change of the document: no two states of any documents of the process
  // share a revision (page-layout providers key their results by it).
  std::uint64_t Revision() const { return revision_; }

  // True when nothing changed since the document was opened or last saved.
  bool Saved() const;
  // Writes the package back (atomically) when something changed. Both fail on a document opened
  // read-only.
  void Save();
  void SaveAs(const std::filesystem::path& path);
  // Writes the package as it stands to another file, leaving this document's path and state
  // alone (a page-layout provider lays out such a copy).
  void SaveCopyAs(const std::filesystem::path& path);

  // The XML beneath the object model, for page-layout providers and tests.
  const pugi::xml_document& MainXml() const { return xml_; }
  std::string W(const char* local) const { return w_ + local; }
  int ElementCount();
  pugi::xml_node Element(int position);
  int SectionCount();
  // Body positions [first, end) of section `index` (1-based).
  std::pair<int, int> SectionSpan(int index);
  int SectionOfPosition(int position);
  // The w:sectPr of a section; created (empty) for the last section when `create` is set.
  pugi::xml_node SectionProperties(int index, bool create = false);
  // Body position of the top-level element holding `node`, -1 outside the body.
  int PositionOf(pugi::xml_node node);
  // Where the tables of the body positions [start, end) stand in the table index: the first
  // one's place and how many there are.
  std::pair<int, int> TablesIn(int start, int end);
  // Body position of the index-th table of the body (0-based).
  int TablePosition(int index);
  std::string ReadPart(const std::string& name) const;
  word::Application& Application() const { return *application_; }

 private:
  friend class word::Range;
  friend class word::Selection;
  friend class word::Section;
  friend class word::Bookmarks;
  friend class word::Bookmark;
  friend class word::Table;

  void Refresh();
  // Every change of the main part goes through here. A change that may have added, removed or
  // replaced bookmark markers (or does not know) drops the bookmark index; the pastes and cuts
  // keep it up to date themselves.
  void MarkChanged(bool bookmarksKept = false) {
    xmlChanged_ = true;
    if (!bookmarksKept) bookmarks_.fresh = false;
    NewRevision();
  }
  void NewRevision();
  void MarkStructureChanged();
  pugi::xml_node Settings();
  // The bookmark index, built by one walk over the body when it is not fresh.
  void IndexBookmarks();
  void ForgetMarker(pugi::xml_node marker);
  void RecordMarker(pugi::xml_node marker);
  pugi::xml_node FindBookmarkStart(const std::string& name);
  pugi::xml_node FindBookmarkEnd(const std::string& id);
  void RemoveElements(int start, int end);
  // Where bookmark markers lie among the element children of `from`, as this document names
  // them: for each, the place of its element among those children, then the indexes of the
  // children leading down to it; in document order.
  using MarkerPaths = std::vector<std::vector<int>>;
  MarkerPaths MarkerPathsIn(const pugi::xml_node& from) const;
  // Copies of the element children of `from` at `position`; `markers` are their MarkerPathsIn.
  int InsertElements(int position, const pugi::xml_node& from, const MarkerPaths& markers);
  void Serialize();
  void WriteMainPart();

  word::Application* application_;
  std::unique_ptr<Package> package_;
  bool readOnly_ = false;
  std::string mainPart_;
  std::string settingsPart_;
  std::unique_ptr<char[]> mainPartBuffer_;  // parsed in place: lives as long as xml_
  pugi::xml_document xml_;
  pugi::xml_node body_;
  std::string w_ = "w:";
  pugi::xml_document settings_;
  bool settingsLoaded_ = false;
  bool xmlChanged_ = false;
  bool settingsChanged_ = false;
  std::size_t mainPartSize_ = 0;  // of the main part as it was read
  // The salt of the protection last lifted or set with a password: protecting again with the
  // same password keeps it, so the (costly) hash need not be worked out anew.
  std::string protectionPassword_, protectionSalt_;
  // The hash of the expected password, worked out ahead (see ExpectProtectionPassword).
  void StartExpectedHash();
  password::PendingHash expectedHash_;
  bool extraPartsChanged_ = false;

  bool fresh_ = false;
  // Where the bookmark markers of the body are, so that finding a bookmark, and pasting a
  // stretch that holds some, need not walk the whole body. `unique` is false when a name or id
  // occurs more than once (a document we did not write): the index then answers with the first
  // in document order and is simply built again after every paste or cut.
  struct BookmarkIndex {
    bool fresh = false;
    bool unique = true;
    std::unordered_map<std::string, pugi::xml_node> startByName;  // by lower-case name
    std::unordered_map<std::string, pugi::xml_node> startById;
    std::unordered_map<std::string, pugi::xml_node> endById;
    long maxId = 0;
  } bookmarks_;
  std::uint64_t revision_ = 0;
  std::vector<pugi::xml_node> elements_;
  std::vector<int> sectionEnds_;
  std::vector<int> tablePositions_;  // body positions of the top-level tables, ascending
  int selectionStart_ = 0;
  int selectionEnd_ = 0;
};

class Documents {
 public:
  explicit Documents(word::Application* application) : application_(application) {}
  int Count() const { return static_cast<int>(documents_.size()); }
  Document& Item(int index) const;
  Document& operator()(int index) const { return Item(index); }
  // Opens a .docx and makes it the active document; a document already open is activated.
  Document& Open(const std::filesystem::path& path);
  // The same of a file's bytes read already (Package::FromBytes): opened under `path`, which
  // is not read. A document opened read-only is never saved under its name (see
  // Document::ReadOnly), and no hash of the expected password is started for it.
  Document& Open(const std::filesystem::path& path, std::string bytes, bool readOnly = false);
  // The open document with this file name (as its caption shows it), or null.
  word::Document* FindByName(const std::string& name) const;
  word::Document* FindByPath(const std::filesystem::path& path) const;
  void Close(Document& document);
  // Closes every document without saving.
  void CloseAll();
  // A document stays alive while an adapter still refers to it.
  std::shared_ptr<Document> Share(Document& document) const;

 private:
  friend class Application;
  Document& Add(std::unique_ptr<Package> package, bool readOnly = false);
  Application* application_;
  std::vector<std::shared_ptr<Document>> documents_;
};

class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The running application, or null.
  static std::shared_ptr<Application> Running();
  // The running application; when none runs, an empty one is started.
  static std::shared_ptr<Application> Connect();
  // Ends the running application, closing its documents without saving.
  static void Shutdown();

  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  const std::string& Version() const { return version_; }
  void SetVersion(std::string version) { version_ = std::move(version); }

  word::Documents& Documents() { return documents_; }
  // Fails as Word does when no document is open.
  Document& ActiveDocument();
  word::Selection Selection() { return ActiveDocument().Selection(); }

  word::PageLayout& PageLayout();
  void SetPageLayout(std::shared_ptr<word::PageLayout> layout);

  // The password the caller will lift documents' protection with. A document opened while one
  // is set starts checking it against its protection's hash at once, on a thread of its own,
  // while the rest of the document is read.
  void ExpectProtectionPassword(std::string password) { expectedPassword_ = std::move(password); }

 private:
  friend class Document;
  friend class word::Documents;
  friend class word::Selection;

  bool visible_ = false;
  std::string version_ = "16.0";
  word::Documents documents_;
  std::weak_ptr<Document> active_;
  pugi::xml_document clipboard_;
  bool clipboardFull_ = false;
  // The clipboard's bookmark markers, found once for the pastes that follow a copy.
  std::optional<std::pair<std::string, std::vector<std::vector<int>>>> clipboardMarkers_;
  std::shared_ptr<word::PageLayout> layout_;
  std::string expectedPassword_;
};

}  // namespace word
