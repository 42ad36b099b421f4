// A private directory for one report's files, removed with everything in it
// when the object goes away.
#pragma once

#include <filesystem>

namespace kvpl3::report {

// Removes every report directory of this process that still exists, with
// everything in it (an interrupted run); safe to call from any thread.
void removeLiveTempDirectories();

class TempDirectory {
 public:
  TempDirectory();  // creates it under $TMPDIR (or /tmp); throws on failure
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kvpl3::report
