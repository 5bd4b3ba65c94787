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

void Configure(TBuildTree& builder, QTreeWidget& tree, data::DataSet& codes) {
  builder.TreeView = &tree;
  builder.CodeField = builder.KeyField = "CODE";
  builder.NameField = "NAME";
  builder.CodeData = &codes;
}

// The tree as text: "a(b(c),d)".
std::string Shape(QTreeWidgetItem* item) {
  std::string out = varnel::NodeRec(item)->Code;
  if (item->childCount() == 0) return out;
  out += "(";
  for (int i = 0; i < item->childCount(); ++i) out += (i ? "," : "") + Shape(item->child(i));
  return out + ")";
}

std::string Shape(QTreeWidget& tree) {
  std::string out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    out += (i ? "," : "") + Shape(tree.topLevelItem(i));
  return out;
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
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "01-数学");
  EXPECT_EQ(tree.topLevelItem(1)->text(0).toStdString(), "02-");
  EXPECT_EQ(varnel::NodeRec(tree.topLevelItem(0))->Key, "01");

  builder.NameField.clear();
  builder.Build();
  EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "01-") << "no name field";

  auto empty = Codes({});
  builder.CodeData = empty.get();
  builder.Build();
  EXPECT_EQ(tree.topLevelItemCount(), 2) << "an empty result leaves the tree as it was";
  builder.Clear();
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST(BuildTree, CheckBuilderMakesCheckableNodes) {
  ui::CheckTreeView tree;
  auto table = Codes({{"01", "a"}, {"0101", "b"}});
  varnel::TBuildCheckTree builder;
  Configure(builder, tree, *table);
  builder.Build();
  const auto nodes = tree.AllNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(nodes[1]->flags() & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(ui::CheckTreeView::IsChecked(nodes[1]));
}

}  // namespace
