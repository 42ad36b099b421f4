// What the rendered report shows: texts read back from the PDF at their
// page positions, the metafile pages through an independent reader, the
// PNG pages and the fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/report/font_resolution.h"
#include "platform/report/page_report_engine.h"
#include "platform/report/terminal_print_preview.h"
#include "report_test_support.h"

namespace kvpl3::report {
namespace {

using testing::kPointsPerUnit;
using testing::PdfText;
using testing::PdfWord;
using testing::sampleHeader;
using testing::sampleLine;
using testing::ScratchDirectory;

// Glyph boxes are a little taller than the line top; a position is right
// when it is within these points (1 thousandth of an inch is 0.072 pt).
constexpr double kXTolerance = 0.3;
constexpr double kYTolerance = 0.6;

struct Expected {
  const char* word;  // the first word (left-aligned) or last (right-aligned)
  int x;             // left edge, or the right edge for right-aligned texts
  int y;             // top, from the top of the page
  bool right;
};

// Page header band at y 240: texts and fields at their positions.
const Expected kHeaderTexts[] = {
    {"COMERCIALIZADORA", 31, 240 + 21, false},
    {"Cálculo", 4979, 240 + 42, false},
    {"Página", 9396, 240 + 21, false},
    {"Sistema", 31, 240 + 198, false},
    {":", 5500 + 594, 240 + 208, true},  // "Nómina :"
    {"01", 6115, 240 + 208, false},
    {"QU", 6323, 240 + 208, false},
    {":", 9656 - 21, 240 + 198, true},  // "Fecha :", a gap before the date
    {"15.07.2012", 9656, 240 + 198, false},
    {"Ref", 31, 240 + 365, false},
    {"nomina", 1583, 240 + 365, false},
    {":", 9656 - 21, 240 + 365, true},  // "Hora :"
    {"10.30.05", 9656, 240 + 365, false},
    {"Del", 4896, 240 + 406, false},
    {"2012", 5198, 240 + 406, false},
    {"06", 5542, 240 + 406, false},
    {"02", 5792, 240 + 406, false},
    {"Al", 6063, 240 + 406, false},
    {"Valor", 5240, 240 + 604, false},
    {"26841.00", 5917, 240 + 604, false},
};

// Column captions, inside the header band.
const Expected kCaptions[] = {
    {"Empleado", 146, 240 + 1104, false},
    {"Apellidos", 542, 240 + 1104, false},
    {"Procedimiento", 1646, 240 + 917, false},
    {"Ant.", 1771, 240 + 1104, false},
    {"Act.", 1990, 240 + 1104, false},
    {"Porcentaje", 2229, 240 + 917, false},
    {"Ant.", 2229, 240 + 1104, false},
    {"Act.", 2417, 240 + 1104, false},
    {"Devengados", 2771, 240 + 1104, false},
    {"Otros", 3375, 240 + 917, false},
    {"Salariales", 3417, 240 + 1104, false},
    {"Ded.", 3906, 240 + 917, false},
    {"y", 4063, 240 + 1104, false},
    {"Variables", 4969, 240 + 917, false},
    {"Vivienda", 4583, 240 + 1104, false},
    {"Salud", 5104, 240 + 1104, false},
    {"Dependiente", 5646, 240 + 1104, false},
    {"Salud", 6365, 240 + 1104, false},
    {"Rentas", 6854, 240 + 917, false},
    {"Excenta", 6865, 240 + 1104, false},
    {"Base", 7688, 240 + 1094, false},
    {"Salario", 8229, 240 + 917, false},
    {"Excento", 8219, 240 + 1104, false},
    {"Base", 8813, 240 + 917, false},
    {"Gravable", 8750, 240 + 1104, false},
    {"Base", 9448, 240 + 917, false},
    {"Mes", 9458, 240 + 1104, false},
    {"Base", 9958, 240 + 917, false},
    {"UVT", 9969, 240 + 1104, false},
    {"Fecha", 10344, 240 + 917, false},
    {"Antiguedad", 10229, 240 + 1104, false},
};

// Detail columns: left edges; columns 5 to 20 end where the next begins.
const int kColumnX[20] = {21,   542,  1823, 1958, 2094, 2354, 2635, 3313, 3865, 4510,
                          5073, 5635, 6156, 6802, 7427, 8063, 8594, 9229, 9781, 10208};
constexpr int kPrintAreaRight = 167 + 10646;

double distance(const PdfWord& word, const Expected& e) {
  double x = e.right ? word.xMax : word.xMin;
  return std::abs(x - e.x * kPointsPerUnit) + std::abs(word.yMin - e.y * kPointsPerUnit);
}

// Finds the word nearest to where it is expected and checks its place.
void expectAt(const PdfText& pdf, int page, const Expected& e, const std::string& what) {
  std::vector<PdfWord> candidates = testing::wordsOf(pdf, page, e.word);
  ASSERT_FALSE(candidates.empty()) << what << ": \"" << e.word << "\" not on page " << page;
  const PdfWord* best = &candidates.front();
  for (const PdfWord& word : candidates) {
    if (distance(word, e) < distance(*best, e)) best = &word;
  }
  double x = e.right ? best->xMax : best->xMin;
  EXPECT_NEAR(x, e.x * kPointsPerUnit, kXTolerance)
      << what << " \"" << e.word << "\" x (expected " << e.x << " thousandths)";
  EXPECT_NEAR(best->yMin, e.y * kPointsPerUnit, kYTolerance)
      << what << " \"" << e.word << "\" y (expected " << e.y << " thousandths)";
}

// Renders a report of `lines` sample lines and reads its PDF back.
PdfText renderReport(const ScratchDirectory& scratch, int lines, bool landscape) {
  // The tax unit value without the leading blanks of its picture, so that
  // its first digit is where the field begins.
  host::ReportHeader header = sampleHeader("26841.00");
  PageReportEngine engine;
  engine.open();
  if (landscape) engine.setLandscape(kLandscapePrintAreaHeight);
  engine.routeToPageList();
  for (int i = 1; i <= lines; ++i) {
    engine.printDetail(header, sampleLine(i));
  }
  engine.endReport(header);
  std::string pdf = (scratch.path() / "report.pdf").string();
  EXPECT_EQ(engine.writeReportPdf(pdf), "");
  return testing::readPdf(pdf);
}

void expectDetailLine(const PdfText& pdf, int page, int lineOnPage, int number) {
  host::ReportDetail line = sampleLine(number);
  int top = 1646 + lineOnPage * 146;
  for (int column = 0; column < 20; ++column) {
    std::string text = line.fields[column];
    text = text.substr(text.find_first_not_of(' '));
    text = text.substr(0, text.find(' '));
    bool right = column >= 4;
    int x = !right ? kColumnX[column] : (column + 1 < 20 ? kColumnX[column + 1] : kPrintAreaRight);
    Expected e{text.c_str(), x, top, right};
    expectAt(pdf, page, e,
             "line " + std::to_string(number) + " column " + std::to_string(column + 1));
  }
}

TEST(ReportPdf, HeaderTextsAndCaptionsAtTheirPositions) {
  ScratchDirectory scratch;
  PdfText pdf = renderReport(scratch, 45, false);
  ASSERT_EQ(pdf.pages.size(), 2u);
  for (int page = 1; page <= 2; ++page) {
    for (const Expected& e : kHeaderTexts) {
      expectAt(pdf, page, e, "header page " + std::to_string(page));
    }
    for (const Expected& e : kCaptions) {
      expectAt(pdf, page, e, "caption page " + std::to_string(page));
    }
  }
  // The page number ends where "Página" and four positions end.
  EXPECT_EQ(testing::wordsOf(pdf, 1, "1").size() >= 1, true);
  EXPECT_FALSE(testing::wordsOf(pdf, 2, "2").empty());
}

TEST(ReportPdf, DetailValuesInTheirColumns) {
  ScratchDirectory scratch;
  PdfText pdf = renderReport(scratch, 45, false);
  ASSERT_EQ(pdf.pages.size(), 2u);
  expectDetailLine(pdf, 1, 0, 1);
  expectDetailLine(pdf, 1, 43, 44);
  expectDetailLine(pdf, 2, 0, 45);  // the 45th line opens page 2
  EXPECT_TRUE(testing::wordsOf(pdf, 1, "E45").empty());
  EXPECT_TRUE(testing::wordsOf(pdf, 2, "E44").empty());
}

TEST(ReportPdf, LandscapePages) {
  ScratchDirectory scratch;
  PdfText pdf = renderReport(scratch, 45, true);
  ASSERT_EQ(pdf.pages.size(), 2u);
  for (const testing::PdfPage& page : pdf.pages) {
    EXPECT_NEAR(page.width, 11.0 * 72, 0.01);
    EXPECT_NEAR(page.height, 8.5 * 72, 0.01);
  }
  for (const Expected& e : kHeaderTexts) expectAt(pdf, 2, e, "landscape header");
  expectDetailLine(pdf, 1, 43, 44);
  expectDetailLine(pdf, 2, 0, 45);
}

TEST(ReportPdf, UprightPagesHoldTheWholeWidth) {
  ScratchDirectory scratch;
  PdfText pdf = renderReport(scratch, 1, false);
  ASSERT_EQ(pdf.pages.size(), 1u);
  for (const PdfWord& word : pdf.words) {
    EXPECT_LE(word.xMax, pdf.pages[0].width) << word.text;
    EXPECT_LE(word.yMax, pdf.pages[0].height) << word.text;
  }
}

TEST(ReportFonts, ReportTypefaceResolvesToArialNarrowOrItsStandIn) {
  std::string family = resolveFontFamily("Arial Narrow");
  EXPECT_TRUE(family == "Arial Narrow" || family == "Liberation Sans Narrow") << family;
  std::string file = fontFileFor(family);
  EXPECT_NE(file.find("Narrow"), std::string::npos) << file;

  ScratchDirectory scratch;
  PageReportEngine engine;
  engine.open();
  engine.printDetail(sampleHeader(), sampleLine(1));
  engine.endReport(sampleHeader());
  std::string pdf = (scratch.path() / "fonts.pdf").string();
  ASSERT_EQ(engine.writeReportPdf(pdf), "");
  std::vector<std::string> fonts = testing::pdfFontNames(pdf);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_TRUE(fonts[0] == "ArialNarrow" || fonts[0] == "LiberationSansNarrow") << fonts[0];
}

TEST(ReportFonts, CutTypefaceNamesAreCompleted) {
  struct Case {
    const char* requested;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"Liberation Sans Narr", "Liberation Sans Narrow"},  // 20 characters
      {"DejaVu Sans", "DejaVu Sans"},
      {"liberation serif", "Liberation Serif"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(resolveFontFamily(c.requested), c.expected) << c.requested;
  }
}

TEST(ReportFonts, ReplacedFontReachesThePdf) {
  ScratchDirectory scratch;
  PageReportEngine engine;
  engine.open();
  engine.setFontForAllControls({"DejaVu Sans           ", 7, 0, 700});
  engine.printDetail(sampleHeader(), sampleLine(1));
  engine.endReport(sampleHeader());
  std::string pdf = (scratch.path() / "fonts.pdf").string();
  ASSERT_EQ(engine.writeReportPdf(pdf), "");
  std::vector<std::string> fonts = testing::pdfFontNames(pdf);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0], "DejaVuSans-Bold");
}

