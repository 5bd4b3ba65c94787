// The store cycle, protection, status, lock and unlock on real .docx packages, through the
// operations and through the exports.
#include <gtest/gtest.h>

#include "check/DataCheck.h"
#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Gbk.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/DocxFixture.h"
#include "support/TestSupport.h"
#include "varnel.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;
using varnel::TDM;

const std::string kForm = "Tesmar计划评审专家推荐表";
const std::string kBlock1 =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW "
    "ZJ_GUID=\"{S2}\" "
    "ZJ_NAME=\"第二节\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>";
const std::string kBlock9 =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW "
    "ZJ_GUID=\"{S4}\" ZJ_NAME=\"张三\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP><T_RZ_ADMINEXP_ROW "
    "RZ_NO=\"1\" RZ_UNITNAME=\"所\"/></T_RZ_ADMINEXP><T_CJ_ACHIEVEMENT/></XM>";

// Fourteen sections. Section 2 holds the lock, scratch, data (for award type 1) and status
// cells; section 4 the data table of the other award types; the free-text bookmarks of award
// type 2 open sections 3, 5, 7, 8, 10, 11 and 13.
std::string FormBody(const std::string& dataCell4, const std::string& lockCell = "",
                     const std::string& cleared = "old") {
  auto section = [](const std::string& content) { return content + docx::SectionBreak(); };
  // Cells are given as paragraphs: a block's text starts with '<'.
  auto cells = [](std::vector<std::string> texts) {
    for (auto& text : texts) text = docx::P(text);
    return docx::Table({texts});
  };
  std::string body = section(docx::P("封面"));
  body += section(cells({lockCell, "", kBlock1, "状态", ""}));
  body += section(docx::Bookmark("ORVIK_SCIENCE_INNOVATION", 1, "三"));
  body += section(cells({"数据", "", dataCell4, "", cleared}));
  body += section(docx::Bookmark("ORVIK_EVALUATION_APPLICATION", 2, "五"));
  body += section(docx::P("六"));
  body += section(docx::Bookmark("ORVIK_PAPER", 3, "七"));
  body += section(docx::Bookmark("ORVIK_PAPER_APPOINT", 4, "八"));
  body += section(docx::P("九"));
  body += section(docx::Bookmark("ORVIK_T_RY_FINISHMAN", 5, "十"));
  body += section(docx::Bookmark("ORVIK_ENGLISH_VERSION", 6, "十一"));
  body += section(docx::P("十二"));
  body += section(docx::Bookmark("ORVIK_ATTACHMENT", 7, "十三"));
  return body + docx::P("十四");
}

class StoreCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    word::Application::Shutdown();
    testing_support::PrepareStoreContext(9, dir_.Path());
    base_ = testing_support::ReadFile(dir_ / "base.orv");
  }
  void TearDown() override { word::Application::Shutdown(); }

  word::Document& Open(const std::string& body, const std::string& name = kForm + ".docx") {
    docx::Write(dir_ / name, body);
    return word::Application::Connect()->Documents().Open(dir_ / name);
  }
  static std::string Cell(word::Document& d, int section, int row, int column) {
    return d.Sections().Item(section).Range().Tables().Item(1).Cell(row, column).Range().Text();
  }
  std::vector<int> Locked(word::Document& d) {
    std::vector<int> locked;
    for (int i = 1; i <= d.Sections().Count(); ++i)
      if (d.Sections().Item(i).ProtectedForForms()) locked.push_back(i);
    return locked;
  }

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  ui::ScopedScriptedDialogs dialogs_;
  win::ImmediateWaits waits_;
  win::ScopedWaitService scopedWaits_{waits_};
  std::string base_;
};

