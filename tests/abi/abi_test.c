/* Loads libvarnel.so as a foreign caller would, resolves all eleven exports by name, and calls
 * the ones that need no document. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "varnel.h"

static int failures = 0;

#define CHECK(cond, what)                                  \
  do {                                                     \
    if (!(cond)) {                                         \
      fprintf(stderr, "FAILED: %s (%s)\n", what, #cond);   \
      ++failures;                                          \
    }                                                      \
  } while (0)

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: abi_test LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  static const char* const names[] = {"OpenMain",    "CloseMainCheck", "DataCheck",
                                      "GetVersionID", "GetXMGUID",     "WordProtect",
                                      "WordLock",    "WordUnLock",     "SetStatus",
                                      "GetStatus",   "BuildDataFile"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    CHECK(dlsym(library, names[i]) != NULL, names[i]);
  /* Nothing but the exports and the host interface is visible. */
  CHECK(dlsym(library, "_ZN6varnel16CurrentAwardTypeE") == NULL, "internal symbols hidden");

  typedef const char*(VARNEL_STDCALL * VersionFn)(const char*, int32_t, int32_t);
  typedef const char*(VARNEL_STDCALL * GuidFn)(int32_t, int32_t, int32_t);
  typedef int32_t(VARNEL_STDCALL * CheckFn)(void);
  VersionFn getVersion = (VersionFn)dlsym(library, "GetVersionID");
  GuidFn getGuid = (GuidFn)dlsym(library, "GetXMGUID");
  CheckFn closeMainCheck = (CheckFn)dlsym(library, "CloseMainCheck");
  if (failures) return 1;

  const char* version = getVersion("/tmp", 9, 0x07DA);
  CHECK(version != NULL && strcmp(version, "38") == 0, "GetVersionID with year 0x07DA");
  version = getVersion("/tmp", 9, (int32_t)0x7FFFFFFF);
  CHECK(version != NULL && strcmp(version, "38") == 0, "GetVersionID with low half 0xFFFF");
  const char* guid = getGuid(0, 0, 0);
  CHECK(guid != NULL && guid[0] == '\0', "GetXMGUID answers an empty text");
  CHECK(closeMainCheck() == 0, "CloseMainCheck without a window");

  dlclose(library);
  if (failures) return 1;
  printf("abi: all eleven exports resolved; constant answers correct\n");
  return 0;
}
