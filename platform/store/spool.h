// Bytes a run keeps until it ends, in an unnamed temporary file instead of
// memory: they are written once, in order, and read back when needed. The
// file lives in $TMPDIR (else /tmp) and has no name, so it goes when it is
// closed, also when the process dies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvpl3::store {

class Spool {
 public:
  // Reads from the file go `readBlock` bytes at a time at least.
  explicit Spool(std::size_t readBlock = 1 << 16) : readBlock_(readBlock) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Adds the bytes at the end. After the first failure nothing more is
  // kept (see failure()).
  void append(const void* data, std::size_t size);
  void append(const std::string& text);
  // The bytes kept so far.
  std::size_t size() const { return written_ + pending_.size(); }

  // Copies `size` bytes from `offset` (inside what was appended); false
  // after a failure. The last bytes appended are still in memory, and a
  // small spool never reaches the disk.
  bool read(std::size_t offset, void* data, std::size_t size);

  // Why the bytes could not be kept, in Spanish ("" while they are).
  const std::string& failure() const { return failure_; }

 private:
  bool ensureFile();
  bool writePending();
  void fail(const char* step, int error);

  std::size_t readBlock_;
  int fd_ = -1;
  std::size_t written_ = 0;  // bytes in the file
  std::string pending_;      // bytes not yet in the file
  std::string cache_;        // bytes of the file from cacheStart_
  std::size_t cacheStart_ = 0;
  std::string failure_;
};

// A record kept in bytes: its fields one after another, a text as its
// length (4 bytes) and its bytes, an amount as its 8 bytes (so it comes
// back bit for bit), a flag as one byte.
class RecordWriter {
 public:
  explicit RecordWriter(std::string& out) : out_(out) {}
  void text(std::string_view value);
  void amount(double value);
  void flag(bool value);

 private:
  std::string& out_;
};

// Reads back, from `offset` of a spool, the fields a RecordWriter wrote.
// A read that fails calls `failed`, which throws with the reason.
class RecordReader {
 public:
  using Failure = void (*)(const Spool&);
  RecordReader(Spool& spool, std::size_t offset, Failure failed)
      : spool_(spool), offset_(offset), failed_(failed) {}
  std::string text();
  double amount();
  bool flag();
  std::size_t offset() const { return offset_; }

 private:
  void take(void* data, std::size_t size);
  Spool& spool_;
  std::size_t offset_;
  Failure failed_;
};

}  // namespace kvpl3::store