TEST_F(StoreCycle, OpenLoadsTheAwardTypesCellAndCloseSavesItBack) {
  word::Document& form = Open(FormBody(kBlock9));
  form.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
  TDM dm{varnel::RecordedFormContext()};
  ASSERT_TRUE(dm.OpenStore());
  EXPECT_EQ(form.ProtectionType(), word::wdNoProtection) << "loading lifts the protection";
  EXPECT_TRUE(dm.conBase.Connected()) << "the base database is read behind its prefix";
  EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), base_) << "the file is left as it is";
  ASSERT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 1);
  EXPECT_EQ(dm.T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").AsString(), "张三");
  EXPECT_EQ(dm.T_RZ_ADMINEXP.RecordCount(), 1);

  dm.T_ZJ_SPECIALIST.Edit();
  dm.T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").SetAsString("李四");
  dm.T_ZJ_SPECIALIST.Post();
  dm.CloseStore(true);
  EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), base_) << "prefix back, byte for byte";
  EXPECT_EQ(waits_.Count(), 2);
  EXPECT_EQ(waits_.TotalMilliseconds(), 600);

  // Line breaks of the text become paragraphs; reading joins them with "\r", as Word does.
  const std::string saved = Cell(form, 4, 1, 3);
  EXPECT_TRUE(saved.starts_with(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r<XM MB_VERSION=\"ZJ-9-2.0\">"))
      << saved.substr(0, 120);
  EXPECT_NE(saved.find("ZJ_NAME=\"李四\""), std::string::npos);
  EXPECT_EQ(Cell(form, 4, 1, 5), "\r\x07") << "the cell beside it is emptied";
  EXPECT_EQ(Cell(form, 2, 1, 3).substr(0, 10), kBlock1.substr(0, 10)) << "section 2 untouched";
}

TEST_F(StoreCycle, AwardTypeOneUsesSectionTwo) {
  varnel::CurrentAwardType = 1;  // its title prefix is empty: the active document
  word::Document& form = Open(FormBody(kBlock9), "any.docx");
  TDM dm{varnel::RecordedFormContext()};
  ASSERT_TRUE(dm.OpenStore());
  EXPECT_EQ(dm.T_ZJ_SPECIALIST.FieldByName("ZJ_GUID").AsString(), "{S2}");
  dm.CloseStore(true);
  EXPECT_NE(Cell(form, 2, 1, 3).find("ZJ_NAME=\"第二节\""), std::string::npos);
  EXPECT_EQ(Cell(form, 2, 1, 5), "\r\x07");
  EXPECT_EQ(Cell(form, 4, 1, 5), "old\r\x07");
}

TEST_F(StoreCycle, AnUnreadableBlockIsNeverOverwrittenUntilOneIsRead) {
  const std::string truncated = kBlock9.substr(0, 80);
  word::Document& form = Open(FormBody(truncated));
  {
    TDM dm{varnel::RecordedFormContext()};
    ASSERT_TRUE(dm.OpenStore()) << "the store opens, empty";
    EXPECT_TRUE(dm.XmlLoadFailed);
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 0);
    dm.CloseStore(true);
  }
  EXPECT_EQ(Cell(form, 4, 1, 3), truncated + "\r\x07");
  EXPECT_EQ(Cell(form, 4, 1, 5), "old\r\x07") << "nothing at all was written";
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_TRUE(dialogs_->Last().text.starts_with("读取数据发生严重错误"));

  // A later visit to another form that reads fine lifts the block again.
  word::Application::Shutdown();
  word::Document& good = Open(FormBody(kBlock9), kForm + "二.docx");
  TDM dm{varnel::RecordedFormContext()};
  ASSERT_TRUE(dm.OpenStore());
  EXPECT_FALSE(dm.XmlLoadFailed);
  dm.CloseStore(true);
  EXPECT_EQ(Cell(good, 4, 1, 5), "\r\x07");
}

// A block the tables do not take whole (a date that is none, a second person) opens with what
// could be taken and a report of what could not; the store's save then leaves the block as it
// is, as it does a block that did not parse. A block that reads whole is saved again.
TEST_F(StoreCycle, ABlockLoadedWithLossesIsReportedAndNeverSavedOver) {
  const std::string lossy =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW "
      "ZJ_GUID=\"{S4}\" ZJ_NAME=\"张三\" ZJ_BIRTHDAY=\"1965-13-45\"/><T_ZJ_SPECIALIST_ROW "
      "ZJ_GUID=\"{S5}\" ZJ_NAME=\"李四\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/>"
      "</XM>";
  word::Document& form = Open(FormBody(lossy));
  {
    TDM dm{varnel::RecordedFormContext()};
    ASSERT_TRUE(dm.OpenStore());
    EXPECT_TRUE(dm.BlockLoadLost);
    EXPECT_FALSE(dm.XmlLoadFailed);
    ASSERT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 1);
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").AsString(), "张三");
    ASSERT_EQ(dialogs_->Count(), 1u);
    EXPECT_EQ(dialogs_->Last().caption, "提示：");
    const std::string& report = dialogs_->Last().text;
    EXPECT_NE(report.find("T_ZJ_SPECIALIST 第1行 ZJ_BIRTHDAY：“1965-13-45”不是日期"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("T_ZJ_SPECIALIST 第2行：一份表格只有一位专家，此行（李四）未读入"),
              std::string::npos)
        << report;
    EXPECT_FALSE(dm.SaveToDocument());
    EXPECT_FALSE(dm.CloseStore(true)) << "the save asked for did not happen";
  }
  EXPECT_EQ(Cell(form, 4, 1, 3), lossy + "\r\x07");
  EXPECT_EQ(Cell(form, 4, 1, 5), "old\r\x07") << "nothing at all was written";

  // The next visit reads a block that loads whole: it is saved again.
  word::Application::Shutdown();
  word::Document& good = Open(FormBody(kBlock9), kForm + "二.docx");
  TDM dm{varnel::RecordedFormContext()};
  ASSERT_TRUE(dm.OpenStore());
  EXPECT_FALSE(dm.BlockLoadLost);
  EXPECT_TRUE(dm.CloseStore(true));
  EXPECT_EQ(Cell(good, 4, 1, 5), "\r\x07");
  EXPECT_EQ(dialogs_->Count(), 1u) << "no report for a block that reads whole";
}

