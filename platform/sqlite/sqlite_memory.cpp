#include "platform/sqlite/sqlite_memory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <malloc.h>
#include <sqlite3.h>

namespace kvpl3::sqlite {

namespace {

// Relaxed throughout: the counter and the limit are a bound, not a
// synchronisation; an allocation racing with another may see the other's
// bytes a little late, as a limit a few bytes off.
std::atomic<int64_t> used{0};
std::atomic<int64_t> highwater{0};
std::atomic<int64_t> limit{0};
std::atomic<bool> counted{false};

int64_t sizeOf(void* p) { return static_cast<int64_t>(malloc_usable_size(p)); }

void noteGrowth(int64_t bytes) {
  int64_t now = used.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t mark = highwater.load(std::memory_order_relaxed);
  while (now > mark && !highwater.compare_exchange_weak(mark, now, std::memory_order_relaxed)) {
  }
}

// True when taking this many more bytes would pass the limit.
bool wouldPassLimit(int64_t more) {
  int64_t bound = limit.load(std::memory_order_relaxed);
  return bound > 0 && used.load(std::memory_order_relaxed) + more > bound;
}

void* countedMalloc(int bytes) {
  if (wouldPassLimit(bytes)) return nullptr;
  void* p = std::malloc(static_cast<std::size_t>(bytes));
  if (p) noteGrowth(sizeOf(p));
  return p;
}

void countedFree(void* p) {
  if (!p) return;
  used.fetch_sub(sizeOf(p), std::memory_order_relaxed);
  std::free(p);
}

// On a refusal the old block stays as it was, as realloc leaves it.
void* countedRealloc(void* p, int bytes) {
  int64_t before = sizeOf(p);
  if (bytes > before && wouldPassLimit(bytes - before)) return nullptr;
  void* moved = std::realloc(p, static_cast<std::size_t>(bytes));
  if (!moved) return nullptr;
  int64_t after = sizeOf(moved);
  if (after >= before)
    noteGrowth(after - before);
  else
    used.fetch_sub(before - after, std::memory_order_relaxed);
  return moved;
}

int countedSize(void* p) { return p ? static_cast<int>(sizeOf(p)) : 0; }

int roundUp(int bytes) { return (bytes + 7) & ~7; }

int initAllocator(void*) { return SQLITE_OK; }

void shutdownAllocator(void*) {}

void install() {
  static const sqlite3_mem_methods methods = {countedMalloc,     countedFree, countedRealloc,
                                              countedSize,       roundUp,     initAllocator,
                                              shutdownAllocator, nullptr};
  // Both fail alike once SQLite is initialized: its statistics then stay
  // on and keep the limit.
  if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) return;
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
    return;
  }
  counted.store(true, std::memory_order_release);
}

}  // namespace

void prepareMemory() {
  static std::once_flag once;
  std::call_once(once, install);
}

bool memoryCounted() { return counted.load(std::memory_order_acquire); }

int64_t memoryUsed() {
  if (!memoryCounted()) return sqlite3_memory_used();
  return used.load(std::memory_order_relaxed);
}

int64_t memoryHighwater(bool reset) {
  if (!memoryCounted()) return sqlite3_memory_highwater(reset ? 1 : 0);
  int64_t mark = highwater.load(std::memory_order_relaxed);
  if (reset) highwater.store(used.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return mark;
}

int64_t hardHeapLimit(int64_t bound) {
  if (!memoryCounted()) return sqlite3_hard_heap_limit64(bound);
  if (bound < 0) return limit.load(std::memory_order_relaxed);
  return limit.exchange(bound, std::memory_order_relaxed);
}

}  // namespace kvpl3::sqlite
