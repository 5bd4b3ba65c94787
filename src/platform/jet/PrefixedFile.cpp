/*
 * Registers a file system with the engine that wraps its default one. A main database file opened
 * while this thread has a prefix pending gets the default file placed right behind a wrapper: the
 * wrapper adds the prefix to every read, write and truncate offset and takes it off the reported
 * size, and passes other calls through unchanged. ScopedFilePrefix must be alive when
 * sqlite3_open_v2 names PrefixedFileSystem(). Other files, and main files opened with no prefix
 * pending, use the default file as it is.
 */
#include "platform/jet/PrefixedFile.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace jet {
namespace {

// Per thread, so opens on other threads are unaffected. It is read only when a file opens.
thread_local std::size_t pendingPrefix = 0;

// The engine's own file, allocated right behind this one.
struct PrefixedFile {
  sqlite3_file base;
  sqlite3_int64 prefix;
  sqlite3_file* real;
};

// This cast works because base is the first member, and the engine passes back the szOsFile-byte
// buffer it allocated.
PrefixedFile* Of(sqlite3_file* file) {
  return reinterpret_cast<PrefixedFile*>(file);
}

sqlite3_vfs& Real() {
  // The engine's default file system, looked up once on the first call.
  static sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  return *real;
}

int Close(sqlite3_file* file) {
  return Of(file)->real->pMethods->xClose(Of(file)->real);
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  PrefixedFile* p = Of(file);
  return p->real->pMethods->xRead(p->real, buffer, amount, offset + p->prefix);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  PrefixedFile* p = Of(file);
  return p->real->pMethods->xWrite(p->real, buffer, amount, offset + p->prefix);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  PrefixedFile* p = Of(file);
  return p->real->pMethods->xTruncate(p->real, size + p->prefix);
}
int Sync(sqlite3_file* file, int flags) {
  return Of(file)->real->pMethods->xSync(Of(file)->real, flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  PrefixedFile* p = Of(file);
  const int rc = p->real->pMethods->xFileSize(p->real, size);
  // For example, a 5000-byte file with a 1024-byte prefix reports 3976. A file no longer than the
  // prefix reports 0, which the engine treats as an empty database.
  if (rc == SQLITE_OK) *size = *size > p->prefix ? *size - p->prefix : 0;
  return rc;
}
int Lock(sqlite3_file* file, int level) {
  return Of(file)->real->pMethods->xLock(Of(file)->real, level);
}
int Unlock(sqlite3_file* file, int level) {
  return Of(file)->real->pMethods->xUnlock(Of(file)->real, level);
}
int CheckReservedLock(sqlite3_file* file, int* reserved) {
  return Of(file)->real->pMethods->xCheckReservedLock(Of(file)->real, reserved);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return Of(file)->real->pMethods->xFileControl(Of(file)->real, op, argument);
}
int SectorSize(sqlite3_file* file) {
  return Of(file)->real->pMethods->xSectorSize(Of(file)->real);
}
int DeviceCharacteristics(sqlite3_file* file) {
  return Of(file)->real->pMethods->xDeviceCharacteristics(Of(file)->real);
}

// Version 1: no shared memory (no write-ahead log) and no memory mapping, both of which would
// reach the file past the shift.
const sqlite3_io_methods kMethods = {1,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  PrefixedFile* p = Of(file);
  // Cleared first, so that a failed open leaves no methods for the engine to call on a half-made
  // file.
  p->base.pMethods = nullptr;
  if (!(flags & SQLITE_OPEN_MAIN_DB) || pendingPrefix == 0)
    return Real().xOpen(&Real(), name, file, flags, outFlags);  // the engine's file as it is
  p->prefix = static_cast<sqlite3_int64>(pendingPrefix);
  // The default file lives in the bytes after the wrapper, which szOsFile reserves.
  p->real = reinterpret_cast<sqlite3_file*>(p + 1);
  const int rc = Real().xOpen(&Real(), name, p->real, flags, outFlags);
  if (rc == SQLITE_OK) p->base.pMethods = &kMethods;
  return rc;
}

}  // namespace

const char* PrefixedFileSystem() {
  static sqlite3_vfs vfs;
  static std::once_flag registered;
  std::call_once(registered, [] {
    vfs = Real();  // everything but opening, and the size of a file, as the engine's own
    vfs.zName = "jet-prefixed";
    // Leaves room for the wrapper with the default file behind it.
    vfs.szOsFile = static_cast<int>(sizeof(PrefixedFile)) + Real().szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = Open;
    vfs.pAppData = Real().pAppData;
    // Not registered as the default (0), so only opens that name it go through it.
    sqlite3_vfs_register(&vfs, 0);
  });
  return vfs.zName;
}

// Saves the earlier prefix, so nested scopes restore it in order.
ScopedFilePrefix::ScopedFilePrefix(std::size_t bytes) : previous_(pendingPrefix) {
  pendingPrefix = bytes;
}

ScopedFilePrefix::~ScopedFilePrefix() {
  pendingPrefix = previous_;
}

}  // namespace jet
