/*
 * Drives a payroll run the way an operator at a terminal would, and keeps what the run did for the
 * tests to inspect. Building an InteractiveRun fills the payroll, redirects TMPDIR and installs a
 * stand-alone print script; a device selection must then be chosen before run() wires the parts
 * into the host instances and starts the calculation. The recording printer and the observed
 * engine note each step they watch and pass it on to the real part. Afterwards the helpers at the
 * end read the files left in the scratch folder.
 */
#include "tests/interactive/interactive_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace kvpl3::testing {

// The four setters share one list, so a test can check the order across properties, such as
// "device X" before "to file on". The device given to the constructor is not listed.
void RecordingPrinter::setDevice(std::string_view name) {
  calls.push_back("device " + std::string(name));
  CupsPrinter::setDevice(name);
}

void RecordingPrinter::setPrintToFile(bool on) {
  calls.push_back(on ? "to file on" : "to file off");
  CupsPrinter::setPrintToFile(on);
}

void RecordingPrinter::setOutputFile(std::string_view path) {
  calls.push_back("output " + std::string(path));
  CupsPrinter::setOutputFile(path);
}

void RecordingPrinter::setCopies(int copies) {
  calls.push_back("copies " + std::to_string(copies));
  CupsPrinter::setCopies(copies);
}

void ObservedReportEngine::open() {
  inner.open();
  workDirectories.push_back(inner.workDirectory());
}

void ObservedReportEngine::endReport(const host::ReportHeader& header) {
  // The real engine finishes first, so the page list is read after the report has ended.
  inner.endReport(header);
  std::vector<std::string> pages = inner.pageList();
  for (int number : emptied) {
    // Page numbers count from 1, so 3 empties pages[2]; numbers outside the list are ignored.
    // Opening with trunc and dropping the stream at once leaves the file in place with zero bytes.
    if (number >= 1 && number <= static_cast<int>(pages.size()))
      std::ofstream(pages[static_cast<size_t>(number - 1)], std::ios::trunc);
  }
}

std::vector<std::string> ObservedReportEngine::pageList() const {
  std::vector<std::string> pages = inner.pageList();
  // The interface makes this method const, yet the list must be kept. The cast is valid because
  // the engine object itself is not const. endReport asks the inner engine directly and so leaves
  // pagesSeen alone.
  const_cast<ObservedReportEngine*>(this)->pagesSeen = pages;
  return pages;
}

void ScriptedDevices::O_GETDEV() {
  SYF_.DESTINO = fitText(destino_, 9);
  SYF_.TMPFILE = file_;
  SYF_.GENPRINT = "PDF";
  SYF_.NCOPIAS = copies_;
  SYF_.GLOBALRESPONSE = 1;
}

InteractiveRun::InteractiveRun(int employees) {
  data.host.SYF.PROCESO_WEB = "";
  data.host.GLO.EMPRESA = "COMERCIALIZADORA ANDINA S.A.S.";
  data.host.GLO.TIPO_NOM = "01";
  data.host.GLO.CLASE_NOM = "QU";
  data.host.GLO.USUARIO = "nomina";
  data.host.SYF.SAVPRINTER = fitText("Oficina", 30);
  for (int n = 1; n <= employees; ++n) {
    char code[16];
    // Incomes rise by 10000 per employee: E001 gets 4010000 and E002 4020000, which makes a mix-up
    // between employees visible.
    std::snprintf(code, sizeof code, "E%03d", n);
    data.addEmployee(code, "2", "2015-03-10", 4000000 + 10000.0 * n);
  }

  engineTemp = scratch.path() / "tmp";
  std::filesystem::create_directory(engineTemp);
  // Copied before setenv, which may invalidate the pointer. It stays unset when TMPDIR was not
  // defined, so the destructor can remove the variable again. The change applies to the whole
  // process.
  if (const char* old = std::getenv("TMPDIR")) savedTmpdir_ = old;
  setenv("TMPDIR", engineTemp.c_str(), 1);

  // The printing service's job program: it keeps its arguments and the PDF.
  std::filesystem::path lp = scratch.path() / "lp";
  std::ofstream script(lp);
  // Writes one argument per line, then loops to leave the last argument in $last and copies that
  // file, so the document must come last on the command line. A second job overwrites both files.
  script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << file("lp-args.txt") << "'\n"
         << "for last; do :; done\ncp \"$last\" '" << printedPdf().string() << "'\n";
  // Closed before use so that the script is complete on disk and no longer open for writing when
  // it is executed.
  script.close();
  chmod(lp.c_str(), 0755);
  printer.setSubmitProgram(lp.string());
}

// TMPDIR is restored before the members are destroyed, so it no longer names the scratch folder
// when that goes.
InteractiveRun::~InteractiveRun() {
  if (savedTmpdir_) {
    setenv("TMPDIR", savedTmpdir_->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

void InteractiveRun::selectOnTerminal(terminal::DeviceDefaults defaults, const std::string& typed) {
  deviceAnswers.str(typed);
  devices_ = std::make_unique<terminal::TerminalDeviceLibrary>(data.host.SYF, printer, defaults,
                                                               deviceAnswers, deviceScreen);
}

void InteractiveRun::selectScripted(const std::string& destino, const std::string& file,
                                    int copies) {
  devices_ = std::make_unique<ScriptedDevices>(data.host.SYF, destino, file, copies);
}

void InteractiveRun::run() {
  // On failure this leaves run() only; the calling test continues with the failure recorded.
  ASSERT_NE(devices_, nullptr) << "choose a device selection first";
  windows_ = std::make_unique<terminal::TerminalWindows>(windowAnswers, windowScreen,
                                                         terminal::TerminalOptions{false});
  preview_ = std::make_unique<report::TerminalPrintPreview>(
      report::askOnStreams(previewAnswers, previewScreen), previewScreen,
      std::vector<std::string>{});
  // The host gets plain pointers; this object keeps ownership and must outlive the run.
  host::HostInstances& h = data.host.instances();
  h.textFiles = &textFiles;
  h.devices = devices_.get();
  h.windows = windows_.get();
  h.printer = &printer;
  h.report = &engine;
  h.preview = preview_.get();
  data.run();
  // As the command does once it has stored the run.
  textFiles.prepare();
  textFiles.publish();
}

// Empty when no job was sent, since readLines gives no lines for a file it cannot open.
std::vector<std::string> InteractiveRun::printJobArguments() const {
  return readLines(scratch.path() / "lp-args.txt");
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> treeOf(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries.push_back(std::filesystem::relative(entry.path(), folder).string());
  // Directory iteration has no fixed order, so sorting makes the lists comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace kvpl3::testing
