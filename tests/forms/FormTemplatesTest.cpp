// The built form templates against every address the component relies on: sections, tables,
// cells, bookmarks and their sections, the reserved cells, the hidden data cell, the free-text
// sections, protection; read through the component's own document layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "FormsFixture.h"
#include "ShippedBase.h"
#include "check/DataCheck.h"
#include "document/CtrlDoc.h"
#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/word/Word.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using forms_test::Cell;
using forms_test::FormCase;
using forms_test::Forms;
using varnel::TCtrlDoc;

class FormTemplate : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override {
    word::Application::Shutdown();
    varnel::CurrentAwardType = GetParam().award;
    // A copy, so that reading (which lifts the protection) leaves the built template alone.
    copy_ = dir_ / GetParam().fileName;
    fs::copy_file(GetParam().Path(), copy_);
    document_ = &word::Application::Connect()->Documents().Open(copy_);
    doc_.AttachDocument(varnel::TitlePrefix(GetParam().award), true);
  }
  void TearDown() override { word::Application::Shutdown(); }

  // The section a bookmark lies in, -1 when the form has no such bookmark.
  int SectionOf(const std::string& bookmark) { return doc_.BookmarkSection(bookmark); }
  std::set<int> LockedSections() {
    std::set<int> locked;
    for (int i = 1; i <= document_->Sections().Count(); ++i)
      if (document_->Sections().Item(i).ProtectedForForms()) locked.insert(i);
    return locked;
  }
  // Every paragraph of a cell keeps its text out of print (the mark's and the runs' properties).
  bool CellHidden(const Cell& cell) {
    const pugi::xml_node node = document_->Sections()
                                    .Item(cell.section)
                                    .Range()
                                    .Tables()
                                    .Item(cell.table)
                                    .Cell(cell.row, cell.column)
                                    .Range()
                                    .CellNode();
    int paragraphs = 0;
    bool hidden = true;
    for (pugi::xml_node p : node.children("w:p")) {
      ++paragraphs;
      hidden = hidden && p.child("w:pPr").child("w:rPr").child("w:vanish");
      for (pugi::xml_node r : p.children("w:r"))
        hidden = hidden && r.child("w:rPr").child("w:vanish");
    }
    return paragraphs > 0 && hidden;
  }

  testing_support::TempDir dir_;
  ui::ScopedScriptedDialogs dialogs_;
  fs::path copy_;
  word::Document* document_ = nullptr;
  TCtrlDoc doc_;
};

TEST_P(FormTemplate, HasItsSections) {
  EXPECT_EQ(doc_.SectionCount(), GetParam().sections);
  // The caption rule finds the form by its title prefix.
  EXPECT_EQ(&doc_.Document(), document_);
}

TEST_P(FormTemplate, EveryCellTheComponentAddressesExists) {
  for (const Cell& cell : GetParam().cells) {
    SCOPED_TRACE(cell.Describe());
    ASSERT_TRUE(doc_.HasTable(cell.section, cell.table));
    std::string text;
    ASSERT_NO_THROW(text = doc_.GetCellText(cell.section, cell.table, cell.row, cell.column));
    // Empty in the blank form: just the end-of-cell mark.
    if (cell.blank)
      EXPECT_EQ(text, "\r\x07");
    else
      EXPECT_GT(text.size(), 2u);
  }
}

TEST_P(FormTemplate, TablesHaveTheirShape) {
  for (const forms_test::TableShape& shape : GetParam().tables) {
    SCOPED_TRACE(shape.Describe());
    const int section = shape.bookmark.empty() ? shape.section : SectionOf(shape.bookmark);
    ASSERT_GT(section, 0);
    EXPECT_EQ(doc_.TableCount(section), shape.tablesInSection);
    word::Table table = document_->Sections().Item(section).Range().Tables().Item(1);
    EXPECT_EQ(table.RowCount(), shape.rows);
    for (int row = 1; row <= shape.rows; ++row) {
      EXPECT_NO_THROW(table.Cell(row, shape.columns)) << "row " << row;
      EXPECT_THROW(table.Cell(row, shape.columns + 1), word::AutomationError) << "row " << row;
    }
  }
}

TEST_P(FormTemplate, BookmarksLieInTheirSections) {
  for (const auto& [bookmark, section] : GetParam().bookmarks) {
    SCOPED_TRACE(bookmark);
    EXPECT_EQ(SectionOf(bookmark), section);
  }
}

TEST_P(FormTemplate, TipsLeadToFreeTextSectionsAndOnlyThoseAreOpen) {
  std::set<int> open;
  for (int i = 1; i <= GetParam().sections; ++i) open.insert(i);
  for (int locked : LockedSections()) open.erase(locked);
  EXPECT_EQ(open, GetParam().freeSections);
  for (const std::string& tip : GetParam().tipBookmarks) {
    SCOPED_TRACE(tip);
    const int target = SectionOf(tip) + 1;
    ASSERT_GT(target, 1);
    EXPECT_TRUE(GetParam().freeSections.count(target));
    // The tip frame's jump lands at the start of that section.
    doc_.GoToSection(target);
    EXPECT_EQ(document_->SectionOfPosition(document_->Selection().Start()), target);
  }
}

