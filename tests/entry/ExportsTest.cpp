/*
 * Exercises the exported entry points that a host calls with a folder, an award type and a year.
 * Each call records these into the global call context, read back through CurrentAwardType,
 * CurrentYear and CurrentDocumentPath, and several calls refuse while a main window is registered
 * in FrmMain. That state outlives a single test, so every test starts with ResetContext and clears
 * FrmMain before its stack window is destroyed. ui::ScopedScriptedDialogs captures the dialogs and
 * ScopedRegistry captures the locale writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Locale.h"
#include "support/TestSupport.h"
#include "varnel.h"
#include "window/FormMain.h"

namespace {

using namespace varnel;
using testing_support::ScopedRegistry;

// Clears only the pointer, because the windows live on the tests' own stacks.
void ResetContext() {
  CurrentAwardType = 0;
  CurrentYear = 0;
  CurrentDocumentPath.clear();
  FrmMain = nullptr;
}

// "/forms/年度" in GBK, as the macros hand it over.
const char* const kFolder = "/forms/\xC4\xEA\xB6\xC8";

// When true, the folder and year are stored before the guard refuses; when false, not even the
// award type is stored.
struct GuardCase {
  const char* name;
  std::function<std::int32_t()> call;
  const char* guardText;
  bool recordsFullContext;  // folder and year too, before the guard
};

class WindowOpenGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(WindowOpenGuard, RefusesWithItsOwnTextAndAnswersZero) {
  const GuardCase& c = GetParam();
  ResetContext();
  TFrmMain window;
  FrmMain = &window;
  ui::ScopedScriptedDialogs scripted;

  // Each guard answers 0 and shows one ownerless Ok box. The texts differ only by a trailing
  // digit, and WordLock's has none.
  EXPECT_EQ(c.call(), 0);

  ASSERT_EQ(scripted->Count(), 1u);
  EXPECT_EQ(scripted->Last().text, c.guardText);
  EXPECT_EQ(scripted->Last().caption, "提示");
  EXPECT_EQ(scripted->Last().owner, ui::OwnerKind::None);
  EXPECT_EQ(scripted->Last().buttons, ui::Buttons::Ok);
  if (c.recordsFullContext) {
    EXPECT_EQ(CurrentAwardType, 9);
    EXPECT_EQ(CurrentYear, 2010);
    EXPECT_EQ(CurrentDocumentPath, "/forms/年度");
  } else {
    EXPECT_EQ(CurrentAwardType, 0) << "the award type is recorded only after the guard";
  }
  // Cleared here because window is destroyed when the test returns.
  FrmMain = nullptr;
}

// 0x07DA is the year 2010, as the recorded CurrentYear shows.
INSTANTIATE_TEST_SUITE_P(
    Exports, WindowOpenGuard,
    ::testing::Values(GuardCase{"DataCheck", [] { return DataCheck(kFolder, 9, 0x07DA); },
                                "请先关闭填写窗口再执行本操作1！", true},
                      GuardCase{"WordLock", [] { return WordLock(9); },
                                "请先关闭填写窗口再执行本操作！", false},
                      GuardCase{"WordUnLock", [] { return WordUnLock(kFolder, 9, 0x07DA); },
                                "请先关闭填写窗口再执行本操作3！", true},
                      GuardCase{"BuildDataFile", [] { return BuildDataFile(kFolder, 9, 0x07DA); },
                                "请先关闭填写窗口再执行本操作4！", true}),
    [](const auto& info) { return info.param.name; });

// With no window, CloseMainCheck answers 0 and shows nothing; with a window open it answers 1, and
// that window owns its box.
TEST(Exports, CloseMainCheckTellsTheUserOnlyWhileTheWindowIsOpen) {
  ResetContext();
  ui::ScopedScriptedDialogs scripted;
  EXPECT_EQ(CloseMainCheck(), 0);
  EXPECT_EQ(scripted->Count(), 0u);

  // A window without a store to open: it still opens, after saying so.
  TFrmMain window;
  ASSERT_EQ(FrmMain, &window);
  scripted->Clear();
  EXPECT_EQ(CloseMainCheck(), 1);
  ASSERT_EQ(scripted->Count(), 1u);
  EXPECT_EQ(scripted->Last().text, "请先关闭填写窗口再关闭word！");
  EXPECT_EQ(scripted->Last().caption, "提示");
  EXPECT_EQ(scripted->Last().owner, ui::OwnerKind::Window);
  EXPECT_EQ(scripted->Last().ownerWindow, &window);
  FrmMain = nullptr;
}

TEST(Exports, ConstantAnswersAndTheYearsLowHalf) {
  ResetContext();
  EXPECT_STREQ(GetVersionID(kFolder, 9, 0x07DA), "38");
  EXPECT_EQ(CurrentYear, 2010);
  EXPECT_EQ(CurrentAwardType, 9);
  EXPECT_EQ(CurrentDocumentPath, "/forms/年度");
  // Only the year's low 16 bits count, read as signed: 0x1234FFFF keeps 0xFFFF, which gives -1.
  GetVersionID("", 3, static_cast<std::int32_t>(0x1234FFFF));
  EXPECT_EQ(CurrentYear, -1);
  EXPECT_EQ(CurrentAwardType, 3);

  // Answers an empty string, not null, and records nothing.
  const char* guid = GetXMGUID(1, 2, 3);
  ASSERT_NE(guid, nullptr);
  EXPECT_STREQ(guid, "");
  EXPECT_EQ(CurrentAwardType, 3) << "GetXMGUID records nothing";
}

// A folder whose name GBK text cannot carry comes as a descriptor held open on it; the call
// context keeps the folder's own name. A descriptor that names no folder, and texts that only
// look alike, are kept as they came.
TEST(Exports, AFolderHandedOverByItsDescriptorIsRecordedByItsName) {
  ResetContext();
  testing_support::TempDir dir;
  const std::filesystem::path folder = dir / "\xD5\xC5\xC8\xFD";  // GBK bytes, no UTF-8
  std::filesystem::create_directory(folder);
  // O_PATH holds the directory open without reading it; the /proc/self/fd path of this descriptor
  // is what the export receives.
  const int held = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(held);
  GetVersionID(byDescriptor.c_str(), 9, 2011);
  // Checked while the descriptor is still open. After it closes, the same text no longer resolves
  // and is kept as given, like the malformed and lookalike paths below.
  EXPECT_EQ(CurrentDocumentPath, std::filesystem::canonical(folder).string());
  ::close(held);
  for (const std::string& kept : {byDescriptor, std::string("/proc/self/fd/"),
                                 std::string("/proc/self/fd/1x"), std::string("/forms/fd/3")}) {
    GetVersionID(kept.c_str(), 9, 2011);
    EXPECT_EQ(CurrentDocumentPath, kept);
  }
}

TEST(Exports, WordProtectRecordsOnlyTheAwardTypeAndLeavesTheRest) {
  ResetContext();
  GetVersionID(kFolder, 9, 2011);
  ui::ScopedScriptedDialogs scripted;
  // The first argument becomes the award type, and the year and path from GetVersionID stay as
  // they were.
  WordProtect(4, 1);
  EXPECT_EQ(CurrentAwardType, 4);
  EXPECT_EQ(CurrentYear, 2011);
  EXPECT_EQ(CurrentDocumentPath, "/forms/年度");
}

TEST(Exports, AFailureInsideAnExportIsShownAndAnswersZero) {
  ResetContext();
  ScopedRegistry registry;
  ui::ScopedScriptedDialogs scripted;
  // Nothing of the document layer can be reached from here: the export must say so and fail,
  // never pretend to have succeeded.
  EXPECT_EQ(DataCheck(kFolder, 9, 2010), 0);
  ASSERT_GE(scripted->Count(), 1u);
  // The failure comes through the error box, which is recognisable by its colon caption.
  EXPECT_EQ(scripted->Last().caption, "提示：");
}

TEST(Exports, OpenMainWithWrongShortDateShowsTheRestartNoticeAndOpensNothing) {
  ResetContext();
  ScopedRegistry registry;
  // A short date with slashes makes the format check report a change. OpenMain then shows the
  // restart notice and creates no window, but it has already recorded the award type and year.
  win::SetLocaleInfo(0x400, win::LOCALE_SSHORTDATE, "yyyy/M/d");
  ui::ScopedScriptedDialogs scripted;
  OpenMain(kFolder, 9, 2010);
  ASSERT_EQ(scripted->Count(), 1u);
  EXPECT_EQ(scripted->Last().caption, "操作提示");
  EXPECT_EQ(scripted->Last().text,
            "\r\n系统进行了环境设置，需关闭所有的word文档再重新打开才能生效！\r\n");
  EXPECT_EQ(FrmMain, nullptr);
  EXPECT_EQ(CurrentAwardType, 9);
  EXPECT_EQ(CurrentYear, 2010);
}

}  // namespace
