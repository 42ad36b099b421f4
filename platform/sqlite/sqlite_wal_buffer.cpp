#include "platform/sqlite/sqlite_wal_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace kvpl3::sqlite {

namespace {

// Gathered bytes are handed over once this many are kept: 30 frames of
// 4 KiB pages, in one write (SQLite's file layer writes less than 128 KiB
// at a time, and reports a larger write as a full disk).
constexpr int64_t kGathered = int64_t{30} * (4096 + 24);
static_assert(kGathered < 0x1ffff);

// One open file: SQLite's own file object follows it in the same memory.
struct LayerFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool isLog;
  bool gathering;
  // The bytes kept, which belong at [start, start + kept) of the file.
  unsigned char* buffer;
  int64_t start, kept;
  uint64_t asked, made;
  // A database file: the layer's file of its log while that gathers.
  LayerFile* log;
};

// The end of the write transaction the gathered bytes belong to: a
// commit has synced them already, so what is still kept is what SQLite
// rolled back; once the write lock is free another connection may write
// those frames, so the kept bytes go.
void dropGathered(LayerFile* log) {
  log->kept = 0;
  log->gathering = false;
}

sqlite3_vfs* realVfs() {
  static sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  return real;
}

LayerFile* layer(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file); }

// Hands the kept bytes to the file. When the file refuses them they are
// dropped, as a write that failed alone leaves what it leaves: the caller
// reports the failure to SQLite, which then ends the transaction they
// belong to (nothing gathered is committed), as for any failed write.
int handOver(LayerFile* f) {
  if (f->kept == 0) return SQLITE_OK;
  ++f->made;
  int rc = f->real->pMethods->xWrite(f->real, f->buffer, static_cast<int>(f->kept), f->start);
  f->kept = 0;
  return rc;
}

int layerClose(sqlite3_file* file) {
  LayerFile* f = layer(file);
  // The connection's transaction has ended before its files close.
  f->kept = 0;
  int rc = f->real->pMethods->xClose(f->real);
  sqlite3_free(f->buffer);
  f->buffer = nullptr;
  return rc;
}

// The file's bytes with the kept ones over them: a read never hands the
// kept bytes over, so it fails only as the file's own read does.
int layerRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  LayerFile* f = layer(file);
  int64_t end = offset + amount, keptEnd = f->start + f->kept;
  if (f->kept > 0 && offset >= f->start && end <= keptEnd) {
    std::memcpy(out, f->buffer + (offset - f->start), static_cast<std::size_t>(amount));
    return SQLITE_OK;
  }
  int rc = f->real->pMethods->xRead(f->real, out, amount, offset);
  if (f->kept == 0 || end <= f->start || offset >= keptEnd) return rc;
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  int64_t from = std::max<int64_t>(offset, f->start), to = std::min(end, keptEnd);
  std::memcpy(static_cast<unsigned char*>(out) + (from - offset), f->buffer + (from - f->start),
              static_cast<std::size_t>(to - from));
  // Past the end of the file but within the kept bytes: read whole (a
  // short read has zeros where the file has nothing, as a sparse file).
  if (rc == SQLITE_IOERR_SHORT_READ && end <= keptEnd) return SQLITE_OK;
  return rc;
}

int layerWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LayerFile* f = layer(file);
  ++f->asked;
  if (f->gathering && f->buffer) {
    // Next to the kept bytes or inside them: kept with them.
    if (f->kept > 0 && offset >= f->start && offset <= f->start + f->kept &&
        offset + amount - f->start <= kGathered) {
      std::memcpy(f->buffer + (offset - f->start), data, static_cast<std::size_t>(amount));
      f->kept = std::max<int64_t>(f->kept, offset + amount - f->start);
      if (f->kept == kGathered) return handOver(f);
      return SQLITE_OK;
    }
    if (int rc = handOver(f); rc != SQLITE_OK) return rc;
    if (amount < kGathered) {
      std::memcpy(f->buffer, data, static_cast<std::size_t>(amount));
      f->start = offset;
      f->kept = amount;
      return SQLITE_OK;
    }
  } else if (int rc = handOver(f); rc != SQLITE_OK) {
    return rc;
  }
  ++f->made;
  return f->real->pMethods->xWrite(f->real, data, amount, offset);
}

