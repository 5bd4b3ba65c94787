// The record grid over a memory table: read-only grids never edit; a grid with cell editing
// writes what is typed into the current record and posts it when the row is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "platform/data/DataSet.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ui/DataControls.h"

namespace {

using data::DataSet;

// Two codes, the cursor on the first.
class Codes : public data::MemTable {
 public:
  Codes()
      : MemTable("T_CODES", {{"CODE", data::FieldType::Text, 10},
                             {"NAME", data::FieldType::Text, 0},
                             {"RANK", data::FieldType::Integer, 0}}) {
    Open();
    // Each row is appended, filled field by field and posted, so the table is back in browse state
    // before the next row and when the constructor ends.
    for (auto [code, name, rank] : {std::tuple{"01", "一", 1}, std::tuple{"02", "二", 2}}) {
      Append();
      FieldByName("CODE").SetAsString(code);
      FieldByName("NAME").SetAsString(name);
      FieldByName("RANK").SetAsInteger(rank);
      Post();
    }
    // The appends leave the cursor on the last record; `First` puts it back on record 1 ("01",
    // "一", 1), which every test treats as model row 0 and the current record.
    First();
  }
};

// Model columns follow this order, so column 0 is CODE, column 1 is NAME and column 2 is the
// integer RANK.
const std::vector<ui::GridColumn> kColumns = {
    {"CODE", "代码", 60}, {"NAME", "名称", 120}, {"RANK", "序号", 40}};

// Opens the cell's editor, types the text and presses Enter, as a person edits a cell.
void TypeCell(ui::RecordGrid& grid, int row, int column, const QString& text) {
  // The index is made current before editing, because the model writes only the current record;
  // `edit` then opens the cell's own line editor inside the viewport.
  const QModelIndex index = grid.model()->index(row, column);
  grid.setCurrentIndex(index);
  grid.edit(index);
  QLineEdit* editor = nullptr;
  // Editors of cells typed earlier may remain as hidden children of the viewport, so only a
  // visible one is taken; if several are visible, the last one found wins.
  for (QLineEdit* open : grid.viewport()->findChildren<QLineEdit*>())
    if (!open->isHidden()) editor = open;
  // An ASSERT in a void helper returns only from `TypeCell`, so the calling test goes on even when
  // no editor opened.
  ASSERT_NE(editor, nullptr);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the view commits the editor's text on a queued call
}

// The cell is editable only in the last case, where all three conditions hold. Edit triggers
// depend on the grid's two flags alone, so the fourth case (a read-only table) still has triggers
// while its cells refuse edits.
TEST(RecordGrid, CellsAreEditableOnlyWithCellEditingOnAWritableGridAndTable) {
  struct Case {
    bool cellEditing, gridReadOnly, tableReadOnly;
    bool editable;
  } cases[] = {{false, true, false, false},
               {false, false, false, false},  // a section frame's grid while editing
               {true, true, false, false},
               {true, false, true, false},
               {true, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cellEditing << c.gridReadOnly << c.tableReadOnly);
    // A fresh table for each case, so a write accepted in one case cannot change what the next
    // case reads.
    Codes table;
    table.SetReadOnly(c.tableReadOnly);
    ui::RecordGrid grid;
    grid.SetData(&table, kColumns);
    grid.SetCellEditing(c.cellEditing);
    grid.SetReadOnly(c.gridReadOnly);
    const QModelIndex cell = grid.model()->index(0, 1);
    EXPECT_EQ(grid.model()->flags(cell).testFlag(Qt::ItemIsEditable), c.editable);
    EXPECT_EQ(grid.editTriggers() != QAbstractItemView::NoEditTriggers,
              c.cellEditing && !c.gridReadOnly);
    // `setData` reports whether the write was taken, and a refused write leaves NAME at its first
    // value "一".
    EXPECT_EQ(grid.model()->setData(cell, QStringLiteral("改")), c.editable);
    EXPECT_EQ(table.FieldByName("NAME").AsString(), c.editable ? "改" : "一");
  }
}

TEST(RecordGrid, ATypedCellEditsTheRecordWhichIsPostedWhenTheRowIsLeft) {
  // Collects every dialog the grid would show, so the end of the test can check that none
  // appeared.
  ui::ScopedScriptedDialogs dialogs;
  Codes table;
  ui::RecordGrid grid;
  grid.resize(300, 200);
  grid.SetData(&table, kColumns);
  grid.SetCellEditing(true);
  grid.SetReadOnly(false);
  grid.show();

  TypeCell(grid, 0, 1, QStringLiteral("壹"));
  // After one typed cell, the record is in edit state. `RowAt` still shows the stored "一", while
  // the model already shows the typed "壹" from the record being edited.
  EXPECT_EQ(table.GetState(), DataSet::State::Edit);
  EXPECT_EQ(table.RowAt(0).at(1), data::Value(std::string("一"))) << "not posted yet";
  EXPECT_EQ(grid.model()->index(0, 1).data().toString(), QStringLiteral("壹"));
  // Typing empty text into the integer RANK cell sets the field to null rather than 0.
  TypeCell(grid, 0, 2, QString());
  EXPECT_TRUE(table.FieldByName("RANK").IsNull()) << "an empty cell holds no value";

  // Leaving the row posts the pending edit: the state returns to Browse and the cursor moves to
  // record 2. The stored row then holds "壹" and an empty Value for RANK.
  grid.setCurrentIndex(grid.model()->index(1, 0));
  EXPECT_EQ(table.GetState(), DataSet::State::Browse);
  EXPECT_EQ(table.RecNo(), 2);
  EXPECT_EQ(table.RowAt(0).at(1), data::Value(std::string("壹")));
  EXPECT_EQ(table.RowAt(0).at(2), data::Value());
  EXPECT_EQ(dialogs->Count(), 0u);
}

TEST(RecordGrid, AValueTheFieldRefusesIsSaidAndNotTaken) {
  ui::ScopedScriptedDialogs dialogs;
  Codes table;
  ui::RecordGrid grid;
  grid.SetData(&table, kColumns);
  grid.SetCellEditing(true);
  grid.SetReadOnly(false);
  // "甲" is not an integer, so the RANK field refuses it: `setData` returns false, one dialog
  // states the reason, and RANK keeps 1.
  EXPECT_FALSE(grid.model()->setData(grid.model()->index(0, 2), QStringLiteral("甲")));
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Last().text, "'甲' is not a valid integer value");
  EXPECT_EQ(table.FieldByName("RANK").AsInteger(), 1);
  // Row 1 is not the current record, so even a valid text for it is refused.
  EXPECT_FALSE(grid.model()->setData(grid.model()->index(1, 1), QStringLiteral("别的行")))
      << "only the current record is written";
}

// `CommitEdit` hands the open editor's text to the record and closes the editor, with no key press
// needed.
TEST(RecordGrid, CommitEditHandsAnOpenCellEditorsTextToTheRecord) {
  Codes table;
  ui::RecordGrid grid;
  grid.SetData(&table, kColumns);
  grid.SetCellEditing(true);
  grid.SetReadOnly(false);
  grid.show();
  const QModelIndex cell = grid.model()->index(0, 0);
  grid.setCurrentIndex(cell);
  grid.edit(cell);
  auto* editor = grid.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("09"));
  grid.CommitEdit();
  EXPECT_EQ(table.FieldByName("CODE").AsString(), "09");
  EXPECT_TRUE(editor->isHidden()) << "the editor is closed";
}

}  // namespace
