#include "platform/dialogs/WindowModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "platform/Error.h"

namespace ui {
namespace {

WindowModule*& Registered() {
  static WindowModule* module = nullptr;
  return module;
}

// The folder of the shared object that holds this function (the library, or the program
// when it is linked in).
std::filesystem::path OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname)
    return std::filesystem::path();
  return std::filesystem::path(info.dli_fname).parent_path();
}

WindowModule* Load() {
  const std::filesystem::path file = OwnFolder() / kWindowModuleFile;
  // RTLD_NODELETE: the windows' code and the toolkit stay for the life of the process.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = ::dlerror();
    throw varnel::Error("The windows of the component cannot be loaded: " +
                        std::string(why ? why : file.string()));
  }
  auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(handle, kWindowModuleEntry));
  WindowModule* module = entry ? entry() : nullptr;
  if (!module)
    throw varnel::Error("The windows of the component cannot be loaded: " + file.string() +
                        " has no " + kWindowModuleEntry);
  return module;
}

// True when Qt's core library is in the process already (the host is a Qt program).
bool ToolkitInProcess() {
  void* core = ::dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!core) return false;
  ::dlclose(core);  // only the reference RTLD_NOLOAD took
  return true;
}

std::mutex& LoadLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

WindowModule& Windows() {
  std::lock_guard<std::mutex> hold(LoadLock());
  WindowModule*& module = Registered();
  if (!module) module = Load();
  return *module;
}

WindowModule* LoadedWindowModule() {
  std::lock_guard<std::mutex> hold(LoadLock());
  return Registered();
}

WindowModule* RunningWindowModule() {
  if (WindowModule* module = LoadedWindowModule()) return module;
  if (!ToolkitInProcess()) return nullptr;
  try {
    return &Windows();
  } catch (const varnel::Error&) {
    return nullptr;
  }
}

void SetWindowModule(WindowModule* module) {
  std::lock_guard<std::mutex> hold(LoadLock());
  Registered() = module;
}

}  // namespace ui
