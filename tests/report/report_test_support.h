// Shared pieces of the report tests: sample header and lines, words read
// back from a PDF with pdftotext, texts read back from a metafile with
// libwmf's wmf2svg.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/report.h"

namespace kvpl3::report::testing {

// Points per thousandth of an inch.
inline constexpr double kPointsPerUnit = 0.072;

host::ReportHeader sampleHeader(const std::string& valorUvt = "  26841.00");
// A line whose every field is distinct: "E<n>" for the code, the name, and
// numbers for the right-aligned columns.
host::ReportDetail sampleLine(int number);

struct PdfWord {
  int page = 0;                                   // from 1
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points
  std::string text;
};

struct PdfPage {
  double width = 0;  // points
  double height = 0;
};

struct PdfText {
  std::vector<PdfPage> pages;
  std::vector<PdfWord> words;
};

// Runs `pdftotext -bbox` and parses its words; fails the test when the tool
// does not run.
PdfText readPdf(const std::string& path);

// Words of a page with this text, in reading order.
std::vector<PdfWord> wordsOf(const PdfText& pdf, int page, const std::string& text);

struct SvgText {
  double x = 0;
  double y = 0;
  std::string text;  // as the metafile holds it (Windows-1252)
};

// Converts a metafile with wmf2svg and returns its text elements.
std::vector<SvgText> readWmfTexts(const std::string& path,
                                  const std::filesystem::path& workDirectory);

// The names of the fonts pdffonts lists.
std::vector<std::string> pdfFontNames(const std::string& path);

// A fresh directory for a test's files, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kvpl3::report::testing
