// libvarnel.so itself: the exported functions, each handing its call to the same function of
// libvarnel-core.so. The core is loaded beside this library on the first call, privately, so
// that a caller reaches by name only what the two headers declare, while the window module,
// loaded later, shares the core's code and state.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "form/AwardTables.h"
#include "varnel.h"
#include "varnel_host.h"

namespace {

constexpr const char* kCoreFile = "libvarnel-core.so";

// Calls that need no answer of the core before it is loaded: GetVersionID answers a constant,
// VarnelHostSetUi nothing. They are kept here and made in the core, in their order, when it is
// loaded, so that a process that only asks the version (`varnel version`, a template's first
// call) never loads the core and the libraries it needs.
struct Deferred {
  std::mutex lock;
  bool coreLoaded = false;
  std::vector<std::function<void(void* core)>> calls;
};
Deferred& Waiting() {
  static Deferred deferred;
  return deferred;
}
// Runs `call` in the core now when it is loaded, else when it is; answers whether it ran now.
bool WhenLoaded(std::function<void(void* core)> call) {
  Deferred& deferred = Waiting();
  std::lock_guard<std::mutex> guard(deferred.lock);
  if (deferred.coreLoaded) return true;
  deferred.calls.push_back(std::move(call));
  return false;
}

void* Core() {
  static void* const core = [] {
    Dl_info self{};
    std::string file = kCoreFile;
    if (::dladdr(reinterpret_cast<void*>(&Core), &self) != 0 && self.dli_fname) {
      const std::string path = self.dli_fname;
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) file = path.substr(0, slash + 1) + kCoreFile;
    }
    // Bound lazily: a call binds only the functions it reaches.
    void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      // An installation without its core: nothing this library does can run.
      const char* why = ::dlerror();
      std::fprintf(stderr, "libvarnel.so: cannot load %s: %s\n", file.c_str(), why ? why : "");
      std::abort();
    }
    Deferred& deferred = Waiting();
    std::lock_guard<std::mutex> guard(deferred.lock);
    for (const auto& call : deferred.calls) call(handle);
    deferred.calls.clear();
    deferred.coreLoaded = true;
    return handle;
  }();
  return core;
}