// The kept bytes past the new end go; those before it stay kept.
int layerTruncate(sqlite3_file* file, sqlite3_int64 size) {
  LayerFile* f = layer(file);
  if (f->kept > 0) f->kept = std::clamp<int64_t>(size - f->start, 0, f->kept);
  return f->real->pMethods->xTruncate(f->real, size);
}

int layerSync(sqlite3_file* file, int flags) {
  LayerFile* f = layer(file);
  if (int rc = handOver(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}

// The size the file will have with the kept bytes.
int layerFileSize(sqlite3_file* file, sqlite3_int64* size) {
  LayerFile* f = layer(file);
  int rc = f->real->pMethods->xFileSize(f->real, size);
  if (rc == SQLITE_OK && f->kept > 0) *size = std::max<sqlite3_int64>(*size, f->start + f->kept);
  return rc;
}

int layerLock(sqlite3_file* file, int level) {
  return layer(file)->real->pMethods->xLock(layer(file)->real, level);
}
int layerUnlock(sqlite3_file* file, int level) {
  return layer(file)->real->pMethods->xUnlock(layer(file)->real, level);
}
int layerCheckReservedLock(sqlite3_file* file, int* out) {
  return layer(file)->real->pMethods->xCheckReservedLock(layer(file)->real, out);
}
int layerFileControl(sqlite3_file* file, int op, void* arg) {
  return layer(file)->real->pMethods->xFileControl(layer(file)->real, op, arg);
}
int layerSectorSize(sqlite3_file* file) {
  return layer(file)->real->pMethods->xSectorSize(layer(file)->real);
}
int layerDeviceCharacteristics(sqlite3_file* file) {
  return layer(file)->real->pMethods->xDeviceCharacteristics(layer(file)->real);
}
int layerShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return layer(file)->real->pMethods->xShmMap(layer(file)->real, region, size, extend, out);
}
// The write lock of the log is the first of its locks.
constexpr int kLogWriteLock = 0;

int layerShmLock(sqlite3_file* file, int offset, int n, int flags) {
  LayerFile* f = layer(file);
  int rc = f->real->pMethods->xShmLock(f->real, offset, n, flags);
  if (f->log && (flags & SQLITE_SHM_UNLOCK) && (flags & SQLITE_SHM_EXCLUSIVE) &&
      offset <= kLogWriteLock && kLogWriteLock < offset + n) {
    dropGathered(f->log);
    f->log = nullptr;
  }
  return rc;
}
void layerShmBarrier(sqlite3_file* file) {
  layer(file)->real->pMethods->xShmBarrier(layer(file)->real);
}
int layerShmUnmap(sqlite3_file* file, int deleteFlag) {
  return layer(file)->real->pMethods->xShmUnmap(layer(file)->real, deleteFlag);
}
// Memory maps only what the file holds: with bytes kept, SQLite reads
// instead.
int layerFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  LayerFile* f = layer(file);
  if (f->kept > 0) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return f->real->pMethods->xFetch(f->real, offset, amount, out);
}
int layerUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return layer(file)->real->pMethods->xUnfetch(layer(file)->real, offset, page);
}

// The methods of the layer's files, of the version of SQLite's own.
sqlite3_io_methods makeMethods(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = layerClose;
  m.xRead = layerRead;
  m.xWrite = layerWrite;
  m.xTruncate = layerTruncate;
  m.xSync = layerSync;
  m.xFileSize = layerFileSize;
  m.xLock = layerLock;
  m.xUnlock = layerUnlock;
  m.xCheckReservedLock = layerCheckReservedLock;
  m.xFileControl = layerFileControl;
  m.xSectorSize = layerSectorSize;
  m.xDeviceCharacteristics = layerDeviceCharacteristics;
  if (version >= 2) {
    m.xShmMap = layerShmMap;
    m.xShmLock = layerShmLock;
    m.xShmBarrier = layerShmBarrier;
    m.xShmUnmap = layerShmUnmap;
  }
  if (version >= 3) {
    m.xFetch = layerFetch;
    m.xUnfetch = layerUnfetch;
  }
  return m;
}

