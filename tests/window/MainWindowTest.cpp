// The data-entry window as a person uses it: opened through OpenMain on a real form and the
// shipped base database, driven through its widgets, answered through the scripted dialogs.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <functional>

#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormKeeping.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ui/DataControls.h"
#include "platform/win/Gbk.h"
#include "platform/win/Registry.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"
#include "varnel.h"
#include "varnel_host.h"
#include "window/FormMain.h"
#include "window/FrameBase.h"
#include "window/FrameTip.h"
#include "window/WindowVisit.h"
#include "window/frames/FrameLayout.h"

namespace {

namespace fs = std::filesystem;
using varnel::FrmMain;
using varnel::TFramBase;
using varnel::TFrmMain;

// The built expert form every test opens unless it names another; Open copies it from the built
// forms folder, and KeptWindow keeps its working copy at this same name under the temporary
// folder, so an Open with the defaults lands on the kept form.
const std::string kExpertForm = "Tesmar计划评审专家推荐表.docx";
// Opened only by the test of the applications heading, under award type 3.
const std::string kInventionForm = "Kelvaro技术发明奖推荐书.docx";

// A snapshot of the toolbar, compared whole through the defaulted operator==, so one wrong button
// fails the comparison; the constants after the fixture are the states the tests expect.
struct ToolbarState {
  bool editEnabled;
  // The text of BtnEdit, which the tests expect to switch between the viewing caption and the
  // cancelling caption while a section is in editing.
  std::string editCaption;
  bool save, insert, remove, prior, next;
  // True only when neither btnPrior nor btnNext is hidden; enabled or not does not matter here.
  bool moveVisible;
  bool operator==(const ToolbarState&) const = default;
};

// Each test gets a new temporary folder holding a copy of the base database, a scoped registry,
// scripted dialogs that record what the window says and answer from a queue, and waits that return
// at once.
class MainWindow : public ::testing::Test {
 protected:
  // Runs before each test: shuts down any word processor session and clears the globals that
  // OpenMain and the window read, so nothing from an earlier test reaches this one.
  void SetUp() override {
    word::Application::Shutdown();
    // The short date format the typed dates such as 2008-09-01 are expected back in, in the form's
    // cells and in the block.
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    // OpenMain shows an existing FrmMain again instead of building one, as the first test checks,
    // so a pointer left from an earlier test has to be cleared.
    varnel::FrmMain = nullptr;
    varnel::DM = nullptr;
    varnel::MaintenanceCode.clear();
    // copy_file throws when the target exists; the folder is new for each test, so the copy always
    // goes into an empty place.
    fs::copy_file(fs::path(VARNEL_BINARY_DIR) / "forms" / "base.orv", dir_ / "base.orv");
  }
  void TearDown() override {
    delete FrmMain;  // a window a test left open still runs its destruction steps
    // Lets events queued while the window was destroyed run before the word processor session goes
    // away.
    QApplication::processEvents();
    word::Application::Shutdown();
  }

  // Opens a copy of a built form (under `name`, which must start with the form's title) and
  // the window on it.
  TFrmMain& Open(int award, const std::string& form = kExpertForm, std::string name = "") {
    // With no name given, the copy keeps the form's own file name; a test that opens more than one
    // copy in a folder passes distinct names because copy_file refuses an existing target.
    if (name.empty()) name = form;
    fs::copy_file(fs::path(VARNEL_FORMS_DIR) / form, dir_ / name);
    // document_ is what Cell and the protection checks read, so it is set before the window opens
    // on the folder.
    document_ = &word::Application::Connect()->Documents().Open(dir_ / name);
    // OpenMain is given the folder as GBK bytes, as every call in these tests does; it finds the
    // form in that folder.
    OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), award, 2026);
    // On a failed open the message carries every dialog the window showed, which usually says why.
    EXPECT_NE(FrmMain, nullptr) << Shown();
    return *FrmMain;
  }

  // Joins each recorded dialog as "caption: text" on a line of its own, for failure messages; it
  // is empty when nothing was shown.
  std::string Shown() {
    std::string all;
    for (const auto& shown : dialogs_->All()) all += shown.caption + ": " + shown.text + "\n";
    return all;
  }

  // Only the top-level nodes and their first column: the section tree is flat in these tests.
  static std::vector<std::string> TreeTexts(const QTreeWidget* tree) {
    std::vector<std::string> texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      texts.push_back(tree->topLevelItem(i)->text(0).toStdString());
    return texts;
  }

  // Made current before the click, then clicked at the centre of its rectangle, so the window's
  // click handling runs with this node current; an ASSERT here returns from this helper only, not
  // from the test.
  static void ClickNode(TFrmMain& window, int index) {
    QTreeWidgetItem* node = window.TreeTable->topLevelItem(index);
    ASSERT_NE(node, nullptr);
    // Without this, a node scrolled out of view or not yet laid out could miss the click below.
    window.TreeTable->setCurrentItem(node);
    const QRect rect = window.TreeTable->visualItemRect(node);
    QTest::mouseClick(window.TreeTable->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // A double-click on a node of a code tree, made current first.
  static void DoubleClickNode(ui::CodeTree& tree, int node) {
    // GoTo first, so the double-click acts on this node even when it starts out of view.
    tree.GoTo(node);
    const QRect rect = tree.visualRect(tree.Model().IndexOf(node));
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
  }

  template <class Editor>
  static Editor* Find(QWidget* in, const char* name) {
    auto* found = in->findChild<Editor*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Types as a person does: ASCII through the keys, Chinese through the input method's
  // committed text.
  static void TypeInto(QWidget* edit, const std::string& text) {
    // Example: "2008-09-01" arrives as ten key clicks, a two-character Chinese text as two commit
    // events, each carrying one character.
    for (const QChar c : QString::fromStdString(text)) {
      // Below 0x80 the character has a key of its own; everything else goes through the commit
      // string, as an input method delivers it.
      if (c.unicode() < 0x80) {
        QTest::keyClick(edit, c.toLatin1());
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(edit, &commit);
      }
    }
  }
  static void Type(QWidget* frame, const char* editor, const std::string& text) {
    auto* edit = Find<ui::DBTextEdit>(frame, editor);
    if (!edit) return;
    edit->setFocus();
    // Everything selected, so the typed text replaces what the field held instead of being added
    // to it.
    edit->selectAll();
    TypeInto(edit, text);
  }

  std::string Cell(int section, int table, int row, int column) {
    // Section, table, row and column are passed on to the word processor's object model as given.
    std::string text = document_->Sections()
                           .Item(section)
                           .Range()
                           .Tables()
                           .Item(table)
                           .Cell(row, column)
                           .Range()
                           .Text();
    // A cell's range text ends with a two-character mark; dropping it leaves what was typed, so
    // "1" comes back as "1".
    return text.substr(0, text.size() - 2);  // the end-of-cell mark
  }

  // The personal data in editing in the active window, the keyboard in `field`'s editor.
  static ui::DBTextEdit* EditPersonalData(TFrmMain& window, const char* field) {
    // The personal data is the first node; the window is shown and made active so setFocus below
    // reaches the editor.
    ClickNode(window, 0);
    window.show();
    QApplication::setActiveWindow(&window);
    QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
    auto* editor = Find<ui::DBTextEdit>(window.CurrentFrame, field);
    // A missing field leaves the focus where it is and returns nullptr, after Find has already
    // failed the test.
    if (editor) editor->setFocus();
    return editor;
  }

  static ToolbarState Toolbar(const TFrmMain& w) {
    // isHidden rather than isVisible for the move buttons: a window that was never shown reports
    // every child as not visible, while isHidden tells what the window itself hid.
    return {w.BtnEdit->isEnabled(),         w.BtnEdit->text().toStdString(),
            w.BtnSave->isEnabled(),         w.BtnInsertRecord->isEnabled(),
            w.BtnDeleteRecord->isEnabled(), w.btnPrior->isEnabled(),
            w.btnNext->isEnabled(),         !w.btnPrior->isHidden() && !w.btnNext->isHidden()};
  }

  // Declared in this order on purpose: waits_ holds noWaits_, declared before it, so it is built
  // after and destroyed first; dir_ is built first and outlives everything that writes into it.
  testing_support::TempDir dir_;
  testing_support::ScopedRegistry registry_;
  ui::ScopedScriptedDialogs dialogs_;
  win::ImmediateWaits noWaits_;
  win::ScopedWaitService waits_{noWaits_};
  // Stays null until Open or Reopen connects a document.
  word::Document* document_ = nullptr;
};

// The toolbar of the tip frame: nothing in it takes a command.
const ToolbarState kNotEditable{false, "编辑", false, false, false, false, false, false};
// A section with one record: editable, no move buttons.
const ToolbarState kViewingOne{true, "编辑", false, false, false, false, false, false};
// A section with a list of records: as for one record, plus the move buttons, shown but disabled
// until editing.
const ToolbarState kViewingList{true, "编辑", false, false, false, false, false, true};
const ToolbarState kEditingOne{true, "取消", true, false, false, false, false, false};
// Editing a list turns on inserting, deleting and moving, which a one-record section never offers.
const ToolbarState kEditingList{true, "取消", true, true, true, true, true, true};
// Field by field the same as kViewingList; it is the state the window has before any section is
// chosen.
const ToolbarState kAsDesigned{true, "编辑", false, false, false, false, false, true};

// Opening with award type 9 on the expert form: seven sections in order, the first chosen, the
// caption and award label set, the bring-to-front timer running, no dialog shown.
TEST_F(MainWindow, OpensWithTheFormsSectionsAndTheFirstInFront) {
  TFrmMain& window = Open(9);
  EXPECT_EQ(TreeTexts(window.TreeTable),
            (std::vector<std::string>{"一、基本信息和二、熟悉学科及评审经历", "三、主要任职经历",
                                      "四、主要科研经历", "五、代表性学术成果",
                                      "五、代表性学术成果：获得的奖励、称号",
                                      "六、其他需要说明的情况", "七、推荐单位意见"}));
  EXPECT_EQ(window.windowTitle().toStdString(), varnel::WindowCaption(9));
  EXPECT_EQ(window.LabelAward->text().toStdString(), varnel::TitlePrefix(9));
  EXPECT_FALSE(window.RzStatusPane1->text().isEmpty());
  // ASSERT, as the lines below dereference CurrentItem.
  ASSERT_NE(window.CurrentItem, nullptr);
  EXPECT_EQ(window.CurrentItem->SectionKey, "T_ZJ_SPECIALIST");
  EXPECT_EQ(window.lblTableCaption->text().toStdString(), "一、基本信息和二、熟悉学科及评审经历");
  EXPECT_EQ(Toolbar(window), kViewingOne);
  EXPECT_TRUE(window.tmr1->isActive());
  EXPECT_TRUE(window.RzTreeEdit->isHidden());
  EXPECT_TRUE(window.RzMemoEdit->isHidden());
  EXPECT_NE(varnel::DM, nullptr);
  EXPECT_FALSE(varnel::DM->Form().personGuid.empty());
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
  // The word processor was sent to the fourth section.
  EXPECT_EQ(document_->Selection().Start(), document_->Sections().Item(4).Range().Start());

  // A second OpenMain shows the same window.
  OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), 9, 2026);
  EXPECT_EQ(FrmMain, &window);
  // While the window is open, CloseMainCheck answers 1 and tells the person to close the window
  // first.
  EXPECT_EQ(CloseMainCheck(), 1);
  EXPECT_EQ(dialogs_->Last().text, "请先关闭填写窗口再关闭word！");
}