template <class Function>
Function InCore(const char* name) {
  void* symbol = ::dlsym(Core(), name);
  if (!symbol) {
    std::fprintf(stderr, "libvarnel.so: %s has no %s\n", kCoreFile, name);
    std::abort();
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

// The core's function of the same name, looked up once; the header's declaration fixes the
// type, so a definition here that differs from it does not compile.
#define VARNEL_FORWARD(name, ...)                                \
  static const auto function = InCore<decltype(&::name)>(#name); \
  return function(__VA_ARGS__)

extern "C" {

void VARNEL_STDCALL OpenMain(const char* data, int32_t value, int32_t val) {
  VARNEL_FORWARD(OpenMain, data, value, val);
}
int32_t VARNEL_STDCALL CloseMainCheck(void) {
  VARNEL_FORWARD(CloseMainCheck);
}
int32_t VARNEL_STDCALL DataCheck(const char* data, int32_t value, int32_t val) {
  VARNEL_FORWARD(DataCheck, data, value, val);
}
const char* VARNEL_STDCALL GetVersionID(const char* data, int32_t value, int32_t val) {
  // The answer is the same every time; the call context it records reaches the core with it.
  if (!WhenLoaded([data = std::string(data ? data : ""), value, val](void* core) {
        reinterpret_cast<decltype(&::GetVersionID)>(::dlsym(core, "GetVersionID"))(data.c_str(),
                                                                                   value, val);
      }))
    return varnel::kVersionAnswer;
  VARNEL_FORWARD(GetVersionID, data, value, val);
}
const char* VARNEL_STDCALL GetXMGUID(int32_t a, int32_t b, int32_t c) {
  VARNEL_FORWARD(GetXMGUID, a, b, c);
}
int32_t VARNEL_STDCALL WordProtect(int32_t value, int32_t protect) {
  VARNEL_FORWARD(WordProtect, value, protect);
}
int32_t VARNEL_STDCALL WordLock(int32_t value) {
  VARNEL_FORWARD(WordLock, value);
}
int32_t VARNEL_STDCALL WordUnLock(const char* data, int32_t value, int32_t val) {
  VARNEL_FORWARD(WordUnLock, data, value, val);
}
void VARNEL_STDCALL SetStatus(const char* text) {
  VARNEL_FORWARD(SetStatus, text);
}
void VARNEL_STDCALL GetStatus(const char** text) {
  VARNEL_FORWARD(GetStatus, text);
}
int32_t VARNEL_STDCALL BuildDataFile(const char* data, int32_t value, int32_t val) {
  VARNEL_FORWARD(BuildDataFile, data, value, val);
}

int VarnelHostSetUi(const char* mode, int answer_yes) {
  // An unknown mode goes to the core at once, which says why it is refused.
  const std::string chosen = mode ? mode : "";
  if ((chosen == "qt" || chosen == "console") && !WhenLoaded([chosen, answer_yes](void* core) {
        reinterpret_cast<decltype(&::VarnelHostSetUi)>(::dlsym(core, "VarnelHostSetUi"))(
            chosen.c_str(), answer_yes);
      }))
    return 0;
  VARNEL_FORWARD(VarnelHostSetUi, mode, answer_yes);
}
const char* VarnelHostLastError(void) {
  VARNEL_FORWARD(VarnelHostLastError);
}
int VarnelHostBuildBaseDatabase(const char* source_dir, const char* out_file) {
  VARNEL_FORWARD(VarnelHostBuildBaseDatabase, source_dir, out_file);
}
int VarnelHostQueryBaseDatabase(const char* file, const char* sql,
                                void (*row)(void* context, int columns, const char* const* values),
                                void* context) {
  VARNEL_FORWARD(VarnelHostQueryBaseDatabase, file, sql, row, context);
}
const char* VarnelHostTitlePrefix(int award) {
  VARNEL_FORWARD(VarnelHostTitlePrefix, award);
}
int VarnelHostOpenDocument(const char* path) {
  VARNEL_FORWARD(VarnelHostOpenDocument, path);
}
int VarnelHostActivateDocument(const char* name) {
  VARNEL_FORWARD(VarnelHostActivateDocument, name);
}
int VarnelHostSaveDocument(const char* path) {
  VARNEL_FORWARD(VarnelHostSaveDocument, path);
}
int VarnelHostSaveAllDocuments(void) {
  VARNEL_FORWARD(VarnelHostSaveAllDocuments);
}
int VarnelHostCloseAllDocuments(void) {
  VARNEL_FORWARD(VarnelHostCloseAllDocuments);
}
int VarnelHostSetWordVersion(const char* version) {
  VARNEL_FORWARD(VarnelHostSetWordVersion, version);
}
int VarnelHostReadDataBlock(int award, const char** block) {
  VARNEL_FORWARD(VarnelHostReadDataBlock, award, block);
}
int VarnelHostFillForm(const char* base_dir, int award, int year, const char* block) {
  VARNEL_FORWARD(VarnelHostFillForm, base_dir, award, year, block);
}
int VarnelHostFillFormReporting(const char* base_dir, int award, int year, const char* block,
                                int strict, void (*lost)(void* context, const char* line),
                                void* context) {
  VARNEL_FORWARD(VarnelHostFillFormReporting, base_dir, award, year, block, strict, lost, context);
}
int VarnelHostCollect(const char* const* paths, int count, const char* out,
                      const char* default_base, int jobs, int check, int year,
                      void (*progress)(void* context, int done, int total), void* context,
                      const char** summary) {
  VARNEL_FORWARD(VarnelHostCollect, paths, count, out, default_base, jobs, check, year, progress,
                 context, summary);
}
int VarnelHostWindowOpen(void) {
  VARNEL_FORWARD(VarnelHostWindowOpen);
}
int VarnelHostRunEventLoop(void) {
  VARNEL_FORWARD(VarnelHostRunEventLoop);
}
int VarnelHostLastJobRanToEnd(void) {
  VARNEL_FORWARD(VarnelHostLastJobRanToEnd);
}
int VarnelHostWordProcessorWanted(void) {
  VARNEL_FORWARD(VarnelHostWordProcessorWanted);
}
int VarnelHostIsProtected(void) {
  VARNEL_FORWARD(VarnelHostIsProtected);
}
int VarnelHostShowMessage(const char* caption, const char* text) {
  VARNEL_FORWARD(VarnelHostShowMessage, caption, text);
}
int VarnelHostKeepForm(const char* path) {
  VARNEL_FORWARD(VarnelHostKeepForm, path);
}
const char* VarnelHostRecoveryFile(const char* path) {
  VARNEL_FORWARD(VarnelHostRecoveryFile, path);
}
int VarnelHostSetBatchWaits(int on) {
  VARNEL_FORWARD(VarnelHostSetBatchWaits, on);
}
int VarnelHostSetPageLayout(const char* kind) {
  VARNEL_FORWARD(VarnelHostSetPageLayout, kind);
}
const char* VarnelHostPageLayoutAnswer(void) {
  VARNEL_FORWARD(VarnelHostPageLayoutAnswer);
}
int VarnelHostCheckForUpdate(const char* base_dir, const char* endpoint, const char** summary) {
  VARNEL_FORWARD(VarnelHostCheckForUpdate, base_dir, endpoint, summary);
}
int VarnelHostLastOpenUpdate(const char** summary) {
  VARNEL_FORWARD(VarnelHostLastOpenUpdate, summary);
}

}  // extern "C"
