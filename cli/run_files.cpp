/*
 * Stands between the run and the host's text files, so that the run keeps its own file names while
 * a simulation's output lands under others. Each File forwards to an inner file, switching it to
 * the disk name just before it writes or removes. Byte counts gather in the owner's written_ map,
 * keyed by the run's name and not the disk name. A File refers back to its RunFiles, which must
 * therefore outlive it.
 */
#include "cli/run_files.h"

#include "run/core/values.h"

namespace kvpl3::cli {

std::string simulationFileName(std::string_view name) {
  std::size_t folder = name.find_last_of('/');
  std::size_t dot = name.find_last_of('.');
  std::size_t stemStart = folder == std::string_view::npos ? 0 : folder + 1;
  // A dot counts only inside the last path component and not as its first character: in
  // "a.b/KVPL3ana" the dot is at 1 and the stem starts at 4, so the word goes at the end, and
  // ".txt" becomes ".txt-simulacion".
  if (dot == std::string_view::npos || dot <= stemStart) return std::string(name) + "-simulacion";
  return std::string(name.substr(0, dot)) + "-simulacion" + std::string(name.substr(dot));
}

std::string RunFiles::diskName(std::string_view name) const {
  return simulation_ ? simulationFileName(name) : std::string(name);
}

std::optional<std::uint64_t> RunFiles::writtenBytes(const std::string& name) const {
  auto it = written_.find(name);
  if (it == written_.end()) return std::nullopt;
  return it->second;
}

class RunFiles::File : public host::TextFile {
 public:
  File(RunFiles& owner, std::unique_ptr<host::TextFile> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  // A file that is only read or copied (a report page) keeps its name;
  // a file the run makes, opens for writing or removes takes its disk name.
  void setName(std::string path) override {
    name_ = path;
    inner_->setName(path);
  }
  const std::string& name() const override { return name_; }
  host::FileStatus open() override {
    // The switch waits until here because setName cannot tell whether the file will be read or
    // written. name() goes on answering the run's own name.
    inner_->setName(owner_.diskName(name_));
    return inner_->open();
  }
  host::FileStatus openForReading() override { return inner_->openForReading(); }
  host::FileStatus create() override {
    inner_->setName(owner_.diskName(name_));
    host::FileStatus status = inner_->create();
    // Creating the same name again restarts its count, while open leaves the count as it was.
    if (status.ok()) owner_.written_[name_] = 0;
    return status;
  }
  host::FileStatus close() override { return inner_->close(); }
  host::FileStatus remove() override {
    inner_->setName(owner_.diskName(name_));
    host::FileStatus status = inner_->remove();
    owner_.written_.erase(name_);
    return status;
  }
  host::FileStatus add(std::string_view record) override {
    host::FileStatus status = inner_->add(record);
    // A record of 10 characters after clipping adds 11, the extra one for its line end; a refused
    // record adds nothing.
    if (status.ok()) owner_.written_[name_] += clip(record).size() + 1;
    return status;
  }
  int64_t size() override { return inner_->size(); }
  host::FileStatus copyTo(std::string_view destination) override {
    return inner_->copyTo(owner_.diskName(destination));
  }
  host::FileStatus renameTo(std::string_view destination) override {
    return inner_->renameTo(owner_.diskName(destination));
  }

 private:
  RunFiles& owner_;
  std::unique_ptr<host::TextFile> inner_;
  std::string name_;
};

std::unique_ptr<host::TextFile> RunFiles::makeFile() {
  return std::make_unique<File>(*this, inner_.makeFile());
}

}  // namespace kvpl3::cli
