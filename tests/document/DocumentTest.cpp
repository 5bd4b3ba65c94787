// TCtrlDoc and TWriteBook over real documents opened in the word-processor stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document/CtrlDoc.h"
#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/Error.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/word/Word.h"
#include "support/DocxFixture.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;
using varnel::TCtrlDoc;
using varnel::TWriteBook;

const std::string kFormName = "Tesmar计划评审专家推荐表";
constexpr int kAward = 9;  // the form whose title is kFormName

// Eight sections; the form's reserved table in section 2; two bookmarks (sections 3 and 6); a
// section (4) with three tables and a bookmark at its start.
std::string FormBody() {
  std::string body;
  body += docx::P("cover") + docx::Table({{"name", ""}}) + docx::SectionBreak();
  body += docx::Table({{"", "", "", "status", ""}, {"r2", "", "", "", ""}}) + docx::SectionBreak();
  body += docx::Bookmark("ORVIK_FIRST", 1, "part three") + docx::SectionBreak();
  body += docx::Bookmark("T_RZ_ADMINEXP", 2, "positions") +
          docx::Table({{"no", "unit"}, {"", ""}}) + docx::P("between") +
          docx::Table({{"old copy"}}) + docx::P("") + docx::Table({{"old copy 2"}}) +
          docx::SectionBreak();
  body += docx::P("five") + docx::SectionBreak();
  body += docx::Bookmark("ORVIK_SECOND", 3, "part six") + docx::SectionBreak();
  body += docx::P("seven") + docx::SectionBreak();
  body += docx::Bookmark("ORVIK_LAST", 4, "eight");
  return body;
}

class DocumentLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    word::Application::Shutdown();
    varnel::CurrentAwardType = 9;
  }
  void TearDown() override { word::Application::Shutdown(); }
  word::Application& App() { return *word::Application::Connect(); }
  fs::path Make(const std::string& name, const std::string& body = FormBody(),
                const std::string& settings = "") {
    const fs::path path = dir_ / name;
    docx::Write(path, body, settings);
    return path;
  }
  word::Document& Open(const std::string& name, const std::string& body = FormBody()) {
    return App().Documents().Open(Make(name, body));
  }
  std::vector<int> Locked(word::Document& document) {
    std::vector<int> locked;
    for (int i = 1; i <= document.Sections().Count(); ++i)
      if (document.Sections().Item(i).ProtectedForForms()) locked.push_back(i);
    return locked;
  }

  testing_support::TempDir dir_;
  ui::ScopedScriptedDialogs dialogs_;
};

// ---- attaching -----------------------------------------------------------------------------

struct CaptionCase {
  std::string caption;
  std::string prefix;
  bool matches;
};

class CaptionRule : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionRule, ComparesTheCaptionsFirstBytes) {
  EXPECT_EQ(varnel::CaptionMatches(GetParam().caption, GetParam().prefix), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Captions, CaptionRule,
                         ::testing::Values(CaptionCase{kFormName, kFormName, true},
                                           CaptionCase{kFormName + ".docx", kFormName, true},
                                           CaptionCase{"Tesmar计划", kFormName, false},
                                           CaptionCase{"other.docx", kFormName, false},
                                           CaptionCase{"anything.docx", "", true},
                                           CaptionCase{"tesmar计划评审专家推荐表.docx", kFormName,
                                                       false}));

TEST_F(DocumentLayer, AnEmptyPrefixTakesTheActiveDocument) {
  Open("one.docx");
  word::Document& second = Open("two.docx");
  TCtrlDoc doc;
  EXPECT_TRUE(doc.AttachDocument("", true));
  EXPECT_EQ(&doc.Document(), &second);
  EXPECT_TRUE(App().Visible());
}

TEST_F(DocumentLayer, TheWalkFindsTheFormWhenItIsNotActive) {
  word::Document& form = Open(kFormName + ".docx");
  Open("letter.docx");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  EXPECT_EQ(&doc.Document(), &form);
}

TEST_F(DocumentLayer, TheLowerIndexWinsAmongMatchingDocuments) {
  Open("other.docx");
  word::Document& first = App().Documents().Open(Make(kFormName + "-a.docx"));
  App().Documents().Open(Make(kFormName + "-b.docx"));
  App().Documents().Item(1).Activate();
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  EXPECT_EQ(&doc.Document(), &first);
}

TEST_F(DocumentLayer, WithoutADocumentTheUserIsToldAndTheActionAborted) {
  TCtrlDoc doc;
  EXPECT_THROW(doc.AttachDocument(kFormName, true), varnel::AbortError);
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "请检查机器上是否正确安装Word2000/XP!");
  EXPECT_EQ(dialogs_->Last().text, "Word错误");
  EXPECT_EQ(dialogs_->Last().owner, ui::OwnerKind::None);
  EXPECT_EQ(dialogs_->Last().buttons, ui::Buttons::Ok);
  EXPECT_THROW(TWriteBook{kAward}, varnel::AbortError);
}

