// An interactive run over the in-memory payroll with the real platform
// parts: the page report engine, the CUPS printer (its job program replaced
// by a recorder), the terminal print preview, the terminal windows, the
// device selection and the POSIX text files. Every file of the run lives in
// a scratch folder, and the report engine's temporary folders too.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/report/cups_printer.h"
#include "platform/report/page_report_engine.h"
#include "platform/report/terminal_print_preview.h"
#include "platform/terminal/device_selection.h"
#include "platform/terminal/terminal_windows.h"
#include "platform/textfile/posix_text_file.h"
#include "tests/report/report_test_support.h"
#include "tests/unit/run_support.h"

namespace kvpl3::testing {

// The CUPS printer with every property change written down.
class RecordingPrinter : public report::CupsPrinter {
 public:
  explicit RecordingPrinter(std::string device) : CupsPrinter(std::move(device)) {}
  std::vector<std::string> calls;

  void setDevice(std::string_view name) override;
  void setPrintToFile(bool on) override;
  void setOutputFile(std::string_view path) override;
  void setCopies(int copies) override;
};

// The real page report engine; the page images whose numbers (from 1) are
// in `emptied` are cut to zero bytes when the report ends, and the page list
// the module reads is kept.
class ObservedReportEngine : public host::ReportEngine {
 public:
  explicit ObservedReportEngine(std::ostream& diagnostics) : inner(diagnostics) {}
  report::PageReportEngine inner;
  std::set<int> emptied;
  std::vector<std::string> pagesSeen;  // the last page list handed out
  std::vector<std::string> workDirectories;

  void open() override;
  void setFontForAllControls(const host::ReportFont& font) override {
    inner.setFontForAllControls(font);
  }
  void setLandscape(int height) override { inner.setLandscape(height); }
  void routeToPageList() override { inner.routeToPageList(); }
  void printDetail(const host::ReportHeader& header, const host::ReportDetail& detail) override {
    inner.printDetail(header, detail);
  }
  void endReport(const host::ReportHeader& header) override;
  std::vector<std::string> pageList() const override;
  void printPages(host::Printer& printer) override { inner.printPages(printer); }
  void emptyPageList() override { inner.emptyPageList(); }
  void close() override { inner.close(); }
};

// A host's device selection that leaves the globals exactly as given
// (letter case included), for the destination spellings the terminal
// selection never produces.
class ScriptedDevices : public host::DeviceLibrary {
 public:
  ScriptedDevices(host::SystemGlobals& SYF, std::string destino, std::string file, int copies)
      : SYF_(SYF), destino_(std::move(destino)), file_(std::move(file)), copies_(copies) {}
  void O_GETDEV() override;

 private:
  host::SystemGlobals& SYF_;
  std::string destino_;
  std::string file_;
  int copies_;
};

class InteractiveRun {
 public:
  // `employees` employees E001, E002, ... with distinct incomes.
  explicit InteractiveRun(int employees);
  ~InteractiveRun();

  WebRun data;  // the payroll (its web marker is cleared)
  report::testing::ScratchDirectory scratch;
  std::filesystem::path engineTemp;  // TMPDIR of the run

  platform::PosixTextFileDriver textFiles;
  RecordingPrinter printer{"Oficina"};
  std::ostringstream engineDiagnostics;
  ObservedReportEngine engine{engineDiagnostics};

  std::istringstream deviceAnswers;
  std::ostringstream deviceScreen;
  std::istringstream windowAnswers;
  std::ostringstream windowScreen;
  std::istringstream previewAnswers;
  std::ostringstream previewScreen;

  // The terminal's device selection with these defaults and typed answers.
  void selectOnTerminal(terminal::DeviceDefaults defaults, const std::string& typed = "");
  // A host selection that sets the globals as given.
  void selectScripted(const std::string& destino, const std::string& file, int copies);
  // Lines typed for the "Sigue Mostrando?" questions and for the preview.
  void answerQuestions(const std::string& typed) { windowAnswers.str(typed); }
  void answerPreview(const std::string& typed) { previewAnswers.str(typed); }

  void run();

  // What was printed through the printing service (nothing when no job).
  std::filesystem::path printedPdf() const { return scratch.path() / "printed.pdf"; }
  std::vector<std::string> printJobArguments() const;
  std::string file(const std::string& name) const { return (scratch.path() / name).string(); }

 private:
  std::unique_ptr<host::DeviceLibrary> devices_;
  std::unique_ptr<terminal::TerminalWindows> windows_;
  std::unique_ptr<report::TerminalPrintPreview> preview_;
  std::optional<std::string> savedTmpdir_;
};

std::string readWholeFile(const std::filesystem::path& path);
std::vector<std::string> readLines(const std::filesystem::path& path);
// Every file and folder below the folder, as paths relative to it.
std::vector<std::string> treeOf(const std::filesystem::path& folder);

}  // namespace kvpl3::testing
