// What the files of the object model share and nothing else sees: the namespaces and parts a
// document is made of, the word processor's own wording for its failures, how parts are read
// and printed, and the walks and names the object model uses throughout. Word.cpp holds the
// application, the documents and a document's parts; Protection.cpp the document's
// protection; RangeText.cpp the text of ranges; Splicing.cpp the moves of whole elements
// (the clipboard, removing and inserting).
#pragma once

#include <cstddef>
#include <memory>
#include <pugixml.hpp>
#include <string>

namespace word {

class Application;
class Package;

namespace detail {

inline constexpr const char* kMainNs =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kStrictMainNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kSettingsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr const char* kSettingsContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";

// Word's own wording for the failures the adapter can meet.
inline constexpr const char* kNoMember = "The requested member of the collection does not exist.";
inline constexpr const char* kNoDocument =
    "This command is not available because no document is open.";
inline constexpr const char* kBadPassword = "The password is incorrect.";
inline constexpr const char* kAlreadyProtected =
    "This method or property is not available because the document is already protected.";
inline constexpr const char* kEmptyClipboard =
    "This method or property is not available because the Clipboard is empty or not valid.";
inline constexpr const char* kOutOfRange = "Value out of range";
inline constexpr const char* kReadOnlyDocument =
    "This document was opened read-only and cannot be saved.";

// Whitespace-only text is content in a document (a run of spaces); attributes keep their
// bytes; declarations, comments and processing instructions are written back as read.
inline constexpr unsigned kParseFlags =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_declaration |
    pugi::parse_doctype | pugi::parse_pi | pugi::parse_comments | pugi::parse_ws_pcdata;

// Far deeper than any word processor nests a document (tables within tables, fields, content
// controls): the walks through nested content go as deep as the document does, and a document
// nested deeper is hostile.
inline constexpr int kMostNesting = 1000;

// True when elements stand more than `most` deep below `root` (counted without descending
// further than that).
bool NestedDeeperThan(const pugi::xml_node& root, int most);
// The application the process runs, if any.
std::shared_ptr<Application>& RunningApplication();
bool EqualsNoCase(const std::string& a, const std::string& b);
bool EndsWith(const std::string& text, const std::string& tail);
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

// The part a relationship's target names, from the part that holds the relationship.
std::string JoinPart(const std::string& base, const std::string& target);
// The .rels part of a part.
std::string RelsPartOf(const std::string& part);
bool LocalNameIs(pugi::xml_node node, const char* local);
// The target of the first relationship of a type in a .rels part, or "".
std::string RelationshipTarget(const Package& package, const std::string& relsPart,
                               const std::string& typeTail);
// A part printed as it is written back; `expected`: about how long the text will be (what the
// part held when it was read).
std::string Serialized(const pugi::xml_document& xml, std::size_t expected = 0);

}  // namespace detail
}  // namespace word
