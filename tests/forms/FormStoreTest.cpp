// The data store cycle on each built form template: a blank form opens with empty tables, the
// saved block lands in its hidden data cell and is read back after the form was saved.
#include <gtest/gtest.h>

#include "FormsFixture.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using varnel::TDM;

class FormStore : public ::testing::TestWithParam<forms_test::FormCase> {
 protected:
  void SetUp() override {
    // Shutting Word down first means no document left open by an earlier case is still held when
    // this case copies and opens its own form.
    word::Application::Shutdown();
    testing_support::PrepareStoreContext(GetParam().award, dir_.Path());
    fs::copy_file(GetParam().Path(), Form());
  }
  void TearDown() override { word::Application::Shutdown(); }
  fs::path Form() const { return dir_ / GetParam().fileName; }
  word::Document& Open() { return word::Application::Connect()->Documents().Open(Form()); }
  // Reads a cell of the first table in section 4. Cell text ends in Word's end-of-cell mark, so an
  // empty cell reads "\r\x07", as the check on column 5 expects.
  static std::string Cell(word::Document& d, int row, int column) {
    return d.Sections().Item(4).Range().Tables().Item(1).Cell(row, column).Range().Text();
  }

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  ui::ScopedScriptedDialogs dialogs_;
  win::ImmediateWaits waits_;
  // Declared after waits_ because members are built in declaration order: waits_ must exist before
  // this takes it, and it is torn down before waits_ goes away.
  win::ScopedWaitService scopedWaits_{waits_};
};

TEST_P(FormStore, TheBlockIsSavedIntoTheHiddenDataCellAndReadBack) {
  {
    word::Document& form = Open();
    TDM dm{varnel::RecordedFormContext()};
    ASSERT_TRUE(dm.OpenStore());
    EXPECT_EQ(dialogs_->Count(), 0u) << "a blank form loads without a message";
    EXPECT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 0);
    dm.T_ZJ_SPECIALIST.Append();
    dm.T_ZJ_SPECIALIST.FieldByName("ZJ_GUID").SetAsString("{GUID}");
    dm.T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").SetAsString("张三");
    dm.T_ZJ_SPECIALIST.Post();
    // Writing the store back puts the block into column 3, whose text must carry the MB_VERSION of
    // this award's template.
    dm.CloseStore(true);
    const std::string saved = Cell(form, 1, 3);
    EXPECT_NE(saved.find("MB_VERSION=\"" + varnel::TemplateVersionId(GetParam().award) + "\""),
              std::string::npos)
        << saved.substr(0, 120);
    EXPECT_EQ(Cell(form, 1, 5), "\r\x07");
    // The form is protected again before saving, so the reopen also proves that protection and the
    // hidden block both survive a save.
    form.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
    form.Save();
  }
  // The first half's scope has ended, and Word is shut down, so the reopened form is read from
  // disk rather than from the document still in memory.
  word::Application::Shutdown();
  word::Document& form = Open();
  EXPECT_EQ(form.ProtectionType(), word::wdAllowOnlyFormFields);
  TDM dm{varnel::RecordedFormContext()};
  ASSERT_TRUE(dm.OpenStore());
  ASSERT_EQ(dm.T_ZJ_SPECIALIST.RecordCount(), 1);
  EXPECT_EQ(dm.T_ZJ_SPECIALIST.FieldByName("ZJ_NAME").AsString(), "张三");
  dm.CloseStore(false);
  EXPECT_EQ(dialogs_->Count(), 0u);
}

// Each case's name becomes the test name, so a failure names the form it was run on.
INSTANTIATE_TEST_SUITE_P(Forms, FormStore, ::testing::ValuesIn(forms_test::Forms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
