// The host interface of varnel_host.h.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "document/CtrlDoc.h"
#include "entry/Collect.h"
#include "entry/FillForm.h"
#include "entry/HostState.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "form/FormKeeping.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/WindowModule.h"
#include "platform/win/Wait.h"
#include "platform/word/OfficePageLayout.h"
#include "platform/word/Word.h"
#include "store/BaseDatabase.h"
#include "varnel_host.h"

namespace varnel::host {

// One text for the whole process, shared by every host call. host::Run clears it at the start of
// each request, so a pointer handed out by VarnelHostLastError stays valid only until the next
// call that clears or assigns it.
std::string& LastError() {
  static std::string text;
  return text;
}

// Starts false. Each job export sets it to false when it starts, and FinishJob sets it once the
// store is closed.
bool& LastJobRanToEnd() {
  static bool ranToEnd = false;
  return ranToEnd;
}

// Stays as default-constructed until OpenMain assigns the result of its update check.
// VarnelHostLastOpenUpdate reads it and hands out a pointer into its summary.
ui::UpdateCheckResult& LastOpenUpdate() {
  static ui::UpdateCheckResult update;
  return update;
}

// NotRun breaks out to the shared return, so a status outside the three named ones also answers 2.
int UpdateStatusNumber(ui::UpdateCheckResult::Status status) {
  switch (status) {
    case ui::UpdateCheckResult::Status::Ran:
      return 0;
    case ui::UpdateCheckResult::Status::Failed:
      return 1;
    case ui::UpdateCheckResult::Status::NotRun:
      break;
  }
  return 2;
}

}  // namespace varnel::host

using namespace varnel;

namespace {

// A document that could not be opened or saved answers 3, as the host's exit status does.
constexpr int kDocumentFailure = 3;

// Document calls answer 3 on failure instead of Run's default of 1, matching the host's exit
// status.
template <class Action>
int HostCall(Action&& action) {
  return host::Run(std::forward<Action>(action), kDocumentFailure);
}

// A null text from the caller is read as empty.
std::string Text(const char* text) {
  return text ? text : "";
}

}  // namespace