TEST_F(MainWindow, EachSectionBringsItsFrameAndToolbarState) {
  TFrmMain& window = Open(9);
  // node is a top-level index; tip is true only for the section whose frame is a TFramTip.
  struct Case {
    int node;
    std::string key;
    ToolbarState toolbar;
    bool tip;
  } cases[] = {{1, "T_RZ_ADMINEXP", kViewingList, false},
               {4, "T_CJ_ACHIEVEMENT", kViewingList, false},
               {2, "ZJ_STUDYEXP", kViewingOne, false},
               {5, "TIP_OTHERINFO", kNotEditable, true},
               {0, "T_ZJ_SPECIALIST", kViewingOne, false}};
  for (const Case& c : cases) {
    ClickNode(window, c.node);
    ASSERT_NE(window.CurrentItem, nullptr);
    EXPECT_EQ(window.CurrentItem->SectionKey, c.key);
    EXPECT_EQ(window.CurrentFrame, window.CurrentItem->Frame);
    EXPECT_TRUE(window.CurrentFrame->isVisible()) << c.key;
    EXPECT_EQ(window.lblTableCaption->text().toStdString(), window.CurrentItem->Caption);
    EXPECT_EQ(Toolbar(window), c.toolbar) << c.key;
    // The tip frame is the one section where this cast succeeds.
    EXPECT_EQ(qobject_cast<varnel::TFramTip*>(window.CurrentFrame) != nullptr, c.tip);
  }
}

TEST_F(MainWindow, AnEmptySectionListLeavesTheToolbarAsDesignedAndCommandsDoNothing) {
  // Award type 6 has no sections in the base database; its forms start with "6".
  TFrmMain& window = Open(6, kExpertForm, "6-专家推荐表.docx");
  EXPECT_EQ(window.TreeTable->topLevelItemCount(), 0);
  EXPECT_EQ(window.CurrentFrame, nullptr);
  EXPECT_EQ(Toolbar(window), kAsDesigned);
  // BtnEdit and BtnSave are enabled in this state, so they are clicked; the others are disabled
  // and would ignore a click, so their handlers are called directly.
  for (QToolButton* button : {window.BtnEdit, window.BtnSave})
    QTest::mouseClick(button, Qt::LeftButton);
  window.BtnInsertRecordClick();
  window.BtnDeleteRecordClick();
  window.btnPriorClick();
  // Every command left the toolbar as it was and said nothing.
  EXPECT_EQ(Toolbar(window), kAsDesigned);
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
}

TEST_F(MainWindow, TheApplicationsHeadingAndUnknownFramesGetNoFrame) {
  // The invention form under award type 3, which has the applications heading and a section of a
  // kind the window has no frame for.
  TFrmMain& window = Open(3, kInventionForm);
  const auto texts = TreeTexts(window.TreeTable);
  ASSERT_FALSE(texts.empty());
  // Both stay -1 until the loop finds their captions; the ASSERTs below stop the test if either is
  // missing.
  int heading = -1, basics = -1;
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    if (texts[i] == "五、应用情况、经济效益和社会效益") heading = i;
    if (texts[i] == "一、项目基本情况") basics = i;
  }
  ASSERT_GE(heading, 0);
  ASSERT_GE(basics, 0);
  // Neither kind of node gets a frame, for different reasons; the streamed texts say which.
  EXPECT_EQ(window.FrameItems.Items(heading).Frame, nullptr) << "the heading is typed in Word";
  EXPECT_EQ(window.FrameItems.Items(basics).Frame, nullptr) << "a kind this form has no frame of";
  // One diagnostic, for the unknown kind only.
  ASSERT_EQ(dialogs_->Count(), 1u) << Shown();
  EXPECT_EQ(dialogs_->Last().caption, "");
  EXPECT_EQ(dialogs_->Last().text, "TFrmMain-没有TFRAM_BASEINFO1");

  // The address is compared, so any change of the current item, even to an equal one, fails.
  const varnel::TFrameItem* before = window.CurrentItem;
  ClickNode(window, heading);
  EXPECT_EQ(window.CurrentItem, before) << "a node without a frame does nothing";
}

// A position typed into an empty list, refused for a missing level, completed from the code tree,
// saved, and written into the printed table of the form.
TEST_F(MainWindow, APositionIsAddedCheckedSavedAndWrittenIntoTheForm) {
  TFrmMain& window = Open(9);
  ClickNode(window, 1);
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  ASSERT_NE(frame, nullptr);

  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  EXPECT_EQ(Toolbar(window), kEditingList);
  ASSERT_EQ(varnel::DM->T_RZ_ADMINEXP.GetState(), data::DataSet::State::Insert)
      << "an empty list starts with a new record";
  // The first record of a list is numbered 1; the printed table shows that number in its first
  // column.
  EXPECT_EQ(varnel::DM->T_RZ_ADMINEXP.FieldByName("RZ_NO").AsInteger(), 1);

  Type(frame, "DBRZ_UNITNAME", "中国科学院");
  Type(frame, "DBRZ_DUTY", "处长");
  Type(frame, "DBRZ_BEGYEAR", "2008-09-01");
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  // The end year and the level are left empty; only the level's message is expected, so the end
  // year may be left empty.
  ASSERT_GE(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().text, "级别 不能为空") << Shown();
  EXPECT_EQ(Toolbar(window), kEditingList) << "a refused save keeps the section in editing";

  // The level comes from the code tree: activate the field, double-click a node.
  auto* level = Find<ui::DBTextEdit>(frame, "DBRZ_LEVEL");
  // Activating the level field fills TreeCode with its codes and puts the field's prompt in
  // MemoTip.
  QTest::mouseClick(level, Qt::LeftButton);
  ASSERT_GT(window.TreeCode->Model().Count(), 0);
  EXPECT_FALSE(window.MemoTip->toPlainText().isEmpty()) << "the field's prompt is shown";
  DoubleClickNode(*window.TreeCode, 0);
  // Read from the editor, because which level comes first depends on the shipped base database.
  const std::string levelName = level->text().toStdString();
  ASSERT_FALSE(levelName.empty());

  // Cleared so that the count of zero below speaks of this save alone.
  dialogs_->Clear();
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
  EXPECT_EQ(Toolbar(window), kViewingList);
  EXPECT_FALSE(frame->Modified) << "the section went into the form";
  // A save starts Timer1 at 500 ms; TheBringToFrontTimersFireOnce shows it stops after one firing.
  EXPECT_TRUE(window.Timer1->isActive());
  EXPECT_EQ(window.Timer1->interval(), 500);
  const int section = 5;  // where the positions bookmark stands in the expert form
  // Row 2 of the first table holds the first position; column 5 is not checked, as no end year was
  // typed.
  EXPECT_EQ(Cell(section, 1, 2, 1), "1");
  EXPECT_EQ(Cell(section, 1, 2, 2), "中国科学院");
  EXPECT_EQ(Cell(section, 1, 2, 3), "处长");
  EXPECT_EQ(Cell(section, 1, 2, 4), "2008-09-01");
  EXPECT_EQ(Cell(section, 1, 2, 6), levelName);
  // After writing, the form is protected again so that only its form fields can be changed.
  EXPECT_EQ(document_->ProtectionType(), word::wdAllowOnlyFormFields);
}

TEST_F(MainWindow, CancellingAsksAndOnlyYesLeavesEditing) {
  TFrmMain& window = Open(9);
  ClickNode(window, 2);  // the research experience: one record
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  EXPECT_EQ(Toolbar(window), kEditingOne);

  // Queued before the click, as the dialog takes its answer from the queue the moment it is shown.
  dialogs_->QueueAnswer(ui::Answer::No);
  // BtnEdit in editing is the cancel command; it asks before anything is dropped.
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  EXPECT_EQ(dialogs_->Last().text, "取消后没有保存的数据将后丢失，是否取消？");
  EXPECT_EQ(dialogs_->Last().buttons, ui::Buttons::YesNo);
  // No keeps the section in editing with its toolbar unchanged.
  EXPECT_EQ(Toolbar(window), kEditingOne);

  dialogs_->QueueAnswer(ui::Answer::Yes);
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  EXPECT_EQ(Toolbar(window), kViewingOne);
}

