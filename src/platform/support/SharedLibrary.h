#pragma once

#include <string>

namespace support {

// A shared library opened when it is first needed rather than when the program starts: for
// what only some commands call (the fonts of the page estimate, the spreadsheet writer of the
// collection). A library linked in is loaded and relocated at every start, and on a virtual
// machine a dozen of them cost a fill a tenth of its time.
//
// The library stays loaded until the process ends (pointers taken from it may be kept).
class SharedLibrary {
 public:
  // Opens `soname`, the name the dynamic linker looks for ("libfontconfig.so.1").
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  // Why it could not be opened (the dynamic linker's words); empty when it was.
  const std::string& Failure() const { return failure_; }

  // The address of the symbol `name`, or null when the library has none or is not open.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string failure_;
};

// `function` set to the library's function of that name (null when there is none), typed as
// its declaration: Bind(library, fonts.FcPatternCreate, "FcPatternCreate").
template <class Pointer>
bool Bind(const SharedLibrary& library, Pointer& function, const char* name) {
  function = reinterpret_cast<Pointer>(library.Symbol(name));
  return function != nullptr;
}

}  // namespace support
