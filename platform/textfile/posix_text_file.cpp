#include "platform/textfile/posix_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "run/core/values.h"

namespace kvpl3::platform {

namespace {

host::FileStatus failure(const std::string& name, int error) {
  // Codes follow the host runtime: 2 file not found, 5 access denied,
  // 90 any other error reported by the system.
  int32_t code = error == ENOENT ? 2 : (error == EACCES ? 5 : 90);
  const char* text =
      code == 2 ? "Archivo no encontrado" : (code == 5 ? "Acceso denegado" : "Error de archivo");
  return {code, text, std::strerror(error), name};
}

std::string spanishError(int error) {
  switch (error) {
    case ENOSPC:
      return "no queda espacio en el disco";
    case EDQUOT:
      return "se agotó la cuota de disco";
    case ENOENT:
      return "la carpeta no existe";
    case ENOTDIR:
      return "una parte de la ruta no es una carpeta";
    case EACCES:
    case EPERM:
      return "no hay permiso para escribir ahí";
    case ENAMETOOLONG:
      return "el nombre es demasiado largo";
    case EISDIR:
      return "ya hay una carpeta con ese nombre";
    case EROFS:
      return "el sistema de archivos es de solo lectura";
    case EIO:
      return "error de entrada o salida del disco";
    case EFBIG:
      return "el archivo es demasiado grande";
    default:
      return "error del sistema";
  }
}

std::string folderOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The longest start of the text that fits in `bytes` without splitting a
// UTF-8 character.
std::string cutBytes(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string randomPart() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string part;
  for (int i = 0; i < 8; ++i) part += kLetters[pick(generator)];
  return part;
}

// Flushes a folder's entries (a rename or a removal in it) to the disk.
int flushFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int flushFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Why a name cannot take a file: 0 when it can (as far as can be told
// before the file is moved there).
int nameProblem(const std::string& name) {
  std::string base = baseOf(name);
  if (base.empty() || base == "." || base == "..") return EISDIR;
  if (base.size() > NAME_MAX) return ENAMETOOLONG;
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  return 0;
}

}  // namespace

std::string FileFailure::message() const {
  return "no se pudo " + step + " " + name + ": " + spanishError(error) + " (" +
         std::strerror(error) + ")";
}

struct PosixTextFileDriver::Staging {
  struct Entry {
    std::string name;  // the file's own name
    std::string temp;  // where it is written until it is published
  };

  mutable std::mutex mutex;
  std::vector<Entry> entries;
  std::vector<std::string> removals;
  std::optional<FileFailure> failure;
  std::vector<std::string> published;
  std::vector<std::string> stranded;

  void fail(const std::string& name, const char* step, int error) {
    if (!failure) failure = FileFailure{name, step, error};
  }

  // The temporary name of a file of the run ("" when the run did not write it).
  std::string tempOf(const std::string& name) const {
    for (const Entry& e : entries)
      if (e.name == name) return e.temp;
    return "";
  }

  void forget(const std::string& name) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->name == name) {
        ::unlink(it->temp.c_str());
        entries.erase(it);
        return;
      }
  }

  // Creates a new, empty temporary file for the name and records it; the
  // system's error when it cannot.
  int stage(const std::string& name) {
    if (int problem = nameProblem(name)) return problem;
    std::string suffix = "." + std::to_string(::getpid()) + "-";
    std::size_t room = NAME_MAX - suffix.size() - 8 - std::strlen(".parcial");
    std::string stem = folderOf(name) + "/" + cutBytes(baseOf(name), room) + suffix;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = stem + randomPart() + ".parcial";
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return errno;
      ::close(fd);
      forget(name);
      std::erase(removals, name);
      entries.push_back({name, temp});
      return 0;
    }
    return EEXIST;
  }
};

namespace {

using Staging = PosixTextFileDriver::Staging;

class PosixTextFile : public host::TextFile {
 public:
  explicit PosixTextFile(std::shared_ptr<Staging> staging) : staging_(std::move(staging)) {}
  ~PosixTextFile() override { close(); }

  void setName(std::string path) override { name_ = std::move(path); }
  const std::string& name() const override { return name_; }

  // A file of the run opens for reading and writing; any other file only
  // for reading, so that nothing outside the run's own files is changed in
  // place.
  host::FileStatus open() override { return openWith(true); }
  host::FileStatus openForReading() override { return openWith(false); }

