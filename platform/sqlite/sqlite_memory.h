// SQLite's memory, counted by the program itself. SQLite's own memory
// statistics take one global mutex on every allocation and every free,
// which the threads of a web run (the calculation, the writer, the
// read-ahead) then wait for; they are turned off for the process and an
// allocator over malloc keeps the bytes in use in an atomic counter
// instead, and refuses an allocation past a limit (SQLite turns the
// refusal into SQLITE_NOMEM), as SQLite's hard heap limit would.
//
// The allocator can only be installed before SQLite initializes. When
// something in the process initialized it first (a connection opened
// directly), SQLite's statistics are still on and the functions below use
// SQLite's own counter and limit instead, so the limit holds either way.
#pragma once

#include <cstdint>

namespace kvpl3::sqlite {

// Installs the allocator once, before the first connection is opened;
// Database calls it. Safe to call from any thread, any number of times.
void prepareMemory();

// True when SQLite allocates through the program's counting allocator.
bool memoryCounted();

// Bytes SQLite holds now (as sqlite3_memory_used).
int64_t memoryUsed();

// The most bytes SQLite held since the last reset; with reset, the mark
// starts again from what is held now (as sqlite3_memory_highwater).
int64_t memoryHighwater(bool reset);

// Sets the limit past which an allocation of SQLite's fails (0: none) and
// returns the one before; a negative value only returns it (as
// sqlite3_hard_heap_limit64).
int64_t hardHeapLimit(int64_t limit);

}  // namespace kvpl3::sqlite
