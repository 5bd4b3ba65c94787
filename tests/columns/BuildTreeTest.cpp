#include <gtest/gtest.h>

#include "columns/BuildTree.h"
#include "platform/ui/DataControls.h"

namespace {

using varnel::TBuildTree;

std::unique_ptr<data::MemTable> Codes(
    const std::vector<std::pair<const char*, const char*>>& rows) {
  auto table = std::make_unique<data::MemTable>(
      "T", std::vector<data::FieldDef>{{"CODE", data::FieldType::Text, 0},
                                       {"NAME", data::FieldType::Text, 0}});
  data::MemTable& t = *table;
  t.Open();
  for (const auto& [code, name] : rows) {
    t.Append();
    t.FieldByName("CODE").SetAsString(code);
    t.FieldByName("NAME").SetAsString(name);
    t.Post();
  }
  return table;
}

void Configure(TBuildTree& builder, ui::CodeTree& tree, data::DataSet& codes) {
  builder.TreeView = &tree;
  builder.CodeField = builder.KeyField = "CODE";
  builder.NameField = "NAME";
  builder.CodeData = &codes;
}

// The tree as text, "a(b(c),d)", as the view's model answers it: the rows under each index
// and their records.
std::string Shape(const ui::CodeTreeModel& model, const QModelIndex& parent) {
  std::string out;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    EXPECT_EQ(model.parent(index), parent);
    out += (row ? "," : "") + model.Record(model.NodeAt(index)).Code;
    if (model.hasChildren(index)) out += "(" + Shape(model, index) + ")";
  }
  return out;
}

std::string Shape(const ui::CodeTree& tree) {
  return Shape(tree.Model(), QModelIndex());
}

TEST(BuildTree, NestsEachCodeUnderTheNearestEarlierCodeItContains) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> rows;
    std::string shape;
  } cases[] = {
      {{{"01", "a"}, {"0101", "b"}, {"010101", "c"}, {"0102", "d"}, {"02", "e"}},
       "01(0101(010101),0102),02"},
      {{{"1", "a"}, {"11", "b"}}, "1(11)"},  // a substring, not a prefix, test
      {{{"2", "a"}, {"12", "b"}, {"3", "c"}}, "2(12),3"},
      {{{"7", "a"}, {"7", "b"}}, "7(7)"},
      {{{"", "empty"}, {"5", "x"}}, ",5"},  // an empty code has no children
  };
  for (const auto& c : cases) {
    ui::CodeTreeView tree;
    auto table = Codes(c.rows);
    TBuildTree builder;
    Configure(builder, tree, *table);
    builder.Build();
    EXPECT_EQ(Shape(tree), c.shape);
    EXPECT_TRUE(table->Eof()) << "left after the last row";
  }
}

TEST(BuildTree, NodeTextsRecordsAndEmptyResults) {
  ui::CodeTreeView tree;
  auto table = Codes({{" 01 ", " 数学 "}, {"02", ""}});
  TBuildTree builder;
  Configure(builder, tree, *table);
  builder.Build();
  const ui::CodeTreeModel& model = tree.Model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 0).data().toString().toStdString(), "01-数学");
  EXPECT_EQ(model.index(1, 0).data().toString().toStdString(), "02-");
  EXPECT_EQ(model.Record(0).Key, "01");
  EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString().toStdString(), "01-数学")
      << "the whole text, where the tree is too narrow for it";
  EXPECT_FALSE(model.index(0, 0).data(Qt::CheckStateRole).isValid()) << "a single choice";

  builder.NameField.clear();
  builder.Build();
  EXPECT_EQ(model.index(0, 0).data().toString().toStdString(), "01-") << "no name field";

  auto empty = Codes({});
  builder.CodeData = empty.get();
  builder.Build();
  EXPECT_EQ(model.rowCount(), 2) << "an empty result leaves the tree as it was";
  builder.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(BuildTree, ACheckTreesNodesAreCheckableAndStartUnchecked) {
  ui::CheckTreeView tree;
  auto table = Codes({{"01", "a"}, {"0101", "b"}});
  TBuildTree builder;
  Configure(builder, tree, *table);
  builder.Build();
  const ui::CodeTreeModel& model = tree.Model();
  ASSERT_EQ(model.Count(), 2);
  EXPECT_TRUE(model.flags(model.IndexOf(1)) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(model.IndexOf(1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

// A code table without the named field fails the build and gives the data set its controls back.
TEST(BuildTree, AMissingFieldFailsAndLeavesTheDataSetWorking) {
  ui::CodeTreeView tree;
  auto table = Codes({{"01", "a"}, {"0101", "b"}, {"02", "c"}});
  TBuildTree builder;
  Configure(builder, tree, *table);
  builder.NameField = "NO_SUCH_FIELD";
  EXPECT_ANY_THROW(builder.Build());
  EXPECT_EQ(tree.Model().Count(), 0) << "the old tree is gone, no row was read";
  EXPECT_FALSE(table->ControlsDisabled());
}

TEST(CodeTreeModel, RefusesANodeBeforeItsParentAndKeepsTheTree) {
  ui::CodeTreeModel model(false);
  model.Reset({{{"01", "01", "a"}, -1}, {{"0101", "0101", "b"}, 0}});
  EXPECT_THROW(model.Reset({{{"01", "01", "a"}, 1}, {{"0101", "0101", "b"}, -1}}),
               std::invalid_argument);
  EXPECT_EQ(model.Count(), 2);
  EXPECT_EQ(model.rowCount(model.IndexOf(0)), 1);
}

// A person's mark is asked first and reported after; the program's mark is neither.
TEST(CodeTreeModel, APersonsMarkIsAskedAndReportedTheProgramsIsNot) {
  ui::CodeTreeModel model(true);
  model.Reset({{{"01", "01", "a"}, -1}, {{"02", "02", "b"}, -1}});
  bool allow = false;
  int asked = 0;
  std::vector<std::pair<int, bool>> reported;
  model.MarkAsked = [&](int, bool) {
    ++asked;
    return allow;
  };
  QObject::connect(&model, &ui::CodeTreeModel::Marked,
                   [&](int node, bool checked) { reported.emplace_back(node, checked); });

  EXPECT_FALSE(model.setData(model.IndexOf(1), Qt::Checked, Qt::CheckStateRole));
  EXPECT_FALSE(model.IsChecked(1)) << "refused";
  allow = true;
  EXPECT_TRUE(model.setData(model.IndexOf(1), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model.IsChecked(1));
  model.SetChecked(0, true);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(reported, (std::vector<std::pair<int, bool>>{{1, true}}));
}

}  // namespace
