// The guard every test runs inside: what a test changes of the process and leaves changed is
// put back before the next test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "form/CallContext.h"
#include "form/FormKeeping.h"
#include "platform/win/Locale.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"
#include "window/WindowVisit.h"

namespace {

// Reads the format back from the user-default locale, so the test checks what the locale reports
// and not only what it was asked to set.
std::string ShortDate() {
  return win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE);
}

TEST(ProcessState, TheGuardPutsBackWhatATestLeftChanged) {
  // The baseline the guard must restore: one variable that exists with "before", and one made
  // absent through nullopt.
  testing_support::ScopedEnv kept("VARNEL_TEST_KEPT", "before");
  testing_support::ScopedEnv gone("VARNEL_TEST_ADDED", std::nullopt);
  testing_support::SetShortDateFormat("yyyy-MM-dd");
  varnel::CurrentAwardType = 4;
  varnel::CurrentPersonGuid = "{before}";
  // The module outlives the guard's block, so DM would still point at it afterwards unless the
  // guard sets DM back to nullptr.
  varnel::TDM visitsModule{varnel::FormContext{}};
  ASSERT_EQ(varnel::DM, nullptr);
  {
    // Everything changed from here to the closing brace must be undone when the guard goes out of
    // scope there.
    testing_support::ProcessStateGuard guard;
    ::setenv("VARNEL_TEST_KEPT", "changed", 1);
    ::setenv("VARNEL_TEST_ADDED", "added", 1);
    testing_support::SetShortDateFormat("yyyy/M/d");
    varnel::CurrentAwardType = 9;
    varnel::CurrentPersonGuid = "{changed}";
    varnel::DM = &visitsModule;
    varnel::KeptForm() = {"/tmp/form.docx", "/tmp/form.recovery"};
    // This proves the new format took effect, so the check after the block really tests the
    // restore.
    ASSERT_EQ(ShortDate(), "yyyy/M/d");
  }
  EXPECT_STREQ(std::getenv("VARNEL_TEST_KEPT"), "before");
  // A variable that did not exist before must be removed, not just reset to some value.
  EXPECT_EQ(std::getenv("VARNEL_TEST_ADDED"), nullptr);
  EXPECT_EQ(ShortDate(), "yyyy-MM-dd");
  EXPECT_EQ(varnel::CurrentAwardType, 4);
  EXPECT_EQ(varnel::CurrentPersonGuid, "{before}");
  EXPECT_EQ(varnel::DM, nullptr) << "the window's data module is put back";
  EXPECT_TRUE(varnel::KeptForm().form.empty());
}

}  // namespace
