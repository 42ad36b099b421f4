// The host's text-file driver: one line per record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/data_files.h"

namespace kvpl3::host {

class TextFile {
 public:
  virtual ~TextFile() = default;

  virtual void setName(std::string path) = 0;
  virtual const std::string& name() const = 0;
  // Opens for reading and writing (others may read); records are appended.
  virtual FileStatus open() = 0;
  virtual FileStatus openForReading() = 0;
  // Creates the file empty (replacing an existing one); leaves it closed.
  virtual FileStatus create() = 0;
  virtual FileStatus close() = 0;
  virtual FileStatus remove() = 0;
  // Adds one record as one line (trailing blanks are not written).
  virtual FileStatus add(std::string_view record) = 0;
  // Size in bytes of the open file (or of the named file); 0 when unknown.
  virtual int64_t size() = 0;
  virtual FileStatus copyTo(std::string_view destination) = 0;
  virtual FileStatus renameTo(std::string_view destination) = 0;
};

class TextFileDriver {
 public:
  virtual ~TextFileDriver() = default;
  virtual std::unique_ptr<TextFile> makeFile() = 0;
};

}  // namespace kvpl3::host