// Exit is refused while a section is left in editing elsewhere; that section comes to the front
// with a message, and after a save Exit closes and writes the form.
TEST_F(MainWindow, ClosingWhileASectionIsEditedShowsItAndStaysOpen) {
  TFrmMain& window = Open(9);
  ClickNode(window, 3);  // the academic results
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* memo = window.CurrentFrame->findChild<ui::DBMemo*>("DBZJ_STUDYCHIEF");
  ASSERT_NE(memo, nullptr);
  TypeInto(memo, "论文十篇");
  // Choosing another node does not end editing in the section left behind.
  ClickNode(window, 0);  // away, still editing there

  QTest::mouseClick(window.BtnExit, Qt::LeftButton);
  EXPECT_EQ(FrmMain, &window) << "the window stays open";
  // The section left in editing is brought back to the front, so the save that follows acts on it.
  EXPECT_EQ(window.CurrentItem->SectionKey, "ZJ_STUDYCHIEF") << "the pending section in front";
  EXPECT_EQ(dialogs_->Last().caption, "提示：");
  EXPECT_EQ(dialogs_->Last().text,
            "五、代表性学术成果没有保存，请点击保存\r\n如果不保存，请点击取消");

  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  EXPECT_EQ(Toolbar(window), kViewingOne) << Shown();
  QTest::mouseClick(window.BtnExit, Qt::LeftButton);
  // The close finishes on the event loop; only after it are FrmMain and DM null.
  QApplication::processEvents();
  EXPECT_EQ(FrmMain, nullptr);
  EXPECT_EQ(varnel::DM, nullptr);
  // The block in the data cell holds the text; the printed cell too; the form is protected.
  const std::string block = Cell(4, 1, 1, 3);
  // The block stores each field as NAME="value", so a search for one attribute shows that the
  // field reached the form.
  EXPECT_NE(block.find("ZJ_STUDYCHIEF=\"论文十篇\""), std::string::npos) << block;
  EXPECT_EQ(Cell(7, 1, 1, 1), "论文十篇");
  EXPECT_EQ(document_->ProtectionType(), word::wdAllowOnlyFormFields);
  // The base database is still recognised by its prefix after the window has closed.
  EXPECT_TRUE(varnel::TDM::StartsWithBasePrefix(testing_support::ReadFile(dir_ / "base.orv")));
}

TEST_F(MainWindow, TheMoveButtonsStayAtTheRightEndOfTheToolbar) {
  TFrmMain& window = Open(9);
  ClickNode(window, 1);
  // Wider and narrower than the first width, so the buttons must follow the right edge both ways.
  for (int width : {1000, 1280, 820}) {
    window.resize(width, 711);
    QApplication::processEvents();
    const int right = window.PanelToolBar->width();
    // Six pixels from the toolbar's right edge to btnNext, three between btnPrior and btnNext, at
    // every width.
    EXPECT_EQ(right - (window.btnNext->x() + window.btnNext->width()), 6) << width;
    EXPECT_EQ(window.btnNext->x() - (window.btnPrior->x() + window.btnPrior->width()), 3) << width;
  }
}

TEST_F(MainWindow, MaintenanceButtonsOnlyWithTheMaintenanceCode) {
  struct Case {
    // Each case that has a code writes it to the scoped registry, where it stays for the cases
    // after it, so the order nothing, wrong code, right code matters.
    const char* code;  // none: the key is absent
    bool shown;
  } cases[] = {{nullptr, false}, {"12345678", false}, {"57169905", true}};
  for (const Case& c : cases) {
    if (c.code)
      win::Registry::Open().WriteString("HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr",
                                        "editpassword", c.code);
    // Each case opens its own copy under a distinct name, as copy_file refuses a name that exists.
    TFrmMain& window =
        Open(9, kExpertForm,
             "Tesmar计划评审专家推荐表-" + std::string(c.code ? c.code : "none") + ".docx");
    ClickNode(window, 1);
    QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
    auto* level = Find<ui::DBTextEdit>(window.CurrentFrame, "DBRZ_LEVEL");
    // Activating the level field is when the maintenance buttons can appear, so they are checked
    // after this click.
    QTest::mouseClick(level, Qt::LeftButton);
    EXPECT_EQ(!window.RzTreeEdit->isHidden(), c.shown) << (c.code ? c.code : "none");
    EXPECT_EQ(!window.RzMemoEdit->isHidden(), c.shown) << (c.code ? c.code : "none");
    // Yes to the cancel question, so the window is not left in editing when it is deleted.
    dialogs_->QueueAnswer(ui::Answer::Yes);
    QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
    // The window is deleted and the word processor shut down here, so the next case's Open builds
    // a new window on a new document.
    delete FrmMain;
    word::Application::Shutdown();
  }
}

TEST_F(MainWindow, TheBringToFrontTimersFireOnce) {
  TFrmMain& window = Open(9);
  EXPECT_TRUE(window.tmr1->isActive());
  // The timer's handler is called directly instead of waited for; one call stops the timer.
  window.tmr1Timer();
  EXPECT_FALSE(window.tmr1->isActive());
  // A save with no section in editing still starts Timer1.
  window.BtnSaveClick();
  EXPECT_TRUE(window.Timer1->isActive());
  window.Timer1Timer();
  EXPECT_FALSE(window.Timer1->isActive());
}

}  // namespace

namespace {

TEST_F(MainWindow, ACharacterTheFormCannotHoldIsRefusedInTheEditor) {
  TFrmMain& window = Open(9);
  ClickNode(window, 2);  // the research experience
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* memo = window.CurrentFrame->findChild<ui::DBMemo*>("DBZJ_STUDYEXP");
  ASSERT_NE(memo, nullptr);
  memo->setPlainText(QString::fromUtf8("研究\xEF\xBF\xBE经历"));  // as a paste would
  // setPlainText goes round the key handling, so the character reaches the memo and the refusal
  // has to come from the save.
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  EXPECT_EQ(dialogs_->Last().text, "内容中有不能保存的字符（U+FFFE），请删除后再保存");
  EXPECT_EQ(Toolbar(window), kEditingOne) << "nothing saved";
  // The refused save wrote nothing into the dataset's field.
  EXPECT_EQ(varnel::DM->T_ZJ_SPECIALIST.FieldByName("ZJ_STUDYEXP").AsString(), "");
}

}  // namespace

namespace {

TEST_F(MainWindow, ATipFrameSendsThePersonToTheWordProcessorAndClosesTheWindow) {
  TFrmMain& window = Open(9);
  // The host is not asked for the word processor before the link is used.
  EXPECT_EQ(VarnelHostWordProcessorWanted(), 0);
  ClickNode(window, 5);
  auto* tip = qobject_cast<varnel::TFramTip*>(window.CurrentFrame);
  ASSERT_NE(tip, nullptr);
  // The label's click saves the form, closes the window and raises the host's wish in one step.
  QTest::mouseClick(tip->LabelWord, Qt::LeftButton);
  // The close completes on the event loop, after which FrmMain is null.
  QApplication::processEvents();
  EXPECT_EQ(FrmMain, nullptr) << Shown();
  EXPECT_EQ(VarnelHostWordProcessorWanted(), 1) << "the host opens the saved form there";
  // The form is left protected for the person to go on in the word processor.
  EXPECT_EQ(document_->ProtectionType(), word::wdAllowOnlyFormFields);

  // The next window starts without the wish.
  OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), 9, 2026);
  EXPECT_EQ(VarnelHostWordProcessorWanted(), 0);
}

}  // namespace

namespace {

// The window as the host program runs it: the form's file is saved at every save command,
// what is typed and not yet saved goes to a recovery file, offered back at the next window.
class KeptWindow : public MainWindow {
 protected:
  // The base setup runs first, so the folder exists before KeptForm names a form and a recovery
  // file in it.
  void SetUp() override {
    MainWindow::SetUp();
    varnel::KeptForm() = {form_, recovery_};
  }
  void TearDown() override {
    // The window is deleted in the base teardown while KeptForm still names the files, so whatever
    // the window does with them at closing still has them.
    MainWindow::TearDown();
    varnel::KeptForm() = {};
  }