// SQLite's own files have one set of methods for each kind of file; the
// layer keeps one copy for each version met (1 to 3).
const sqlite3_io_methods* methodsFor(int version) {
  static const sqlite3_io_methods versions[3] = {makeMethods(1), makeMethods(2), makeMethods(3)};
  return &versions[std::clamp(version, 1, 3) - 1];
}

bool isLayerFile(sqlite3_file* file) {
  return file && file->pMethods &&
         (file->pMethods == methodsFor(1) || file->pMethods == methodsFor(2) ||
          file->pMethods == methodsFor(3));
}

int layerOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
              int* outFlags) {
  LayerFile* f = layer(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->isLog = (flags & SQLITE_OPEN_WAL) != 0;
  f->gathering = false;
  f->buffer = nullptr;
  f->start = f->kept = 0;
  f->asked = f->made = 0;
  f->log = nullptr;
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  int rc = real->xOpen(real, name, f->real, flags, outFlags);
  if (f->real->pMethods) f->base.pMethods = methodsFor(f->real->pMethods->iVersion);
  return rc;
}

int layerDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDelete(real, name, syncDir);
}
int layerAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xAccess(real, name, flags, out);
}
int layerFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xFullPathname(real, name, size, out);
}
void* layerDlOpen(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDlOpen(real, name);
}
void layerDlError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  real->xDlError(real, size, out);
}
void (*layerDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDlSym(real, handle, symbol);
}
void layerDlClose(sqlite3_vfs* vfs, void* handle) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  real->xDlClose(real, handle);
}
int layerRandomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xRandomness(real, size, out);
}
int layerSleep(sqlite3_vfs* vfs, int micros) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xSleep(real, micros);
}
int layerCurrentTime(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xCurrentTime(real, out);
}
int layerGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xGetLastError ? real->xGetLastError(real, size, out) : 0;
}
int layerCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  if (real->iVersion >= 2 && real->xCurrentTimeInt64) return real->xCurrentTimeInt64(real, out);
  double days = 0;
  int rc = real->xCurrentTime(real, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

constexpr char kVfsName[] = "kvpl3-wal";

// The layer's file of the connection's write-ahead log, or nullptr.
LayerFile* logOf(sqlite3* db) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
      !isLayerFile(log))
    return nullptr;
  LayerFile* f = layer(log);
  return f->isLog ? f : nullptr;
}

}  // namespace

const char* walBufferVfs() {
  static std::once_flag registered;
  static sqlite3_vfs vfs{};
  static bool made = false;
  std::call_once(registered, [] {
    sqlite3_vfs* real = realVfs();
    if (!real) return;
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(LayerFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = layerOpen;
    vfs.xDelete = layerDelete;
    vfs.xAccess = layerAccess;
    vfs.xFullPathname = layerFullPathname;
    vfs.xDlOpen = layerDlOpen;
    vfs.xDlError = layerDlError;
    vfs.xDlSym = layerDlSym;
    vfs.xDlClose = layerDlClose;
    vfs.xRandomness = layerRandomness;
    vfs.xSleep = layerSleep;
    vfs.xCurrentTime = layerCurrentTime;
    vfs.xGetLastError = layerGetLastError;
    vfs.xCurrentTimeInt64 = layerCurrentTimeInt64;
    made = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  });
  return made ? kVfsName : nullptr;
}

bool gatherLogWrites(sqlite3* db, bool on) {
  LayerFile* f = logOf(db);
  if (!f) return false;
  if (!on) {
    f->gathering = false;
    return true;
  }
  // Only within the connection's write transaction, whose end (the write
  // lock freed, on the database file) drops what is still kept.
  sqlite3_file* main = nullptr;
  if (sqlite3_txn_state(db, "main") != SQLITE_TXN_WRITE ||
      sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &main) != SQLITE_OK ||
      !isLayerFile(main))
    return false;
  if (!f->buffer) {
    f->buffer = static_cast<unsigned char*>(sqlite3_malloc64(kGathered));
    if (!f->buffer) return false;
  }
  layer(main)->log = f;
  f->gathering = true;
  return true;
}

bool logWriteCounts(sqlite3* db, LogWriteCounts& counts) {
  LayerFile* f = logOf(db);
  if (!f) return false;
  counts.asked = f->asked;
  counts.made = f->made;
  return true;
}

}  // namespace kvpl3::sqlite
