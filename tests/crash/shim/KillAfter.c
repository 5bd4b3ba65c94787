/* Preloaded into a process under test: counts the calls that change a file system (writes to
 * regular files, syncs, creating, renaming, linking and removing files) and, when
 * VARNEL_KILL_AT=N is set, kills the process with SIGKILL just before the N-th of them. The
 * process stops exactly there, as it would if it were killed at that moment from outside, and
 * the same N stops it at the same point on every run. With VARNEL_KILL_COUNT_FILE set, the
 * number of calls is written to that file when the process ends normally. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static long calls;
static long killAt = -1;

__attribute__((constructor)) static void Start(void) {
  const char* at = getenv("VARNEL_KILL_AT");
  if (at && *at) killAt = atol(at);
}

__attribute__((destructor)) static void Finish(void) {
  const char* file = getenv("VARNEL_KILL_COUNT_FILE");
  if (!file || !*file) return;
  FILE* out = NEXT(fopen)(file, "w"); /* not counted */
  if (!out) return;
  fprintf(out, "%ld\n", __atomic_load_n(&calls, __ATOMIC_SEQ_CST));
  fclose(out);
}

static void Step(void) {
  if (__atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST) == killAt) kill(getpid(), SIGKILL);
}

static int IsFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static int Creates(int flags) {
  return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

ssize_t write(int fd, const void* data, size_t size) {
  if (IsFile(fd)) Step();
  return NEXT(write)(fd, data, size);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  Step();
  return NEXT(pwrite)(fd, data, size, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  Step();
  return NEXT(pwrite64)(fd, data, size, offset);
}
ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (IsFile(fd)) Step();
  return NEXT(writev)(fd, parts, count);
}
int ftruncate(int fd, off_t length) {
  Step();
  return NEXT(ftruncate)(fd, length);
}
int ftruncate64(int fd, off64_t length) {
  Step();
  return NEXT(ftruncate64)(fd, length);
}
int fsync(int fd) {
  Step();
  return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
  Step();
  return NEXT(fdatasync)(fd);
}
int rename(const char* from, const char* to) {
  Step();
  return NEXT(rename)(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  Step();
  return NEXT(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  Step();
  return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}
int link(const char* from, const char* to) {
  Step();
  return NEXT(link)(from, to);
}
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  Step();
  return NEXT(linkat)(fromDir, from, toDir, to, flags);
}
int unlink(const char* path) {
  Step();
  return NEXT(unlink)(path);
}
int unlinkat(int dir, const char* path, int flags) {
  Step();
  return NEXT(unlinkat)(dir, path, flags);
}
int mkdir(const char* path, mode_t mode) {
  Step();
  return NEXT(mkdir)(path, mode);
}
int rmdir(const char* path) {
  Step();
  return NEXT(rmdir)(path);
}

/* The mode argument is there only when a file may be created. */
#define OPEN_MODE(flags, mode)                                   \
  do {                                                           \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) { \
      va_list rest;                                              \
      va_start(rest, flags);                                     \
      mode = va_arg(rest, mode_t);                               \
      va_end(rest);                                              \
    }                                                            \
  } while (0)

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (Creates(flags)) Step();
  return NEXT(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (Creates(flags)) Step();
  return NEXT(open64)(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (Creates(flags)) Step();
  return NEXT(openat)(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (Creates(flags)) Step();
  return NEXT(openat64)(dir, path, flags, mode);
}
int creat(const char* path, mode_t mode) {
  Step();
  return NEXT(creat)(path, mode);
}
static int Writes(const char* mode) {
  for (; *mode; ++mode)
    if (*mode == 'w' || *mode == 'a' || *mode == '+') return 1;
  return 0;
}
FILE* fopen(const char* path, const char* mode) {
  if (Writes(mode)) Step();
  return NEXT(fopen)(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  if (Writes(mode)) Step();
  return NEXT(fopen64)(path, mode);
}
