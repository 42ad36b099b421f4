// Whole interactive runs of the module with the real report engine,
// printer, preview, windows and text files: the report's pages and what
// they show, landscape and font replacement, the page-image copies of a
// MetaFile run, the destinations and the printer, a cancelled device
// selection and a declined print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/interactive/interactive_run.h"

namespace kvpl3::testing {
namespace {

using report::testing::PdfText;
using report::testing::PdfWord;
using report::testing::kPointsPerUnit;

constexpr double kXTolerance = 0.3;
constexpr double kYTolerance = 0.6;

// The word nearest to (x, y) in thousandths of an inch; x is the left edge,
// or the right edge when `right`.
std::optional<PdfWord> wordNear(const PdfText& pdf, int page, const std::string& text, int x,
                                int y, bool right) {
  std::optional<PdfWord> best;
  auto distance = [&](const PdfWord& w) {
    return std::abs((right ? w.xMax : w.xMin) - x * kPointsPerUnit) +
           std::abs(w.yMin - y * kPointsPerUnit);
  };
  for (const PdfWord& word : report::testing::wordsOf(pdf, page, text))
    if (!best || distance(word) < distance(*best)) best = word;
  return best;
}

struct Placed {
  std::string text;
  int x;
  int y;
  bool right;
  double xTolerance = kXTolerance;  // points
};

void expectPlaced(const PdfText& pdf, int page, const Placed& e) {
  std::optional<PdfWord> word = wordNear(pdf, page, e.text, e.x, e.y, e.right);
  ASSERT_TRUE(word) << "\"" << e.text << "\" not on page " << page;
  EXPECT_NEAR(e.right ? word->xMax : word->xMin, e.x * kPointsPerUnit, e.xTolerance)
      << "\"" << e.text << "\" on page " << page << ", expected x " << e.x;
  EXPECT_NEAR(word->yMin, e.y * kPointsPerUnit, kYTolerance)
      << "\"" << e.text << "\" on page " << page << ", expected y " << e.y;
}

// Top of the detail line `index` (from 0) of a page.
int detailTop(int index) { return 1646 + index * 146; }

TEST(InteractiveReport, FortyFiveEmployeesMakeTwoPages) {
  InteractiveRun r(45);
  terminal::DeviceDefaults defaults;
  defaults.destino = "Pantalla";
  defaults.copias = 2;
  defaults.acceptWithoutAsking = true;
  r.selectOnTerminal(defaults);
  r.answerPreview("s\n");
  r.run();

  ASSERT_EQ(r.engine.pagesSeen.size(), 2u);
  for (const std::string& page : r.engine.pagesSeen)
    EXPECT_EQ(std::filesystem::path(page).extension(), ".wmf") << page;
  EXPECT_NE(r.previewScreen.str().find("Vista previa del reporte: 2 páginas"), std::string::npos)
      << r.previewScreen.str();
  EXPECT_EQ(r.data.host.lastOutcome.processed, 45);

  // The accepted preview sent one job of two copies to the printer.
  std::vector<std::string> job = r.printJobArguments();
  ASSERT_EQ(job.size(), 5u);
  EXPECT_EQ(job[0], "-d");
  EXPECT_EQ(job[1], "Oficina");
  EXPECT_EQ(job[2], "-n");
  EXPECT_EQ(job[3], "2");
  PdfText pdf = report::testing::readPdf(r.printedPdf().string());
  ASSERT_EQ(pdf.pages.size(), 2u);

  const Placed header[] = {
      {"COMERCIALIZADORA", 31, 240 + 21, false},
      {"Cálculo", 4979, 240 + 42, false},
      {"Página", 9396, 240 + 21, false},
      {"Sistema", 31, 240 + 198, false},
      {"01", 6115, 240 + 208, false},
      {"QU", 6323, 240 + 208, false},
      {"nomina", 1583, 240 + 365, false},
      {"Valor", 5240, 240 + 604, false},
      // The tax unit value ("n10.2") starts with the blank of its picture.
      {"52,374.00", 5917 + 10, 240 + 604, false, 1.0},
      {"Empleado", 146, 240 + 1104, false},
      {"Devengados", 2771, 240 + 1104, false},
  };
  for (int page = 1; page <= 2; ++page)
    for (const Placed& e : header) expectPlaced(pdf, page, e);

  // Employees 1 and 44 on page 1, employee 45 opens page 2.
  struct Line {
    int page;
    int index;
    std::string code;
  };
  for (const Line& line : {Line{1, 0, "E001"}, Line{1, 43, "E044"}, Line{2, 0, "E045"}}) {
    int y = detailTop(line.index);
    expectPlaced(pdf, line.page, {line.code, 21, y, false});
    expectPlaced(pdf, line.page, {"APELLIDO", 542, y, false});
    expectPlaced(pdf, line.page, {"1.50", 2354, y, true});        // previous percentage
    expectPlaced(pdf, line.page, {"10.03.2015", 10813, y, true});  // seniority date
  }
  EXPECT_TRUE(report::testing::wordsOf(pdf, 1, "E045").empty());
  EXPECT_TRUE(report::testing::wordsOf(pdf, 2, "E044").empty());
}

}  // namespace
}  // namespace kvpl3::testing