TEST_F(StoreCycle, ABaseDatabaseThatDoesNotOpenFailsQuietlyAndGetsItsPrefixBack) {
  Open(FormBody(kBlock9));
  testing_support::WriteFile(dir_ / "base.orv", base_.substr(0, 8) + "not a database at all");
  const std::string broken = testing_support::ReadFile(dir_ / "base.orv");
  TDM dm{varnel::RecordedFormContext()};
  EXPECT_FALSE(dm.OpenStore());
  dm.CloseStore(false);
  EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), broken);
  EXPECT_EQ(dialogs_->Count(), 0u);
}

TEST_F(StoreCycle, NoDocumentOfTheFormMeansNoStoreAndAClearMessage) {
  Open(FormBody(kBlock9), "letter.docx");
  TDM dm{varnel::RecordedFormContext()};
  EXPECT_FALSE(dm.OpenStore());
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_NE(dialogs_->Last().text.find(kForm), std::string::npos);
  dm.CloseStore(true);
  EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), base_);
}

TEST_F(StoreCycle, ProtectionIsSwitchedOnlyWhenNeeded) {
  word::Document& form = Open(FormBody(kBlock9));
  varnel::TWriteBook::SetProtection(false, varnel::kProtectPassword, 9);
  EXPECT_EQ(form.ProtectionType(), word::wdNoProtection);
  EXPECT_EQ(WordProtect(9, 7), 1);
  EXPECT_EQ(form.ProtectionType(), word::wdAllowOnlyFormFields);
  form.Unprotect(varnel::kProtectPassword);
  form.Protect(3 /* read only */, true, "other password");
  EXPECT_EQ(WordProtect(9, 1), 1);
  EXPECT_EQ(form.ProtectionType(), 3) << "an existing protection of any kind stays";
  EXPECT_EQ(WordProtect(9, 0), 0) << "the wrong password: Word's error, shown";
  EXPECT_EQ(dialogs_->Last().caption, "提示：");
}

TEST_F(StoreCycle, StatusComesBackWithTheEndOfCellMark) {
  varnel::CurrentAwardType = 3;
  Open(FormBody(kBlock9), "Kelvaro技术发明奖推荐书.docx");
  SetStatus(gbk::FromUtf8("已上报").c_str());
  const char* status = nullptr;
  GetStatus(&status);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(gbk::ToUtf8(status), "已上报\r\x07");
}

TEST_F(StoreCycle, LockThenUnlockForTypeTwoLeavesThePaperAppointSectionLocked) {
  varnel::CurrentAwardType = 2;
  word::Document& form = Open(FormBody(kBlock9), "award2.docx");
  varnel::TDataCheck::LockDocument(2);
  EXPECT_EQ(Cell(form, 2, 1, 1), "846\r\x07");
  EXPECT_EQ(Locked(form), (std::vector<int>{4, 6, 8, 9, 12}));
  EXPECT_TRUE(varnel::TDataCheck::UnlockDocument(2));
  EXPECT_EQ(Locked(form), (std::vector<int>{8}));
  EXPECT_EQ(Cell(form, 2, 1, 1), "846\r\x07") << "unlocking keeps the marker";
  EXPECT_TRUE(varnel::TDataCheck::UnlockDocument(2)) << "and so unlocks again";
}

