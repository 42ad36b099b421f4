// The payroll report's page model: where every text of a page goes, in
// thousandths of an inch, and with which font. Rendering (PDF, PNG, WMF)
// draws exactly what placePage returns.
#pragma once

#include <string>
#include <vector>

#include "host/report.h"

namespace kvpl3::report {

enum class Align { Left, Right };

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Bands of the page, positions from the page's top left corner.
inline constexpr Rect kHeaderBand{167, 240, 10656, 1406};
inline constexpr Rect kPrintArea{167, 1646, 10646, 6531};
inline constexpr Rect kFooterBand{177, 8167, 10635, 188};
inline constexpr int kLandscapePrintAreaHeight = 6490;
inline constexpr int kDetailLineHeight = 146;

struct PageSize {
  int width = 0;
  int height = 0;
};

// The layout spans 10.8 inches across and 8.4 down: upright it is printed
// on wide listing paper (14 7/8 by 11 inches), in landscape on a letter
// sheet turned on its side.
inline constexpr PageSize kUprightPage{14875, 11000};
inline constexpr PageSize kLandscapePage{11000, 8500};

// The report's own font: Arial Narrow, 6 points, regular, black.
host::ReportFont defaultReportFont();

// One text where a page shows it. y is the top of the text line from the
// top of the page; a right-aligned text ends at x + width.
struct PlacedText {
  int x = 0;
  int y = 0;
  int width = 0;
  Align align = Align::Left;
  host::ReportFont font;
  std::string text;
};

// The text of the page number control: "Página " and the number
// right-aligned in four positions.
std::string pageNumberText(int pageNumber);

class ReportLayout {
 public:
  ReportLayout();

  // Every control (header texts, header fields, captions, detail fields)
  // gets this font.
  void setFontForAllControls(const host::ReportFont& font);
  void setLandscape(int printAreaHeight);
  // A text every page shows in its header band, in bold, left of the UVT
  // value (a simulation's pages say so).
  void markEveryPage(std::string text);

  bool landscape() const { return landscape_; }
  PageSize pageSize() const;
  Rect printArea() const;
  // Detail lines that fit in the print area (44 both ways).
  int linesPerPage() const;

  // The texts of one page: its header band and its detail lines.
  std::vector<PlacedText> placePage(const host::ReportHeader& header,
                                    const std::vector<host::ReportDetail>& lines,
                                    int pageNumber) const;

 private:
  enum class Source { Literal, HeaderField, PageNumber };

  struct Control {
    int x = 0;      // from the page's left edge
    int y = 0;      // from the top of its band
    int width = 0;  // the width a right-aligned text ends in
    Align align = Align::Left;
    host::ReportFont font;
  };

  struct HeaderControl {
    Control control;
    Source source = Source::Literal;
    std::string literal;
    std::string host::ReportHeader::*field = nullptr;
  };

  void addHeaderText(int y, int x, std::string text, Align align = Align::Left, int width = 0);
  void addHeaderField(int y, int x, int width, std::string host::ReportHeader::*field);
  void addPageNumber(int y, int x, int width);
  void addDetailFields();

  std::vector<HeaderControl> header_;
  std::vector<Control> detail_;
  bool landscape_ = false;
  int printAreaHeight_ = kPrintArea.height;
};

}  // namespace kvpl3::report
