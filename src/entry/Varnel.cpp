// The eleven exports: each records the call context, guards against an open data-entry window
// where it must, and runs its job inside the common exception frame.
#include "varnel.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "check/DataCheck.h"
#include "document/WriteBook.h"
#include "entry/BuildDataFile.h"
#include "entry/DateTimeFormat.h"
#include "entry/FormTip.h"
#include "entry/HostState.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "platform/Error.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/WindowModule.h"
#include "platform/win/Gbk.h"
#include "store/DataModule.h"

namespace varnel {

namespace {

std::string FromCaller(const char* text) {
  return text ? gbk::ToUtf8(text) : std::string();
}

// The folder a call names. A host names a folder whose name GBK text cannot carry by a
// descriptor it holds open on it (/proc/self/fd/N): that is taken back to the folder's own
// name, which is what the component shows and remembers.
std::string FolderFromCaller(const char* text) {
  std::string folder = FromCaller(text);
  constexpr std::string_view kHeld = "/proc/self/fd/";
  const std::string_view number = std::string_view(folder).substr(
      std::min(folder.size(), kHeld.size()));
  if (folder.starts_with(kHeld) && !number.empty() &&
      number.find_first_not_of("0123456789") == std::string_view::npos) {
    std::error_code error;
    const std::filesystem::path named = std::filesystem::read_symlink(folder, error);
    if (!error && named.is_absolute()) folder = named.string();
  }
  return folder;
}

// The year arrives as a 16-bit value in a 32-bit slot: only the low half counts.
int YearOf(std::int32_t val) {
  return static_cast<std::int16_t>(val & 0xFFFF);
}

// Records the call and gives the visit's context, the one route by which what the call said
// goes down.
FormContext RecordContext(const char* data, std::int32_t value, std::int32_t val) {
  CurrentDocumentPath = FolderFromCaller(data);
  CurrentAwardType = value;
  CurrentYear = YearOf(val);
  return RecordedFormContext();
}

// The start of a job export: its call context recorded, and nothing yet run to its end.
FormContext RecordJob(const char* data, std::int32_t value, std::int32_t val) {
  host::LastJobRanToEnd() = false;
  return RecordContext(data, value, val);
}

// The data-entry window when it is open. Without the window module loaded no window can be.
QWidget* OpenMainWindow() {
  ui::WindowModule* windows = ui::LoadedWindowModule();
  return windows ? windows->MainWindow() : nullptr;
}

// True (after telling the user why, in a box of no window's) when `refused`.
bool Refuses(bool refused, const char* why) {
  if (!refused) return false;
  ui::Message box;
  box.owner = ui::Owner::Nobody();
  box.caption = "提示";
  box.text = why;
  ui::ShowMessage(box);
  return true;
}

// True (after telling the user) when the data-entry window is open.
bool WindowOpenGuard(const char* text) {
  return Refuses(OpenMainWindow() != nullptr, text);
}

// What the exports say where the form has no cell of its own for what they would write: on the
// expert form those cells are printed fields, and nothing is written.
constexpr const char* kNoLockCells =
    "本推荐表第2节表1第1行是填写内容，没有存放锁定标记的单元格：推荐表未作修改。";
constexpr const char* kNoStatusCell =
    "本推荐表没有存放状态的单元格（第2节表1第1行第4列是填写内容）：状态未保存。";

// The end of a job export's work: the store closed as the export closes it. The host saves the
// form only after a job that ran to its end, its store closed without a failure (a block that
// was never read, or not whole, is not saved over, which is no failure).
void FinishJob(DataModuleVisit& visit) {
  const bool keptBlock = visit->XmlLoadFailed || visit->BlockLoadLost;
  host::LastJobRanToEnd() = visit.Close() || keptBlock;
}

// The common frame: a failure is shown with ShowError and the export answers `failure`. An
// abort was reported where it happened. Nothing at all may cross the C boundary, so errors of
// other kinds are shown the same way.
template <class Body>
std::int32_t Guarded(std::int32_t failure, Body&& body) {
  std::int32_t result = failure;
  ShowingErrors([&] { result = body(); });
  return result;
}

}  // namespace
}  // namespace varnel

using namespace varnel;

