/*
 * Checks error boxes, forced locale date formats, award-type texts and the tip window without real
 * windows. ui::ScopedScriptedDialogs records every box a call would show, in order, and
 * ScopedRegistry keeps locale writes inside one test. EnsureDateFormats runs twice for each
 * starting locale: the first run shows the rewrite and its answer, and the second shows that
 * nothing is left to change. The tip window is checked both through the export that shows it and
 * as a widget built directly.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "entry/DateTimeFormat.h"
#include "entry/FormTip.h"
#include "form/AwardTables.h"
#include "platform/dialogs/Dialogs.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"
#include "window/FormTip.h"

namespace {

using testing_support::ScopedRegistry;
using varnel::TDM;

// The shown text is the message, a space, then the help context, so -17 gives 'Access violation
// -17'; this caption ends in a colon, unlike the tip window's.
TEST(ShowError, MessageBlankAndHelpContextInABoxTitledTip) {
  ui::ScopedScriptedDialogs scripted;
  TDM::ShowError("文件不存在", 0);
  TDM::ShowError("Access violation", -17);
  ASSERT_EQ(scripted->Count(), 2u);
  EXPECT_EQ(scripted->All()[0].text, "文件不存在 0");
  EXPECT_EQ(scripted->All()[0].caption, "提示：");
  EXPECT_EQ(scripted->All()[0].buttons, ui::Buttons::Ok);
  EXPECT_EQ(scripted->All()[0].owner, ui::OwnerKind::Application);
  EXPECT_EQ(scripted->All()[1].text, "Access violation -17");
}

// Wherever the phrase sits in the message, the fixed text replaces the whole message and the help
// context 55 is dropped.
TEST(ShowError, DuplicateKeyAnywhereInTheMessageShowsTheFixedText) {
  for (const char* message : {"主关键字", "[Jet] 不能在主关键字中有重复值。 (3022)", "x主关键字"}) {
    ui::ScopedScriptedDialogs scripted;
    TDM::ShowError(message, 55);
    ASSERT_EQ(scripted->Count(), 1u);
    EXPECT_EQ(scripted->Last().text, "保存错误，排名编号有重复请检查") << message;
  }
}

// A format is written only when it is present, so a case of all nullopt keeps the registry's
// defaults; result is the answer expected from the first run.
struct FormatCase {
  const char* name;
  std::optional<std::string> shortDate, longDate, timeFormat;  // nullopt: absent
  int result;
};

class EnsureDateFormatsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EnsureDateFormatsTest, ForcesTheFormatsAndReportsAShortDateChange) {
  const FormatCase& c = GetParam();
  ScopedRegistry scoped;
  if (c.shortDate) win::SetLocaleInfo(0x400, win::LOCALE_SSHORTDATE, *c.shortDate);
  if (c.longDate) win::SetLocaleInfo(0x400, win::LOCALE_SLONGDATE, *c.longDate);
  if (c.timeFormat) win::SetLocaleInfo(0x400, win::LOCALE_STIMEFORMAT, *c.timeFormat);
  int broadcasts = 0;
  // Counts only the first run's broadcasts, since the listener is removed before the second run.
  const int id = win::AddSettingChangeListener([&](std::uint32_t message, auto w, auto l) {
    EXPECT_EQ(message, win::WM_SETTINGCHANGE);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(l, 0);
    ++broadcasts;
  });

  // Only a change of the short date answers 1. OnlyLongDateDiffers and PaddedHours are still
  // rewritten but answer 0, and every case, AllInPlace included, broadcasts once.
  EXPECT_EQ(varnel::EnsureDateFormats(), c.result);
  win::RemoveSettingChangeListener(id);

  EXPECT_EQ(broadcasts, 1);
  // The comparison is case-sensitive: CaseMatters starts from 'YYYY-MM-DD' and still counts as a
  // change.
  EXPECT_EQ(varnel::ReadLocaleText(win::LOCALE_SSHORTDATE), "yyyy-MM-dd");
  EXPECT_EQ(varnel::ReadLocaleText(win::LOCALE_SLONGDATE), "yyyy'年'M'月'd'日'");
  EXPECT_EQ(varnel::ReadLocaleText(win::LOCALE_STIMEFORMAT), "H:mm:ss");
  EXPECT_EQ(varnel::EnsureDateFormats(), 0) << "a second run finds everything in place";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureDateFormatsTest,
    ::testing::Values(FormatCase{"WindowsDefaults", std::nullopt, std::nullopt, std::nullopt, 1},
                      FormatCase{"Slashes", "yyyy/MM/dd", "yyyy'年'M'月'd'日'", "H:mm:ss", 1},
                      FormatCase{"CaseMatters", "YYYY-MM-DD", "yyyy'年'M'月'd'日'", "H:mm:ss", 1},
                      FormatCase{"OnlyLongDateDiffers", "yyyy-MM-dd", "dddd, MMMM d, yyyy",
                                 "H:mm:ss", 0},
                      FormatCase{"PaddedHours", "yyyy-MM-dd", "yyyy'年'M'月'd'日'", "HH:mm:ss", 0},
                      FormatCase{"AllInPlace", "yyyy-MM-dd", "yyyy'年'M'月'd'日'", "H:mm:ss", 0}),
    [](const auto& info) { return info.param.name; });

// Award types 9, 3 and 4 have full texts, and 6 and 8 answer their own number. Types 1, 2 and 5
// and the out-of-range 0, 10 and -1 answer empty strings.
TEST(AwardTables, RowsByAwardTypeAndEmptyOutsideTheRange) {
  struct Row {
    int award;
    const char *prefix, *caption, *version;
  } rows[] = {
      {9, "Tesmar计划评审专家推荐表", "Tesmar计划评审专家推荐表", "ZJ-9-2.0"},
      {3, "Kelvaro技术发明奖", "Kelvaro技术发明奖", "KRV-3-2.0"},
      {4, "Kelvaro科技进步奖", "Kelvaro科技进步奖", "KRV-4-2.0"},
      {1, "", "", ""},
      {2, "", "", ""},
      {5, "", "", ""},
      {6, "6", "6", "6"},
      {8, "8", "8", "8"},
      {0, "", "", ""},
      {10, "", "", ""},
      {-1, "", "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(varnel::TitlePrefix(r.award), r.prefix) << r.award;
    EXPECT_EQ(varnel::WindowCaption(r.award), r.caption) << r.award;
    EXPECT_EQ(varnel::TemplateVersionId(r.award), r.version) << r.award;
  }
}

TEST(TipWindow, ShowsTheReportModallyWithItsOwner) {
  ui::ScopedScriptedDialogs scripted;
  // CRLF breaks reach the shown text as bare LF, and a Nobody owner is recorded as
  // OwnerKind::None.
  EXPECT_EQ(varnel::ShowTipWindow(ui::Owner::Nobody(), "第一行\r\n第二行\r\n"), 1);
  ASSERT_EQ(scripted->Count(), 1u);
  EXPECT_TRUE(scripted->Last().modal);
  EXPECT_EQ(scripted->Last().caption, "提示");
  EXPECT_EQ(scripted->Last().owner, ui::OwnerKind::None);
  EXPECT_EQ(scripted->Last().text, "第一行\n第二行\n");
}

TEST(TipWindow, IsARedReadOnlyMemoFillingA402By284Dialog) {
  varnel::TFrmTip tip(nullptr);
  tip.SetText("a\r\nb");
  EXPECT_EQ(tip.windowTitle().toStdString(), "提示");
  EXPECT_EQ(tip.size(), QSize(402, 284));
  // The memo is found by its object name, so renaming it breaks this lookup.
  QPlainTextEdit* memo = tip.findChild<QPlainTextEdit*>("mmo1");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->toPlainText().toStdString(), "a\nb");
  EXPECT_EQ(memo->font().pixelSize(), 16);
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

}  // namespace