  host::FileStatus create() override {
    close();
    std::lock_guard lock(staging_->mutex);
    if (int error = staging_->stage(name_)) {
      staging_->fail(name_, "crear el archivo", error);
      return failure(name_, error);
    }
    return {};
  }

  host::FileStatus close() override {
    if (file_ == nullptr) return {};
    int result = std::fclose(file_);
    int error = errno;
    file_ = nullptr;
    atEnd_ = false;
    if (result != 0) {
      if (writable_) {
        std::lock_guard lock(staging_->mutex);
        staging_->fail(name_, "escribir el archivo", error);
      }
      return failure(name_, error);
    }
    return {};
  }

  // A file of the run is dropped; another one is removed when the run's
  // files are published (a failed run removes nothing).
  host::FileStatus remove() override {
    close();
    std::lock_guard lock(staging_->mutex);
    if (!staging_->tempOf(name_).empty()) {
      staging_->forget(name_);
      return {};
    }
    struct stat info {};
    if (::stat(name_.c_str(), &info) != 0) return failure(name_, errno);
    staging_->removals.push_back(name_);
    return {};
  }

  host::FileStatus add(std::string_view record) override {
    if (file_ == nullptr) return {37, "Archivo no abierto", "the file is not open", name_};
    if (!writable_) return failure(name_, EBADF);
    std::string_view line = clipped(record);
    // Every record goes at the end of the file. A seek empties the buffer
    // into the file, so it is made only when the position may be elsewhere:
    // after the file was opened (at its start) or its size was asked for.
    if ((!atEnd_ && std::fseek(file_, 0, SEEK_END) != 0) ||
        std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF) {
      int error = errno;
      atEnd_ = false;
      std::lock_guard lock(staging_->mutex);
      staging_->fail(name_, "escribir el archivo", error);
      return failure(name_, error);
    }
    atEnd_ = true;
    return {};
  }

  int64_t size() override {
    struct stat info {};
    if (file_ != nullptr) {
      atEnd_ = false;
      std::fflush(file_);
      if (fstat(fileno(file_), &info) == 0) return static_cast<int64_t>(info.st_size);
      return 0;
    }
    if (::stat(pathOf(name_).c_str(), &info) == 0) return static_cast<int64_t>(info.st_size);
    return 0;
  }

  host::FileStatus copyTo(std::string_view destination) override {
    std::string target(destination);
    std::FILE* in = std::fopen(pathOf(name_).c_str(), "rbe");
    if (in == nullptr) return failure(name_, errno);
    std::string targetPath;
    {
      std::lock_guard lock(staging_->mutex);
      if (int error = staging_->stage(target)) {
        staging_->fail(target, "crear el archivo", error);
        std::fclose(in);
        return failure(target, error);
      }
      targetPath = staging_->tempOf(target);
    }
    std::FILE* out = std::fopen(targetPath.c_str(), "wbe");
    if (out == nullptr) {
      int error = errno;
      std::fclose(in);
      std::lock_guard lock(staging_->mutex);
      staging_->fail(target, "escribir el archivo", error);
      return failure(target, error);
    }
    char buffer[1 << 16];
    std::size_t n;
    int error = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
      if (std::fwrite(buffer, 1, n, out) != n && error == 0) error = errno;
    std::fclose(in);
    if (std::fclose(out) != 0 && error == 0) error = errno;
    if (error != 0) {
      std::lock_guard lock(staging_->mutex);
      staging_->fail(target, "escribir el archivo", error);
      return failure(target, error);
    }
    return {};
  }

  // A file of the run takes the new name when the run's files are
  // published; any other file is renamed at once, and durably.
  host::FileStatus renameTo(std::string_view destination) override {
    close();
    std::string target(destination);
    std::lock_guard lock(staging_->mutex);
    for (Staging::Entry& e : staging_->entries)
      if (e.name == name_) {
        if (int problem = nameProblem(target)) {
          staging_->fail(target, "poner en su lugar el archivo", problem);
          return failure(target, problem);
        }
        if (target == name_) return {};
        std::string temp = e.temp;
        staging_->forget(target);
        for (Staging::Entry& again : staging_->entries)
          if (again.temp == temp) again.name = target;
        name_ = target;
        return {};
      }
    if (int error = flushFile(name_)) return failure(name_, error);
    if (std::rename(name_.c_str(), target.c_str()) != 0) return failure(name_, errno);
    if (int error = flushFolder(folderOf(target))) return failure(target, error);
    name_ = target;
    return {};
  }

