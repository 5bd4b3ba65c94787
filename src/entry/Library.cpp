// libvarnel.so itself: the exported functions, each handing its call to the same function of
// libvarnel-core.so. The core is loaded beside this library on the first call, privately, so
// that a caller reaches by name only what the two headers declare, while the window module,
// loaded later, shares the core's code and state.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "varnel.h"
#include "varnel_host.h"

namespace {

constexpr const char* kCoreFile = "libvarnel-core.so";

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

}  // extern "C"
