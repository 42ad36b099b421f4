// The host's device library, printer, report engine and print preview.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kvpl3::host {

// O_GETDEV: lets the user pick the output device. Leaves GLOBALRESPONSE at 1
// when the user completed the selection and fills SYF:DESTINO, SYF:TMPFILE,
// SYF:GENPRINT, SYF:NCOPIAS, the font globals, SYF:LANDSCAPE and the
// printer's device.
class DeviceLibrary {
 public:
  virtual ~DeviceLibrary() = default;
  virtual void O_GETDEV() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual std::string device() const = 0;
  virtual void setDevice(std::string_view name) = 0;
  virtual void setPrintToFile(bool on) = 0;
  virtual void setOutputFile(std::string_view path) = 0;
  virtual void setCopies(int copies) = 0;
};

// Texts of the page header, already written through their pictures.
struct ReportHeader {
  std::string empresa;   // GLO:EMPRESA, "s40"
  std::string tipoNom;   // GLO:TIPO_NOM, "s2"
  std::string claseNom;  // GLO:CLASE_NOM, "s2"
  std::string fecha;     // GLO:FECHA, "d6."
  std::string usuario;   // GLO:USUARIO, "s12"
  std::string hora;      // GLO:HORA, "t4."
  std::string ano;       // GLO:ANO, "s4"
  std::string mes;       // GLO:MES, "s2"
  std::string prd;       // GLO:PRD, "s2"
  std::string valorUvt;  // RetVlrUVT, "n10.2"
};

// The 20 detail fields of one employee, each already written through its
// column's picture, left to right.
struct ReportDetail {
  std::array<std::string, 20> fields;
};

struct ReportFont {
  std::string typeface;
  int size = 0;
  int color = 0;
  int style = 0;
};

class ReportEngine {
 public:
  virtual ~ReportEngine() = default;
  virtual void open() = 0;
  // Gives every control of the report this font.
  virtual void setFontForAllControls(const ReportFont& font) = 0;
  virtual void setLandscape(int printAreaHeight) = 0;
  // Pages go to the page list (preview mode) instead of the printer.
  virtual void routeToPageList() = 0;
  // Prints one detail line; a page that this line opens shows this header.
  virtual void printDetail(const ReportHeader& header, const ReportDetail& detail) = 0;
  // Ends the last page (also when no line was printed).
  virtual void endReport(const ReportHeader& header) = 0;
  // The page-image file names rendered so far, one per page.
  virtual std::vector<std::string> pageList() const = 0;
  // Sends the collected pages to the printer as its properties stand.
  virtual void printPages(Printer& printer) = 0;
  virtual void emptyPageList() = 0;
  virtual void close() = 0;
};

class PrintPreview {
 public:
  virtual ~PrintPreview() = default;
  // Shows the pages from page 1; true when the user asked for printing.
  virtual bool show(const std::vector<std::string>& pages) = 0;
};

}  // namespace kvpl3::host
