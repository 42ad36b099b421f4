/*
 * Keeps a growing sequence of bytes out of memory, and turns records into such bytes and back.
 * Appended bytes gather in pending_ and move to the end of the file in blocks; a read takes them
 * from pending_ while they are unwritten, otherwise from the file through cache_. The first
 * failure stays in failure_ and ends the spool's use: later appends are dropped and reads return
 * false. A RecordReader must ask for fields in the order and with the types the RecordWriter used,
 * because the bytes carry no type marks.
 */
#include "platform/store/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kvpl3::store {

namespace {

constexpr std::size_t kBlock = 1 << 16;

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

void Spool::fail(const char* step, int error) {
  if (failure_.empty())
    failure_ = std::string("no se pudo ") + step + " un archivo temporal en " + temporaryFolder() +
               " (" + std::strerror(error) + ")";
  pending_.clear();
  cache_.clear();
}

bool Spool::ensureFile() {
  if (fd_ >= 0) return true;
  std::string folder = temporaryFolder();
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a named one, removed at once.
    std::string pattern = folder + "/kvpl3-XXXXXX";
    // mkostemp writes the name it chose into pattern, so the unlink gets the real name; the open
    // descriptor keeps the file usable afterwards.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(pattern.c_str());
  }
  if (fd_ < 0) {
    fail("crear", errno);
    return false;
  }
  return true;
}

bool Spool::writePending() {
  if (pending_.empty()) return true;
  if (!ensureFile()) return false;
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                         static_cast<off_t>(written_ + done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as a full disk; retrying it could loop
    // without progress.
    if (n <= 0) {
      fail("escribir en", n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  written_ += pending_.size();
  pending_.clear();
  return true;
}

void Spool::append(const void* data, std::size_t size) {
  if (!failure_.empty()) return;
  pending_.append(static_cast<const char*>(data), size);
  if (pending_.size() >= kBlock) writePending();
}

void Spool::append(const std::string& text) { append(text.data(), text.size()); }

bool Spool::read(std::size_t offset, void* data, std::size_t size) {
  if (!failure_.empty()) return false;
  if (offset >= written_) {
    std::memcpy(data, pending_.data() + (offset - written_), size);
    return true;
  }
  // A range that starts in the file and ends in pending_ forces a write first, so one source holds
  // it all. With written_ 65536 and 100 bytes pending, reading 10 bytes at 65530 makes written_
  // 65636, and the default block is then cut to 106 bytes.
  if (offset + size > written_ && !writePending()) return false;
  if (offset < cacheStart_ || offset + size > cacheStart_ + cache_.size()) {
    std::size_t length = size > readBlock_ ? size : readBlock_;
    if (offset + length > written_) length = written_ - offset;
    cache_.resize(length);
    std::size_t done = 0;
    while (done < length) {
      ssize_t n =
          ::pread(fd_, cache_.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail("leer", n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    cacheStart_ = offset;
  }
  std::memcpy(data, cache_.data() + (offset - cacheStart_), size);
  return true;
}

void RecordWriter::text(std::string_view value) {
  uint32_t length = static_cast<uint32_t>(value.size());
  out_.append(reinterpret_cast<const char*>(&length), sizeof length);
  out_.append(value);
}

void RecordWriter::amount(double value) {
  out_.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void RecordWriter::flag(bool value) { out_.push_back(value ? 1 : 0); }

std::string RecordReader::text() {
  uint32_t length = 0;
  take(&length, sizeof length);
  std::string value(length, '\0');
  take(value.data(), length);
  return value;
}

double RecordReader::amount() {
  double value = 0;
  take(&value, sizeof value);
  return value;
}

bool RecordReader::flag() {
  char value = 0;
  take(&value, 1);
  return value != 0;
}

void RecordReader::take(void* data, std::size_t size) {
  if (!spool_.read(offset_, data, size)) {
    // The callback is expected to throw; the throw after it covers one that returns, so no field
    // comes back half read.
    failed_(spool_);
    throw std::runtime_error(spool_.failure());
  }
  offset_ += size;
}

}  // namespace kvpl3::store
