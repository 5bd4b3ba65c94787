#include <gtest/gtest.h>

#include "platform/data/DataSet.h"
#include "platform/win/Locale.h"
#include "support/TestSupport.h"

namespace {

using data::DataError;
using data::DataSet;
using data::FieldType;
using data::MemTable;

MemTable People() {
  return MemTable(
      "T_P",
      {{"NAME", FieldType::Text, 6}, {"NO", FieldType::Integer, 0}, {"BORN", FieldType::Date, 0}});
}

void AddPerson(MemTable& t, const char* name, int no) {
  t.Append();
  t.FieldByName("NAME").SetAsString(name);
  t.FieldByName("NO").SetAsInteger(no);
  t.Post();
}

std::vector<std::string> Names(MemTable& t) {
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("name").AsString());
  return names;
}

TEST(DataSet, CursorWalksRowsAndKeepsBookmarksAcrossChanges) {
  MemTable t = People();
  t.Open();
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.IsEmpty());
  AddPerson(t, "a", 1);
  AddPerson(t, "b", 2);
  AddPerson(t, "c", 3);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"a", "b", "c"}));

  t.First();
  t.Next();
  const auto b = t.GetBookmark();
  t.First();
  t.Delete();  // removing another row keeps b valid
  t.Last();
  t.GotoBookmark(b);
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "b");
  EXPECT_EQ(t.RecNo(), 1);
  t.Prior();
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "b");
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(b));
  EXPECT_THROW(t.GotoBookmark(b), DataError);
}

TEST(DataSet, EditPostCancelAndStates) {
  MemTable t = People();
  EXPECT_THROW(t.First(), DataError) << "a closed table cannot move";
  t.Open();
  t.Edit();  // on an empty table, editing appends
  EXPECT_EQ(t.GetState(), DataSet::State::Insert);
  t.FieldByName("NAME").SetAsString("x");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 1);

  t.Edit();
  t.FieldByName("NAME").SetAsString("y");
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "y");
  t.Cancel();
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "x");

  EXPECT_THROW(t.FieldByName("NAME").SetAsString("z"), DataError) << "not editing";
  t.Append();
  t.Next();  // moving away posts the new record
  EXPECT_EQ(t.RecordCount(), 2);

  t.Close();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0) << "a memory table opens empty";
}

TEST(DataSet, TextIsCutAtACharacterBoundaryInGbkBytes) {
  MemTable t = People();  // NAME holds 6 bytes
  t.Open();
  t.Append();
  struct Case {
    const char* in;
    const char* stored;
  } cases[] = {
      {"abcdefgh", "abcdef"}, {"张三李四", "张三李"}, {"a张三李四", "a张三"}, {"ab张", "ab张"}};
  for (const auto& c : cases) {
    t.FieldByName("NAME").SetAsString(c.in);
    EXPECT_EQ(t.FieldByName("NAME").AsString(), c.stored) << c.in;
  }
}

TEST(DataSet, TypedFieldsConvertOrRefuse) {
  testing_support::ScopedRegistry registry;
  testing_support::SetShortDateFormat("yyyy-MM-dd");
  MemTable t = People();
  t.Open();
  t.Append();
  data::Field& no = t.FieldByName("NO");
  data::Field& born = t.FieldByName("BORN");
  EXPECT_TRUE(no.IsNull());
  EXPECT_EQ(no.AsInteger(), 0);
  EXPECT_EQ(no.AsString(), "");
  no.SetAsString(" -12 ");
  EXPECT_EQ(no.AsInteger(), -12);
  EXPECT_THROW(no.SetAsString("12a"), DataError);
  EXPECT_EQ(no.AsInteger(), -12) << "a refused value changes nothing";
  no.SetAsString("");
  EXPECT_TRUE(no.IsNull());

  born.SetAsString("2000-2-29");
  EXPECT_EQ(born.AsString(), "2000-02-29");
  EXPECT_THROW(born.SetAsString("2001-02-29"), DataError);
  EXPECT_THROW(born.SetAsString("2001/02/28"), DataError);
  EXPECT_EQ(born.AsString(), "2000-02-29");
}

TEST(DataSet, DisabledControlsHearOneChangeWhenEnabledAgain) {
  struct Counter : data::DataLink {
    int changes = 0;
    void DataSetChanged() override { ++changes; }
  } counter;
  MemTable t = People();
  t.AddLink(&counter);
  t.Open();
  const int afterOpen = counter.changes;
  t.DisableControls();
  t.DisableControls();
  AddPerson(t, "a", 1);
  AddPerson(t, "b", 2);
  t.EnableControls();
  EXPECT_EQ(counter.changes, afterOpen) << "still disabled once";
  t.EnableControls();
  EXPECT_EQ(counter.changes, afterOpen + 1);
  t.RemoveLink(&counter);
}

TEST(DataSet, ReadOnlyRefusesChanges) {
  MemTable t = People();
  t.Open();
  AddPerson(t, "a", 1);
  t.SetReadOnly(true);
  EXPECT_THROW(t.Edit(), DataError);
  EXPECT_THROW(t.Append(), DataError);
  EXPECT_THROW(t.Delete(), DataError);
  EXPECT_EQ(t.RecordCount(), 1);
}

}  // namespace