  // Opens the window on the form already in the folder (as `varnel open` does).
  TFrmMain& Reopen() {
    // Shuts down the session of any earlier window first, so the document opened below is the only
    // one connected.
    word::Application::Shutdown();
    // form_ has to exist already; callers copy the built form there, or leave it from an earlier
    // window.
    document_ = &word::Application::Connect()->Documents().Open(form_);
    OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), 9, 2026);
    EXPECT_NE(FrmMain, nullptr) << Shown();
    return *FrmMain;
  }
  // The form's main part on disk, as an independent reader has it.
  std::string OnDisk() { return OnDiskOf(form_); }
  // Reads word/document.xml straight out of the zip with Python, so the check sees the bytes on
  // disk rather than the word processor's view of the document.
  std::string OnDiskOf(const fs::path& form) {
    const auto run = testing_support::RunShell(
        "/usr/bin/python3 -c 'import sys,zipfile; "
        "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"word/document.xml\").decode())' " +
        testing_support::ShellQuote(form));
    EXPECT_EQ(run.status, 0) << run.output;
    std::string text = run.output;
    // Six is the length of "&quot;"; each one becomes a plain quote, so attributes can be searched
    // as NAME="value". Other entities are left as they are.
    for (std::size_t at; (at = text.find("&quot;")) != std::string::npos;)
      text.replace(at, 6, "\"");
    return text;
  }
  std::string RecoveredBlock() {
    // An empty string when there is no readable recovery file, so the find in the caller fails its
    // expectation instead of dereferencing nothing.
    const auto recovery = varnel::ReadRecovery(recovery_);
    return recovery ? recovery->block : std::string();
  }
  // Lets the recovery timer run: the waits take no time here.
  static void LetTimersRun() {
    // Two rounds, enough here for the recovery write, as the waits take no time.
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // Types `text` as the research experience and saves it; the dialogs hold what the save said.
  void SaveResearch(TFrmMain& window, const std::string& text) {
    ClickNode(window, 2);
    QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
    auto* memo = window.CurrentFrame->findChild<ui::DBMemo*>("DBZJ_STUDYEXP");
    ASSERT_NE(memo, nullptr);
    TypeInto(memo, text);
    // Cleared just before the save, so the dialogs afterwards are only what the save said.
    dialogs_->Clear();
    QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  }
  void Exit(TFrmMain& window) {
    QTest::mouseClick(window.BtnExit, Qt::LeftButton);
    // The close completes on the event loop; FrmMain is null only after it.
    QApplication::processEvents();
    EXPECT_EQ(FrmMain, nullptr) << Shown();
  }

  // Open with its defaults copies the form to this same path, so the window the tests open is on
  // the kept form.
  const fs::path form_ = dir_ / kExpertForm;
  const fs::path recovery_ = dir_ / "data" / "varnel" / "form.recovery";
};

TEST_F(KeptWindow, SavingReachesTheDiskAndTypingWaitsInTheRecoveryFile) {
  TFrmMain& window = Open(9);
  // Opening alone writes no recovery file.
  EXPECT_FALSE(fs::exists(recovery_));
  ClickNode(window, 1);
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  ASSERT_NE(frame, nullptr);
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  Type(frame, "DBRZ_UNITNAME", "中国科学院");
  LetTimersRun();
  ASSERT_TRUE(fs::exists(recovery_)) << "typing is kept within moments";
  // The recovery file records which form its block belongs to.
  EXPECT_EQ(varnel::ReadRecovery(recovery_)->form, form_);
  EXPECT_NE(RecoveredBlock().find("RZ_UNITNAME=\"中国科学院\""), std::string::npos)
      << RecoveredBlock();
  // The typed text is kept only in the recovery file until the save.
  EXPECT_EQ(OnDisk().find("中国科学院"), std::string::npos) << "not saved yet";

  Type(frame, "DBRZ_DUTY", "处长");
  Type(frame, "DBRZ_BEGYEAR", "2008-09-01");
  auto* level = Find<ui::DBTextEdit>(frame, "DBRZ_LEVEL");
  QTest::mouseClick(level, Qt::LeftButton);
  ASSERT_GT(window.TreeCode->Model().Count(), 0);
  DoubleClickNode(*window.TreeCode, 0);
  dialogs_->Clear();
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
  const std::string saved = OnDisk();
  EXPECT_NE(saved.find("RZ_UNITNAME=\"中国科学院\""), std::string::npos) << "the block on disk";
  EXPECT_NE(saved.find(">中国科学院<"), std::string::npos) << "the printed table on disk";
  // Once everything typed has been saved, the recovery file is removed.
  EXPECT_FALSE(fs::exists(recovery_)) << "everything typed is saved";

  // Typing again, then cancelled: nothing is left to recover after the window closes.
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  Type(frame, "DBRZ_DUTY", "副处长");
  LetTimersRun();
  EXPECT_NE(RecoveredBlock().find("副处长"), std::string::npos);
  // Yes to the cancel question: the second duty is dropped.
  dialogs_->QueueAnswer(ui::Answer::Yes);
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  Exit(window);
  // Closing after the cancel leaves nothing to recover.
  EXPECT_FALSE(fs::exists(recovery_)) << "a clean close removes it";
  EXPECT_EQ(OnDisk().find("副处长"), std::string::npos);
}