// The tip sections of the shipped base database and the template agree: every tip of the
// form's award type names one of the bookmarks whose next section is open for typing.
TEST_P(FormTemplate, TheBaseDatabasesTipSectionsLeadIntoThisForm) {
  const auto tips = forms_test::ShippedBase::Get().Column(
      "select BookMark from TB_LL_TableLIST where BL_Frame = 'TFramTip' and JZ_AWORDLIST like "
      "'%" +
      std::to_string(GetParam().award) + "%'");
  ASSERT_FALSE(tips.empty());
  const auto& known = GetParam().tipBookmarks;
  for (const std::string& tip : tips)
    EXPECT_NE(std::find(known.begin(), known.end(), tip), known.end())
        << "tip section sends Word to " << tip << ", which the form has no free-text part for";
}

// The parts a caption or a prompt names: "一、基本信息和二、熟悉学科及评审经历" names two,
// "附件部分" one. A part ends before "和" and "部分"; what follows "：" says what of the part is
// meant.
std::vector<std::string> NamedParts(const std::string& text) {
  static const std::string kNumerals = "一二三四五六七八九十";
  static const std::string kComma = "、";
  auto numeralAt = [&](std::size_t at) {
    return at + 3 <= text.size() && kNumerals.find(text.substr(at, 3)) != std::string::npos &&
           kNumerals.find(text.substr(at, 3)) % 3 == 0;
  };
  // Where each part starts: a run of numerals followed by "、", or the start of the text.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!numeralAt(at) || (at >= 3 && numeralAt(at - 3))) continue;
    std::size_t end = at;
    while (numeralAt(end)) end += 3;
    if (text.compare(end, kComma.size(), kComma) == 0) starts.push_back(at);
  }
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::string part =
        text.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : text.size()) - starts[i]);
    if (const auto colon = part.find("："); colon != std::string::npos) part.resize(colon);
    for (const std::string tail : {"部分", "和"})
      if (part.ends_with(tail)) part.resize(part.size() - tail.size());
    parts.push_back(part);
  }
  return parts;
}

TEST(NamedParts, SplitAtEachNumberedPart) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(NamedParts("一、基本信息和二、熟悉学科及评审经历"),
            (Parts{"一、基本信息", "二、熟悉学科及评审经历"}));
  EXPECT_EQ(NamedParts("四、客观评价和五、应用情况、经济效益和社会效益部分"),
            (Parts{"四、客观评价", "五、应用情况、经济效益和社会效益"}));
  EXPECT_EQ(NamedParts("十、推荐单位意见"), (Parts{"十、推荐单位意见"}));
  EXPECT_EQ(NamedParts("五、代表性学术成果：获得的奖励、称号"), (Parts{"五、代表性学术成果"}));
  EXPECT_EQ(NamedParts("附件部分"), (Parts{"附件"}));
}

// What the window's section list, the check's messages and the page-limit prompts call a part
// is a heading the printed form has: a person finds it there.
TEST_P(FormTemplate, EveryCaptionAndPromptNamesAHeadingOfTheForm) {
  std::set<std::string> paragraphs;
  for (int i = 1; i <= document_->Sections().Count(); ++i) {
    std::string text = document_->Sections().Item(i).Range().Text();
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at < text.size() && text[at] != '\r' && text[at] != '\x07') continue;
      if (at > start) paragraphs.insert(text.substr(start, at - start));
      start = at + 1;
    }
  }
  const std::string award = std::to_string(GetParam().award);
  auto& base = forms_test::ShippedBase::Get();
  std::vector<std::string> names = base.Column(
      "select BL_TCNAME from TB_LL_TableLIST where JZ_AWORDLIST like '%" + award + "%'");
  ASSERT_FALSE(names.empty());
  for (const std::string& prompt :
       base.Column("select Memo from TB_ll_Tip where AwardID = " + award))
    names.push_back(prompt);
  for (const std::string& name : names)
    for (const std::string& part : NamedParts(name))
      EXPECT_TRUE(paragraphs.count(part))
          << "\"" << name << "\" names \"" << part << "\", which the printed form does not head";
}

TEST_P(FormTemplate, PartsStartOnANewPageAndTheirFreeTextFollowsOnTheSamePage) {
  for (int i = 1; i <= GetParam().sections; ++i) {
    const std::string type =
        document_->SectionProperties(i).child("w:type").attribute("w:val").as_string();
    EXPECT_EQ(type, GetParam().samePageSections.count(i) ? "continuous" : "nextPage")
        << "section " << i;
  }
}

