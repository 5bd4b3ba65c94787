/*
 * Tests the data module's record helpers on its tables alone, without a document: the field
 * layout, numbering, reordering, typed text assignment, person creation and the static strip and
 * restore of the base file's prefix. Each fixture test starts from an open, empty T_RZ_ADMINEXP
 * and a yyyy-MM-dd short date format, so date strings parse the same way every time. AddPositions
 * fills rows and Rows reads them back as "number:unit" in table order.
 */
#include <gtest/gtest.h>

#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Locale.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {

using varnel::TDM;

class RecordOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same pattern is used by the dates AddPositions writes and by the AssignFieldText checks
    // below.
    testing_support::SetShortDateFormat("yyyy-MM-dd");
    dm_.T_RZ_ADMINEXP.Open();
  }

  void AddPositions(std::initializer_list<int> numbers) {
    auto& t = dm_.T_RZ_ADMINEXP;
    for (int no : numbers) {
      t.Append();
      t.FieldByName("RZ_NO").SetAsInteger(no);
      t.FieldByName("RZ_UNITNAME").SetAsString("单位" + std::to_string(no));
      t.FieldByName("RZ_BEGYEAR")
          .SetAsString("2001-0" + std::to_string(std::abs(no) % 9 + 1) + "-01");
      t.Post();
    }
  }

  // Walking from First to Eof leaves the cursor past the last row, so callers position it again
  // afterwards.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    auto& t = dm_.T_RZ_ADMINEXP;
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back(t.FieldByName("RZ_NO").AsString() + ":" +
                     t.FieldByName("RZ_UNITNAME").AsString());
    return rows;
  }

  testing_support::ScopedRegistry registry_;
  TDM dm_{varnel::FormContext{}};  // its tables only
};

TEST_F(RecordOperations, TablesHaveTheirFieldsInOrder) {
  EXPECT_EQ(dm_.T_ZJ_SPECIALIST.FieldCount(), 72);
  EXPECT_EQ(dm_.T_ZJ_SPECIALIST.Fields(0).FieldName(), "ZJ_GUID");
  EXPECT_EQ(dm_.T_ZJ_SPECIALIST.Fields(71).FieldName(), "ZJ_STUDYCHIEF");
  EXPECT_EQ(dm_.T_ZJ_SPECIALIST.FieldByName("ZJ_EVEXPLIST").Size(), 4000);
  EXPECT_EQ(dm_.T_RZ_ADMINEXP.FieldCount(), 8);
  EXPECT_EQ(dm_.T_CJ_ACHIEVEMENT.FieldByName("CJ_GRANTYEAR").DataType(), data::FieldType::Integer);
  EXPECT_FALSE(dm_.T_ZJ_SPECIALIST.Active()) << "closed until loaded";
}

TEST_F(RecordOperations, NextNumberIsTheLargestPlusOneAndKeepsTheCursor) {
  EXPECT_EQ(dm_.NextNumber(dm_.T_RZ_ADMINEXP, "RZ_NO"), 1);
  AddPositions({3, 7, 5});
  // The cursor is put on the second row (7) to show that NextNumber returns the row it scanned
  // from.
  dm_.T_RZ_ADMINEXP.First();
  dm_.T_RZ_ADMINEXP.Next();
  EXPECT_EQ(dm_.NextNumber(dm_.T_RZ_ADMINEXP, "RZ_NO"), 8);
  EXPECT_EQ(dm_.T_RZ_ADMINEXP.FieldByName("RZ_NO").AsInteger(), 7);
  // A negative number never raises the maximum: the result stays 7 + 1.
  AddPositions({-4});
  EXPECT_EQ(dm_.NextNumber(dm_.T_RZ_ADMINEXP, "RZ_NO"), 8);
}

TEST_F(RecordOperations, RenumberEditsOnlyRowsWhoseNumberDiffers) {
  AddPositions({2, 2, 9});
  // Counts state notifications on the table. A count of zero means no row was put into editing.
  struct Edits : data::DataLink {
    int states = 0;
    void StateChanged() override { ++states; }
  } edits;
  dm_.RenumberRecords(dm_.T_RZ_ADMINEXP, "RZ_NO");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:单位2", "2:单位2", "3:单位9"}));
  // An empty field name must not throw. Afterwards the numbers are already 1 to 3, so the next
  // call has nothing to change.
  dm_.RenumberRecords(dm_.T_RZ_ADMINEXP, "");
  // Nothing left to renumber: no row goes into editing.
  dm_.T_RZ_ADMINEXP.AddLink(&edits);
  dm_.RenumberRecords(dm_.T_RZ_ADMINEXP, "RZ_NO");
  dm_.T_RZ_ADMINEXP.RemoveLink(&edits);
  EXPECT_EQ(edits.states, 0);
}

