// A web run gathers the writes SQLite makes to the write-ahead log while
// the run calculates (pages pushed out of a full page cache), and hands
// them to the file many at a time: the file then holds exactly what it
// would have held had every write gone alone, whatever the transaction
// did meanwhile (reads of those pages, pages written again, a rollback).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sqlite/sqlite_db.h"
#include "platform/sqlite/sqlite_run.h"
#include "platform/sqlite/sqlite_wal_buffer.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

class LogWriteGatheringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kvpl3_gathering_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string file(const char* name) const { return (folder_ / name).string(); }

  static std::string value(int i) {
    return "fila " + std::to_string(i) + " " +
           std::string(60 + i % 50, static_cast<char>('a' + i % 26));
  }

  // A transaction far larger than the page cache: rows added, some of the
  // first ones read back and changed again once their pages were pushed
  // out, then committed or rolled back. Returns what the reads found.
  std::string transaction(sqlite::Database& db, bool gather, bool commit,
                          const std::string& variant = "") {
    db.execute("PRAGMA cache_size = 20", "prueba");
    db.execute("BEGIN IMMEDIATE", "prueba");
    if (gather) {
      EXPECT_TRUE(sqlite::gatherLogWrites(db.handle(), true));
    }
    sqlite::Statement add(db, "INSERT INTO T (ID, V) VALUES (?, ?)");
    sqlite::Statement read(db, "SELECT V FROM T WHERE ID = ?");
    sqlite::Statement change(db, "UPDATE T SET V = V || '+' WHERE ID = ?");
    std::string found;
    for (int i = 1; i <= kRows; ++i) {
      add.reset().bind(1, int64_t{i}).bind(2, variant + value(i));
      add.run();
      if (i % 997 == 0) {
        int64_t earlier = i / 3;
        read.reset().bind(1, earlier);
        found += read.step() ? read.getText(0) : std::string("-");
        found += ";";
        read.reset();
        change.reset().bind(1, earlier);
        change.run();
      }
    }
    if (gather) {
      EXPECT_TRUE(sqlite::gatherLogWrites(db.handle(), false));
    }
    db.execute(commit ? "COMMIT" : "ROLLBACK", "prueba");
    return found;
  }

  static void makeTable(sqlite::Database& db) {
    db.execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, V TEXT); CREATE INDEX T_V ON T (V)",
               "prueba");
  }

  // The rows, their check and the file's as another program reads them
  // (SQLite's own file layer, no other layer).
  static std::string contents(const std::string& path) {
    sqlite3* plain = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string all;
    for (const char* sql : {"SELECT COUNT(*), SUM(length(V)), SUM(ID * length(V)) FROM T",
                            "SELECT group_concat(V, ',') FROM (SELECT V FROM T ORDER BY V)",
                            "PRAGMA integrity_check"}) {
      sqlite3_stmt* query = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(plain, sql, -1, &query, nullptr), SQLITE_OK) << sql;
      while (sqlite3_step(query) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(query); ++c) {
          const unsigned char* text = sqlite3_column_text(query, c);
          all += text ? reinterpret_cast<const char*>(text) : "NULL";
          all += "|";
        }
      sqlite3_finalize(query);
      all += "\n";
    }
    sqlite3_close(plain);
    return all;
  }

  static constexpr int kRows = 12000;
  std::filesystem::path folder_;
};

TEST_F(LogWriteGatheringTest, TheFileHoldsWhatItWouldHaveHeldWithEveryWriteAlone) {
  std::string alone, gathered;
  std::string readAlone, readGathered;
  sqlite::LogWriteCounts countsAlone, countsGathered;
  {
    sqlite::Database db(file("alone.db"), sqlite::Access::kCreate);
    makeTable(db);
    readAlone = transaction(db, false, true);
    ASSERT_TRUE(sqlite::logWriteCounts(db.handle(), countsAlone));
  }
  {
    sqlite::Database db(file("gathered.db"), sqlite::Access::kCreate);
    makeTable(db);
    readGathered = transaction(db, true, true);
    ASSERT_TRUE(sqlite::logWriteCounts(db.handle(), countsGathered));
    // Another connection sees the committed rows before this one closes.
    gathered = contents(file("gathered.db"));
  }
  alone = contents(file("alone.db"));
  EXPECT_EQ(readGathered, readAlone);
  EXPECT_EQ(readGathered.find('-'), std::string::npos) << readGathered.substr(0, 300);
  EXPECT_EQ(gathered, alone);
  EXPECT_NE(gathered.find("\nok|\n"), std::string::npos) << gathered.substr(0, 300);
  EXPECT_NE(gathered.find(std::to_string(kRows) + "|"), std::string::npos);
  // The pages pushed out went to the file several at a time (the index's
  // pages, all over the file, less so than the rows' pages).
  EXPECT_EQ(countsGathered.asked, countsAlone.asked);
  EXPECT_GT(countsAlone.asked, 1000u);
  EXPECT_EQ(countsAlone.made, countsAlone.asked);
  EXPECT_LT(countsGathered.made * 2, countsGathered.asked)
      << countsGathered.made << " of " << countsGathered.asked;
}

