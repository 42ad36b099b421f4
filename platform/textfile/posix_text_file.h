// The text-file driver on POSIX files: one record per line, "\n" line ends,
// trailing blanks of a record not written, UTF-8 as given.
//
// Every file that one run creates or copies through the driver is written
// under a temporary name of its own, in the folder of its name: the name
// plus the process number, a random part and ".parcial", created so that no
// other run (in this process or another) can be handed the same one. Under
// its own name the file appears only when the host publishes the run's
// files, after it has stored the run:
//
//   driver.firstFailure();  // a file that could not be created or written
//   driver.prepare();       // flushed to the disk, its name can take it
//   store->commitRun();
//   driver.publish();       // renamed into place, the folder flushed
//
// A run that is not stored discards its files (discard(), or the driver's
// destructor), so no file of a failed run ever stands under its name.
// Files that the run did not write (page images it copies) are only read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/text_file.h"

namespace kvpl3::platform {

// Why a file of the run cannot stand under its name.
struct FileFailure {
  std::string name;  // the file's own name, as the run named it
  std::string step;  // what failed, in Spanish ("crear", "escribir", ...)
  int error = 0;     // the system's error number

  // One Spanish line: the step, the file and the system's error.
  std::string message() const;
};

class PosixTextFileDriver : public host::TextFileDriver {
 public:
  PosixTextFileDriver();
  ~PosixTextFileDriver() override;  // discards what was not published
  PosixTextFileDriver(const PosixTextFileDriver&) = delete;
  PosixTextFileDriver& operator=(const PosixTextFileDriver&) = delete;

  std::unique_ptr<host::TextFile> makeFile() override;

  // The first create, open, write or close of a run's file that failed.
  std::optional<FileFailure> firstFailure() const;
  // Flushes every file of the run to the disk and checks that its name can
  // take it (not a folder); the first failure, if any.
  std::optional<FileFailure> prepare();
  // Gives every file of the run its name (a rename, then a flush of the
  // folder) and applies the removals the run asked for. Files that could
  // not be renamed keep their temporary name (see stranded()).
  std::optional<FileFailure> publish();
  // Removes the temporary files of the run. Safe to call from another
  // thread while the run writes (it only removes names).
  void discard();

  // Where the run's file of that name is written until it is published
  // ("" when the run has no file of that name waiting).
  std::string stagedPath(const std::string& name) const;

  // The names that publish() gave to files, in the order they were created.
  std::vector<std::string> published() const;
  // The temporary names of files that publish() could not rename.
  std::vector<std::string> stranded() const;

  struct Staging;

 private:
  std::shared_ptr<Staging> staging_;
};

}  // namespace kvpl3::platform