TEST_F(KeptWindow, WhatAVisitLeftUnsavedIsOfferedBackAtTheNextWindow) {
  struct Case {
    ui::Answer answer;
    std::string name;  // the person's name in the form afterwards
  } cases[] = {{ui::Answer::Yes, "王五"}, {ui::Answer::No, ""}};
  // Reopen opens an existing file, so the form is placed first.
  fs::copy_file(fs::path(VARNEL_FORMS_DIR) / kExpertForm, form_);
  // What a killed visit leaves: the name typed, never saved.
  {
    TFrmMain& window = Reopen();
    ClickNode(window, 0);
    QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
    Type(window.CurrentFrame, "DBZJ_NAME", "王五");
    LetTimersRun();
  }
  const std::string left = testing_support::ReadFile(recovery_);
  dialogs_->QueueAnswer(ui::Answer::Yes);
  // Cancelled and closed, so the form on disk never received the name; that form is read below as
  // the unsaved state.
  QTest::mouseClick(FrmMain->BtnEdit, Qt::LeftButton);  // cancelled: the name goes
  Exit(*FrmMain);
  const std::string unsaved = testing_support::ReadFile(form_);

  for (const Case& c : cases) {
    // Both files are put back before each case, so each starts from the same unsaved form and the
    // same recovery file.
    testing_support::WriteFile(form_, unsaved);
    testing_support::WriteFile(recovery_, left);
    dialogs_->Clear();
    // Queued before Reopen, as the offer is made while the window opens.
    dialogs_->QueueAnswer(c.answer);
    TFrmMain& window = Reopen();
    ASSERT_GE(dialogs_->Count(), 1u);
    // The offer is the first thing the window says, before anything else.
    EXPECT_NE(dialogs_->All()[0].text.find("有填写的内容没有保存"), std::string::npos) << Shown();
    EXPECT_EQ(dialogs_->All()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(varnel::DM->T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").AsString(), c.name);
    Exit(window);
    // The recovery file is gone after closing, whatever the answer.
    EXPECT_FALSE(fs::exists(recovery_));
    // The name reaches the form on disk only when the offer was accepted.
    EXPECT_EQ(OnDisk().find("ZJ_NAME=\"王五\"") != std::string::npos, !c.name.empty());
  }
}

TEST_F(KeptWindow, AFormThatCannotBeSavedIsSaidWhenTheWindowOpensAndNothingIsLost) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& form)> prepare;
    std::string said;
    bool savable;
  } cases[] = {
      {"read-only",
       [](const fs::path& form) {
         // Read permission only for everyone, so the form cannot be written; savable is false for
         // this case.
         fs::permissions(form,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "表格文件是只读的", false},
      {"held by another program",
       [](const fs::path& form) {
         // A lock file of that name beside the form; the window warns, yet saves still reach the
         // form, so this case is savable.
         testing_support::WriteFile(form.parent_path() / (".~lock." + kExpertForm + "#"), "x");
       },
       "表格正由另一个程序打开", true},
  };
  for (const Case& c : cases) {
    // remove reports an absent file without throwing, so each case clears what the one before
    // left, lock and recovery file included.
    fs::remove(form_);
    fs::remove(dir_ / (".~lock." + kExpertForm + "#"));
    fs::remove(recovery_);
    fs::copy_file(fs::path(VARNEL_FORMS_DIR) / kExpertForm, form_);
    c.prepare(form_);
    // Kept to show that a form that could not be written is the same after closing.
    const std::string before = testing_support::ReadFile(form_);
    dialogs_->Clear();
    TFrmMain& window = Reopen();
    ASSERT_GE(dialogs_->Count(), 1u) << c.what;
    EXPECT_NE(dialogs_->All()[0].text.find(c.said), std::string::npos) << Shown();
    // The state stays shown in the window, not only in the opening dialog.
    EXPECT_FALSE(window.LabelFileState->isHidden()) << c.what;
    EXPECT_NE(window.LabelFileState->text().toStdString().find(c.said), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(SaveResearch(window, "研究经历"));
    if (c.savable) {
      EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
      Exit(window);
      EXPECT_NE(OnDisk().find("研究经历"), std::string::npos) << c.what;
      continue;
    }
    // The failed write says one thing, and the typing is kept in the recovery file.
    ASSERT_EQ(dialogs_->Count(), 1u) << c.what;
    EXPECT_NE(dialogs_->Last().text.find("未能写入表格文件"), std::string::npos) << Shown();
    EXPECT_NE(RecoveredBlock().find("研究经历"), std::string::npos) << "kept for the next window";

    // At closing: retry first (still read-only), then a copy elsewhere.
    dialogs_->Clear();
    // The answers are taken in order: Yes retries the save, No goes on to the copy.
    dialogs_->QueueAnswer(ui::Answer::Yes);
    dialogs_->QueueAnswer(ui::Answer::No);
    Exit(window);
    // At least the first failure, the retry's failure and what follows it.
    ASSERT_GE(dialogs_->Count(), 3u) << Shown();
    EXPECT_NE(dialogs_->All()[0].text.find("表格未能保存"), std::string::npos) << Shown();
    EXPECT_NE(dialogs_->All()[1].text.find("表格未能保存"), std::string::npos) << "retried";
    // The copy takes the form's title with a suffix and is placed beside the recovery file, where
    // it can be written.
    const fs::path copy = recovery_.parent_path() / "Tesmar计划评审专家推荐表-副本.docx";
    EXPECT_TRUE(fs::exists(copy)) << Shown();
    EXPECT_EQ(testing_support::ReadFile(form_), before) << "the read-only form is untouched";
    EXPECT_NE(RecoveredBlock().find("研究经历"), std::string::npos) << "the work stays kept";
  }
}

// A form named at its file system's length limit (a long project title in its name): every
// save reaches it, the typing waits in a recovery file, and when the form cannot be written the
// copy is made. Each of these names is made from the form's and must still be one the file
// system takes.
TEST_F(KeptWindow, AFormNamedAtTheLengthLimitIsSavedAndItsTypingKept) {
  // The recovery path below is computed while this variable names a folder inside the temporary
  // folder.
  const testing_support::ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
  // The form's name without its five bytes ".docx", then a hyphen; sizes here are UTF-8 bytes.
  std::string name = kExpertForm.substr(0, kExpertForm.size() - 5) + "-";
  while (name.size() + 3 + 5 <= 255) name += "长";
  // Padded to 250 bytes, e.g. two x after a name of 248, then ".docx" makes exactly 255.
  name += std::string(250 - name.size(), 'x') + ".docx";
  ASSERT_EQ(name.size(), 255u);
  const fs::path form = dir_ / name;
  varnel::KeptForm() = {form, varnel::RecoveryFileFor(form)};
  const fs::path recovery = varnel::KeptForm().recoveryFile;
  // The recovery file's name is derived from the form's, yet it must stay within the same limit.
  EXPECT_LE(recovery.filename().string().size(), 255u) << recovery;

  TFrmMain& window = Open(9, kExpertForm, name);
  ASSERT_NO_FATAL_FAILURE(SaveResearch(window, "长名表格的经历"));
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
  // A second save at the same name, so saving more than once works at the limit.
  ASSERT_NO_FATAL_FAILURE(SaveResearch(window, "长名表格的第二段经历"));
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
  EXPECT_NE(OnDiskOf(form).find("长名表格的第二段经历"), std::string::npos);

  // Typed, not saved, and the form turned read-only meanwhile: kept, and copied at closing.
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* memo = window.CurrentFrame->findChild<ui::DBMemo*>("DBZJ_STUDYEXP");
  ASSERT_NE(memo, nullptr);
  TypeInto(memo, "未保存的经历");
  LetTimersRun();
  ASSERT_TRUE(fs::exists(recovery)) << Shown();
  EXPECT_NE(varnel::ReadRecovery(recovery)->block.find("未保存的经历"), std::string::npos);
  // Turned read-only between saves, so the next save fails and the work must be kept and copied.
  fs::permissions(form, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  dialogs_->Clear();
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  // The failed save's dialogs are cleared, so the queued No below answers only what closing asks.
  dialogs_->Clear();
  dialogs_->QueueAnswer(ui::Answer::No);
  Exit(window);
  std::vector<std::string> copies;
  // Every copy beside the recovery file; exactly one is expected.
  for (const auto& entry : fs::directory_iterator(recovery.parent_path()))
    if (entry.path().filename().string().ends_with("-副本.docx"))
      copies.push_back(entry.path().filename().string());
  ASSERT_EQ(copies.size(), 1u) << Shown();
  // The copy's name keeps at least the first 200 bytes of the form's name.
  EXPECT_TRUE(copies[0].starts_with(name.substr(0, 200))) << copies[0];
  EXPECT_NE(varnel::ReadRecovery(recovery)->block.find("未保存的经历"), std::string::npos)
      << "the work stays kept";
  std::vector<std::string> beside;
  // No file whose name starts with a dot, such as a lock or a half-written file, is left beside
  // the form.
  for (const auto& entry : fs::directory_iterator(dir_.Path()))
    if (entry.path().filename().string().starts_with(".")) beside.push_back(entry.path());
  EXPECT_TRUE(beside.empty()) << testing::PrintToString(beside);
}

// A form whose name came in GBK bytes (unpacked from an archive made on a Chinese Windows) is
// found by its title, and what the window says of its file names it as a person reads it.
TEST_F(KeptWindow, AFormNamedInGbkBytesIsOpenedAndNamedReadably) {
  // Tesmar计划评审专家推荐表-张三.docx
  const std::string name =
      "Tesmar\xBC\xC6\xBB\xAE\xC6\xC0\xC9\xF3\xD7\xA8\xBC\xD2\xCD\xC6\xBC\xF6\xB1\xED-"
      "\xD5\xC5\xC8\xFD.docx";
  const fs::path form = dir_ / name;
  // The kept form is the path with the GBK bytes in it, as it was unpacked.
  varnel::KeptForm() = {form, recovery_};
  fs::copy_file(fs::path(VARNEL_FORMS_DIR) / kExpertForm, form);
  // Read-only, so the window says something about the file when it opens, and that message names
  // the file.
  fs::permissions(form, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  document_ = &word::Application::Connect()->Documents().Open(form);
  OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), 9, 2026);
  ASSERT_NE(FrmMain, nullptr) << Shown();
  ASSERT_GE(dialogs_->Count(), 1u);
  const std::string said = dialogs_->All()[0].text;
  EXPECT_NE(said.find("表格文件是只读的"), std::string::npos) << said;
  EXPECT_NE(said.find("Tesmar计划评审专家推荐表-张三.docx"), std::string::npos) << said;
  // The whole message is valid UTF-8: the GBK bytes of the name were converted, not passed
  // through.
  EXPECT_TRUE(gbk::IsValidUtf8(said));
  // Queued for whatever closing asks about a form that cannot be written.
  dialogs_->QueueAnswer(ui::Answer::No);
  Exit(*FrmMain);
}

// A form on a read-only medium (a tmpfs mounted read-only in a mount namespace of the test's
// own): said when the window opens, and what is typed is kept. The test runs itself again
// under `unshare`; where namespaces are not allowed it is skipped.
TEST_F(KeptWindow, AFormOnAReadOnlyMediumIsSaidWhenTheWindowOpens) {
  // Set only in the rerun inside the namespace; its absence means this is the outer run.
  const char* kInside = "VARNEL_TEST_IN_MOUNT_NAMESPACE";
  if (!std::getenv(kInside)) {
    // A harmless command first: where unshare fails, the test is skipped rather than failed.
    const auto probe = testing_support::RunShell("unshare -rm true");
    if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.output;
    // Runs this same test binary, filtered to this one test, inside a new user and mount
    // namespace, so the mounts below reach no other process.
    const auto run = testing_support::RunShell(
        std::string(kInside) + "=1 unshare -rm " +
        testing_support::ShellQuote(fs::read_symlink("/proc/self/exe")) +
        " --gtest_filter=KeptWindow.AFormOnAReadOnlyMediumIsSaidWhenTheWindowOpens");
    EXPECT_EQ(run.status, 0) << run.output;
    // Exit status 0 alone would also come from a run that skipped the test; the passed line shows
    // it ran.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
    return;
  }
  const fs::path medium = dir_ / "medium";
  fs::create_directories(medium);
  // A new tmpfs on the folder, writable until the remount below.
  ASSERT_EQ(::mount("tmpfs", medium.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  const fs::path form = medium / kExpertForm;
  // Copied while the medium is still writable; the remount then makes the whole medium read-only.
  fs::copy_file(fs::path(VARNEL_FORMS_DIR) / kExpertForm, form);
  ASSERT_EQ(::mount(nullptr, medium.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  // Kept to show the form is the same after closing.
  const std::string before = testing_support::ReadFile(form);
  varnel::KeptForm() = {form, recovery_};
  document_ = &word::Application::Connect()->Documents().Open(form);
  OpenMain(gbk::FromUtf8(dir_.Path().string()).c_str(), 9, 2026);
  ASSERT_NE(FrmMain, nullptr) << Shown();
  TFrmMain& window = *FrmMain;
  ASSERT_GE(dialogs_->Count(), 1u);
  EXPECT_NE(dialogs_->All()[0].text.find("表格文件在只读的介质上"), std::string::npos) << Shown();
  EXPECT_FALSE(window.LabelFileState->isHidden());
  EXPECT_NE(window.LabelFileState->text().toStdString().find("表格文件在只读的介质上"),
            std::string::npos);

  // The save fails on the medium, and the typing waits in the recovery file, which is outside the
  // medium.
  ASSERT_NO_FATAL_FAILURE(SaveResearch(window, "只读介质上的经历"));
  EXPECT_NE(Shown().find("未能写入表格文件"), std::string::npos) << Shown();
  EXPECT_NE(RecoveredBlock().find("只读介质上的经历"), std::string::npos);
  // At closing: no retry, a copy beside the recovery file.
  dialogs_->Clear();
  dialogs_->QueueAnswer(ui::Answer::No);
  Exit(window);
  EXPECT_TRUE(fs::exists(recovery_.parent_path() / "Tesmar计划评审专家推荐表-副本.docx"))
      << Shown();
  // Nothing was written to the read-only medium.
  EXPECT_EQ(testing_support::ReadFile(form), before);
  EXPECT_NE(RecoveredBlock().find("只读介质上的经历"), std::string::npos) << "the work stays kept";
}

}  // namespace

namespace {

TEST_F(MainWindow, TickingACodeTreeKeepsWhatWasTypedInTheField) {
  TFrmMain& window = Open(9);
  ClickNode(window, 0);
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  // The experience list takes ticks from a check tree as well as typed text.
  auto* memo = Find<ui::DBMemo>(frame, "DBZJ_EVEXPLIST");
  ASSERT_NE(memo, nullptr);
  // Clicking the memo activates the field and shows its choices in CheckTree.
  QTest::mouseClick(memo->viewport(), Qt::LeftButton);
  ASSERT_FALSE(window.CheckTree->isHidden()) << "the field's choices are the check tree";
  memo->setFocus();
  TypeInto(memo, "曾任某评审组成员");
  // The typed text goes into the field first, so the ticks below start from it.
  ASSERT_TRUE(frame->CommitEditors());  // as leaving the memo for the tree does

  // A category box first, then an entry, then the entry off again.
  auto field = [] { return varnel::DM->T_ZJ_SPECIALIST.FieldByName("ZJ_EVEXPLIST").AsString(); };
  // Ticked as a person does at the keyboard: the node made current, then Space.
  ui::CheckTreeView& tree = *window.CheckTree;
  // GoTo makes the node current, then Space toggles it, as at the keyboard.
  auto toggle = [&](int node) {
    tree.GoTo(node);
    QTest::keyClick(&tree, Qt::Key_Space);
  };
  ASSERT_GT(tree.Model().Count(), 0);
  // The first child of -1 is the first top-level node, taken as a category; it must have more than
  // one entry for this test.
  const int category = tree.Model().Children(-1)[0];
  ASSERT_GT(tree.Model().Children(category).size(), 1u);
  const int entry = tree.Model().Children(category)[0];
  // Ticking a category adds nothing to the field.
  toggle(category);
  EXPECT_TRUE(tree.Model().IsChecked(category));
  EXPECT_EQ(field(), "曾任某评审组成员") << "a category box keeps the typed text";
  toggle(entry);
  // The typed text stays first; each ticked entry follows as "code-name;", after a separator.
  EXPECT_EQ(field(), "曾任某评审组成员;0101-国家自然科学基金项目评审;");
  EXPECT_EQ(memo->Text(), field()) << "the memo shows the field";
  // The box by the mouse: a click on the entry's check mark takes it off.
  const QRect row = tree.visualRect(tree.Model().IndexOf(entry));
  // The check box's rectangle is asked of the style, so the click hits it whatever style draws the
  // tree.
  QStyleOptionViewItem option;
  option.initFrom(&tree);
  option.rect = row;
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box =
      tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_FALSE(tree.Model().IsChecked(entry));
  // Unticking the last entry leaves the typed text alone, without the separator.
  EXPECT_EQ(field(), "曾任某评审组成员") << "no ticks left: only the typed text";
}

TEST_F(MainWindow, AnOverLongPasteIsCutAtTheLimitAndThePersonIsTold) {
  TFrmMain& window = Open(9);
  ClickNode(window, 2);  // the research experience, 2000 bytes
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* memo = Find<ui::DBMemo>(window.CurrentFrame, "DBZJ_STUDYEXP");
  ASSERT_NE(memo, nullptr);
  // The field's limit is 2000 bytes in GBK, where each Chinese character takes two.
  ASSERT_EQ(memo->MaxLength(), 2000);
  memo->setFocus();
  // One byte typed first, so the paste has 1999 bytes left.
  QTest::keyClick(memo, 'a');
  std::string pasted;
  for (int i = 0; i < 1064; ++i) pasted += "研";
  // 1064 characters of two bytes plus one: 2129 bytes, too long for the 1999 left.
  pasted += "a";  // 2,129 bytes in all
  QApplication::clipboard()->setText(QString::fromStdString(pasted));
  dialogs_->Clear();
  // paste goes through the memo's own handling, which cuts at the limit and tells the person.
  memo->paste();
  // One byte typed, so 1,999 are left: 999 characters of two bytes, never half of one.
  std::string expected = "a";
  for (int i = 0; i < 999; ++i) expected += "研";
  EXPECT_EQ(memo->Text(), expected);
  // One byte less than the limit: a two-byte character does not fit into the last byte.
  EXPECT_EQ(gbk::ByteLength(memo->Text()), 1999u);
  ASSERT_EQ(dialogs_->Count(), 1u);
  // Exactly one dialog for the paste, naming the limit.
  EXPECT_NE(dialogs_->Last().text.find("最多填写2000个字节"), std::string::npos)
      << dialogs_->Last().text;
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  // The save keeps the text as cut.
  EXPECT_EQ(varnel::DM->T_ZJ_SPECIALIST.FieldByName("ZJ_STUDYEXP").AsString(), expected);
}

TEST_F(MainWindow, TypeAheadTakesCodesAndNamesKeyByKeyAndAStrayKeyEmptiesNothing) {
  TFrmMain& window = Open(9);
  auto* nation = EditPersonalData(window, "DBMZ_NATIONNAME");
  ASSERT_NE(nation, nullptr);
  // The click activates the field so its lookup is open for typing.
  QTest::mouseClick(nation, Qt::LeftButton);  // activated: its lookup opens
  struct Case {
    std::string keys;
    std::string name, code;
  } cases[] = {{"01", "汉族", "01"}, {"02", "蒙古族", "02"}, {"汉族", "汉族", "01"}};
  auto& person = varnel::DM->T_ZJ_SPECIALIST;
  for (const Case& c : cases) {
    // Selected first so each case replaces what the one before left.
    nation->selectAll();
    TypeInto(nation, c.keys);
    EXPECT_EQ(person.FieldByName("MZ_NATIONNAME").AsString(), c.name) << c.keys;
    EXPECT_EQ(person.FieldByName("MZ_NATIONCODE").AsString(), c.code) << c.keys;
    EXPECT_EQ(nation->Text(), c.name) << c.keys;
  }
  // A key that matches neither a code nor a name changes neither the field nor the editor.
  TypeInto(nation, "q");
  EXPECT_EQ(person.FieldByName("MZ_NATIONNAME").AsString(), "汉族") << "a stray key";
  EXPECT_EQ(nation->Text(), "汉族");
}

TEST_F(MainWindow, ACodeTreeFromTheKeyboard) {
  TFrmMain& window = Open(9);
  auto* nation = EditPersonalData(window, "DBMZ_NATIONNAME");
  ASSERT_NE(nation, nullptr);
  // F4 opens the field's code tree and gives it the focus.
  QTest::keyClick(nation, Qt::Key_F4);
  ASSERT_TRUE(window.TreeCode->hasFocus()) << "F4 takes the focus to the field's tree";
  ASSERT_TRUE(window.TreeCode->CurrentNode());
  auto current = [&] { return window.TreeCode->currentIndex().data().toString().toStdString(); };
  QTest::keyClicks(window.TreeCode, "03");  // typing jumps to 03-回族
  EXPECT_EQ(current(), "03-回族");
  // Down moves to the next node, from 03 to 04.
  QTest::keyClick(window.TreeCode, Qt::Key_Down);
  EXPECT_EQ(current(), "04-藏族");
  // Return picks the current node: its name and code go into both fields.
  QTest::keyClick(window.TreeCode, Qt::Key_Return);
  EXPECT_EQ(varnel::DM->T_ZJ_SPECIALIST.FieldByName("MZ_NATIONNAME").AsString(), "藏族");
  EXPECT_EQ(varnel::DM->T_ZJ_SPECIALIST.FieldByName("MZ_NATIONCODE").AsString(), "04");
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->objectName().toStdString(), "DBGJ_NATIONALITYLIST")
      << "picking brings the focus to the next field";

  // Alt+Down from there, Space picks.
  auto* sex = Find<ui::DBTextEdit>(window.CurrentFrame, "DBXB_SEXNAME");
  sex->setFocus();
  // Alt+Down is a second way into the tree, and Space picks there as Return does.
  QTest::keyClick(sex, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(window.TreeCode->hasFocus());
  QTest::keyClick(window.TreeCode, Qt::Key_Space);
  // Only that something was picked; which node is current when the tree opens is not checked.
  EXPECT_FALSE(varnel::DM->T_ZJ_SPECIALIST.FieldByName("XB_SEXNAME").AsString().empty());
}

TEST_F(MainWindow, ARefusedValueIsShownInViewAndNamedInChinese) {
  TFrmMain& window = Open(9);
  ClickNode(window, 4);  // the awards
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  // The year has a letter where a digit should be, and text after it.
  Type(window.CurrentFrame, "DBCJ_GRANTYEAR", "20l5abc");
  dialogs_->Clear();
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  ASSERT_GE(dialogs_->Count(), 1u);
  // The refusal names the field and quotes the whole value as typed.
  EXPECT_EQ(dialogs_->All()[0].text, "年度 应为数字，“20l5abc”不是数字");

  // A required field far up is scrolled into view before it is focused.
  dialogs_->QueueAnswer(ui::Answer::Yes);
  // Yes cancels the awards' editing before switching to the personal data.
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  ClickNode(window, 0);
  // A height at which the personal data's panel has to scroll.
  window.resize(1000, 420);
  window.show();
  QApplication::processEvents();
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* bar = frame->ScrollBox1->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the panel scrolls at this height";
  // Scrolled to the bottom, so the name field at the top is out of view before the save.
  bar->setValue(bar->maximum());
  dialogs_->Clear();
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);
  ASSERT_GE(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().text, "姓名 不能为空");
  auto* name = Find<ui::DBTextEdit>(frame, "DBZJ_NAME");
  const QRect shown = frame->ScrollBox1->viewport()->rect();
  // The editor's rectangle in the scroll area's viewport coordinates, so the comparison is in one
  // coordinate space.
  const QRect where(name->mapTo(frame->ScrollBox1->viewport(), QPoint(0, 0)), name->size());
  EXPECT_TRUE(shown.contains(where)) << "the field is in view";
}

}  // namespace

namespace {

// The room a window has on a 1366x768 screen with a 40-pixel desktop panel and a 30-pixel
// title bar, in the window's own pixels: a scale factor divides the screen by that much.
struct ScreenCase {
  // Only the label for SCOPED_TRACE.
  const char* name;
  int width, height;
};

// Whether `widget` shows all of itself: at least the size its layout may shrink it to, and
// inside the window. Widgets inside a scrolled view are not asked: the view scrolls to them.
std::string CutOff(QWidget* window, QWidget* widget) {
  const QSize least = widget->minimumSizeHint();
  const QRect where(widget->mapTo(window, QPoint(0, 0)), widget->size());
  std::string why;
  // Size is checked first; a widget that is both too small and out of the window is reported as
  // too small.
  if (widget->width() < least.width() || widget->height() < least.height())
    why = "smaller than it can be shown whole";
  else if (!window->rect().contains(where))
    why = "out of the window";
  if (why.empty()) return {};
  // Labels and buttons give their text; any other widget gets none.
  const QString text = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                       : qobject_cast<QAbstractButton*>(widget)
                           ? qobject_cast<QAbstractButton*>(widget)->text()
                           : QString();
  return widget->objectName().toStdString() + " \"" + text.toStdString() + "\" " + why + "\n";
}

TEST_F(MainWindow, TheWindowFitsASmallScreenAtLargeScalesAndCutsNothingOff) {
  TFrmMain& window = Open(9);
  window.show();
  // Screen height less panel less title bar: 768-40-30=698; at 1.5, (768-40)/1.5-30 gives 455,
  // width 1366/1.5 gives 910; at 2, 728/2-30=334 and 683.
  const ScreenCase screens[] = {
      {"1366x768", 1366, 698}, {"scale 1.5", 910, 455}, {"scale 2", 683, 334}};
  for (const ScreenCase& screen : screens) {
    SCOPED_TRACE(screen.name);
    for (int section = 0; section < window.TreeTable->topLevelItemCount(); ++section) {
      ClickNode(window, section);
      // Resized after each switch, so the new section's frame is laid out at the screen's size.
      window.resize(screen.width, screen.height);
      QApplication::processEvents();
      SCOPED_TRACE(window.lblTableCaption->text().toStdString());
      EXPECT_LE(window.minimumSizeHint().width(), screen.width);
      EXPECT_LE(window.minimumSizeHint().height(), screen.height);
      // ASSERT: if the window refused the size, the checks below would be against the wrong
      // window.
      ASSERT_EQ(window.size(), QSize(screen.width, screen.height));
      std::string cut;
      for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Only visible labels and buttons are measured.
        if (!widget->isVisible() ||
            !(qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)))
          continue;
        bool scrolled = false;
        // Climbs to the window, stopping there; any scroll area on the way means the widget is not
        // checked.
        for (QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
          scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(up);
        if (!scrolled) cut += CutOff(&window, widget);
      }
      EXPECT_EQ(cut, "");
      // Down to the scale of 1.5, an edit panel fits the width it has: no sideways scrolling.
      auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
      // The tip frame is not a TFramBase, so it has no panel to check.
      if (!frame) continue;
      // The first two screens only: at scale 2 the panel may scroll sideways.
      if (screen.width >= 910) {
        EXPECT_EQ(frame->ScrollBox1->horizontalScrollBar()->maximum(), 0);
      }
      // The cells are ruled where they stand, at whatever width: a rule left of each editor.
      const QImage painted = frame->pnlEdit->grab().toImage();
      for (QWidget* editor : frame->pnlEdit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!dynamic_cast<ui::DataEdit*>(editor) || editor->isHidden()) continue;
        // The pixel just left of each visible editor, at its middle height, has to be the rule's
        // colour.
        EXPECT_EQ(painted.pixelColor(editor->x() - 1, editor->geometry().center().y()),
                  varnel::CaptionColor())
            << editor->objectName().toStdString();
      }
    }
  }
}

TEST_F(MainWindow, GridColumnsAreAsWideAsTheirContent) {
  TFrmMain& window = Open(9);
  ClickNode(window, 1);
  // The positions list, with a row added below for the grid to show.
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  Type(frame, "DBRZ_UNITNAME", "单位");
  Type(frame, "DBRZ_BEGYEAR", "2010-09-01");
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);  // refused (no level): the row is there
  ui::RecordGrid* grid = frame->RzDBGrid1;
  ui::DataSetModel* model = grid->Model();
  for (int c = 0; c < model->columnCount(); ++c) {
    // Hidden columns are not measured.
    if (grid->isColumnHidden(c)) continue;
    const std::string title =
        model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    // Each visible column is at least as wide as its header needs, as its configured width, and as
    // the text of the first row.
    EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << title;
    EXPECT_GE(grid->columnWidth(c), model->Columns()[c].width) << title;
    const QString shown = model->data(model->index(0, c)).toString();
    EXPECT_GE(grid->columnWidth(c), grid->fontMetrics().horizontalAdvance(shown)) << title;
  }
}

}  // namespace

namespace {

// A person who never takes the mouse: arrows and Enter in the section tree, typing and Tab
// through the fields, a code typed into a coded field, Space on the toolbar's buttons.
TEST_F(KeptWindow, APersonFillsTheFormFromTheKeyboardAlone) {
  TFrmMain& window = Open(9);
  window.show();
  QApplication::setActiveWindow(&window);
  // The keyboard has to start in the section tree for the presses below to reach it.
  ASSERT_EQ(QApplication::focusWidget(), window.TreeTable) << "the keyboard starts at the sections";
  // Sends a key to whatever has the focus; the ASSERT returns from this lambda only.
  auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
  };
  auto type = [](const std::string& text) { TypeInto(QApplication::focusWidget(), text); };
  struct Position {
    // levelCode is what is typed into the level field; level is the name expected in the printed
    // table and the block.
    std::string unit, duty, begin, end, levelCode, level;
  } positions[] = {{"中国科学院", "处长", "2008-09-01", "2012-06-30", "05", "正处级"},
                   {"某大学", "副校长", "2012-07-01", "", "04", "副厅（局）级"}};

  // Down to the second node, Return to open it.
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  ASSERT_EQ(window.CurrentItem->SectionKey, "T_RZ_ADMINEXP");
  // The toolbar's buttons take Space, as a focused button does.
  auto button = [](QToolButton* which) { QTest::keyClick(which, Qt::Key_Space); };
  button(window.BtnEdit);
  // The caption tells that the section is in editing.
  ASSERT_EQ(window.BtnEdit->text().toStdString(), "取消") << "editing";
  for (const Position& p : positions) {
    // From the second position on, Edit first, then a new record.
    if (&p != &positions[0]) {
      button(window.BtnEdit);
      button(window.BtnInsertRecord);
    }
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Each record starts with the focus in the unit field.
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "DBRZ_UNITNAME");
    for (const std::string& text : {p.unit, p.duty, p.begin, p.end, p.levelCode}) {
      type(text);
      if (&text != &p.levelCode) press(Qt::Key_Tab);
    }
    dialogs_->Clear();
    button(window.BtnSave);
    // The save has to be refused by nothing: the typed level code is enough.
    EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
    EXPECT_EQ(window.BtnEdit->text().toStdString(), "编辑") << "saved: viewing again";
  }

  // Back to the sections with Shift+Tab, down to the next one, and so on through the form.
  auto toSection = [&](int index) {
    // At most 40 presses, so a focus chain that never reaches the tree fails instead of looping
    // for ever.
    for (int i = 0; i < 40 && QApplication::focusWidget() != window.TreeTable; ++i)
      press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), window.TreeTable) << "Shift+Tab reaches the sections";
    // Down until the current node's index is the one wanted.
    while (window.TreeTable->indexOfTopLevelItem(window.TreeTable->currentItem()) < index)
      press(Qt::Key_Down);
    press(Qt::Key_Return);
  };
  // The index of a one-memo section and the text typed into it.
  const std::pair<int, std::string> memos[] = {{2, "主要从事数理逻辑研究"}, {3, "论文十篇"}};
  for (const auto& [index, text] : memos) {
    toSection(index);
    button(window.BtnEdit);
    type(text);
    button(window.BtnSave);
    EXPECT_EQ(window.BtnEdit->text().toStdString(), "编辑") << Shown();
  }
  toSection(4);
  ASSERT_EQ(window.CurrentItem->SectionKey, "T_CJ_ACHIEVEMENT");
  button(window.BtnEdit);
  // Name, granting body and year, each followed by Tab to the next field.
  for (const char* text : {"国家自然科学奖", "国务院", "2015"}) {
    type(text);
    press(Qt::Key_Tab);
  }
  type("02");  // 国家级
  button(window.BtnSave);
  EXPECT_EQ(window.BtnEdit->text().toStdString(), "编辑") << Shown();

  // The block and the printed tables, in the window's document and on disk.
  const std::string disk = OnDisk();
  for (const char* attribute :
       {"CJ_NAME=\"国家自然科学奖\"", "CJ_GRANTDEPT=\"国务院\"", "CJ_GRANTYEAR=\"2015\"",
        "CJ_LEVEL=\"国家级\"", "ZJ_STUDYEXP=\"主要从事数理逻辑研究\"",
        "ZJ_STUDYCHIEF=\"论文十篇\""})
    EXPECT_NE(disk.find(attribute), std::string::npos) << attribute;
  // (The achievements have no printed table of their own: the block holds them.)
  for (const char* printed : {">主要从事数理逻辑研究<", ">论文十篇<"})
    EXPECT_NE(disk.find(printed), std::string::npos) << "printed: " << printed;
  const int section = 5;  // the positions' table in the expert form
  for (int i = 0; i < 2; ++i) {
    const Position& p = positions[i];
    SCOPED_TRACE(p.unit);
    // Row 2+i of the positions table holds position i, numbered from 1 in its first column.
    EXPECT_EQ(Cell(section, 1, 2 + i, 1), std::to_string(i + 1));
    EXPECT_EQ(Cell(section, 1, 2 + i, 2), p.unit);
    EXPECT_EQ(Cell(section, 1, 2 + i, 3), p.duty);
    EXPECT_EQ(Cell(section, 1, 2 + i, 4), p.begin);
    EXPECT_EQ(Cell(section, 1, 2 + i, 6), p.level);
    for (const std::string& attribute :
         {"RZ_UNITNAME=\"" + p.unit + "\"", "RZ_DUTY=\"" + p.duty + "\"",
          "RZ_BEGYEAR=\"" + p.begin + "\"", "RZ_LEVEL=\"" + p.level + "\""})
      EXPECT_NE(disk.find(attribute), std::string::npos) << attribute;
    EXPECT_NE(disk.find(">" + p.unit + "<"), std::string::npos) << "printed on disk";
  }
  // The first position's end year, typed but not printed in the checked columns, is in the block.
  EXPECT_NE(disk.find("RZ_ENDYEAR=\"2012-06-30\""), std::string::npos);
}

}  // namespace