TEST_F(DocumentLayer, WithoutAMatchingDocumentEveryOperationFails) {
  word::Document& letter = Open("letter.docx");
  TCtrlDoc doc;
  EXPECT_TRUE(doc.AttachDocument(kFormName, true));
  EXPECT_EQ(dialogs_->Count(), 0u);
  EXPECT_THROW(doc.SectionCount(), varnel::Error);
  EXPECT_THROW(doc.SetCellText(2, 1, 1, 1, "x"), varnel::Error);
  EXPECT_THROW(doc.GetCellText(2, 1, 1, 1), varnel::Error);
  EXPECT_THROW(doc.LockSection(2), varnel::Error);
  EXPECT_TRUE(letter.Saved()) << "no other document was touched";
}

TEST_F(DocumentLayer, VersionAndVisibility) {
  Open("v.docx");
  TCtrlDoc doc;
  doc.AttachDocument("", false);
  EXPECT_FALSE(App().Visible());
  EXPECT_EQ(doc.GetWordVersion(), "16.0");
  App().SetVersion("9.0");
  EXPECT_EQ(doc.GetWordVersion(), "9.0");
  EXPECT_TRUE(doc.SetWordVisible(true));
  EXPECT_TRUE(App().Visible());
}

// ---- cells ---------------------------------------------------------------------------------

TEST_F(DocumentLayer, CellsAreAddressedBySectionTableRowAndColumn) {
  Open(kFormName + ".docx");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  EXPECT_EQ(doc.SectionCount(), 8);
  EXPECT_EQ(doc.TableCount(4), 3);
  EXPECT_EQ(doc.TableCount(3), 0);
  EXPECT_TRUE(doc.HasTable(4, 3));
  EXPECT_FALSE(doc.HasTable(4, 4));
  std::string text;
  text = doc.GetCellText(2, 1, 1, 4);
  EXPECT_EQ(text, "status\r\x07");
  text = doc.GetCellText(2, 1, 1, 3);
  EXPECT_EQ(text, "\r\x07") << "an empty cell reads as the end-of-cell mark";
  text = doc.GetCellText(3, 1, 1, 1);
  EXPECT_EQ(text, "") << "a missing table reads empty";
  EXPECT_FALSE(doc.SetCellText(3, 1, 1, 1, "nowhere"));
  EXPECT_TRUE(doc.SetCellText(2, 1, 1, 3, "<XM/>"));
  text = doc.GetCellText(2, 1, 1, 3);
  EXPECT_EQ(text, "<XM/>\r\x07");
  EXPECT_THROW(doc.GetCellText(9, 1, 1, 1), word::AutomationError);
}

TEST_F(DocumentLayer, ReadingAProtectedDocumentLeavesItUnprotected) {
  word::Document& document = Open(kFormName + ".docx");
  document.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  std::string text;
  doc.SetCellText(2, 1, 1, 4, "written under protection");  // writing does not touch protection
  EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
  text = doc.GetCellText(2, 1, 1, 4);
  EXPECT_EQ(text, "written under protection\r\x07");
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
}

