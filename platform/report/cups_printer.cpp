/*
 * Talks to CUPS by running its command-line tools as child processes and judging them by exit
 * status and captured output. A CupsPrinter only stores settings until printPdf, which either
 * copies the finished PDF to the output file or runs submitCommand for the current device.
 * Problems come back as Spanish text for the user, and an empty text means success.
 */
#include "platform/report/cups_printer.h"

#include <filesystem>
#include <system_error>

#include "platform/report/child_process.h"

namespace kvpl3::report {
namespace {

std::string trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string firstLine(const std::string& text) { return trimmed(text.substr(0, text.find('\n'))); }

}  // namespace

std::string defaultPrinterName() {
  ProcessResult result = runProcess({"lpstat", "-d"});
  if (!result.succeeded()) return {};
  // "system default destination: NAME"; other wording means none.
  const std::string marker = "destination:";
  // For "system default destination: office" the marker is found at 15 and is 12 characters long,
  // so the text from 27 on is taken and trimmed to "office".
  size_t at = result.output.find(marker);
  if (at == std::string::npos) return {};
  return firstLine(result.output.substr(at + marker.size()));
}

std::string unknownPrinterReason(const std::string& name) {
  if (trimmed(name).empty())
    return "no hay impresora: indique una con --impresora o configure una impresora "
           "predeterminada en CUPS";
  // A tool that could not be started says nothing about the printer, so that case gets its own
  // message before the exit status is looked at.
  ProcessResult result = runProcess({"lpstat", "-p", trimmed(name)});
  if (!result.started)
    return "no se puede consultar el sistema de impresión (lpstat): " + result.startError;
  if (result.exitStatus == 0) return {};
  std::string reason = firstLine(result.errors);
  return "el sistema de impresión no conoce la impresora '" + trimmed(name) + "'" +
         (reason.empty() ? "" : " (" + reason + ")");
}

CupsPrinter::CupsPrinter() : device_(defaultPrinterName()) {}

CupsPrinter::CupsPrinter(std::string device) : device_(std::move(device)) {}

// A name of nothing but blanks becomes empty here, which printPdf then refuses as no printer.
void CupsPrinter::setDevice(std::string_view name) { device_ = trimmed(name); }

// copies() raises anything below 1 to 1, so setCopies(0) still yields "-n" "1".
std::vector<std::string> CupsPrinter::submitCommand(const std::string& pdfPath) const {
  return {submitProgram_, "-d", device_, "-n", std::to_string(copies()), pdfPath};
}

std::string CupsPrinter::printPdf(const std::string& pdfPath) const {
  // Tested before the device, so printing to a file works with no printer configured. The copy
  // count plays no part here.
  if (printToFile_) {
    if (trimmed(outputFile_).empty()) {
      return "imprimir a archivo: no se indicó el nombre del archivo";
    }
    std::error_code error;
    // With the error_code argument a failed copy is reported in error instead of thrown, so it can
    // be returned as text. An existing output file is replaced.
    std::filesystem::copy_file(pdfPath, outputFile_,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      return "imprimir a archivo: no se pudo escribir " + outputFile_ + ": " + error.message();
    }
    return {};
  }
  if (device_.empty()) {
    return "no hay impresora: indique una (por ejemplo con --impresora) o "
           "configure una impresora predeterminada en CUPS";
  }
  ProcessResult result = runProcess(submitCommand(pdfPath));
  if (!result.started) {
    return "no se pudo ejecutar " + submitProgram_ + ": " + result.startError;
  }
  // With lp, status 0 means that the job was queued, not that it has been printed.
  if (result.exitStatus != 0) {
    std::string reason = firstLine(result.errors);
    return "la impresora " + device_ + " no aceptó el trabajo (" + submitProgram_ +
           " terminó con estado " + std::to_string(result.exitStatus) + ")" +
           (reason.empty() ? "" : ": " + reason);
  }
  return {};
}

}  // namespace kvpl3::report