namespace {

TEST_F(MainWindow, ACorrectedValueShowsInTheGridAtOnce) {
  TFrmMain& window = Open(9);
  ClickNode(window, 4);  // the awards
  window.show();
  QApplication::setActiveWindow(&window);
  QTest::mouseClick(window.BtnEdit, Qt::LeftButton);
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  auto* year = Find<ui::DBTextEdit>(frame, "DBCJ_GRANTYEAR");
  // Focused, so the Tab later moves on from this field.
  year->setFocus();
  TypeInto(year, "20l5");
  QTest::mouseClick(window.BtnSave, Qt::LeftButton);  // refused: not a number
  ASSERT_EQ(dialogs_->Last().text, "年度 应为数字，“20l5”不是数字");
  // The bad value selected and replaced, in the same editing.
  year->selectAll();
  TypeInto(year, "2015");
  QTest::keyClick(year, Qt::Key_Tab);  // on to the next field: the value is taken
  ui::DataSetModel* model = frame->RzDBGrid1->Model();
  int column = -1;
  // Found by field name, as the grid's column order is not fixed here; -1 when absent, which the
  // ASSERT catches.
  for (int c = 0; c < model->columnCount(); ++c)
    if (model->Columns()[c].fieldName == "CJ_GRANTYEAR") column = c;
  ASSERT_GE(column, 0);
  // The current row of the grid already shows the corrected year.
  EXPECT_EQ(model->data(model->index(model->CurrentRow(), column)).toString().toStdString(), "2015")
      << "the grid shows it before any save";
}

}  // namespace