TEST_F(StoreCycle, UnlockNeedsExactlyTheMarker) {
  for (const std::string& lockCell : {std::string(), std::string("846 gesperrt")}) {
    word::Application::Shutdown();
    word::Document& form =
        Open(FormBody(kBlock9, lockCell), "x" + std::to_string(lockCell.size()) + ".docx");
    varnel::CurrentAwardType = 2;
    form.Sections().Item(4).SetProtectedForForms(true);
    form.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
    EXPECT_FALSE(varnel::TDataCheck::UnlockDocument(2)) << lockCell;
    EXPECT_EQ(form.ProtectionType(), word::wdNoProtection);
    EXPECT_EQ(Cell(form, 2, 1, 2), "846\r\x07") << "the marker goes into the scratch cell";
    EXPECT_EQ(Locked(form), (std::vector<int>{4}));
  }
}

TEST_F(StoreCycle, ALockOfAFormWithoutLockedSectionsWritesTheMarkerOnly) {
  word::Document& form = Open(FormBody(kBlock9), "6-推荐表.docx");
  EXPECT_EQ(WordLock(6), 1) << (dialogs_->Count() ? dialogs_->Last().text : "");
  EXPECT_EQ(Cell(form, 2, 1, 1), "846\r\x07");
  EXPECT_TRUE(Locked(form).empty());
}

// On the expert form the lock, scratch and status cells are printed fields: the exports say so
// and write nothing, as a template's macros call them.
TEST_F(StoreCycle, TheExpertFormsPrintedCellsAreNeverWrittenByTheExports) {
  word::Document& form = Open(FormBody(kBlock9, "张三"));
  form.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
  const auto cells = [&] {
    return Cell(form, 2, 1, 1) + Cell(form, 2, 1, 2) + Cell(form, 2, 1, 4);
  };
  const std::string before = cells();
  EXPECT_EQ(WordLock(9), 0);
  EXPECT_NE(dialogs_->Last().text.find("没有存放锁定标记的单元格"), std::string::npos);
  EXPECT_EQ(WordUnLock(gbk::FromUtf8(varnel::CurrentDocumentPath).c_str(), 9, 2010), 0);
  EXPECT_NE(dialogs_->Last().text.find("没有存放锁定标记的单元格"), std::string::npos);
  SetStatus(gbk::FromUtf8("已提交").c_str());
  EXPECT_NE(dialogs_->Last().text.find("没有存放状态的单元格"), std::string::npos);
  const char* status = nullptr;
  GetStatus(&status);
  EXPECT_STREQ(status, "") << "no status: the cell is the printed sex";
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(form.ProtectionType(), word::wdAllowOnlyFormFields) << "not even lifted";
}

TEST_F(StoreCycle, WordUnLockExportVisitsTheStoreWithoutSaving) {
  varnel::CurrentAwardType = 6;
  word::Document& form = Open(FormBody(kBlock9, "846"), "6-推荐表.docx");
  EXPECT_EQ(WordUnLock(gbk::FromUtf8(varnel::CurrentDocumentPath).c_str(), 6, 2010), 1);
  EXPECT_EQ(Cell(form, 4, 1, 5), "old\r\x07") << "closed without saving";
  EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), base_);
  EXPECT_EQ(waits_.Count(), 0);
}

TEST_F(StoreCycle, ASavedFormIsReadByAnIndependentReader) {
  word::Document& form = Open(FormBody(kBlock9));
  {
    TDM dm{varnel::RecordedFormContext()};
    ASSERT_TRUE(dm.OpenStore());
    dm.T_ZJ_SPECIALIST.Edit();
    dm.T_ZJ_SPECIALIST.FieldByName("ZJ_STUDYEXP").SetAsString("第一行\r\n第二行 & <三>");
    dm.T_ZJ_SPECIALIST.Post();
    dm.CloseStore(true);
  }
  form.Save();
  const std::string script =
      "import docx, xml.etree.ElementTree as ET\n"
      "d = docx.Document(r'" +
      (dir_ / (kForm + ".docx")).string() +
      "')\n"
      "text = d.tables[1].cell(0, 2).text\n"
      "root = ET.fromstring(text)\n"
      "row = root.find('T_ZJ_SPECIALIST')[0]\n"
      "print(root.get('MB_VERSION'), row.get('ZJ_NAME'), repr(row.get('ZJ_STUDYEXP')),\n"
      "      len(root.find('T_RZ_ADMINEXP')), repr(d.tables[1].cell(0, 4).text))\n";
  testing_support::WriteFile(dir_ / "read.py", script);
  FILE* pipe = popen(("/usr/bin/python3 " + (dir_ / "read.py").string() + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[1024] = {};
  const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), "ZJ-9-2.0 张三 '第一行\\r\\n第二行 & <三>' 1 ''\n");
}

}  // namespace

