#include "document/CtrlDoc.h"

#include <optional>

#include "form/AwardTables.h"
#include "platform/Error.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Gbk.h"
#include "platform/word/PageLayout.h"

namespace varnel {

bool CaptionMatches(const std::string& caption, const std::string& titlePrefix) {
  // The form compares 8-bit texts byte by byte: a caption shorter than the prefix never matches.
  // The caption is the file's name, which may be in GBK bytes (see Utf8Text).
  const std::string prefix = gbk::FromUtf8(titlePrefix);
  const std::string text = gbk::FromUtf8(gbk::Utf8Text(caption));
  return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

Error NoFormDocumentError(const std::string& titlePrefix) {
  return Error("没有找到标题以“" + titlePrefix + "”开头的Word文档");
}

std::shared_ptr<word::Document> FindFormDocument(word::Application& application,
                                                 const std::string& titlePrefix) {
  word::Document& active = application.ActiveDocument();
  if (titlePrefix.empty() || CaptionMatches(active.ActiveWindow().Caption(), titlePrefix))
    return application.Documents().Share(active);
  word::Documents& documents = application.Documents();
  for (int i = 1; i <= documents.Count(); ++i) {
    word::Document& candidate = documents.Item(i);
    if (CaptionMatches(candidate.ActiveWindow().Caption(), titlePrefix))
      return documents.Share(candidate);
  }
  return nullptr;
}

bool TCtrlDoc::AttachDocument(const std::string& titlePrefix, bool visible) {
  word_.reset();
  document_.reset();
  attached_ = false;
  prefix_ = titlePrefix;
  try {
    word_ = word::Application::Connect();
    document_ = FindFormDocument(*word_, titlePrefix);
    attached_ = true;
  } catch (const std::exception&) {
    // The long sentence is the box's title and the short one its text, as the form has them.
    ui::Message box;
    box.owner = ui::Owner::Nobody();
    box.caption = "请检查机器上是否正确安装Word2000/XP!";
    box.text = "Word错误";
    box.buttons = ui::Buttons::Ok;
    ui::ShowMessage(box);
    throw AbortError();
  }
  SetWordVisible(visible);
  return true;
}

bool TCtrlDoc::SetWordVisible(bool visible) {
  try {
    Word().SetVisible(visible);
    return true;
  } catch (const std::exception& e) {
    ui::Message box;
    box.owner = ui::Owner::Application();
    box.text = e.what();
    ui::ShowMessage(box);
    word_.reset();  // the next use connects again
    return false;
  }
}

word::Application& TCtrlDoc::Word() {
  if (!word_) word_ = word::Application::Connect();
  return *word_;
}

std::string TCtrlDoc::GetWordVersion() {
  return Word().Version();
}

word::Document& TCtrlDoc::Document() {
  auto document = document_.lock();
  if (document) {
    // A document closed since the attach is gone for the adapter too.
    if (word_ && word_->Documents().Share(*document)) return *document;
  }
  if (!attached_) throw Error("Word文档尚未连接");
  throw NoFormDocumentError(prefix_);
}

int TCtrlDoc::SectionCount() {
  return Document().Sections().Count();
}

int TCtrlDoc::TableCount(int section) {
  return Document().Sections().Item(section).Range().Tables().Count();
}

bool TCtrlDoc::HasTable(int section, int table) {
  return table <= TableCount(section);
}

word::Table TCtrlDoc::TableOf(int section, int table) {
  return Document().Sections().Item(section).Range().Tables().Item(table);
}

bool TCtrlDoc::SetCellText(int section, int table, int row, int column, const std::string& text) {
  const word::Tables tables = Document().Sections().Item(section).Range().Tables();
  if (table > tables.Count()) return false;
  tables.Item(table).Cell(row, column).Range().SetText(text);
  return true;
}

std::string TCtrlDoc::GetCellText(int section, int table, int row, int column) {
  if (!HasTable(section, table)) return {};
  word::Document& document = Document();
  if (document.ProtectionType() == word::wdAllowOnlyFormFields)
    document.Unprotect(kProtectPassword);
  return TableOf(section, table).Cell(row, column).Range().Text();
}

int TCtrlDoc::BookmarkSection(const std::string& name) {
  word::Bookmarks bookmarks = Document().Bookmarks();
  if (!bookmarks.Exists(name)) return -1;
  return bookmarks.Item(name).Range().Sections().Item(1).Index();
}

void TCtrlDoc::LockSection(int section) {
  Document().Sections().Item(section).SetProtectedForForms(true);
}

void TCtrlDoc::UnlockSection(int section) {
  Document().Sections().Item(section).SetProtectedForForms(false);
}

bool TCtrlDoc::CopyFirstBlock(int section, int table) {
  if (!HasTable(section, table)) return false;
  AddBlockCopies(section, table, 1);
  return true;
}

void TCtrlDoc::AddBlockCopies(int section, int table, int count) {
  if (count < 1 || !HasTable(section, table)) return;
  word::Document& document = Document();
  // Always from the section's start to the end of its first table, whatever `table` is. It is
  // copied once and pasted after itself as often as asked: each copy costs its own paste only.
  const int start = document.Sections().Item(section).Range().Start();
  const int end = TableOf(section, 1).Range().End();
  document.Range(start, end).Select();
  word::Selection selection = document.Selection();
  selection.Copy();
  document.Range(end, end).Select();  // the insertion point after the block
  for (int i = 0; i < count; ++i) selection.Paste();
}

bool TCtrlDoc::TrimToFirstTable(int section) {
  const int tables = TableCount(section);
  if (tables < 2) return false;
  word::Document& document = Document();
  const int start = TableOf(section, 1).Range().End();
  const int end = TableOf(section, tables).Range().End();
  document.Range(start, end).Select();
  document.Selection().Cut();
  return true;
}

std::string TCtrlDoc::CheckPageSpan(const std::string& first, const std::string& second,
                                    const std::string& prompt, int limit) {
  // The page of the first bookmark's end up to that of the second's (with none, the page count
  // plus one), as Range.Information and Selection.Information give them; asked of the layout as
  // one span, so that a layout unsure of the absolute pages can still be sure of their distance.
  word::Document& document = Document();
  word::Bookmarks bookmarks = document.Bookmarks();
  const word::Range firstRange = bookmarks.Item(first).Range();
  std::optional<word::Range> secondRange;
  if (!second.empty()) secondRange = bookmarks.Item(second).Range();
  if (!document.Application().PageLayout().SpanExceeds(
          document, firstRange, secondRange ? &*secondRange : nullptr, limit))
    return {};
  return prompt + "已超出" + std::to_string(limit) + "页;";
}

void TCtrlDoc::GoToSection(int section) {
  Document().GoTo(word::wdGoToSection, word::wdGoToAbsolute, section, "").Select();
}

}  // namespace varnel