extern "C" {

// This call does not go through Run, so it clears the last error itself. Both known modes replace
// the dialog backend for later calls. Any other name answers 2 and leaves the reason in LastError.
int VarnelHostSetUi(const char* mode, int answerYes) {
  host::LastError().clear();
  const std::string name = mode ? mode : "";
  if (name == "qt") {
    ui::SetDialogBackend(std::make_shared<ui::DeferredQtDialogs>());
  } else if (name == "console") {
    ui::SetDialogBackend(
        std::make_shared<ui::ConsoleDialogs>(answerYes != 0, std::cout, std::cerr));
  } else {
    host::LastError() = "unknown user interface '" + name + "' (use qt or console)";
    return 2;
  }
  return 0;
}

const char* VarnelHostLastError(void) {
  return host::LastError().c_str();
}

// Null paths become empty strings. A failure answers Run's default of 1.
int VarnelHostBuildBaseDatabase(const char* sourceDir, const char* outFile) {
  return host::Run([&] { BuildBaseDatabase(sourceDir ? sourceDir : "", outFile ? outFile : ""); });
}

// Each row's values are handed over as a temporary array of C strings. The pointers are valid only
// while the callback runs. With a null callback the query still runs and its rows are dropped.
int VarnelHostQueryBaseDatabase(const char* file, const char* sql,
                                void (*row)(void*, int, const char* const*), void* context) {
  return host::Run([&] {
    QueryBaseDatabase(file ? file : "", sql ? sql : "",
                      [&](const std::vector<std::string>& values) {
                        std::vector<const char*> pointers;
                        for (const auto& value : values) pointers.push_back(value.c_str());
                        if (row) row(context, static_cast<int>(pointers.size()), pointers.data());
                      });
  });
}

// Connects anew on each call. The password is registered before Open because its hash is worked
// out while the form is read.
int VarnelHostOpenDocument(const char* path) {
  return HostCall([&] {
    const auto application = word::Application::Connect();
    // The exports lift the form's protection with the component's password: its hash is
    // worked out while the form is read.
    application->ExpectProtectionPassword(kProtectPassword);
    application->Documents().Open(Text(path));
  });
}

// A name with no open document raises Error, so the call answers 3.
int VarnelHostActivateDocument(const char* name) {
  return HostCall([&] {
    word::Document* document = word::Application::Connect()->Documents().FindByName(Text(name));
    if (!document) throw Error("no open document is named \"" + Text(name) + "\"");
    document->Activate();
  });
}

// Only an open document can be saved. The path is matched with FindByPath, not opened.
int VarnelHostSaveDocument(const char* path) {
  return HostCall([&] {
    word::Document* document = word::Application::Connect()->Documents().FindByPath(Text(path));
    if (!document) throw Error("the document \"" + Text(path) + "\" is not open");
    document->Save();
  });
}

// Documents are numbered from 1. The first save that throws ends the loop, and the documents after
// it stay unsaved.
int VarnelHostSaveAllDocuments(void) {
  return HostCall([] {
    word::Documents& documents = word::Application::Connect()->Documents();
    for (int i = 1; i <= documents.Count(); ++i) documents.Item(i).Save();
  });
}

// Running is used instead of Connect, so with no application running nothing is started and the
// call answers 0.
int VarnelHostCloseAllDocuments(void) {
  return HostCall([] {
    if (auto application = word::Application::Running()) application->Documents().CloseAll();
  });
}

// The caller's pointer is aimed at the emptied static text before any work. A failed read
// therefore leaves it pointing at an empty string, not at the previous block.
int VarnelHostReadDataBlock(int award, const char** block) {
  static std::string text;
  text.clear();
  if (block) *block = text.c_str();
  return HostCall([&] {
    CurrentAwardType = award;
    TCtrlDoc doc;
    doc.AttachDocument(TitlePrefix(award), false);
    // Read without the automatic unprotect of a cell read: the form stays as it is.
    const CellAddress cell = DataCell(award);
    word::Table table =
        doc.Document().Sections().Item(cell.section).Range().Tables().Item(cell.table);
    text = table.Cell(cell.row, cell.column).Range().Text();
    // A table cell's range text ends with a paragraph mark and the end-of-cell mark. Both are
    // dropped so only the stored block remains.
    if (text.ends_with("\r\x07")) text.resize(text.size() - 2);
    // The pointer is taken again because the assignment above may have moved the text's storage.
    if (block) *block = text.c_str();
  });
}

// Not strict and with no reporting: values that do not fit are cut or dropped in silence.
int VarnelHostFillForm(const char* baseDir, int award, int year, const char* block) {
  return VarnelHostFillFormReporting(baseDir, award, year, block, 0, nullptr, nullptr);
}

int VarnelHostFillFormReporting(const char* baseDir, int award, int year, const char* block,
                                int strict, void (*lost)(void*, const char*), void* context) {
  FillOptions options;
  options.strict = strict != 0;
  // Lines that were lost and lines that were told reach the same callback. It captures `lost` and
  // `context` by reference, which holds because FillForm runs inside this call.
  if (lost)
    options.lost = options.told = [&](const std::string& line) { lost(context, line.c_str()); };
  return HostCall(
      [&] { FillForm(baseDir ? baseDir : "", award, year, block ? block : "", options); });
}

// The summary is pointed at the emptied static text first, so a call that fails leaves it empty.
int VarnelHostCollect(const char* const* paths, int count, const char* out, const char* defaultBase,
                      int jobs, int check, int year,
                      void (*progress)(void* context, int done, int total), void* context,
                      const char** summary) {
  static std::string said;
  said.clear();
  if (summary) *summary = said.c_str();
  CollectOptions options;
  // A null path array gives no paths, and null entries inside the array are skipped.
  for (int i = 0; i < count && paths; ++i)
    if (paths[i]) options.paths.push_back(paths[i]);
  options.out = out ? out : "";
  options.defaultBase = defaultBase ? defaultBase : "";
  options.jobs = jobs;
  options.check = check != 0;
  options.year = year;
  if (progress) options.progress = [&](int done, int total) { progress(context, done, total); };
  // The output is checked before any form is read. A reason against it answers 2 and is kept as
  // the last error.
  if (const std::string why = WhyNoTable(options.out); !why.empty()) {
    host::LastError() = why;
    return 2;
  }
  CollectResult result;
  if (HostCall([&] { result = Collect(options); }) != 0) return 3;
  said = std::to_string(result.forms) + " forms, " + std::to_string(result.unreadable) +
         " unreadable, " + std::to_string(result.duplicates) + " duplicates, " +
         std::to_string(result.incomplete) + " not passed";
  if (summary) *summary = said.c_str();
  // Only unreadable forms change the answer. For example, 12 forms with 1 unreadable and 2 not
  // passed answer 1, while 0 unreadable with 3 duplicates answers 0.
  return result.unreadable > 0 ? 1 : 0;
}

// Reads state without Run and leaves the last error as it is. When the window module is not loaded
// the answer is 0.
int VarnelHostWindowOpen(void) {
  ui::WindowModule* windows = ui::LoadedWindowModule();
  return windows && windows->MainWindow() ? 1 : 0;
}

// A failure and a loop that itself returns -1 give the same answer.
int VarnelHostRunEventLoop(void) {
  int code = -1;
  if (host::Run([&] { code = ui::Windows().RunEventLoop(); }) != 0) return -1;
  return code;
}

int VarnelHostLastJobRanToEnd(void) {
  return host::LastJobRanToEnd() ? 1 : 0;
}

int VarnelHostWordProcessorWanted(void) {
  ui::WindowModule* windows = ui::LoadedWindowModule();
  return windows && windows->WordProcessorWanted() ? 1 : 0;
}

// -1 on any failure, 1 for every protection type other than none, 0 for none.
int VarnelHostIsProtected(void) {
  int answer = -1;
  if (HostCall([&] {
        answer =
            word::Application::Connect()->ActiveDocument().ProtectionType() != word::wdNoProtection
                ? 1
                : 0;
      }) != 0)
    return -1;
  return answer;
}

int VarnelHostShowMessage(const char* caption, const char* text) {
  return HostCall([&] {
    ui::Message box;
    box.owner = ui::Owner::Application();
    box.caption = Text(caption);
    box.text = Text(text);
    ui::ShowMessage(box);
  });
}

// An empty path forgets the kept form. Otherwise the path is made absolute against the current
// folder and paired with its recovery file.
int VarnelHostKeepForm(const char* path) {
  return HostCall([&] {
    const std::string form = Text(path);
    if (form.empty()) {
      KeptForm() = {};
      return;
    }
    const std::filesystem::path full = std::filesystem::absolute(form);
    KeptForm() = {full, RecoveryFileFor(full)};
  });
}

// A null or empty path gives an empty text. The pointer stays valid until the next call.
const char* VarnelHostRecoveryFile(const char* path) {
  static std::string file;
  file = path && *path ? RecoveryFileFor(path).string() : std::string();
  return file.c_str();
}

// The immediate waits live as long as the process, so the service built on them never outlives
// them. A repeated `on` keeps the installed service, and `off` destroys it. The answer is always
// 0.
int VarnelHostSetBatchWaits(int on) {
  static win::ImmediateWaits immediate;
  static std::unique_ptr<win::ScopedWaitService> inPlace;
  if (on && !inPlace)
    inPlace = std::make_unique<win::ScopedWaitService>(immediate);
  else if (!on)
    inPlace.reset();
  return 0;
}

// The kind is checked before any work: an unknown kind answers 2. A failure inside the body
// answers 1, not 3.
int VarnelHostSetPageLayout(const char* kind) {
  const std::string chosen = kind ? kind : "";
  if (chosen != "auto" && chosen != "libreoffice" && chosen != "estimate") {
    host::LastError() = "unknown page layout '" + chosen + "' (use auto, libreoffice or estimate)";
    return 2;
  }
  return host::Run(
      [&] {
        // Estimate is the starting layout. With the office programs found, auto wraps them in
        // AutoPageLayout and libreoffice uses them directly. Without them, auto stays on estimate
        // and libreoffice raises Error.
        std::shared_ptr<word::PageLayout> layout = std::make_shared<word::EstimatedPageLayout>();
        if (chosen != "estimate") {
          if (auto programs = word::OfficePageLayout::Find()) {
            auto office = std::make_shared<word::OfficePageLayout>(*programs);
            if (chosen == "auto")
              layout = std::make_shared<word::AutoPageLayout>(office);
            else
              layout = office;
          } else if (chosen == "libreoffice")
            throw Error("LibreOffice layout asked for, but soffice or pdfinfo is not installed");
        }
        word::Application::Connect()->SetPageLayout(layout);
      },
      1);
}

const char* VarnelHostPageLayoutAnswer(void) {
  static std::string text;
  text = word::Application::Connect()->PageLayout().LastAnswer();
  return text.c_str();
}

const char* VarnelHostTitlePrefix(int award) {
  static std::string text;
  text = TitlePrefix(award);
  return text.c_str();
}

// A null or empty version sets 16.0.
int VarnelHostSetWordVersion(const char* version) {
  return HostCall(
      [&] { word::Application::Connect()->SetVersion(version && *version ? version : "16.0"); });
}

// The folder defaults to the current one. The summary always points at the text, whether it holds
// the check's summary or the exception's message. Both Failed and NotRun answer 1 and set the last
// error.
int VarnelHostCheckForUpdate(const char* baseDir, const char* endpoint, const char** summary) {
  static std::string text;  // valid until the next call, as varnel_host.h promises
  host::LastError().clear();
  const std::string folder = baseDir && *baseDir ? baseDir : ".";
  bool ran = false;
  try {
    ui::WindowModule& windows = ui::Windows();
    const ui::UpdateCheckResult result =
        windows.RunUpdateCheck(folder, endpoint ? endpoint : "", windows.MainWindow() != nullptr);
    text = result.summary;
    ran = result.status == ui::UpdateCheckResult::Status::Ran;
  } catch (const std::exception& e) {
    text = e.what();
  }
  if (summary) *summary = text.c_str();
  if (!ran) host::LastError() = text;
  return ran ? 0 : 1;
}

// The pointer stays valid until the next OpenMain assigns a new result.
int VarnelHostLastOpenUpdate(const char** summary) {
  if (summary) *summary = host::LastOpenUpdate().summary.c_str();
  return host::UpdateStatusNumber(host::LastOpenUpdate().status);
}

}  // extern "C"
