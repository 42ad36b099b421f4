// KVPL3: one call of the semiannual withholding calculation, from the host's
// call to the return. It sets up the run state and the working record, tells
// a web run from an interactive one, opens the output channels, calls the
// run body once, finishes the report and releases everything.
#include "run/kvpl3.h"

#include <cassert>
#include <ctime>
#include <memory>
#include <string>

#include "run/core/procedure.h"
#include "run/core/values.h"
#include "run/output.h"
#include "run/run_body.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// Creates the text file fresh under the name; errors of these steps are not
// looked at.
void createFresh(host::TextFile& file, const std::string& name) {
  file.setName(name);
  file.open();
  file.close();
  file.remove();
  file.create();
  file.close();
  file.open();
}

void setRunDateAndTime(host::RunGlobals& GLO) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  GLO.FECHA = dayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  GLO.HORA = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// A user name becomes part of the export file's name: one that holds a path
// separator would place the file outside the installation folder.
bool userNameLeavesFolder(const std::string& user) {
  return user.find('/') != std::string::npos || user.find('\\') != std::string::npos ||
         user.find('\0') != std::string::npos;
}

class Call {
 public:
  explicit Call(host::HostInstances& h)
      : p_(h), textFile_(h.textFiles != nullptr ? h.textFiles->makeFile() : nullptr) {}

  ~Call() {
    // Release on every path; an export file that was not completed (the
    // user ended the application in a stop dialog) is removed.
    if (exportOpen_) {
      p_.exportFile->close();
      p_.exportFile->remove();
    }
    if (progressOpen_) p_.host.windows->closeProgress();
  }

  void run() {
    host::SystemGlobals& SYF = p_.SYF;
    SYF.GLOBALREQUEST = 0;
    SYF.GLOBALRESPONSE = 0;
    setRunDateAndTime(p_.GLO);
    SYF.PROCESO = fitText("KVPL3", 25);

    bool web = p_.isWebRun();
    if (!web) {
      p_.host.devices->O_GETDEV();
      if (SYF.GLOBALRESPONSE != 1) {
        finish("CANCELADA");
        return;
      }
    } else {
      SYF.DESTINO = fitText(upper("Archivo"), 9);
      if (userNameLeavesFolder(clip(p_.GLO.USUARIO))) {
        logAlwaysDirect(
            p_, "  Usuario no válido para el archivo de salida: ", clip(p_.GLO.USUARIO),
            " (no puede contener separadores de carpeta); no se escribe ningún archivo");
        finish("USUARIO NO VALIDO");
        return;
      }
      SYF.TMPFILE = clip(SYF.INSTALL) + clip(SYF.PROCESO) + clip(p_.GLO.USUARIO) + ".txt";
      logAlwaysDirect(p_, "  iniciando ", SYF.PROCESO, "syf:tmpfile ", clip(SYF.TMPFILE));
      openExport(clip(SYF.TMPFILE));
    }

    SYF.GLOBALREQUEST = 0;
    SYF.GLOBALRESPONSE = 0;

    if (!web) openInteractiveOutputs();
    if (p_.destinationIsArchivo() && exportOpen_) p_.exportFile->add(exportHeaderLine());
    if (!web) openReport();

    runBody(p_);

    if (!web) finishReport();
    if (p_.destinationIsArchivo() && exportOpen_) closeExport();
    if (!web) closeReport();
    finish(p_.runOutcome);
  }

 private:
  // The host's text-file driver keeps the file away from its name until
  // the host has stored the run, so that nobody reads half a file or the
  // file of a run that was not stored.
  void openExport(const std::string& name) {
    p_.exportFile = textFile_.get();
    createFresh(*p_.exportFile, name);
    exportOpen_ = true;
  }

  void closeExport() {
    p_.exportFile->close();
    exportOpen_ = false;
  }

  void openInteractiveOutputs() {
    host::SystemGlobals& SYF = p_.SYF;
    host::Printer& printer = *p_.host.printer;
    if (p_.destinationIsDisco()) {
      SYF.SAVPRINTER = fitText(printer.device(), 30);
      printer.setDevice(SYF.GENPRINT);
      printer.setPrintToFile(true);
      printer.setOutputFile(clip(SYF.TMPFILE));
    }
    printer.setCopies(SYF.NCOPIAS);
    host::Windows& windows = *p_.host.windows;
    windows.openProgress("Generando Reporte");
    progressOpen_ = true;
    windows.setProgressBar(0);
    windows.setProgressText("");
    if (p_.destinationIsArchivo()) openExport(clip(SYF.TMPFILE) + ".syt");
  }

  void openReport() {
    host::SystemGlobals& SYF = p_.SYF;
    host::ReportEngine& report = *p_.host.report;
    report.open();
    if (SYF.SLCFONT != 0)
      report.setFontForAllControls(
          {clip(SYF.TYPEFACE), SYF.FONTSIZE, SYF.FONTCOLOR, SYF.FONTSTYLE});
    if (SYF.LANDSCAPE != 0) report.setLandscape(6490);
    report.routeToPageList();
  }

  void finishReport() {
    host::ReportEngine& report = *p_.host.report;
    report.endReport(reportHeader(p_));
    std::vector<std::string> pages = report.pageList();
    if (p_.destinationIsMetaFile()) copyPageImages(pages);
    if (p_.host.preview->show(pages)) report.printPages(*p_.host.printer);
  }

  // Copies the non-empty page images to TMPFILE + "001.wmf", "002.wmf", ...
  // and writes their index.
  void copyPageImages(const std::vector<std::string>& pages) {
    std::string base = clip(p_.SYF.TMPFILE);
    host::TextFile& file = *textFile_;
    std::vector<std::string> copies;
    for (const std::string& page : pages) {
      file.setName(clip(page));
      host::FileStatus opened = file.openForReading();
      bool usable = opened.ok() && file.size() != 0;
      file.close();
      if (!usable) continue;
      char number[8];
      std::snprintf(number, sizeof number, "%03zu", copies.size() + 1);
      std::string copyName = base + number + ".wmf";
      file.setName(clip(page));
      file.copyTo(copyName);
      copies.push_back(copyName);
    }
    if (copies.empty()) return;
    createFresh(file, base + ".wsy");
    file.add("#REPORT,AT(344,2302,9333,8188),PAPER(256,10000,11000)#DETAIL,AT(,,,146)");
    for (const std::string& copy : copies) file.add(copy);
    file.close();
  }

  void closeReport() {
    host::Printer& printer = *p_.host.printer;
    p_.host.report->close();
    printer.setDevice(clip(p_.SYF.SAVPRINTER));
    printer.setPrintToFile(false);
    p_.host.report->emptyPageList();
  }

  void finish(const std::string& outcome) {
    p_.files().recordRunOutcome({p_.W.NumProcesados, outcome});
  }

  Procedure p_;
  // The module's text file: the export file, then the page-image copies
  // and their index.
  std::unique_ptr<host::TextFile> textFile_;
  bool exportOpen_ = false;
  bool progressOpen_ = false;
};

}  // namespace

}  // namespace kvpl3

void KVPL3() {
  kvpl3::host::HostInstances* instances = kvpl3::host::threadHost();
  assert(instances != nullptr && "bind the thread's host instances before calling KVPL3");
  if (instances == nullptr) return;
  kvpl3::Call call(*instances);
  call.run();
}