TEST_F(LogWriteGatheringTest, ARolledBackTransactionLeavesNothingOfItsGatheredPages) {
  sqlite::Database db(file("rolled.db"), sqlite::Access::kCreate);
  makeTable(db);
  transaction(db, true, false);
  // A later transaction over the same log, each write alone.
  db.execute("INSERT INTO T (ID, V) VALUES (1, 'uno'), (2, 'dos')", "prueba");
  std::string rows = contents(file("rolled.db"));
  EXPECT_EQ(rows, "2|6|9|\ndos,uno|\nok|\n");
}

// What a rolled-back transaction still kept is dropped when it ends: it
// never lands on the frames another connection writes after it.
TEST_F(LogWriteGatheringTest, WhatARolledBackTransactionKeptNeverOverwritesAnotherWriter) {
  const std::string path = file("shared.db");
  sqlite::Database db(path, sqlite::Access::kCreate);
  makeTable(db);
  // No checkpoint starts the log over in between: the frames stay where
  // they are.
  db.execute("PRAGMA wal_autocheckpoint = 0", "prueba");
  transaction(db, true, false);
  // Another connection writes the same frames of the log and commits
  // them, before this connection writes again.
  {
    sqlite::Database other(path, sqlite::Access::kReadWrite);
    other.execute("PRAGMA wal_autocheckpoint = 0", "prueba");
    transaction(other, false, true, "otro ");
  }
  db.execute("INSERT INTO T (ID, V) VALUES (" + std::to_string(kRows + 1) + ", 'otra')", "prueba");
  std::string rows = contents(path);
  EXPECT_NE(rows.find("\nok|\n"), std::string::npos) << rows.substr(0, 300);
  EXPECT_EQ(rows.substr(0, rows.find('|')), std::to_string(kRows + 1));
  // And what it commits, with its files closed, reads the same.
  db.execute("PRAGMA wal_checkpoint", "prueba");
  EXPECT_EQ(contents(path), rows);
}

// A web run gathers its log's writes while it calculates and ends
// gathering before it commits.
class WebRunGatheringTest : public SqliteFixture {};

TEST_F(WebRunGatheringTest, AWebRunWithManyLogLinesWritesItsLogManyPagesAtATime) {
  insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"},
         {{std::string("E0001"), 1.0, std::string("2")}});
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
  request.queuedWrites = true;
  store->beginRun(request, EMP, TIM);
  auto& run = dynamic_cast<sqlite::SqliteRun&>(store->files());
  ASSERT_TRUE(run.writesOnOwnThread());
  sqlite3* db = store->database().handle();
  sqlite::LogWriteCounts before;
  ASSERT_TRUE(sqlite::logWriteCounts(db, before));
  constexpr int kLines = 60000;
  for (int i = 0; i < kLines; ++i)
    ASSERT_TRUE(run.addLogLine("línea " + std::to_string(i) + std::string(80, '.')).ok());
  store->confirmRunWrites();
  sqlite::LogWriteCounts during;
  ASSERT_TRUE(sqlite::logWriteCounts(db, during));
  store->commitRun();
  EXPECT_GT(during.asked - before.asked, 500u);
  EXPECT_LT((during.made - before.made) * 8, during.asked - before.asked)
      << during.made - before.made << " of " << during.asked - before.asked;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RRU"), std::to_string(kLines));
  EXPECT_EQ(scalar("SELECT LINEA FROM RRU ORDER BY ID LIMIT 1 OFFSET 29999"),
            "línea 29999" + std::string(80, '.'));
  EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace kvpl3::testing
