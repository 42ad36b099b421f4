// The text-file driver on POSIX files: one record per line, "\n" line ends,
// trailing blanks of a record not written, UTF-8 as given.
#pragma once

#include <memory>

#include "host/text_file.h"

namespace kvpl3::platform {

class PosixTextFileDriver : public host::TextFileDriver {
 public:
  std::unique_ptr<host::TextFile> makeFile() override;
};

}  // namespace kvpl3::platform