 private:
  // Where the named file is now: its temporary name while it is a file of
  // the run. The staging lock must not be held.
  std::string pathOf(const std::string& name) const {
    std::lock_guard lock(staging_->mutex);
    std::string temp = staging_->tempOf(name);
    return temp.empty() ? name : temp;
  }

  host::FileStatus openWith(bool forWriting) {
    close();
    std::string temp;
    {
      std::lock_guard lock(staging_->mutex);
      temp = staging_->tempOf(name_);
    }
    writable_ = forWriting && !temp.empty();
    file_ = std::fopen(temp.empty() ? name_.c_str() : temp.c_str(), writable_ ? "r+e" : "re");
    atEnd_ = false;
    if (file_ != nullptr && writable_) std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
    if (file_ == nullptr) {
      int error = errno;
      if (writable_) {
        std::lock_guard lock(staging_->mutex);
        staging_->fail(name_, "abrir el archivo", error);
      }
      return failure(name_, error);
    }
    return {};
  }

  std::shared_ptr<Staging> staging_;
  std::string name_;
  // Lines of a run's file reach the disk a buffer at a time.
  static constexpr std::size_t kWriteBuffer = 1 << 16;

  std::FILE* file_ = nullptr;
  bool writable_ = false;
  // The position is at the end of the file: the last thing done through it
  // was a record added.
  bool atEnd_ = false;
};

}  // namespace

PosixTextFileDriver::PosixTextFileDriver() : staging_(std::make_shared<Staging>()) {}

PosixTextFileDriver::~PosixTextFileDriver() { discard(); }

std::unique_ptr<host::TextFile> PosixTextFileDriver::makeFile() {
  return std::make_unique<PosixTextFile>(staging_);
}

std::optional<FileFailure> PosixTextFileDriver::firstFailure() const {
  std::lock_guard lock(staging_->mutex);
  return staging_->failure;
}

std::optional<FileFailure> PosixTextFileDriver::prepare() {
  std::lock_guard lock(staging_->mutex);
  for (const Staging::Entry& e : staging_->entries) {
    if (int error = flushFile(e.temp))
      staging_->fail(e.name, "guardar en el disco el archivo", error);
    if (int problem = nameProblem(e.name))
      staging_->fail(e.name, "poner en su lugar el archivo", problem);
  }
  return staging_->failure;
}

std::optional<FileFailure> PosixTextFileDriver::publish() {
  std::lock_guard lock(staging_->mutex);
  std::optional<FileFailure> first;
  auto fail = [&](const std::string& name, const char* step, int error) {
    if (!first) first = FileFailure{name, step, error};
  };
  for (const Staging::Entry& e : staging_->entries) {
    if (std::rename(e.temp.c_str(), e.name.c_str()) != 0) {
      fail(e.name, "poner en su lugar el archivo", errno);
      staging_->stranded.push_back(e.temp);
      continue;
    }
    staging_->published.push_back(e.name);
    if (int error = flushFolder(folderOf(e.name)))
      fail(e.name, "guardar en el disco la carpeta del archivo", error);
  }
  staging_->entries.clear();
  for (const std::string& name : staging_->removals) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      fail(name, "borrar el archivo", errno);
      continue;
    }
    flushFolder(folderOf(name));
  }
  staging_->removals.clear();
  return first;
}

void PosixTextFileDriver::discard() {
  std::lock_guard lock(staging_->mutex);
  for (const Staging::Entry& e : staging_->entries) ::unlink(e.temp.c_str());
  staging_->entries.clear();
  staging_->removals.clear();
}

std::string PosixTextFileDriver::stagedPath(const std::string& name) const {
  std::lock_guard lock(staging_->mutex);
  return staging_->tempOf(name);
}

std::vector<std::string> PosixTextFileDriver::published() const {
  std::lock_guard lock(staging_->mutex);
  return staging_->published;
}

std::vector<std::string> PosixTextFileDriver::stranded() const {
  std::lock_guard lock(staging_->mutex);
  return staging_->stranded;
}

}  // namespace kvpl3::platform