namespace {

// The personal data, every field of it from the keyboard: Tab from field to field, codes typed
// into the coded fields, the discipline picked in its code tree (F4, the code typed, Enter).
// The toolbar's commands by their keys: Ctrl+E edits (and cancels), Ctrl+N adds a record,
// Ctrl+S saves it into the form's file.
TEST_F(KeptWindow, TheToolbarsCommandsByTheirKeys) {
  TFrmMain& window = Open(9);
  window.show();
  window.activateWindow();
  // Shortcuts reach only an active window; without this wait the keys could go nowhere.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto focusedName = [] {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName().toStdString() : std::string();
  };
  // Through the window, as the window system delivers a key: shortcuts are looked for first.
  QWindow* keys = window.windowHandle();
  // Tab between values but not after the last, so the last field keeps the focus for the save.
  auto typePosition = [&](const std::vector<std::string>& values) {
    for (const std::string& value : values) {
      TypeInto(QApplication::focusWidget(), value);
      if (&value != &values.back()) QTest::keyClick(keys, Qt::Key_Tab);
    }
  };
  ClickNode(window, 1);  // the positions
  auto* frame = qobject_cast<TFramBase*>(window.CurrentFrame);
  ASSERT_NE(frame, nullptr);

  // Sent to the window handle, so the shortcut is looked for before any widget sees the key.
  QTest::keyClick(keys, Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(frame->Editing) << "Ctrl+E edits";
  EXPECT_EQ(window.BtnEdit->text().toStdString(), "取消");
  EXPECT_EQ(focusedName(), "DBRZ_UNITNAME");
  typePosition({"某研究所", "研究员", "1998-09-01", "", "05"});
  dialogs_->Clear();
  // The save reaches the file at once.
  QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(frame->Editing) << "Ctrl+S saves: " << Shown();
  EXPECT_NE(OnDisk().find("某研究所"), std::string::npos) << "the save reached the file";

  QTest::keyClick(keys, Qt::Key_E, Qt::ControlModifier);
  // Ctrl+E to edit again, then Ctrl+N for a new record, with the focus back in the unit field.
  QTest::keyClick(keys, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(focusedName(), "DBRZ_UNITNAME") << "Ctrl+N adds a record: " << Shown();
  typePosition({"某大学", "副校长", "2012-07-01", "", "04"});
  QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(frame->Editing) << Shown();
  EXPECT_NE(OnDisk().find("某大学"), std::string::npos);

  // Ctrl+E while editing cancels, after asking; Ctrl+S and Ctrl+N do nothing when not editing.
  QTest::keyClick(keys, Qt::Key_E, Qt::ControlModifier);
  QTest::keyClick(keys, Qt::Key_N, Qt::ControlModifier);
  TypeInto(QApplication::focusWidget(), "不要的单位");
  dialogs_->Clear();
  dialogs_->QueueAnswer(ui::Answer::Yes);
  // Ctrl+E while editing asks, and Yes cancels: the new record is dropped.
  QTest::keyClick(keys, Qt::Key_E, Qt::ControlModifier);
  EXPECT_FALSE(frame->Editing) << Shown();
  // The cancel question is the only dialog.
  EXPECT_EQ(dialogs_->Count(), 1u) << Shown();
  // Not in editing now: neither key may start editing or save.
  QTest::keyClick(keys, Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(frame->Editing);
  Exit(window);
  const std::string onDisk = OnDisk();
  EXPECT_NE(onDisk.find("某大学"), std::string::npos);
  // The cancelled unit never reached the file.
  EXPECT_EQ(onDisk.find("不要的单位"), std::string::npos);
}

TEST_F(KeptWindow, ThePersonalDataFromTheKeyboardAlone) {
  TFrmMain& window = Open(9);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::focusWidget(), window.TreeTable);
  auto focused = [] { return QApplication::focusWidget(); };
  // Return on the section tree opens its current node, the personal data.
  QTest::keyClick(focused(), Qt::Key_Return);
  // Space on the focused Edit button begins editing with the keyboard in the first field.
  QTest::keyClick(window.BtnEdit, Qt::Key_Space);
  ASSERT_NE(focused(), nullptr);
  ASSERT_EQ(focused()->objectName().toStdString(), "DBZJ_NAME")
      << "the keyboard in the first field";
  // In tab order; empty: passed over.
  const std::vector<std::string> keys = {"张三",
                                         "1",
                                         "01",  // 姓名 性别 民族
                                         "156",
                                         "北京",
                                         "1965-03-07",  // 国籍 出生地 出生年月
                                         "01",
                                         "11010519491231002X",  // 证件类型 证件号码
                                         "0",
                                         "1",
                                         "",  // 是否院士 是否博导 党派
                                         "2",
                                         "1995-07-01",
                                         "北京大学",  // 最高学位 何时获得 何处获得
                                         "所长",
                                         "011",
                                         "10",  // 现任职务 技术职称 文化程度
                                         "01",
                                         "0",
                                         "数学",
                                         "0",
                                         "数理逻辑",
                                         "02",  // 专家类型 ... 单位性质
                                         "某研究所",
                                         "",
                                         "",
                                         "010-62345678",  // 工作单位 ... 单位电话
                                         "北京市海淀区",
                                         "100080",
                                         "",
                                         "",  // 通讯地址 ... 家庭电话
                                         "13912345678",
                                         "",
                                         "zhang@example.org",
                                         "",  // 移动电话 ... 备用信箱
                                         "",
                                         "",
                                         "",
                                         "",
                                         ""};  // the secretary, the fax
  for (const std::string& text : keys) {
    // Each value typed, then Tab; an empty value is a field passed over.
    TypeInto(focused(), text);
    QTest::keyClick(focused(), Qt::Key_Tab);
  }
  // After the last value the focus is on the first discipline field.
  ASSERT_EQ(focused()->objectName().toStdString(), "DBXK_MAJORNAME1");
  QTest::keyClick(focused(), Qt::Key_F4);
  ASSERT_EQ(focused(), window.TreeCode);
  // The code typed into the tree jumps to it.
  QTest::keyClicks(window.TreeCode, "11014");
  QTest::keyClick(window.TreeCode, Qt::Key_Return);
  // Return picks the discipline and moves the focus on to the second discipline field.
  ASSERT_EQ(focused()->objectName().toStdString(), "DBXK_MAJORNAME2");
  // Two Tabs pass over the second discipline without filling it.
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused()->objectName().toStdString(), "DBZJ_EVEXPLIST");
  TypeInto(focused(), "曾任评审组成员");
  dialogs_->Clear();
  // Space on the Save button, as the keyboard presses a button.
  QTest::keyClick(window.BtnSave, Qt::Key_Space);
  EXPECT_EQ(dialogs_->Count(), 0u) << Shown();
  EXPECT_EQ(window.BtnEdit->text().toStdString(), "编辑") << "saved";

  const std::string disk = OnDisk();
  // Coded fields hold the names the typed codes stand for, with the code beside them where the
  // field has one.
  for (const char* attribute :
       {"ZJ_NAME=\"张三\"", "XB_SEXNAME=\"男\"", "MZ_NATIONNAME=\"汉族\"", "MZ_NATIONCODE=\"01\"",
        "ZJ_BIRTHDAY=\"1965-03-07\"", "ZJ_ID=\"11010519491231002X\"", "ZC_TITLENAME=\"教授\"",
        "ZJ_EMAIL=\"zhang@example.org\"", "XK_MAJORNAME1=\"数理逻辑与数学基础\"",
        "XK_MAJORCODE1=\"11014\"", "ZJ_EVEXPLIST=\"曾任评审组成员\""})
    EXPECT_NE(disk.find(attribute), std::string::npos) << attribute;
  for (const char* printed : {">张三<", ">11010519491231002X<", ">某研究所<"})
    EXPECT_NE(disk.find(printed), std::string::npos) << "printed: " << printed;
}

}  // namespace