TEST_F(DocumentLayer, ReadingADocumentProtectedWithAnotherPasswordFails) {
  word::Document& document = Open(kFormName + ".docx");
  document.Protect(word::wdAllowOnlyFormFields, true, "other");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  EXPECT_THROW(doc.GetCellText(2, 1, 1, 4), word::AutomationError);
  EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
}

// ---- bookmarks, blocks, navigation ---------------------------------------------------------

TEST_F(DocumentLayer, BookmarkSectionIsTheSectionOfTheBookmark) {
  Open(kFormName + ".docx");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  EXPECT_EQ(doc.BookmarkSection("ORVIK_FIRST"), 3);
  EXPECT_EQ(doc.BookmarkSection("T_RZ_ADMINEXP"), 4);
  EXPECT_EQ(doc.BookmarkSection("ORVIK_LAST"), 8);
  EXPECT_EQ(doc.BookmarkSection("ORVIK_NONE"), -1);
}

TEST_F(DocumentLayer, TrimKeepsOnlyTheFirstTable) {
  word::Document& document = Open(kFormName + ".docx");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  EXPECT_TRUE(doc.TrimToFirstTable(4));
  EXPECT_EQ(doc.TableCount(4), 1);
  EXPECT_EQ(document.Sections().Item(4).Range().Text(),
            "positions\rno\r\x07unit\r\x07\r\x07\r\x07\r\x07\r\x07\r");
  EXPECT_EQ(doc.SectionCount(), 8);
  EXPECT_EQ(doc.BookmarkSection("T_RZ_ADMINEXP"), 4);
  // With one table left, nothing more is cut.
  const std::string before = document.Sections().Item(4).Range().Text();
  EXPECT_FALSE(doc.TrimToFirstTable(4));
  EXPECT_EQ(document.Sections().Item(4).Range().Text(), before);
  EXPECT_FALSE(doc.TrimToFirstTable(3));
}

TEST_F(DocumentLayer, BlockCopiesFollowTheFirstBlock) {
  word::Document& document = Open(kFormName + ".docx");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  doc.TrimToFirstTable(4);
  const std::string single = document.Sections().Item(4).Range().Text();
  doc.AddBlockCopies(4, 1, 0);
  EXPECT_EQ(document.Sections().Item(4).Range().Text(), single) << "a count of 0 changes nothing";
  doc.SetCellText(4, 1, 2, 1, "1");
  doc.AddBlockCopies(4, 1, 2);
  EXPECT_EQ(doc.TableCount(4), 3);
  std::string text;
  text = doc.GetCellText(4, 3, 2, 1);
  EXPECT_EQ(text, "1\r\x07") << "the copies are of the first block";
  EXPECT_EQ(document.Bookmarks().Count(), 4) << "no bookmark is duplicated";
  EXPECT_EQ(doc.BookmarkSection("T_RZ_ADMINEXP"), 4);
  EXPECT_EQ(document.PositionOf(document.Bookmarks().Item("T_RZ_ADMINEXP").Range().EndMarker()),
            document.Sections().Item(4).Range().Start());
  EXPECT_FALSE(doc.CopyFirstBlock(3, 1));
  EXPECT_TRUE(doc.CopyFirstBlock(4, 3));  // always the first table's block
  EXPECT_EQ(doc.TableCount(4), 4);
  EXPECT_EQ(doc.SectionCount(), 8);
}

TEST_F(DocumentLayer, GoToSectionMovesTheInsertionPoint) {
  word::Document& document = Open(kFormName + ".docx");
  TCtrlDoc doc;
  doc.AttachDocument(kFormName, true);
  doc.GoToSection(doc.BookmarkSection("ORVIK_FIRST") + 1);
  EXPECT_EQ(document.Selection().Start(), document.Sections().Item(4).Range().Start());
  // A missing bookmark gives section 0, which the word processor refuses; the insertion point
  // stays where it was.
  EXPECT_THROW(doc.GoToSection(doc.BookmarkSection("ORVIK_NONE") + 1), word::AutomationError);
  EXPECT_EQ(document.Selection().Start(), document.Sections().Item(4).Range().Start());
}

