/*
 * Opens the library with dlopen and keeps the dynamic linker's reason when that fails; symbol
 * lookups then go through dlsym, or answer null when nothing opened.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

namespace support {

SharedLibrary::SharedLibrary(const char* soname)
    : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (!handle_) {
    const char* why = ::dlerror();
    failure_ = why ? why : std::string("cannot open ") + soname;
  }
}

void* SharedLibrary::Symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace support
