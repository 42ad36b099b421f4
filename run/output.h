// The run's results as they leave the module: the '|'-separated export file
// and the printed report's header and detail line.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/data_files.h"
#include "host/report.h"

namespace kvpl3 {

class Procedure;

// A text column of the export as written: without trailing blanks, each
// character that would break the file ('|', a line break, any other control
// character, a byte that is not UTF-8; see run/text_safety.h) replaced by a
// blank, and how many were replaced.
struct ExportText {
  std::string_view column;
  std::string text;
  std::size_t replaced = 0;
};
// The current employee's text columns: EMPLEADO, NOMBRE, PTO ANTERIOR and
// PTO ACTUAL.
std::array<ExportText, 4> exportTexts(const Procedure& p);

// The header line: the 21 column names, each followed by "|".
std::string exportHeaderLine();
// The data line of the current employee. Every numeric column is read back
// through its field's own picture and written through the export picture,
// full width with its leading blanks; the text columns are written as
// exportTexts gives them. The line is never cut: cutting it would drop the
// last columns of employees with long codes and names.
std::string exportDataLine(const Procedure& p);
// The same line with the text columns exportTexts(p) gave.
std::string exportDataLine(const Procedure& p, const std::array<ExportText, 4>& texts);

// The current employee's results as its export line shows them: the texts
// as written and every figure read back from its column's text.
host::EmployeeResult employeeResult(const Procedure& p);
// The same results with the text columns exportTexts(p) gave.
host::EmployeeResult employeeResult(const Procedure& p, const std::array<ExportText, 4>& texts);

// The page-header texts as they stand now (the report shows, on each page,
// the values held when the page starts).
host::ReportHeader reportHeader(const Procedure& p);
// The 20 detail fields of the current employee, each written through its
// column's picture.
host::ReportDetail reportDetail(const Procedure& p);

}  // namespace kvpl3
