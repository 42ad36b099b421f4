// kvpl3 exportar: a stored run's results written as a workbook, a CSV text
// or a JSON document, every figure a plain number.
#pragma once

#include <ostream>
#include <string>

#include "platform/store/run_export.h"

namespace kvpl3::cli {

// The CSV dialect: ';' with a decimal comma (what Excel reads with the
// Colombian regional settings) or ',' with a decimal point.
enum class CsvDialect { kSemicolon, kComma };

// The file's columns, in order: the same names head the sheet, the CSV text
// and each employee's object in JSON.
const std::vector<std::string>& exportColumnNames();

void writeCsv(std::ostream& out, const store::ExportedRun& run, CsvDialect dialect);
void writeJson(std::ostream& out, const store::ExportedRun& run);
// Writes the workbook to the path; throws std::runtime_error (Spanish,
// naming shownPath) when it cannot be written.
void writeWorkbook(const std::string& path, const std::string& shownPath,
                   const store::ExportedRun& run);

}  // namespace kvpl3::cli