// ---- the writer ----------------------------------------------------------------------------

TEST_F(DocumentLayer, TheWriterReadsAndWritesCells) {
  word::Document& document = Open(kFormName + ".docx");
  TWriteBook book(kAward);
  book.WriteCellText(2, 1, 1, 3, "<XM>数据</XM>");
  std::string text;
  text = book.ReadCellText(2, 1, 1, 3);
  EXPECT_EQ(text, "<XM>数据</XM>\r\x07");
  book.WriteCellText(2, 1, 1, 3, "");
  text = book.ReadCellText(2, 1, 1, 3);
  EXPECT_EQ(text, "\r\x07");
  EXPECT_NO_THROW(book.WriteCellText(3, 1, 1, 1, "no table")) << "nothing written, no failure";
  text = book.ReadCellText(3, 1, 1, 1);
  EXPECT_EQ(text, "");
  book.SelectTable(2, 1);
  book.PutCell(2, 2, "put");
  text = book.GetCell(2, 2);
  EXPECT_EQ(text, "put\r\x07");
  EXPECT_EQ(book.BookmarkSection("ORVIK_SECOND"), 6);
  EXPECT_FALSE(document.Saved());
}

TEST_F(DocumentLayer, LockRangeLocksOnlyTheSectionsBetweenTheBookmarks) {
  word::Document& document = Open(kFormName + ".docx");
  TWriteBook book(kAward);
  book.LockRange("ORVIK_FIRST", "ORVIK_SECOND");
  EXPECT_EQ(Locked(document), (std::vector<int>{4, 5}));
  book.LockToEnd("ORVIK_SECOND");
  EXPECT_EQ(Locked(document), (std::vector<int>{4, 5, 7, 8}));
  book.UnlockRange("ORVIK_FIRST", "ORVIK_SECOND");
  EXPECT_EQ(Locked(document), (std::vector<int>{7, 8}));
  book.UnlockToEnd("ORVIK_SECOND");
  EXPECT_TRUE(Locked(document).empty());
  book.LockToEnd("ORVIK_LAST");
  EXPECT_TRUE(Locked(document).empty()) << "a bookmark in the last section locks nothing";
  book.LockRange("ORVIK_FIRST", "T_RZ_ADMINEXP");
  EXPECT_TRUE(Locked(document).empty()) << "adjacent sections have nothing between them";
}

TEST_F(DocumentLayer, MissingBookmarksInTheLockWalks) {
  word::Document& document = Open(kFormName + ".docx");
  TWriteBook book(kAward);
  book.LockRange("ORVIK_FIRST", "ORVIK_NONE");
  book.LockRange("ORVIK_NONE", "ORVIK_MISSING");
  EXPECT_TRUE(Locked(document).empty());
  EXPECT_THROW(book.LockRange("ORVIK_NONE", "ORVIK_SECOND"), word::AutomationError);
  EXPECT_TRUE(Locked(document).empty()) << "section 0 fails before any section changes";
  EXPECT_THROW(book.LockToEnd("ORVIK_NONE"), word::AutomationError);
  EXPECT_TRUE(Locked(document).empty());
}

TEST_F(DocumentLayer, AWrittenFormReadsBackAfterSaving) {
  const fs::path path = Make(kFormName + ".docx");
  App().Documents().Open(path);
  {
    TWriteBook book(kAward);
    book.WriteCellText(2, 1, 1, 3, "第一\r第二");
    book.LockRange("ORVIK_FIRST", "ORVIK_SECOND");
  }
  App().Documents().Item(1).Save();
  word::Application::Shutdown();
  App().Documents().Open(path);
  TWriteBook again(kAward);
  std::string text;
  text = again.ReadCellText(2, 1, 1, 3);
  EXPECT_EQ(text, "第一\r第二\r\x07");
  EXPECT_EQ(Locked(App().ActiveDocument()), (std::vector<int>{4, 5}));
}

}  // namespace
