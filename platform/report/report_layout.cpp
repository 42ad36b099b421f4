/*
 * Describes the report form as two lists of controls and turns a header record and its detail
 * lines into positioned texts. The constructor fills both lists; the setters then change fonts,
 * marks or orientation, and placePage reads the result for each page without altering it.
 * Positions are in thousandths of an inch. Header controls are placed relative to the header band,
 * detail controls relative to the top of their line in the print area.
 */
#include "platform/report/report_layout.h"

#include <array>

#include "platform/report/font_resolution.h"

namespace kvpl3::report {
namespace {

// Detail columns: left edges from the page's left edge. Columns 5 to 20 are
// right-aligned; each field ends where the next column starts, the last one
// at the right edge of the print area.
constexpr std::array<int, 20> kDetailX = {21,   542,  1823, 1958, 2094, 2354, 2635,
                                          3313, 3865, 4510, 5073, 5635, 6156, 6802,
                                          7427, 8063, 8594, 9229, 9781, 10208};
// Compared with the array index, so index 4, at 2094, is the first right-aligned column.
constexpr int kFirstRightAlignedColumn = 4;  // column 5, counted from 0

// A right-aligned caption ends this far before the value it names, as
// "Nómina :" ends before the payroll type.
constexpr int kCaptionGap = 6115 - (5500 + 594);

// The vertical position comes first, as in the add functions below, whereas Control takes x before
// y.
struct Caption {
  int y;
  int x;
  const char* text;
};

// Column captions, two rows within the header band.
constexpr Caption kCaptions[] = {
    {1104, 146, "Empleado"},      {1104, 542, "Apellidos         Nombre"},
    {917, 1646, "Procedimiento"}, {1104, 1771, "Ant."},
    {1104, 1990, "Act."},         {917, 2229, "Porcentaje"},
    {1104, 2229, "Ant."},         {1104, 2417, "Act."},
    {1104, 2771, "Devengados"},   {917, 3375, "Otros Pagos"},
    {1104, 3417, "Salariales"},   {917, 3906, "Ded. Pensiones"},
    {1104, 4063, "y AFC"},        {917, 4969, "Variables y/o Deducciones"},
    {1104, 4583, "Vivienda"},     {1104, 5104, "Salud Prep"},
    {1104, 5646, "Dependiente"},  {1104, 6365, "Salud"},
    {917, 6854, "Rentas"},        {1104, 6865, "Excenta"},
    {1094, 7688, "Base "},        {917, 8229, "Salario"},
    {1104, 8219, "Excento"},      {917, 8813, "Base "},
    {1104, 8750, "Gravable"},     {917, 9448, "Base"},
    {1104, 9458, "Mes"},          {917, 9958, "Base"},
    {1104, 9969, "UVT"},          {917, 10344, "Fecha"},
    {1104, 10229, "Antiguedad"},
};

// Trailing blanks of a right-aligned text would push it off its edge.
std::string withoutTrailingBlanks(const std::string& text) {
  // Only blanks at the end go; leading ones stay, and a text of nothing but blanks becomes empty.
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

host::ReportFont defaultReportFont() {
  host::ReportFont font;
  font.typeface = std::string(kReportTypeface);
  font.size = 6;
  font.color = 0;
  // Plain weight 400 with none of the italic, underline or strikeout bits.
  font.style = 400;
  return font;
}

std::string pageNumberText(int pageNumber) {
  std::string number = std::to_string(pageNumber);
  // Pads to four characters: 7 becomes three blanks and the digit, while 12345 is left whole.
  if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
  return "Página " + number;
}

ReportLayout::ReportLayout() {
  using H = host::ReportHeader;
  // Controls are drawn in the order they are added. A width of 0 does no harm to left-aligned
  // fields, since the painter uses the width only for right alignment.
  addHeaderField(21, 31, 3573, &H::empresa);
  addHeaderText(42, 4979, "Cálculo Semestral de Retención en la Fuente");
  addPageNumber(21, 9396, 1250);
  addHeaderText(198, 31, "Sistema - Talvoran");
  // The right edge is 5500 + 594 = 6094, which is 21 short of the payroll type at 6115. That
  // distance is kCaptionGap.
  addHeaderText(208, 5500, "Nómina :", Align::Right, 594);
  addHeaderField(208, 6115, 0, &H::tipoNom);
  addHeaderField(208, 6323, 0, &H::claseNom);
  // The width is worked out backwards from the value at 9656: 9656 - 21 - 9302 = 333, so the
  // caption ends at 9635. The caption for the hour gets 270 from 9365 and ends at the same edge.
  addHeaderText(198, 9302, "Fecha :", Align::Right, 9656 - kCaptionGap - 9302);
  addHeaderField(198, 9656, 0, &H::fecha);
  addHeaderText(365, 31, "Ref - KVPL3");
  addHeaderField(365, 1583, 0, &H::usuario);
  addHeaderText(365, 9365, "Hora :", Align::Right, 9656 - kCaptionGap - 9365);
  addHeaderField(365, 9656, 0, &H::hora);
  addHeaderText(406, 4896, "Del :");
  addHeaderField(406, 5198, 0, &H::ano);
  addHeaderField(406, 5542, 0, &H::mes);
  addHeaderField(406, 5792, 0, &H::prd);
  addHeaderText(406, 6063, "Al :");
  addHeaderText(604, 5240, "Valor UVT :");
  addHeaderField(604, 5917, 0, &H::valorUvt);
  for (const Caption& caption : kCaptions) {
    addHeaderText(caption.y, caption.x, caption.text);
  }
  addDetailFields();
}

void ReportLayout::addHeaderText(int y, int x, std::string text, Align align, int width) {
  HeaderControl control;
  control.control = Control{x, y, width, align, defaultReportFont()};
  control.source = Source::Literal;
  control.literal = std::move(text);
  header_.push_back(std::move(control));
}

// Stores which member of the header to show, not its value. placePage reads that member from the
// header of the page it is laying out, so the same control can show different text on each page.
void ReportLayout::addHeaderField(int y, int x, int width, std::string host::ReportHeader::*field) {
  HeaderControl control;
  control.control = Control{x, y, width, Align::Left, defaultReportFont()};
  control.source = Source::HeaderField;
  control.field = field;
  header_.push_back(std::move(control));
}

void ReportLayout::addPageNumber(int y, int x, int width) {
  HeaderControl control;
  control.control = Control{x, y, width, Align::Left, defaultReportFont()};
  control.source = Source::PageNumber;
  header_.push_back(std::move(control));
}

void ReportLayout::addDetailFields() {
  for (size_t i = 0; i < kDetailX.size(); ++i) {
    // Column 5 runs from 2094 to 2354, so it is 260 wide and its values end at 2354. The last
    // column has no successor and takes the right edge of the print area.
    int right = i + 1 < kDetailX.size() ? kDetailX[i + 1] : kPrintArea.x + kPrintArea.width;
    Align align = static_cast<int>(i) >= kFirstRightAlignedColumn ? Align::Right : Align::Left;
    detail_.push_back(Control{kDetailX[i], 0, right - kDetailX[i], align, defaultReportFont()});
  }
}

// Replaces the whole font, so the heavier weight set by markEveryPage is overwritten too. Controls
// added afterwards start again from the default font.
void ReportLayout::setFontForAllControls(const host::ReportFont& font) {
  for (HeaderControl& control : header_) control.control.font = font;
  for (Control& control : detail_) control.font = font;
}

void ReportLayout::markEveryPage(std::string text) {
  addHeaderText(604, 31, std::move(text));
  // back() is the control just added. Each call adds another one at the same place instead of
  // replacing the earlier text.
  header_.back().control.font.style = 700;
}

// Affects the page size, the height of the print area and so the lines per page. Column positions
// and the width of the print area stay as they are.
void ReportLayout::setLandscape(int printAreaHeight) {
  landscape_ = true;
  printAreaHeight_ = printAreaHeight;
}

PageSize ReportLayout::pageSize() const { return landscape_ ? kLandscapePage : kUprightPage; }

Rect ReportLayout::printArea() const {
  Rect area = kPrintArea;
  area.height = printAreaHeight_;
  return area;
}

int ReportLayout::linesPerPage() const {
  // The division drops a remainder too small for a full line. The lower bound of 1 covers a height
  // smaller than one line, zero or negative.
  int lines = printAreaHeight_ / kDetailLineHeight;
  return lines < 1 ? 1 : lines;
}

// Places all lines it is given without checking them against linesPerPage(); splitting the report
// into pages is up to the caller. The page number matters only to the page number control.
std::vector<PlacedText> ReportLayout::placePage(const host::ReportHeader& header,
                                                const std::vector<host::ReportDetail>& lines,
                                                int pageNumber) const {
  std::vector<PlacedText> texts;
  for (const HeaderControl& control : header_) {
    PlacedText placed;
    placed.x = control.control.x;
    placed.y = kHeaderBand.y + control.control.y;
    placed.width = control.control.width;
    placed.align = control.control.align;
    placed.font = control.control.font;
    switch (control.source) {
      case Source::Literal:
        placed.text = control.literal;
        break;
      case Source::HeaderField:
        placed.text = header.*control.field;
        break;
      case Source::PageNumber:
        placed.text = pageNumberText(pageNumber);
        break;
    }
    texts.push_back(std::move(placed));
  }
  Rect area = printArea();
  for (size_t line = 0; line < lines.size(); ++line) {
    // The first line sits at the top of the print area and each further one a fixed height lower,
    // so line index 2 starts two line heights down.
    int top = area.y + static_cast<int>(line) * kDetailLineHeight;
    for (size_t column = 0; column < detail_.size(); ++column) {
      const Control& control = detail_[column];
      // Each line must carry at least as many fields as there are detail columns, in column order.
      const std::string& value = lines[line].fields[column];
      // Only right-aligned values lose their trailing blanks; in left-aligned ones these do not
      // move the start of the text.
      PlacedText placed{
          control.x,     top + control.y,
          control.width, control.align,
          control.font,  control.align == Align::Right ? withoutTrailingBlanks(value) : value};
      texts.push_back(std::move(placed));
    }
  }
  return texts;
}

}  // namespace kvpl3::report