TEST_P(FormTemplate, TheDataCellIsHiddenAndStaysHiddenWhenWritten) {
  const int section = GetParam().award == 1 ? 2 : 4;
  for (const Cell& cell : {Cell{section, 1, 1, 3, "data"}, Cell{section, 1, 1, 5, "cleared"}})
    EXPECT_TRUE(CellHidden(cell)) << cell.Describe();
  for (const Cell& cell : GetParam().hiddenCells) EXPECT_TRUE(CellHidden(cell)) << cell.Describe();

  varnel::TWriteBook book(GetParam().award);
  book.WriteCellText(section, 1, 1, 3, "<?xml version=\"1.0\"?>\r\n<XM MB_VERSION=\"x\"/>");
  EXPECT_TRUE(CellHidden({section, 1, 1, 3, "data"}));
  EXPECT_EQ(book.ReadCellText(section, 1, 1, 3),
            "<?xml version=\"1.0\"?>\r<XM MB_VERSION=\"x\"/>\r\x07");
}

TEST_P(FormTemplate, IsProtectedForFormsWithTheDocumentPassword) {
  EXPECT_EQ(document_->ProtectionType(), word::wdAllowOnlyFormFields);
  EXPECT_THROW(document_->Unprotect("wrong"), word::AutomationError);
  EXPECT_EQ(document_->ProtectionType(), word::wdAllowOnlyFormFields);
  document_->Unprotect(varnel::kProtectPassword);
  EXPECT_EQ(document_->ProtectionType(), word::wdNoProtection);
}

TEST_P(FormTemplate, LockingAndUnlockingTouchOnlyTheFreeTextSections) {
  const std::set<int> before = LockedSections();
  varnel::TDataCheck::LockDocument(varnel::CurrentAwardType);
  std::set<int> expected = before;
  expected.insert(GetParam().lockedByLock.begin(), GetParam().lockedByLock.end());
  EXPECT_EQ(LockedSections(), expected);
  EXPECT_TRUE(varnel::TDataCheck::UnlockDocument(varnel::CurrentAwardType));
  EXPECT_EQ(LockedSections(), before);
}

TEST_P(FormTemplate, ABlankFormKeepsItsPageLimits) {
  for (const auto& [first, second, limit] : GetParam().pageLimits) {
    EXPECT_EQ(doc_.CheckPageSpan(first, second, "", limit), "") << first;
  }
}

TEST_P(FormTemplate, SavedUnchangedItStaysByteIdentical) {
  const fs::path again = dir_ / "again" / GetParam().fileName;
  fs::create_directories(again.parent_path());
  word::Document& fresh = word::Application::Connect()->Documents().Open(GetParam().Path());
  fresh.SaveCopyAs(again);
  EXPECT_EQ(testing_support::ReadFile(again), testing_support::ReadFile(GetParam().Path()));
  fresh.SaveAs(again);
  EXPECT_EQ(testing_support::ReadFile(again), testing_support::ReadFile(GetParam().Path()));
}

INSTANTIATE_TEST_SUITE_P(Forms, FormTemplate, ::testing::ValuesIn(Forms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The positions section holds its heading and one table; the writer copies that block for
// every further 16 positions and trims the copies again. The copies keep the table's shape
// and the section its place.
TEST(ExpertPositions, TheBlockCopiesAndTrimsWithinItsSection) {
  word::Application::Shutdown();
  testing_support::TempDir dir;
  ui::ScopedScriptedDialogs dialogs;
  const forms_test::FormCase expert = forms_test::Forms().front();
  ASSERT_EQ(expert.award, 9);
  fs::copy_file(expert.Path(), dir / expert.fileName);
  word::Document& document = word::Application::Connect()->Documents().Open(dir / expert.fileName);
  TCtrlDoc doc;
  doc.AttachDocument(varnel::TitlePrefix(9), true);
  document.Unprotect(varnel::kProtectPassword);
  const int section = doc.BookmarkSection("T_RZ_ADMINEXP");
  const int sections = doc.SectionCount();
  const int bookmarks = document.Bookmarks().Count();

  doc.AddBlockCopies(section, 1, 2);
  EXPECT_EQ(doc.TableCount(section), 3);
  EXPECT_EQ(doc.SectionCount(), sections);
  EXPECT_EQ(doc.BookmarkSection("T_RZ_ADMINEXP"), section);
  EXPECT_EQ(document.Bookmarks().Count(), bookmarks);
  for (int t = 1; t <= 3; ++t) {
    word::Table table = document.Sections().Item(section).Range().Tables().Item(t);
    EXPECT_EQ(table.RowCount(), 17) << "table " << t;
    EXPECT_TRUE(doc.SetCellText(section, t, 17, 6, "处级"));
  }
  EXPECT_EQ(doc.GetCellText(section, 3, 17, 6), "处级\r\x07");

  EXPECT_TRUE(doc.TrimToFirstTable(section));
  EXPECT_EQ(doc.TableCount(section), 1);
  EXPECT_EQ(doc.SectionCount(), sections);
  EXPECT_EQ(doc.BookmarkSection("ORVIK_T_XX_PARTICULAR"), section + 1);
  word::Application::Shutdown();
}

}  // namespace