namespace {

// The data module's owner: on every way out the store is closed and the base database gets its
// prefix back; it saves only when the visit says so.
TEST_F(StoreCycle, AVisitClosesTheStoreAndFreesTheModuleOnEveryWayOut) {
  word::Document& form = Open(FormBody(kBlock9));
  const std::string before = Cell(form, 4, 1, 3);
  const std::string block = before.substr(0, before.size() - 2);  // without the end-of-cell mark
  struct Case {
    bool saveOnClose;
    bool failMidway;
    bool blockRewritten;
  } cases[] = {
      {false, false, false}, {false, true, false}, {true, false, true}, {true, true, true}};
  for (const Case& c : cases) {
    form.Sections().Item(4).Range().Tables().Item(1).Cell(1, 3).Range().SetText(block);
    try {
      varnel::DataModuleVisit visit(varnel::RecordedFormContext(), c.saveOnClose);
      ASSERT_TRUE(visit.Open());
      EXPECT_TRUE(visit->conBase.Connected());
      EXPECT_TRUE(TDM::StartsWithBasePrefix(testing_support::ReadFile(dir_ / "base.orv")))
          << "the database is read behind its prefix, which stays";
      if (c.failMidway) throw std::runtime_error("midway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), base_);
    EXPECT_EQ(Cell(form, 4, 1, 3) != before, c.blockRewritten)
        << c.saveOnClose << c.failMidway << Cell(form, 4, 1, 3);
  }
}

}  // namespace

namespace {

int ThreadsOfThisProcess() {
  int threads = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

// The base database's key is derived on a thread of its own while the form is read; that
// thread ends before the store's opening returns, also when the opening fails early, so
// nothing of it can be running when the process exits.
TEST_F(StoreCycle, TheKeysThreadNeverOutlivesTheStoresOpening) {
  struct Case {
    bool formOpen;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    // A database of its own each time: its key has never been derived in this process.
    fs::remove(dir_ / "base.orv");
    testing_support::PrepareStoreContext(9, dir_.Path());
    word::Application::Shutdown();
    if (c.formOpen) Open(FormBody(kBlock9));
    ui::ScopedScriptedDialogs dialogs;
    const int before = ThreadsOfThisProcess();
    TDM dm{varnel::RecordedFormContext()};
    EXPECT_EQ(dm.OpenStore(), c.formOpen);
    EXPECT_EQ(ThreadsOfThisProcess(), before) << c.formOpen;
    dm.CloseStore(false);
  }
}

}  // namespace

namespace {

// The store puts back only the prefix it took off: a base.orv that is no base database (it
// had none) is left byte for byte as it was.
TEST_F(StoreCycle, OnlyThePrefixTakenOffIsPutBack) {
  Open(FormBody(kBlock9));
  testing_support::WriteFile(dir_ / "base.orv", "not a database at all");
  ui::ScopedScriptedDialogs dialogs;
  {
    varnel::DataModuleVisit visit(varnel::RecordedFormContext());
    EXPECT_FALSE(visit.Open());
  }
  EXPECT_EQ(testing_support::ReadFile(dir_ / "base.orv"), "not a database at all");
}

}  // namespace

namespace {

// A visit killed while it rewrote base.orv may leave a temporary of it behind, and a later
// visit that finds the file already without its prefix never rewrites it: the store removes
// such leftovers when it opens.
TEST_F(StoreCycle, OpeningTheStoreRemovesWhatAKilledVisitLeftBesideTheBaseFile) {
  Open(FormBody(kBlock9));
  ASSERT_TRUE(TDM::StripBasePrefix(dir_ / "base.orv"));
  testing_support::WriteFile(dir_ / ".base.orv.k1LLed", base_);
  testing_support::WriteFile(dir_ / ".base.orv.kept", "not a temporary of base.orv");
  {
    varnel::DataModuleVisit visit(varnel::RecordedFormContext());
    EXPECT_TRUE(visit.Open());
  }
  EXPECT_FALSE(fs::exists(dir_ / ".base.orv.k1LLed"));
  EXPECT_TRUE(fs::exists(dir_ / ".base.orv.kept"));
}

}  // namespace
