#include "base/ReadAhead.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/Sqlite.h"

namespace sql {
namespace {

// The first window is small, in case two adjacent reads were a coincidence;
// each window read straight after the last one is twice as large.
constexpr sqlite3_int64 kFirstWindow = 16 * 1024;
constexpr sqlite3_int64 kLargestWindow = 256 * 1024;

sqlite3_vfs* wrapped = nullptr;

struct File {
  sqlite3_file header;  // first, as SQLite expects
  bool readsAhead = false;
  const char* name = nullptr;  // SQLite's, valid until the file is closed
  std::unique_ptr<unsigned char[]> window;
  sqlite3_int64 windowStart = 0;
  sqlite3_int64 windowLength = 0;  // 0: nothing kept
  sqlite3_int64 size = -1;         // the file's size while the window is kept; -1: not asked yet
  sqlite3_int64 lastEnd = -1;      // where the last read ended
  // The wrapped VFS's own file follows, `szOsFile` bytes.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  const sqlite3_io_methods* methods() { return real()->pMethods; }

  void forget() {
    windowLength = 0;
    size = -1;
    lastEnd = -1;
  }

  int read(void* into, int amount, sqlite3_int64 offset) {
    if (!readsAhead) return methods()->xRead(real(), into, amount, offset);
    sqlite3_int64 end = offset + amount;
    bool follows = offset == lastEnd;
    lastEnd = end;
    if (windowLength > 0 && offset >= windowStart && end <= windowStart + windowLength) {
      std::memcpy(into, window.get() + (offset - windowStart), static_cast<std::size_t>(amount));
      return SQLITE_OK;
    }
    if (follows && fill(offset, amount)) {
      std::memcpy(into, window.get(), static_cast<std::size_t>(amount));
      return SQLITE_OK;
    }
    return methods()->xRead(real(), into, amount, offset);
  }

  // Reads a window starting at `offset`; false (and nothing kept) when it
  // would not hold `amount` bytes, so that the read at the end of the file,
  // short or not, is the wrapped VFS's own.
  bool fill(sqlite3_int64 offset, int amount) {
    sqlite3_int64 length = windowLength > 0 && offset == windowStart + windowLength
                               ? std::min(windowLength * 2, kLargestWindow)
                               : kFirstWindow;
    windowLength = 0;
    if (size < 0 && methods()->xFileSize(real(), &size) != SQLITE_OK) {
      size = -1;
      return false;
    }
    length = std::min(length, size - offset);
    if (length < amount || amount > kLargestWindow) return false;
    if (!window) window.reset(new (std::nothrow) unsigned char[kLargestWindow]);
    if (!window) return false;
    if (methods()->xRead(real(), window.get(), static_cast<int>(length), offset) != SQLITE_OK) return false;
    windowStart = offset;
    windowLength = length;
    return true;
  }
};

File* fileOf(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

int close(sqlite3_file* file) {
  File* f = fileOf(file);
  int rc = f->methods() ? f->methods()->xClose(f->real()) : SQLITE_OK;
  f->~File();
  return rc;
}

int read(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  return fileOf(file)->read(into, amount, offset);
}

// Whatever may change the file or end a read lets the window go first.
int write(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
  fileOf(file)->forget();
  return fileOf(file)->methods()->xWrite(fileOf(file)->real(), from, amount, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size) {
  fileOf(file)->forget();
  return fileOf(file)->methods()->xTruncate(fileOf(file)->real(), size);
}
int lock(sqlite3_file* file, int level) {
  fileOf(file)->forget();
  int rc = fileOf(file)->methods()->xLock(fileOf(file)->real(), level);
  // A connection reads two files; the wait that follows says which one the
  // recorder holds.
  if (rc == SQLITE_BUSY) lockRefused(fileOf(file)->name);
  return rc;
}
int unlock(sqlite3_file* file, int level) {
  fileOf(file)->forget();
  return fileOf(file)->methods()->xUnlock(fileOf(file)->real(), level);
}
int fileControl(sqlite3_file* file, int op, void* argument) {
  fileOf(file)->forget();
  return fileOf(file)->methods()->xFileControl(fileOf(file)->real(), op, argument);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
  fileOf(file)->forget();
  return fileOf(file)->methods()->xShmLock(fileOf(file)->real(), offset, n, flags);
}

int sync(sqlite3_file* file, int flags) { return fileOf(file)->methods()->xSync(fileOf(file)->real(), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  return fileOf(file)->methods()->xFileSize(fileOf(file)->real(), size);
}
int checkReservedLock(sqlite3_file* file, int* out) {
  return fileOf(file)->methods()->xCheckReservedLock(fileOf(file)->real(), out);
}
int sectorSize(sqlite3_file* file) { return fileOf(file)->methods()->xSectorSize(fileOf(file)->real()); }
int deviceCharacteristics(sqlite3_file* file) {
  return fileOf(file)->methods()->xDeviceCharacteristics(fileOf(file)->real());
}
int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return fileOf(file)->methods()->xShmMap(fileOf(file)->real(), region, size, extend, out);
}
void shmBarrier(sqlite3_file* file) { fileOf(file)->methods()->xShmBarrier(fileOf(file)->real()); }
int shmUnmap(sqlite3_file* file, int remove) {
  return fileOf(file)->methods()->xShmUnmap(fileOf(file)->real(), remove);
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return fileOf(file)->methods()->xFetch(fileOf(file)->real(), offset, amount, out);
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return fileOf(file)->methods()->xUnfetch(fileOf(file)->real(), offset, pointer);
}

// One table per version of the wrapped methods, so that SQLite never calls
// through us a method the wrapped file lacks.
constexpr sqlite3_io_methods methodsOfVersion(int version) {
  return {version,
          close,
          read,
          write,
          truncate,
          sync,
          fileSize,
          lock,
          unlock,
          checkReservedLock,
          fileControl,
          sectorSize,
          deviceCharacteristics,
          shmMap,
          shmLock,
          shmBarrier,
          shmUnmap,
          fetch,
          unfetch};
}
constexpr sqlite3_io_methods methodTables[] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  File* f = new (file) File();
  f->real()->pMethods = nullptr;
  int rc = wrapped->xOpen(wrapped, name, f->real(), flags, outFlags);
  const sqlite3_io_methods* realMethods = f->real()->pMethods;
  if (realMethods == nullptr) {
    f->~File();
    file->pMethods = nullptr;
    return rc;
  }
  f->readsAhead = rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0;
  f->name = name;
  file->pMethods = &methodTables[std::clamp(realMethods->iVersion, 1, 3) - 1];
  return rc;
}

sqlite3_vfs vfs;

const char* registered() {
  wrapped = sqlite3_vfs_find(nullptr);
  if (wrapped == nullptr) return nullptr;
  vfs = *wrapped;
  vfs.pNext = nullptr;
  vfs.zName = "kestrin-read-ahead";
  vfs.szOsFile = static_cast<int>(sizeof(File)) + wrapped->szOsFile;
  vfs.xOpen = open;
  // The other calls take the VFS only to reach what it was built with; the
  // copy carries the same `pAppData` and sizes.
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
  return vfs.zName;
}

}  // namespace

const char* readAheadVfs() {
  static const char* name = registered();
  return name;
}

}  // namespace sql
