/*
 * Gives each object a uniquely named directory and records its path in a process-wide set, from
 * which removeLiveTempDirectories can delete those whose destructors have not run; one mutex
 * covers the set and the removals.
 */
#include "platform/report/temp_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kvpl3::report {

namespace {

std::mutex& liveMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string>& liveDirectories() {
  static std::set<std::string> directories;
  return directories;
}

}  // namespace

void removeLiveTempDirectories() {
  std::lock_guard lock(liveMutex());
  std::error_code ignored;
  for (const std::string& directory : liveDirectories())
    std::filesystem::remove_all(directory, ignored);
  liveDirectories().clear();
}

TempDirectory::TempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && *base) ? base : "/tmp";
  pattern += "/kvpl3-report-XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern holds the real name only after this call
  // and path_ is taken from it below: TMPDIR=/var/x gives /var/x/kvpl3-report- and six characters.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("no se pudo crear el directorio temporal " + pattern + ": " +
                             std::strerror(errno));
  }
  path_ = pattern;
  std::lock_guard lock(liveMutex());
  liveDirectories().insert(path_.string());
}

TempDirectory::~TempDirectory() {
  std::lock_guard lock(liveMutex());
  liveDirectories().erase(path_.string());
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kvpl3::report
