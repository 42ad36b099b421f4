// The printer: a CUPS destination by name, or print-to-file (the PDF is
// written to the named file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/report.h"

namespace kvpl3::report {

// The system's default destination as `lpstat -d` tells it; empty when
// there is none or CUPS cannot be asked.
std::string defaultPrinterName();

// Why the printing system cannot print on the named destination: empty when
// CUPS knows it (`lpstat -p NAME` succeeds), else a one-line Spanish reason.
std::string unknownPrinterReason(const std::string& name);

class CupsPrinter : public host::Printer {
 public:
  CupsPrinter();  // starts on the system's default destination
  explicit CupsPrinter(std::string device);

  std::string device() const override { return device_; }
  void setDevice(std::string_view name) override;
  void setPrintToFile(bool on) override { printToFile_ = on; }
  void setOutputFile(std::string_view path) override { outputFile_ = path; }
  void setCopies(int copies) override { copies_ = copies; }

  bool printToFile() const { return printToFile_; }
  const std::string& outputFile() const { return outputFile_; }
  int copies() const { return copies_ < 1 ? 1 : copies_; }

  // The program that hands jobs to CUPS ("lp"; tests put a recorder here).
  void setSubmitProgram(std::string program) { submitProgram_ = std::move(program); }
  // The command that prints the PDF on the current device.
  std::vector<std::string> submitCommand(const std::string& pdfPath) const;

  // Prints the PDF as the properties stand: to the output file with
  // print-to-file on, else to the device. Returns an empty text on
  // success, else what went wrong.
  std::string printPdf(const std::string& pdfPath) const;

 private:
  std::string device_;
  bool printToFile_ = false;
  std::string outputFile_;
  int copies_ = 1;
  std::string submitProgram_ = "lp";
};

}  // namespace kvpl3::report
