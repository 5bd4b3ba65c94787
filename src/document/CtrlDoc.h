// TCtrlDoc, the one class that talks to the word processor: it attaches to the running
// application, picks the form's document by the start of its window caption, and offers the
// operations the form is addressed by (section, table, row, column; bookmark names).
#pragma once

#include <memory>
#include <string>

#include "platform/Error.h"
#include "platform/word/Word.h"

namespace varnel {

class TCtrlDoc {
 public:
  TCtrlDoc() = default;
  ~TCtrlDoc() = default;  // the application and its documents stay open
  TCtrlDoc(const TCtrlDoc&) = delete;
  TCtrlDoc& operator=(const TCtrlDoc&) = delete;

  // Finds the document whose caption begins with `titlePrefix` (empty: the active document).
  // When the word processor cannot be reached, tells the user and raises AbortError.
  bool AttachDocument(const std::string& titlePrefix, bool visible);
  bool SetWordVisible(bool visible);
  std::string GetWordVersion();

  int SectionCount();
  int TableCount(int section);
  bool HasTable(int section, int table);
  bool SetCellText(int section, int table, int row, int column, const std::string& text);
  // The cell's text with the end-of-cell mark; empty when the table does not exist. A document
  // protected for forms is unprotected first (and stays so).
  std::string GetCellText(int section, int table, int row, int column);
  int BookmarkSection(const std::string& name);
  void LockSection(int section);
  void UnlockSection(int section);
  bool CopyFirstBlock(int section, int table);
  void AddBlockCopies(int section, int table, int count);
  bool TrimToFirstTable(int section);
  void GoToSection(int section);
  // prompt + "已超出" + limit + "页;" when the pages from the page of `first` up to (not
  // including) the page of `second` (empty: to the end) are more than `limit`; else empty.
  std::string CheckPageSpan(const std::string& first, const std::string& second,
                            const std::string& prompt, int limit);

  // The attached document; fails when the caption rule found none.
  word::Document& Document();
  word::Application& Word();

 private:
  word::Table TableOf(int section, int table);

  std::shared_ptr<word::Application> word_;
  std::weak_ptr<word::Document> document_;
  bool attached_ = false;
  std::string prefix_;
};

// The caption rule: true when the caption's first bytes (as many as the prefix has, both in
// the form's 8-bit code page) equal the prefix. An empty prefix matches every caption.
bool CaptionMatches(const std::string& caption, const std::string& titlePrefix);

// The failure of an operation when no open document's caption begins with the title prefix.
Error NoFormDocumentError(const std::string& titlePrefix);

// The form's document by the caption rule: the active document when it matches (or the prefix
// is empty), else the first open document that matches; none when no caption matches. Raises
// the application's error when no document is open.
std::shared_ptr<word::Document> FindFormDocument(word::Application& application,
                                                 const std::string& titlePrefix);

}  // namespace varnel
