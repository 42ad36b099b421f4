// Gathered writes of the write-ahead log while a web run calculates.
//
// A long run's transaction does not fit SQLite's page cache: SQLite writes
// the pages it must make room for into the write-ahead log one at a time,
// each page as two system calls (the frame's header, then the page), which
// on the run's writer thread came to a large part of its time with the
// trace on. Every read-write connection is opened through a thin layer
// over SQLite's own file layer ("kvpl3-wal"), which passes every call
// through, except that a run may ask it to gather the log's writes in
// memory and hand them to the file many frames at a time.
//
// What the file holds after each gathered write is handed over is what it
// would have held had every write gone alone, in the same order: a write
// that is not next to or inside the gathered bytes, a sync and the close
// hand the gathered bytes over first; reads, sizes and truncations see
// the file with the gathered bytes over it. Nothing the run gathers is
// committed while it gathers (the run's transaction stays open until the
// run has ended gathering); other connections read only committed frames,
// and SQLite syncs the log, which hands every gathered byte over, before
// a commit of it is seen. A write that cannot be handed over (a full
// disk) fails the write that hands it over, as it would have failed alone
// a few frames earlier: SQLite then ends the run's transaction, which the
// gathered bytes belonged to, as it does for any failed write. When the
// transaction ends (the log's write lock freed), whatever is still kept
// belongs to a transaction SQLite rolled back and is dropped, before
// another connection may write those frames; the connection's files close
// only after its transaction has ended, so they drop it too.
#pragma once

#include <cstdint>

#include <sqlite3.h>

namespace kvpl3::sqlite {

// The name of the layer's VFS, registered on its first use.
const char* walBufferVfs();

// Starts or ends gathering the writes of the connection's write-ahead log
// (of its main database), within the connection's write transaction and
// only where each commit syncs the log (synchronous FULL or EXTRA). False
// when the connection's files are not open through the layer or it holds
// no write transaction (the writes then go alone, as always). Ending
// hands nothing over by itself: the gathered bytes go with the next call
// that can report a failure (the commit's writes and sync, at the latest);
// gathering ends with the transaction in any case.
bool gatherLogWrites(sqlite3* db, bool on);

// What the layer did for the connection's log since it was opened: writes
// asked of it, and writes made on the file.
struct LogWriteCounts {
  uint64_t asked = 0, made = 0;
};
bool logWriteCounts(sqlite3* db, LogWriteCounts& counts);

}  // namespace kvpl3::sqlite