extern "C" {

void VARNEL_STDCALL OpenMain(const char* data, std::int32_t value, std::int32_t val) {
  const FormContext form = RecordContext(data, value, val);
  Guarded(0, [&form] {
    // The code database is brought up to date first; whatever came of it, the window follows
    // (the host may say what came of it).
    host::LastOpenUpdate() = {};
    host::LastOpenUpdate() =
        ui::Windows().RunUpdateCheck(form.baseFolder, "", OpenMainWindow() != nullptr);
    if (EnsureDateFormats() == 1) {
      ui::Message box;
      box.owner = ui::Owner::Application();
      box.caption = "操作提示";
      box.text = "\r\n系统进行了环境设置，需关闭所有的word文档再重新打开才能生效！\r\n";
      ui::ShowMessage(box);
      return 0;
    }
    SavedShortDateFormat = ReadLocaleText(win::LOCALE_SSHORTDATE);
    ui::Windows().ShowMainWindow();
    return 0;
  });
}

std::int32_t VARNEL_STDCALL CloseMainCheck(void) {
  return Guarded(0, [] {
    QWidget* window = OpenMainWindow();
    if (!window) return 0;
    ui::Message box;
    box.owner = ui::Owner::Of(window);
    box.caption = "提示";
    box.text = "请先关闭填写窗口再关闭word！";
    ui::ShowMessage(box);
    return 1;
  });
}

std::int32_t VARNEL_STDCALL DataCheck(const char* data, std::int32_t value, std::int32_t val) {
  const FormContext form = RecordJob(data, value, val);
  return Guarded(0, [&form] {
    if (WindowOpenGuard("请先关闭填写窗口再执行本操作1！")) return 0;
    DataModuleVisit visit(form, /*saveOnClose=*/true);
    if (!visit.Open()) return 0;
    const std::string report = TDataCheck(visit.Data()).RunChecks();
    if (!report.empty()) {
      ShowTipWindow(ui::Owner::Nobody(), report);
    } else {
      ui::Message box{ui::Owner::Application(), "提示", "检查保护成功!"};
      box.topMost = true;
      ui::ShowMessage(box);
    }
    FinishJob(visit);
    return report.empty() ? 1 : 0;
  });
}

const char* VARNEL_STDCALL GetVersionID(const char* data, std::int32_t value, std::int32_t val) {
  RecordContext(data, value, val);
  return kVersionAnswer;
}

const char* VARNEL_STDCALL GetXMGUID(std::int32_t, std::int32_t, std::int32_t) {
  return "";
}

std::int32_t VARNEL_STDCALL WordProtect(std::int32_t value, std::int32_t protect) {
  CurrentAwardType = value;
  return Guarded(0, [value, protect] {
    TWriteBook::SetProtection(protect != 0, kProtectPassword, value);
    return 1;
  });
}

std::int32_t VARNEL_STDCALL WordLock(std::int32_t value) {
  return Guarded(0, [value] {
    if (WindowOpenGuard("请先关闭填写窗口再执行本操作！")) return 0;
    if (Refuses(!HasLockCells(value), kNoLockCells)) return 0;
    CurrentAwardType = value;
    TDataCheck::LockDocument(value);
    return 1;
  });
}

std::int32_t VARNEL_STDCALL WordUnLock(const char* data, std::int32_t value, std::int32_t val) {
  const FormContext form = RecordJob(data, value, val);
  return Guarded(0, [&form] {
    if (WindowOpenGuard("请先关闭填写窗口再执行本操作3！")) return 0;
    if (Refuses(!HasLockCells(form.awardType), kNoLockCells)) return 0;
    DataModuleVisit visit(form);
    if (!visit.Open()) return 0;
    const bool unlocked = TDataCheck::UnlockDocument(form.awardType);
    FinishJob(visit);
    return unlocked ? 1 : 0;
  });
}

void VARNEL_STDCALL SetStatus(const char* text) {
  // The status goes to the form of the award type the exports were last told.
  const std::string status = FromCaller(text);
  const int awardType = CurrentAwardType;
  Guarded(0, [&status, awardType] {
    if (Refuses(!HasStatusCell(awardType), kNoStatusCell)) return 0;
    StoreStatus(awardType, status);
    return 1;
  });
}

void VARNEL_STDCALL GetStatus(const char** text) {
  if (!text) return;
  static std::string status;  // valid until the next call, as varnel.h promises
  status.clear();
  const int awardType = CurrentAwardType;
  Guarded(0, [awardType] {
    if (!HasStatusCell(awardType)) return 1;  // no status: the cell is a printed field
    status = gbk::FromUtf8(FetchStatus(awardType));
    return 1;
  });
  *text = status.c_str();
}

std::int32_t VARNEL_STDCALL BuildDataFile(const char* data, std::int32_t value, std::int32_t val) {
  const FormContext form = RecordJob(data, value, val);
  Guarded(0, [&form] {
    if (WindowOpenGuard("请先关闭填写窗口再执行本操作4！")) return 0;
    DataModuleVisit visit(form);
    if (!visit.Open()) return 0;
    // The call record keeps the person too, as the exports always have.
    CurrentPersonGuid = visit->EnsurePersonGuid();
    TBuildDataFile builder;
    builder.SetAwardType(form.awardType);
    builder.SetPersonGuid(visit->Form().personGuid);
    builder.SetData(form.baseFolder);
    builder.SetYear(form.year);
    builder.SetKey(kDataFileKey);
    const int built = builder.BuildFile();
    FinishJob(visit);
    return built;
  });
  return 0;
}

}  // extern "C"
