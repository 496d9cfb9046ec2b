// A slow file system for the benchmarks, without one: preloaded into a
// program (LD_PRELOAD), it adds PELTRIX_SLOW_FOLDER_MS milliseconds to every
// file operation on a path under PELTRIX_SLOW_FOLDER: looking at a file
// (stat, lstat, statx), opening one or a folder, removing or renaming one,
// and reading a folder's entries, which costs one operation per 32 KiB of
// entries, as the C library reads them from the kernel in such blocks.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* g_prefix;
static size_t g_prefixLength;
static long g_delayNs;

__attribute__((constructor)) static void Configure(void) {
  g_prefix = getenv("PELTRIX_SLOW_FOLDER");
  const char* ms = getenv("PELTRIX_SLOW_FOLDER_MS");
  g_prefixLength = g_prefix ? strlen(g_prefix) : 0;
  g_delayNs = ms ? atol(ms) * 1000000L : 0;
}

static void Wait(void) {
  struct timespec pause = {g_delayNs / 1000000000L, g_delayNs % 1000000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

static void Slow(const char* path) {
  if (g_delayNs > 0 && g_prefixLength > 0 && path && strncmp(path, g_prefix, g_prefixLength) == 0) Wait();
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int stat(const char* path, struct stat* st) {
  Slow(path);
  return NEXT(stat)(path, st);
}
int stat64(const char* path, struct stat64* st) {
  Slow(path);
  return NEXT(stat64)(path, st);
}
int lstat(const char* path, struct stat* st) {
  Slow(path);
  return NEXT(lstat)(path, st);
}
int lstat64(const char* path, struct stat64* st) {
  Slow(path);
  return NEXT(lstat64)(path, st);
}
int fstatat(int dir, const char* path, struct stat* st, int flags) {
  Slow(path);
  return NEXT(fstatat)(dir, path, st, flags);
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
  Slow(path);
  return NEXT(fstatat64)(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
  Slow(path);
  return NEXT(statx)(dir, path, flags, mask, st);
}
int unlink(const char* path) {
  Slow(path);
  return NEXT(unlink)(path);
}
int rename(const char* from, const char* to) {
  Slow(from);
  return NEXT(rename)(from, to);
}
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Slow(path);
  return NEXT(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Slow(path);
  return NEXT(open64)(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  Slow(path);
  return NEXT(openat)(dir, path, flags, mode);
}

// The folders being read slowly and how many bytes of entries each gave.
enum { kFolders = 64, kBlock = 32768 };
static struct {
  DIR* dir;
  size_t bytes;
} g_reads[kFolders];

DIR* opendir(const char* path) {
  Slow(path);
  DIR* dir = NEXT(opendir)(path);
  if (dir && g_delayNs > 0 && g_prefixLength > 0 && strncmp(path, g_prefix, g_prefixLength) == 0)
    for (int i = 0; i < kFolders; ++i)
      if (!g_reads[i].dir) {
        g_reads[i].dir = dir, g_reads[i].bytes = 0;
        break;
      }
  return dir;
}

int closedir(DIR* dir) {
  for (int i = 0; i < kFolders; ++i)
    if (g_reads[i].dir == dir) g_reads[i].dir = NULL;
  return NEXT(closedir)(dir);
}

// A wait when the entry's end lies in a block the entries before did not.
static void Read(DIR* dir, size_t length) {
  for (int i = 0; i < kFolders; ++i)
    if (g_reads[i].dir == dir) {
      const size_t before = g_reads[i].bytes;
      g_reads[i].bytes += length;
      if (before == 0 || (before - 1) / kBlock != (g_reads[i].bytes - 1) / kBlock) Wait();
      return;
    }
}

struct dirent* readdir(DIR* dir) {
  struct dirent* entry = NEXT(readdir)(dir);
  if (entry) Read(dir, entry->d_reclen);
  return entry;
}
struct dirent64* readdir64(DIR* dir) {
  struct dirent64* entry = NEXT(readdir64)(dir);
  if (entry) Read(dir, entry->d_reclen);
  return entry;
}
