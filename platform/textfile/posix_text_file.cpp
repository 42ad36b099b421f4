#include "platform/textfile/posix_text_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/core/values.h"

namespace kvpl3::platform {

namespace {

host::FileStatus failure(const std::string& name, int error) {
  // Codes follow the host runtime: 2 file not found, 5 access denied,
  // 90 any other error reported by the system.
  int32_t code = error == ENOENT ? 2 : (error == EACCES ? 5 : 90);
  const char* text = code == 2 ? "Archivo no encontrado"
                               : (code == 5 ? "Acceso denegado" : "Error de archivo");
  return {code, text, std::strerror(error), name};
}

class PosixTextFile : public host::TextFile {
 public:
  ~PosixTextFile() override { close(); }

  void setName(std::string path) override { name_ = std::move(path); }
  const std::string& name() const override { return name_; }

  host::FileStatus open() override { return openWith("r+"); }
  host::FileStatus openForReading() override { return openWith("r"); }

  host::FileStatus create() override {
    close();
    std::FILE* f = std::fopen(name_.c_str(), "w");
    if (f == nullptr) return failure(name_, errno);
    std::fclose(f);
    return {};
  }

  host::FileStatus close() override {
    if (file_ == nullptr) return {};
    int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) return failure(name_, errno);
    return {};
  }

  host::FileStatus remove() override {
    close();
    if (std::remove(name_.c_str()) != 0) return failure(name_, errno);
    return {};
  }

  host::FileStatus add(std::string_view record) override {
    if (file_ == nullptr) return {37, "Archivo no abierto", "the file is not open", name_};
    std::string line = clip(record);
    line += '\n';
    if (std::fseek(file_, 0, SEEK_END) != 0 ||
        std::fwrite(line.data(), 1, line.size(), file_) != line.size())
      return failure(name_, errno);
    return {};
  }

  int64_t size() override {
    struct stat info {};
    if (file_ != nullptr) {
      std::fflush(file_);
      if (fstat(fileno(file_), &info) == 0) return static_cast<int64_t>(info.st_size);
      return 0;
    }
    if (stat(name_.c_str(), &info) == 0) return static_cast<int64_t>(info.st_size);
    return 0;
  }

  host::FileStatus copyTo(std::string_view destination) override {
    std::string target(destination);
    std::FILE* in = std::fopen(name_.c_str(), "rb");
    if (in == nullptr) return failure(name_, errno);
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr) {
      int error = errno;
      std::fclose(in);
      return failure(target, error);
    }
    char buffer[1 << 16];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
      if (std::fwrite(buffer, 1, n, out) != n) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0 || !ok) return failure(target, errno);
    return {};
  }

  host::FileStatus renameTo(std::string_view destination) override {
    close();
    std::string target(destination);
    if (std::rename(name_.c_str(), target.c_str()) != 0) return failure(name_, errno);
    name_ = target;
    return {};
  }

 private:
  host::FileStatus openWith(const char* mode) {
    close();
    file_ = std::fopen(name_.c_str(), mode);
    if (file_ == nullptr) return failure(name_, errno);
    return {};
  }

  std::string name_;
  std::FILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<host::TextFile> PosixTextFileDriver::makeFile() {
  return std::make_unique<PosixTextFile>();
}

}  // namespace kvpl3::platform
