/*
 * Tests the Windows-style services the program uses, on top of a scoped test registry. They cover
 * locale values read and written like GetLocaleInfo and SetLocaleInfo, setting-change listeners
 * fed by a broadcast, GUID text, a replaceable wait service, and the console, scripted and toolkit
 * dialogs. ScopedRegistry gives each locale test its own registry, whose raw text the tests read
 * or damage directly. The wait service is swapped in through a scoped object, and the real one is
 * back once that object ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <sstream>

#include "platform/dialogs/Dialogs.h"
#include "platform/ui/QtDialogs.h"
#include "platform/win/Guid.h"
#include "platform/win/Locale.h"
#include "platform/win/Wait.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ScopedRegistry;

TEST(Locale, AbsentValuesTakeTheChineseDefaults) {
  ScopedRegistry scoped;
  // With nothing in the registry, each of these locale ids answers with its Chinese default; an id
  // without a default reads as empty text.
  EXPECT_EQ(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE), "yyyy/M/d");
  EXPECT_EQ(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLONGDATE),
            "yyyy'年'M'月'd'日'");
  EXPECT_EQ(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_STIMEFORMAT), "H:mm:ss");
  EXPECT_EQ(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, 0x9999), "");
}

TEST(Locale, SetValuesLiveWhereWindowsKeepsThem) {
  ScopedRegistry scoped;
  // The value is stored in the registry text under the current user's Control Panel\International
  // key as sShortDate, and GetLocaleInfo reads it back from there.
  ASSERT_TRUE(win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, "yyyy-MM-dd"));
  EXPECT_EQ(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE), "yyyy-MM-dd");
  EXPECT_NE(scoped.ReadRaw().find("[HKEY_CURRENT_USER\\Control Panel\\International]\n"
                                  "\"sShortDate\"=\"yyyy-MM-dd\""),
            std::string::npos);
  // An id without a default has no registry name to store under, so Set reports false.
  EXPECT_FALSE(win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, 0x9999, "x"));
}

TEST(Locale, SetFailsWithoutTouchingADamagedRegistry) {
  ScopedRegistry scoped;
  scoped.WriteRaw("garbage\n");
  // When the registry text cannot be parsed, Set returns false and leaves the file's bytes
  // unchanged.
  EXPECT_FALSE(win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, "yyyy-MM-dd"));
  EXPECT_EQ(scoped.ReadRaw(), "garbage\n");
}

TEST(Locale, BroadcastReachesEveryListenerUntilRemoved) {
  std::vector<std::uint32_t> seen;
  const int a =
      win::AddSettingChangeListener([&](std::uint32_t m, auto, auto) { seen.push_back(m); });
  const int b =
      win::AddSettingChangeListener([&](std::uint32_t m, auto, auto) { seen.push_back(m + 1); });
  // Both listeners are reached and the call returns 2. WM_SETTINGCHANGE is 0x1A: listener a
  // records it as it is and listener b records it plus one.
  EXPECT_EQ(win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0,
                                    win::SMTO_ABORTIFHUNG, 10),
            2);
  win::RemoveSettingChangeListener(a);
  win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0, 0, 10);
  win::RemoveSettingChangeListener(b);
  // The first broadcast yields 0x1A then 0x1B, in the order the listeners were added. The second
  // comes after a is removed and yields only b's 0x1B.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x1A, 0x1B, 0x1B}));
}

// A random GUID: its version digit (4) and variant (8, 9, A or B) stand where every reader of
// GUIDs looks for them.
TEST(Guid, TextFormIsThirtyEightUpperCaseCharactersInBraces) {
  const std::string a = win::CreateGuidText();
  ASSERT_EQ(a.size(), 38u);
  // In the braced 8-4-4-4-12 form, index 15 is the first digit of the third group and index 20 the
  // first digit of the fourth.
  EXPECT_EQ(a[15], '4') << a;
  EXPECT_NE(std::string("89AB").find(a[20]), std::string::npos) << a;
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  // Dashes stand at 9, 14, 19 and 24, and every other inner character is an upper-case hex digit.
  for (std::size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24)
      EXPECT_EQ(a[i], '-') << a;
    else
      EXPECT_TRUE(std::isdigit(a[i]) || (a[i] >= 'A' && a[i] <= 'F')) << a;
  }
  // Two calls must give different text.
  EXPECT_NE(a, win::CreateGuidText());
}

TEST(Waits, ImmediateServiceRecordsInsteadOfSleeping) {
  win::ImmediateWaits immediate;
  {
    win::ScopedWaitService scoped(immediate);
    win::Sleep(300);
    win::Sleep(300);
  }
  // The two 300 ms sleeps return at once and are only recorded, giving 2 calls and 600 ms.
  EXPECT_EQ(immediate.Count(), 2);
  EXPECT_EQ(immediate.TotalMilliseconds(), 600);
  // Once the scoped service has ended, Waits() is the real service again.
  EXPECT_NE(dynamic_cast<win::RealWaits*>(&win::Waits()), nullptr);
}

TEST(Dialogs, ConsolePrintsCaptionAndTextAndAnswersAsTold) {
  std::ostringstream out, err;
  // Both dialogs write to the same two streams, so err below holds the lines of both in call
  // order.
  ui::ConsoleDialogs no(false, out, err);
  ui::ConsoleDialogs yes(true, out, err);
  ui::Message question{ui::Owner::Nobody(), "提示", "删除吗？", ui::Buttons::YesNo};
  EXPECT_EQ(no.ShowMessage(question), ui::Answer::No);
  EXPECT_EQ(yes.ShowMessage(question), ui::Answer::Yes);
  // A caption with a colon of its own gets no second; a help context of 0 is not shown.
  ui::Message error{ui::Owner::Nobody(), "提示：", "出错"};
  error.helpContext = 0;
  EXPECT_EQ(no.ShowMessage(error), ui::Answer::Ok);
  error.helpContext = 7;
  no.ShowMessage(error);
  // A plain caption gets ': ' after it. '提示：' already ends in a full-width colon, so the text
  // follows with no separator, and help context 7 is appended as ' (7)'.
  EXPECT_EQ(err.str(), "提示: 删除吗？\n提示: 删除吗？\n提示：出错\n提示：出错 (7)\n");
  // A box shows the text, a blank and the help context, 0 included.
  error.helpContext = 0;
  // Unlike the console line, BoxText always appends a blank and the help context.
  EXPECT_EQ(ui::BoxText(error), "出错 0");
  // ShowModal writes its text to out, not err, and answers 1.
  EXPECT_EQ(no.ShowModal({ui::Owner::Nobody(), "提示", "line 1\nline 2", nullptr}), 1);
  EXPECT_EQ(out.str(), "line 1\nline 2\n");
}

TEST(Dialogs, ScriptedRecordsEverythingAndAnswersFromItsQueue) {
  ui::ScopedScriptedDialogs scripted;
  scripted->QueueAnswer(ui::Answer::Yes);
  EXPECT_EQ(ui::ShowMessage({ui::Owner::Nobody(), "c", "t", ui::Buttons::YesNo}), ui::Answer::Yes);
  // The queue held one answer, so this second Yes/No question, asked with the queue empty, answers
  // No.
  EXPECT_EQ(ui::ShowMessage({ui::Owner::Nobody(), "c", "t", ui::Buttons::YesNo}), ui::Answer::No);
  ui::Message topMost{ui::Owner::Application(), "提示", "ok"};
  topMost.topMost = true;
  ui::ShowMessage(topMost);
  ASSERT_EQ(scripted->Count(), 3u);
  // The last record keeps the owner kind and the topMost flag as the message gave them.
  EXPECT_EQ(scripted->Last().owner, ui::OwnerKind::Application);
  EXPECT_TRUE(scripted->Last().topMost);
}

TEST(Dialogs, ChineseToolkitTranslationsAreInstalled) {
  ASSERT_TRUE(ui::InstallToolkitTranslations());
  // A repeat call also returns true.
  EXPECT_TRUE(ui::InstallToolkitTranslations());  // once only
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "取消");
}

}  // namespace