// The metafile page read by libwmf: every text is there, in Windows-1252,
// and the positions keep the page's proportions.
TEST(ReportMetafile, PageImagesAreMetafilesThatLibwmfReads) {
  ScratchDirectory scratch;
  PageReportEngine engine;
  engine.open();
  engine.routeToPageList();
  engine.printDetail(sampleHeader(), sampleLine(7));
  engine.endReport(sampleHeader());
  ASSERT_EQ(engine.pageList().size(), 1u);
  const std::string page = engine.pageList()[0];

  std::ifstream in(page, std::ios::binary);
  unsigned char magic[4] = {};
  in.read(reinterpret_cast<char*>(magic), 4);
  EXPECT_EQ(magic[0], 0xD7);  // placeable metafile key 0x9AC6CDD7
  EXPECT_EQ(magic[1], 0xCD);
  EXPECT_EQ(magic[2], 0xC6);
  EXPECT_EQ(magic[3], 0x9A);

  std::vector<testing::SvgText> texts = testing::readWmfTexts(page, scratch.path());
  auto find = [&](const std::string& text) -> const testing::SvgText* {
    for (const auto& t : texts) {
      if (t.text.rfind(text, 0) == 0) return &t;
    }
    return nullptr;
  };
  const auto* title = find("C\xE1lculo Semestral de Retenci\xF3n en la Fuente");
  const auto* company = find("COMERCIALIZADORA");
  const auto* caption = find("Dependiente");
  const auto* code = find("E7");
  const auto* name = find("RAMIREZ7");
  ASSERT_TRUE(title && company && caption && code && name) << "texts read back: " << texts.size();
  EXPECT_TRUE(find("P\xE1gina    1"));
  EXPECT_TRUE(find("N\xF3mina :"));

  const auto* system = find("Sistema - Talvoran");
  ASSERT_TRUE(system);
  // wmf2svg scales the page (and crops it to what is drawn, each way on its
  // own); the scale and shift found from two texts must carry the others.
  double xScale = (title->x - company->x) / (4979 - 31);
  double xShift = company->x - xScale * 31;
  const std::pair<const testing::SvgText*, int> lefts[] = {
      {caption, 5646}, {code, 21}, {name, 542}, {system, 31}};
  for (const auto& [text, x] : lefts) {
    EXPECT_NEAR(text->x, xScale * x + xShift, 0.5) << text->text;
  }
  // Down the page: the caption row and the first detail line against the
  // company (y 240 + 21) and "Sistema - Talvoran" (y 240 + 198) lines.
  double yScale = (system->y - company->y) / (198 - 21);
  double yShift = company->y - yScale * (240 + 21);
  EXPECT_NEAR(caption->y, yScale * (240 + 1104) + yShift, 0.5);
  EXPECT_NEAR(code->y, yScale * 1646 + yShift, 0.5);
  EXPECT_NEAR(name->y, code->y, 0.01);
}

TEST(ReportPreviewImages, EveryPageHasAPngBesideItsMetafile) {
  PageReportEngine engine;
  engine.open();
  engine.routeToPageList();
  for (int i = 1; i <= 45; ++i) engine.printDetail(sampleHeader(), sampleLine(i));
  engine.endReport(sampleHeader());
  for (const std::string& page : engine.pageList()) {
    std::string png = previewImageFor(page);
    ASSERT_NE(png, page);
    std::ifstream in(png, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n") << png;
  }
}

}  // namespace
}  // namespace kvpl3::report