TEST_F(RecordOperations, MoveRecordSwapsContentsButNotNumbers) {
  auto& t = dm_.T_RZ_ADMINEXP;
  AddPositions({1});
  t.First();
  EXPECT_FALSE(dm_.MoveRecord(t, "RZ_NO", 1)) << "one row";
  AddPositions({2});
  t.First();
  EXPECT_FALSE(dm_.MoveRecord(t, "RZ_NO", 0)) << "up on the first row";
  EXPECT_FALSE(dm_.MoveRecord(t, "", 1)) << "no order field";
  EXPECT_TRUE(dm_.MoveRecord(t, "RZ_NO", 1));
  EXPECT_EQ(t.RecNo(), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:单位2", "2:单位1"}));
  t.First();
  // Unit 2's date is 2 % 9 + 1, month 3. It is now on the first row, so the whole record's
  // contents were exchanged.
  EXPECT_EQ(t.FieldByName("RZ_BEGYEAR").AsString(), "2001-03-01") << "dates move too";
  t.Last();
  EXPECT_FALSE(dm_.MoveRecord(t, "RZ_NO", 1)) << "down on the last row";
  EXPECT_TRUE(dm_.MoveRecord(t, "RZ_NO", 0));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:单位1", "2:单位2"}));
}

TEST_F(RecordOperations, AssignFieldTextOnDates) {
  auto& t = dm_.T_RZ_ADMINEXP;
  t.Append();
  data::Field& date = t.FieldByName("RZ_BEGYEAR");
  // The field is on a freshly appended row. Cancel at the end drops that row.
  varnel::AssignFieldText(date, "2010-05-06");
  EXPECT_EQ(date.AsString(), "2010-05-06");
  varnel::AssignFieldText(date, "2010-13-06");
  EXPECT_EQ(date.AsString(), "2010-05-06") << "unparsable leaves the field";
  varnel::AssignFieldText(date, "");
  EXPECT_TRUE(date.IsNull());
  EXPECT_THROW(varnel::AssignFieldText(t.FieldByName("RZ_NO"), "abc"), data::DataError);
  t.Cancel();
}

TEST_F(RecordOperations, EnsurePersonGuidCreatesOnePersonOnce) {
  dm_.T_ZJ_SPECIALIST.Open();
  ASSERT_TRUE(dm_.Form().personGuid.empty());
  dm_.EnsurePersonGuid();
  ASSERT_EQ(dm_.T_ZJ_SPECIALIST.RecordCount(), 1);
  // 38 characters is the length of a GUID string written with braces.
  EXPECT_EQ(dm_.Form().personGuid.size(), 38u);
  EXPECT_EQ(dm_.T_ZJ_SPECIALIST.FieldByName("ZJ_GUID").AsString(), dm_.Form().personGuid);
  const std::string first = dm_.Form().personGuid;
  dm_.EnsurePersonGuid();
  EXPECT_EQ(dm_.T_ZJ_SPECIALIST.RecordCount(), 1);
  EXPECT_EQ(dm_.Form().personGuid, first);
}

// The table stays closed here. The failure shows up as one dialog with this caption instead of an
// exception.
TEST_F(RecordOperations, EnsurePersonGuidOnAClosedTableShowsTheErrorAndGoesOn) {
  ui::ScopedScriptedDialogs scripted;
  dm_.EnsurePersonGuid();
  ASSERT_EQ(scripted->Count(), 1u);
  EXPECT_EQ(scripted->Last().caption, "提示：");
}

TEST(BasePrefix, StripAndRestoreAreIdempotentAndByteExact) {
  testing_support::TempDir dir;
  const auto file = dir / "base.orv";
  const std::string prefix(varnel::kBaseFilePrefix.begin(), varnel::kBaseFilePrefix.end());
  // The s suffix keeps the embedded NUL and the text after it, so the round trip is checked past
  // that byte.
  const std::string body = "SQLite format 3\0 and the rest of a database"s;
  testing_support::WriteFile(file, prefix + body);

  TDM::StripBasePrefix(file);
  EXPECT_EQ(testing_support::ReadFile(file), body);
  TDM::StripBasePrefix(file);
  EXPECT_EQ(testing_support::ReadFile(file), body) << "nothing more to strip";
  TDM::RestoreBasePrefix(file);
  TDM::RestoreBasePrefix(file);
  EXPECT_EQ(testing_support::ReadFile(file), prefix + body) << "one prefix only";

  // A file shorter than the prefix is not stripped, but restoring still puts the prefix in front
  // of it.
  testing_support::WriteFile(file, "short");
  TDM::StripBasePrefix(file);
  EXPECT_EQ(testing_support::ReadFile(file), "short");
  TDM::RestoreBasePrefix(file);
  EXPECT_EQ(testing_support::ReadFile(file), prefix + "short");

  // A missing path and an empty path are passed through without creating anything. The directory
  // must still hold only base.orv.
  TDM::StripBasePrefix(dir / "missing.orv");
  TDM::RestoreBasePrefix(dir / "missing.orv");
  TDM::RestoreBasePrefix("");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.orv"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
      << "no temporary file left behind";
}

}  // namespace
