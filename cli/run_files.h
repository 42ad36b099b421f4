// The run's text files as the command hands them to the module: passed
// through to the host's driver, with the bytes written into each file
// counted so that the run can store its export with its results (read
// back from the file, which must hold just that), and, in a simulation, every
// name given "-simulacion" before its extension, so that a simulation's
// file never takes the name of a real run's file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/text_file.h"
#include "platform/report/cups_printer.h"

namespace kvpl3::cli {

// "KVPL3ana.txt" -> "KVPL3ana-simulacion.txt"; a name without extension
// gets the word at its end.
std::string simulationFileName(std::string_view name);

class RunFiles : public host::TextFileDriver {
 public:
  RunFiles(host::TextFileDriver& inner, bool simulation) : inner_(inner), simulation_(simulation) {}

  std::unique_ptr<host::TextFile> makeFile() override;

  // The name a file of the run gets on disk.
  std::string diskName(std::string_view name) const;
  // How many bytes the run wrote into the file of that name (as the run
  // named it), one line per record; none when it made no such file.
  std::optional<std::uint64_t> writtenBytes(const std::string& name) const;

 private:
  class File;
  host::TextFileDriver& inner_;
  bool simulation_;
  std::map<std::string, std::uint64_t> written_;
};

// The printer of a simulation: a report printed to a file (destination
// Disco) goes under the simulation's own name too.
class SimulationPrinter : public report::CupsPrinter {
 public:
  using report::CupsPrinter::CupsPrinter;
  void setOutputFile(std::string_view path) override {
    report::CupsPrinter::setOutputFile(simulationFileName(path));
  }
};

}  // namespace kvpl3::cli
