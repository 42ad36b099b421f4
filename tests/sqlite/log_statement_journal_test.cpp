// A web run's log lines go to RRU many rows an insert, under the run's
// savepoints. Such an insert must not copy the pages it changes into a
// statement journal first: with the savepoints open that journal is a file,
// and the copies made every insert of lines cost writes of their own, more
// than the lines themselves. What the run may still copy is each page that
// existed before it began, once, for its savepoints.
//
// The test watches the files SQLite writes through a shim over the default
// file system layer, with statement journals kept in files from their first
// byte (SQLite keeps small ones in memory otherwise).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "platform/sqlite/sqlite_memory.h"
#include "platform/sqlite/sqlite_run.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

std::atomic<int64_t> journalBytes{0};

struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool statementJournal;
};

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs shimVfs;

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

int shimClose(sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); }
int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (reinterpret_cast<ShimFile*>(f)->statementJournal) journalBytes += amount;
  return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int shimUnlock(sqlite3_file* f, int level) {
  return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file* f, int* out) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
  return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) {
  return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) {
  return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return realOf(f)->pMethods->xUnfetch(realOf(f), offset, p);
}

const sqlite3_io_methods shimMethods = {3,
                                        shimClose,
                                        shimRead,
                                        shimWrite,
                                        shimTruncate,
                                        shimSync,
                                        shimFileSize,
                                        shimLock,
                                        shimUnlock,
                                        shimCheckReservedLock,
                                        shimFileControl,
                                        shimSectorSize,
                                        shimDeviceCharacteristics,
                                        shimShmMap,
                                        shimShmLock,
                                        shimShmBarrier,
                                        shimShmUnmap,
                                        shimFetch,
                                        shimUnfetch};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->statementJournal = (flags & SQLITE_OPEN_SUBJOURNAL) != 0;
  shim->base.pMethods = nullptr;
  int rc = realVfs->xOpen(realVfs, name, shim->real, flags, outFlags);
  // A file the real layer opened (even when the open failed) is closed
  // through the shim.
  if (shim->real->pMethods) shim->base.pMethods = &shimMethods;
  return rc;
}

// True when the shim is the default file system layer; false when SQLite
// was set up before the test could ask for statement journals in files.
bool installShim() {
  static const bool installed = [] {
    if (sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 0) != SQLITE_OK) return false;
    sqlite::prepareMemory();
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs || realVfs->iVersion < 1) return false;
    shimVfs = *realVfs;
    shimVfs.zName = "kvpl3_prueba_diarios";
    shimVfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + realVfs->szOsFile;
    shimVfs.xOpen = shimOpen;
    return sqlite3_vfs_register(&shimVfs, 1) == SQLITE_OK;
  }();
  return installed;
}

class LogStatementJournalTest : public SqliteFixture {
 protected:
  void SetUp() override {
    if (!installShim())
      GTEST_SKIP() << "SQLite was set up before this test could keep statement journals in files; "
                      "run it on its own";
    SqliteFixture::SetUp();
    std::vector<std::vector<store::Value>> employees;
    for (int i = 0; i < 50; ++i)
      employees.push_back({"E" + std::to_string(1000 + i), 1.0, std::string("2")});
    insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"}, std::move(employees));
  }
};

TEST_F(LogStatementJournalTest, LinesKeptManyAnInsertCopyNoPageForTheInsert) {
  // Some lines in the log before, so that its last pages existed before
  // the run.
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
  request.queuedWrites = true;
  runId = store->beginRun(request, EMP, TIM);
  ASSERT_TRUE(dynamic_cast<sqlite::SqliteRun&>(store->files()).writesOnOwnThread());
  const std::string text(90, 'x');
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->files().addLogLine(text).ok());
  store->confirmRunWrites();
  store->commitRun();
  int64_t pagesBefore = std::stoll(scalar("PRAGMA page_count"));
  int64_t pageSize = std::stoll(scalar("PRAGMA page_size"));

  request.queuedWrites = true;
  runId = store->beginRun(request, EMP, TIM);
  ASSERT_TRUE(dynamic_cast<sqlite::SqliteRun&>(store->files()).writesOnOwnThread());
  journalBytes = 0;
  // About 4 MB of lines: several thousand inserts of many rows.
  constexpr int kLines = 40000;
  for (int i = 0; i < kLines; ++i)
    ASSERT_TRUE(store->files().addLogLine(text + std::to_string(i)).ok());
  for (int i = 0; i < 50; ++i) {
    host::EmployeeRecord emp;
    emp.EMPLEADO = fitText("E" + std::to_string(1000 + i), 20);
    emp.PORC_RFTE = 3.5;
    emp.Procedimto = "1";
    ASSERT_TRUE(store->files().updateEmployee(emp).ok());
  }
  store->confirmRunWrites();
  int64_t written = journalBytes.load();
  store->commitRun();

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RRU WHERE CORRIDA = " + std::to_string(runId)),
            std::to_string(kLines));
  // Each page of the file as it was before the run, with its number.
  EXPECT_LE(written, pagesBefore * (pageSize + 4))
      << "the inserts of log lines copied pages into a statement journal";
}

}  // namespace
}  // namespace kvpl3::testing
