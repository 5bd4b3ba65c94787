// The editing cycle every section frame shares, on the positions frame (a list with numbers)
// and the research experience frame (one record, no numbers), over the shipped base database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include "ExpertFormFixture.h"
#include "form/CallContext.h"
#include "platform/jet/Jet.h"
#include "window/WindowVisit.h"
#include "window/frames/FrameLayout.h"
#include "window/frames/Frame_AWARD.h"
#include "window/frames/Frame_RECOMADV.h"

namespace {

using Rows = std::vector<std::pair<int, std::string>>;
using varnel::TFramBase;
using window_test::ExpertForm;

// Tests the shared frame behaviour against the positions table of the global data module, which
// the fixture opens.
class FrameBase : public ExpertForm {
 protected:
  data::DataSet& Positions() { return varnel::DM->T_RZ_ADMINEXP; }

  // Positions as the form holds them: numbers and units, in table order.
  void AddPositions(const std::vector<std::pair<int, std::string>>& rows) {
    // Each row is appended and posted at once with the same duty, start date and level, and the
    // person GUID set in SetUp, so only number and unit vary.
    for (const auto& [number, unit] : rows) {
      Positions().Append();
      Positions().FieldByName("RZ_NO").SetAsInteger(number);
      Positions().FieldByName("RZ_UNITNAME").SetAsString(unit);
      Positions().FieldByName("RZ_DUTY").SetAsString("处长");
      Positions().FieldByName("RZ_BEGYEAR").SetAsString("2001-01-01");
      Positions().FieldByName("RZ_LEVEL").SetAsString("正处级");
      Positions().FieldByName("ZJ_GUID").SetAsString(varnel::DM->Form().personGuid);
      Positions().Post();
    }
  }
  std::vector<std::pair<int, std::string>> Stored() {
    std::vector<std::pair<int, std::string>> rows;
    // Record positions are 1-based: with three records the loop visits MoveTo(1), MoveTo(2),
    // MoveTo(3).
    for (int i = 0; i < Positions().RecordCount(); ++i) {
      Positions().MoveTo(i + 1);
      rows.emplace_back(Positions().FieldByName("RZ_NO").AsInteger(),
                        Positions().FieldByName("RZ_UNITNAME").AsString());
    }
    return rows;
  }
  // The value is spliced into the statement as-is, so it must be a number literal; the test that
  // needs a missing limit renames the table entry instead.
  void SetMaxRows(const std::string& value) {
    varnel::DM->conBase.Execute("update TB_LL_TableLIST set BL_MaxRow=" + value +
                                " where BL_TNAME='T_RZ_ADMINEXP'");
  }
  // True only when the dataset auto-edits, the band is editable, and the unit editor exists and is
  // writable; Find also fails the test when the editor is missing.
  static bool ControlsOpen(TFramBase& frame) {
    auto* unit = window_test::Find<ui::DBTextEdit>(frame.pnlEdit, "DBRZ_UNITNAME");
    return frame.dsData.AutoEdit() && frame.Band->Editable && unit && !unit->isReadOnly();
  }
};

TEST_F(FrameBase, EditingAnEmptyListStartsWithOneNewRecordUnlessTheLimitIsZero) {
  // Each limit gets a new frame over the still-empty list, and editing is switched off before that
  // frame is destroyed.
  for (const std::string limit : {"20", "0"}) {
    SetMaxRows(limit);
    varnel::TFram_AWARD frame(nullptr);
    frame.SetEditing(true);
    EXPECT_TRUE(frame.Editing);
    EXPECT_TRUE(frame.Modified) << "entering editing marks the section";
    const bool appended = Positions().GetState() == data::DataSet::State::Insert;
    EXPECT_EQ(appended, limit != "0") << limit;
    if (appended) {
      EXPECT_EQ(Positions().FieldByName("RZ_NO").AsInteger(), 1);
      // Cancel drops the appended record, so the list is empty again for the next limit.
      Positions().Cancel();
    } else {
      EXPECT_EQ(dialogs_->Last().text, "最多只允许填写 0 行");
    }
    frame.SetEditing(false);
  }
}

// With three records stored, a limit of 3 refuses a fourth insert and 4 allows it, which shows the
// limit is read again at each insert and not when editing starts.
TEST_F(FrameBase, TheRowLimitIsReadAtEveryInsert) {
  AddPositions({{1, "甲"}, {2, "乙"}, {3, "丙"}});
  varnel::TFram_AWARD frame(nullptr);
  frame.SetEditing(true);
  struct Case {
    std::string limit;  // empty: the section is not in the list at all
    bool refused;
  } cases[] = {{"3", true}, {"4", false}, {"", false}};
  for (const Case& c : cases) {
    // The missing case comes last: once the entry is renamed, SetMaxRows no longer matches any
    // row.
    if (c.limit.empty())
      varnel::DM->conBase.Execute(
          "update TB_LL_TableLIST set BL_TNAME='T_OTHER' where BL_TNAME='T_RZ_ADMINEXP'");
    else
      SetMaxRows(c.limit);
    dialogs_->Clear();
    EXPECT_EQ(frame.InsertRecord() > 0, !c.refused) << c.limit;
    EXPECT_EQ(Positions().GetState() == data::DataSet::State::Insert, !c.refused) << c.limit;
    if (c.refused) {
      ASSERT_EQ(dialogs_->Count(), 1u);
      EXPECT_EQ(dialogs_->Last().text, "最多只允许填写 " + c.limit + " 行");
    }
    // Dropping the pending insert keeps every case starting from the same three records.
    Positions().Cancel();
  }
}

// Numbers 5 and 9 are stored out of sequence so that the save's renumbering to 1, 2, 3 in table
// order is visible.
TEST_F(FrameBase, SavingChecksPostsRenumbersAndWritesTheSection) {
  AddPositions({{5, "甲"}, {9, "乙"}});
  varnel::TFram_AWARD frame(nullptr);
  frame.SetEditing(true);

  // A record missing a required value stops the save with the rule's message.
  frame.InsertRecord();
  Positions().FieldByName("RZ_UNITNAME").SetAsString("丙");
  // The unit is set but the duty is not, so the required-value check refuses the save and returns
  // 0.
  EXPECT_EQ(frame.SaveRecord(), 0);
  EXPECT_EQ(dialogs_->Last().text, "所任职务 不能为空");
  EXPECT_EQ(Positions().GetState(), data::DataSet::State::Insert) << "the record stays pending";

  Positions().FieldByName("RZ_DUTY").SetAsString("主任");
  Positions().FieldByName("RZ_BEGYEAR").SetAsString("2010-05-01");
  Positions().FieldByName("RZ_LEVEL").SetAsString("正处级");
  dialogs_->Clear();
  EXPECT_EQ(frame.SaveRecord(), 1);
  EXPECT_EQ(dialogs_->Count(), 0u) << dialogs_->Last().text;
  EXPECT_EQ(Stored(), (Rows{{1, "甲"}, {2, "乙"}, {3, "丙"}}));
  EXPECT_FALSE(frame.Modified) << "written into the form";
  const int section = 5;  // the positions of the expert form
  word::Table printed = Form().Sections().Item(section).Range().Tables().Item(1);
  // A Word cell's range text ends with the end-of-cell mark "\r\x07"; the third record is read
  // from row 4 of the section's first table.
  EXPECT_EQ(printed.Cell(4, 2).Range().Text(), "丙\r\x07");
  EXPECT_EQ(printed.Cell(4, 1).Range().Text(), "3\r\x07");
}

// Trace: the move swaps the first two records to 乙, 甲; the delete drops 丙; the edit of record 1,
// now 乙, stays pending and is the only change StopEdit discards.
TEST_F(FrameBase, CancelDropsOnlyThePendingChangeAndKeepsEarlierOnes) {
  AddPositions({{1, "甲"}, {2, "乙"}, {3, "丙"}});
  varnel::TFram_AWARD frame(nullptr);
  frame.SetEditing(true);
  Positions().MoveTo(1);
  frame.MoveRecordDown();  // posted at once
  // The queued Yes answers the confirmation that DeleteRecord asks for.
  dialogs_->QueueAnswer(ui::Answer::Yes);
  Positions().MoveTo(3);
  EXPECT_EQ(frame.DeleteRecord(), 1);
  Positions().MoveTo(1);
  Positions().Edit();
  Positions().FieldByName("RZ_UNITNAME").SetAsString("改了");

  EXPECT_EQ(frame.StopEdit(), 1);
  EXPECT_FALSE(frame.Editing);
  EXPECT_TRUE(Positions().ReadOnly());
  EXPECT_EQ(Stored(), (Rows{{1, "乙"}, {2, "甲"}})) << "the move and the delete stay";
  EXPECT_TRUE(frame.Modified) << "written again at the end of the visit";
}

TEST_F(FrameBase, DeletingAsksAndTheLastDeletionLocksTheControls) {
  AddPositions({{1, "甲"}});
  varnel::TFram_AWARD frame(nullptr);
  frame.SetEditing(true);
  // Cleared so that the following checks show whether a refused or an accepted deletion sets the
  // flag.
  frame.Modified = false;

  dialogs_->QueueAnswer(ui::Answer::No);
  EXPECT_EQ(frame.DeleteRecord(), 0);
  EXPECT_EQ(dialogs_->Last().caption, "提示：");
  EXPECT_EQ(dialogs_->Last().text, "删除后数据不可恢复，是否删除？");
  EXPECT_EQ(Positions().RecordCount(), 1);
  EXPECT_FALSE(frame.Modified);
  EXPECT_TRUE(ControlsOpen(frame));

  dialogs_->QueueAnswer(ui::Answer::Yes);
  EXPECT_EQ(frame.DeleteRecord(), 1);
  EXPECT_EQ(Positions().RecordCount(), 0);
  EXPECT_TRUE(frame.Modified);
  EXPECT_TRUE(frame.Editing) << "still editing";
  EXPECT_FALSE(ControlsOpen(frame)) << "but nothing to edit";
  // No answer is queued here, yet the count stays at 1, so the empty list returns 0 without
  // asking.
  EXPECT_EQ(frame.DeleteRecord(), 0) << "nothing left to delete, nothing asked";

  // A new record makes the controls writable again without leaving editing.
  EXPECT_EQ(frame.InsertRecord(), 1);
  EXPECT_TRUE(ControlsOpen(frame));
}

// The recommendation frame has no order field, so a move changes nothing in the data block text
// and only sets Modified.
TEST_F(FrameBase, MovingWithoutAnOrderFieldOnlyMarksTheSection) {
  varnel::TFram_RECOMADV frame(nullptr);
  ASSERT_TRUE(frame.OrderField.empty());
  const std::string before = varnel::DM->DataBlockText();
  frame.MoveRecordUp();
  EXPECT_TRUE(frame.Modified);
  EXPECT_EQ(varnel::DM->DataBlockText(), before);
}

// The first case's message is replaced by a fixed text without its code; any other message is
// shown followed by a space and its code, as in "磁盘已满 12".
TEST_F(FrameBase, ADuplicateKeyShowsOnlyItsOwnText) {
  struct Case {
    std::string message;
    int code;
    std::string shown;
  } cases[] = {{"违反了主关键字约束", 7, "保存错误，排名编号有重复请检查"},
               {"磁盘已满", 12, "磁盘已满 12"}};
  for (const Case& c : cases) {
    TFramBase::ShowSaveError(c.message, c.code);
    EXPECT_EQ(dialogs_->Last().caption, "提示：");
    EXPECT_EQ(dialogs_->Last().text, c.shown);
  }
}

// The panel as wide as the view up to its designed width, centred in a wider view, and
// sideways scrolling only when the view is narrower than its captions and editors can go.
TEST_F(FrameBase, TheEditPanelTakesTheViewsWidthUpToItsOwnCentred) {
  varnel::TFram_AWARD frame(nullptr);
  frame.show();
  // The narrowest width the panel's layout accepts; below it the panel stops shrinking and the
  // view scrolls sideways.
  const int least = frame.pnlEdit->minimumSizeHint().width();
  ASSERT_LT(least, varnel::kPanelWidth - 100) << "a narrower view narrows the editors";
  struct Case {
    int view;
    int width, left;
    bool scrolls;
  } cases[] = {{varnel::kPanelWidth + 200, varnel::kPanelWidth, 100, false},
               {varnel::kPanelWidth + 1, varnel::kPanelWidth, 0, false},
               {varnel::kPanelWidth - 100, varnel::kPanelWidth - 100, 0, false},
               {least, least, 0, false},
               {least - 50, least, 0, true}};
  // Worked case: a view kPanelWidth + 200 wide centres the panel at x = 200 / 2 = 100; at
  // kPanelWidth + 1 the half pixel rounds to 0, which the tolerance of 1 accepts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    // The frame as wide as the view wants; the scroll box's own frame is none.
    frame.resize(c.view + frame.ScrollBox1->verticalScrollBar()->sizeHint().width(), 600);
    frame.ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Processing events lets the resize and the layout take effect before geometry is read.
    QApplication::processEvents();
    const int view = frame.ScrollBox1->viewport()->width();
    ASSERT_EQ(view, c.view);
    EXPECT_EQ(frame.pnlEdit->width(), c.width);
    EXPECT_NEAR(frame.pnlEdit->x(), c.left, 1);
    EXPECT_EQ(frame.pnlEdit->y(), 0);
    EXPECT_EQ(frame.ScrollBox1->horizontalScrollBar()->maximum() > 0, c.scrolls);
    // Whatever its width, the panel is high enough for every row: nothing is cut off below.
    EXPECT_GE(frame.pnlEdit->height(), frame.pnlEdit->layout()->minimumSize().height());
    // And its cells are ruled where they stand: the rule runs in the gap left of an editor.
    auto* unit = window_test::Find<QWidget>(frame.pnlEdit, "DBRZ_UNITNAME");
    ASSERT_NE(unit, nullptr);
    // The grabbed image uses panel coordinates, so the pixel just left of the unit editor, at its
    // vertical centre, must have the caption colour.
    const QImage painted = frame.pnlEdit->grab().toImage();
    EXPECT_EQ(painted.pixelColor(unit->x() - 1, unit->geometry().center().y()),
              varnel::CaptionColor());
  }
}

}  // namespace
