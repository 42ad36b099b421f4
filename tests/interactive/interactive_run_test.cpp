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

using report::testing::kPointsPerUnit;
using report::testing::PdfText;
using report::testing::PdfWord;

// Tolerances in points. A thousandth of an inch is 0.072 points, so 0.3 allows about 4 units
// sideways and 0.6 about 8 units vertically, far less than the 146 units between two detail lines.
constexpr double kXTolerance = 0.3;
constexpr double kYTolerance = 0.6;

// The word nearest to (x, y) in thousandths of an inch; x is the left edge,
// or the right edge when `right`.
std::optional<PdfWord> wordNear(const PdfText& pdf, int page, const std::string& text, int x, int y,
                                bool right) {
  // Stays empty when the page lacks the word, which expectPlaced reports as a missing word rather
  // than a misplaced one. On equal distances the first word found is kept.
  std::optional<PdfWord> best;
  // The sum of the horizontal and vertical offsets in points. The vertical one is taken from the
  // word's yMin, the same edge expectPlaced checks.
  auto distance = [&](const PdfWord& w) {
    return std::abs((right ? w.xMax : w.xMin) - x * kPointsPerUnit) +
           std::abs(w.yMin - y * kPointsPerUnit);
  };
  for (const PdfWord& word : report::testing::wordsOf(pdf, page, text))
    if (!best || distance(word) < distance(*best)) best = word;
  return best;
}

// An expected word, with x and y in thousandths of an inch. The tolerance comes last and has a
// default, so a table row names it only where it needs more room.
struct Placed {
  std::string text;
  int x;
  int y;
  bool right;
  double xTolerance = kXTolerance;  // points
};

// The nearest occurrence is judged, so a word that appears several times on a page passes if one
// of them is in place. The ASSERT leaves only this function: after a missing word the caller still
// checks the rest of its list.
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

// A page takes 44 detail lines, so 45 employees are the smallest number that opens a second page.
TEST(InteractiveReport, FortyFiveEmployeesMakeTwoPages) {
  InteractiveRun r(45);
  terminal::DeviceDefaults defaults;
  defaults.destino = "Pantalla";
  // Comes back as the fourth argument of the print job, job[3].
  defaults.copias = 2;
  defaults.acceptWithoutAsking = true;
  // The device selection and the preview answer are both set up before run(), which consumes them
  // without further input from the test.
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
  // Stops the test before the indexing below if the job has another shape. The fifth argument is
  // counted but not compared.
  ASSERT_EQ(job.size(), 5u);
  EXPECT_EQ(job[0], "-d");
  EXPECT_EQ(job[1], "Oficina");
  EXPECT_EQ(job[2], "-n");
  EXPECT_EQ(job[3], "2");
  PdfText pdf = report::testing::readPdf(r.printedPdf().string());
  ASSERT_EQ(pdf.pages.size(), 2u);

  // Each y is written as 240 plus an offset, so the common top stays apart from the place of the
  // word below it. The whole table is checked on both pages, because the header must repeat on
  // page 2.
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
    // Counts from 0 on its own page, not over the report: employee 45 is index 0 of page 2.
    int index;
    std::string code;
  };
  for (const Line& line : {Line{1, 0, "E001"}, Line{1, 43, "E044"}, Line{2, 0, "E045"}}) {
    // For employee 44 this is 1646 + 43 * 146 = 7924.
    int y = detailTop(line.index);
    expectPlaced(pdf, line.page, {line.code, 21, y, false});
    // The surname, percentage and date read the same for the employees checked, so only the
    // nearness search ties them to this line. A neighbouring line is about 10.5 points away and
    // would fail the y tolerance.
    expectPlaced(pdf, line.page, {"APELLIDO", 542, y, false});
    expectPlaced(pdf, line.page, {"1.50", 2354, y, true});         // previous percentage
    expectPlaced(pdf, line.page, {"10.03.2015", 10813, y, true});  // seniority date
  }
  // Checks the page break from both sides: no line is printed twice or moved to the other page.
  EXPECT_TRUE(report::testing::wordsOf(pdf, 1, "E045").empty());
  EXPECT_TRUE(report::testing::wordsOf(pdf, 2, "E044").empty());
}

TEST(InteractiveReport, LandscapeAndReplacedFontReachTheEngine) {
  // An empty fuente keeps the report's own font, for which either of two names is accepted. A size
  // after the name, as in "DejaVu Sans 7", is not part of the font name expected in the PDF.
  struct Case {
    bool horizontal;
    std::string fuente;
    double widthInches, heightInches;
    std::vector<std::string> fonts;  // any of these
  };
  // clang-format off
  const Case cases[] = {
      {false, "", 14.875, 11.0, {"ArialNarrow", "LiberationSansNarrow"}},
      {true, "", 11.0, 8.5, {"ArialNarrow", "LiberationSansNarrow"}},
      {false, "DejaVu Sans 7", 14.875, 11.0, {"DejaVuSans"}},
      {true, "DejaVu Serif", 11.0, 8.5, {"DejaVuSerif"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("horizontal " + std::to_string(c.horizontal) + ", fuente '" + c.fuente + "'");
    InteractiveRun r(3);
    terminal::DeviceDefaults defaults;
    defaults.horizontal = c.horizontal;
    defaults.fuente = c.fuente;
    defaults.acceptWithoutAsking = true;
    r.selectOnTerminal(defaults);
    r.answerPreview("s\n");
    r.run();

    EXPECT_EQ(r.engine.inner.layout().landscape(), c.horizontal);
    // Both heights hold 44 whole lines of 146: 6490 / 146 is about 44.5 and 6531 / 146 about 44.7.
    EXPECT_EQ(r.engine.inner.layout().printArea().height, c.horizontal ? 6490 : 6531);
    PdfText pdf = report::testing::readPdf(r.printedPdf().string());
    ASSERT_EQ(pdf.pages.size(), 1u);
    // PDF sizes are in points, 72 to the inch: 14.875 inches are 1071 points and 8.5 inches are
    // 612.
    EXPECT_NEAR(pdf.pages[0].width, c.widthInches * 72, 0.01);
    EXPECT_NEAR(pdf.pages[0].height, c.heightInches * 72, 0.01);
    std::vector<std::string> fonts = report::testing::pdfFontNames(r.printedPdf().string());
    // A single font in the file means the replacement reached all the text, with none left in the
    // report's own font. It also guards fonts[0] below.
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_NE(std::find(c.fonts.begin(), c.fonts.end(), fonts[0]), c.fonts.end()) << fonts[0];
    // Every line is on the page: its code, and again in its name.
    for (const char* code : {"E001", "E002", "E003"})
      EXPECT_EQ(report::testing::wordsOf(pdf, 1, code).size(), 2u) << code;
  }
}

// The texts of a metafile, joined by blanks.
std::string metafileText(const std::string& path, const std::filesystem::path& work) {
  // Each text is followed by a blank, so a search finds a word only if the metafile draws it as
  // one piece.
  std::string joined;
  for (const report::testing::SvgText& t : report::testing::readWmfTexts(path, work))
    joined += t.text + " ";
  return joined;
}

bool isPlaceableMetafile(const std::string& path) {
  std::string bytes = readWholeFile(path);
  // The file must be longer than the 22-byte placeable header and the 18-byte metafile header
  // together. The size is tested first, so an empty file is never indexed. The casts are needed
  // because a signed char holding 0xD7 would compare as a negative number.
  return bytes.size() > 22 + 18 && static_cast<unsigned char>(bytes[0]) == 0xD7 &&
         static_cast<unsigned char>(bytes[1]) == 0xCD &&
         static_cast<unsigned char>(bytes[2]) == 0xC6 &&
         static_cast<unsigned char>(bytes[3]) == 0x9A;
}

TEST(InteractiveMetaFile, NonEmptyPageImagesAreCopiedAndIndexed) {
  // With 89 employees the pages open with E001, E045 and E089 (44 + 44 + 1 lines). Emptying page 2
  // drops E045, and E089 then becomes copy 002: copies are numbered without gaps, not by page. No
  // employees still give one page.
  struct Case {
    int employees;
    std::set<int> emptied;  // page images cut to zero bytes
    int pages;
    std::vector<std::string> copied;  // first employee code of each copy
  };
  // clang-format off
  const Case cases[] = {
      {89, {2}, 3, {"E001", "E089"}},
      {89, {}, 3, {"E001", "E045", "E089"}},
      {45, {1, 2}, 2, {}},
      {0, {1}, 1, {}},
  };
  // clang-format on
  const std::string indexHeader =
      "#REPORT,AT(344,2302,9333,8188),PAPER(256,10000,11000)#DETAIL,AT(,,,146)";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.employees) + " employees, " + std::to_string(c.emptied.size()) +
                 " page images emptied");
    InteractiveRun r(c.employees);
    // Must be set before run(), since the page images are cut while the report is being made.
    r.engine.emptied = c.emptied;
    std::string base = r.file("informe");
    terminal::DeviceDefaults defaults;
    defaults.destino = "MetaFile";
    defaults.archivo = base;
    defaults.acceptWithoutAsking = true;
    r.selectOnTerminal(defaults);
    // The print is declined, yet the copies and the index are still expected.
    r.answerPreview("n\n");
    r.run();

    // Emptied pages count here too: the first case sees 3 pages but makes 2 copies.
    ASSERT_EQ(static_cast<int>(r.engine.pagesSeen.size()), c.pages);
    std::vector<std::string> expectedIndex;
    for (size_t i = 0; i < c.copied.size(); ++i) {
      char number[24];
      // Copies count from 001, so the first is "informe001.wmf". The buffer of 24 holds even the
      // 20 digits of the largest 64-bit size_t.
      std::snprintf(number, sizeof number, "%03zu", i + 1);
      std::string copy = base + number + ".wmf";
      expectedIndex.push_back(copy);
      ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
      EXPECT_TRUE(isPlaceableMetafile(copy)) << copy;
      std::string text = metafileText(copy, r.scratch.path());
      EXPECT_NE(text.find(c.copied[i]), std::string::npos) << copy << ": " << text;
      EXPECT_NE(text.find("Semestral"), std::string::npos) << copy;
    }
    char next[24];
    // The number after the last expected copy must be free: after two copies, 003 does not exist.
    std::snprintf(next, sizeof next, "%03zu", c.copied.size() + 1);
    EXPECT_FALSE(std::filesystem::exists(base + next + ".wmf"));

    if (c.copied.empty()) {
      EXPECT_FALSE(std::filesystem::exists(base + ".wsy"));
    } else {
      // The index is compared as a whole, so the header must come first, followed by the full
      // paths in page order and nothing else.
      expectedIndex.insert(expectedIndex.begin(), indexHeader);
      EXPECT_EQ(readLines(base + ".wsy"), expectedIndex);
    }
    // The page images themselves are gone with the report.
    EXPECT_EQ(treeOf(r.engineTemp), std::vector<std::string>{});
  }
}

TEST(InteractiveDestinations, ExportFileDiscoAndPrinterProperties) {
  // "Archivo" is recognised in any of the three spellings, but "Disco" only exactly as written:
  // "disco" and "DISCO" go to the printer like "Pantalla".
  struct Case {
    std::string destino;
    bool exportFile;  // TMPFILE + ".syt"
    bool disco;       // printer switched to the generic printer and to the file
  };
  // clang-format off
  const Case cases[] = {
      {"Archivo", true, false}, {"archivo", true, false}, {"ARCHIVO", true, false},
      {"Disco", false, true},   {"disco", false, false},  {"DISCO", false, false},
      {"Pantalla", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("destino " + c.destino);
    InteractiveRun r(3);
    std::string tmpfile = r.file("salida");
    r.selectScripted(c.destino, tmpfile, 3);
    r.answerPreview("s\n");
    r.run();

    std::vector<std::string> expectedCalls;
    // For "Disco" the switch to the file comes before the calls common to all cases. Those end
    // with "device Oficina" and "to file off", so each run leaves the printer in the same state.
    if (c.disco) expectedCalls = {"device PDF", "to file on", "output " + tmpfile};
    for (const char* call : {"copies 3", "device Oficina", "to file off"})
      expectedCalls.push_back(call);
    EXPECT_EQ(r.printer.calls, expectedCalls);

    // Every destination is previewed.
    EXPECT_NE(r.previewScreen.str().find("Vista previa del reporte: 1 página"), std::string::npos);
    EXPECT_EQ(r.engine.pagesSeen.size(), 1u);

    if (c.exportFile) {
      std::vector<std::string> lines = readLines(tmpfile + ".syt");
      // One header line and one line for each of the 3 employees. The rfind(..., 0) tests below
      // compare only the start of a line.
      ASSERT_EQ(lines.size(), 4u);
      EXPECT_EQ(lines[0].rfind("EMPLEADO|NOMBRE|PTO ANTERIOR|", 0), 0u) << lines[0];
      EXPECT_EQ(lines[1].rfind("E001|APELLIDO E001 NOMBRE|2|2| 1.50|", 0), 0u) << lines[1];
    } else {
      EXPECT_FALSE(std::filesystem::exists(tmpfile + ".syt"));
    }
    EXPECT_FALSE(std::filesystem::exists(tmpfile + ".syt.parcial"));

    if (c.disco) {
      // Printed to the file, not through the printing service.
      EXPECT_EQ(readWholeFile(tmpfile).rfind("%PDF", 0), 0u);
      EXPECT_EQ(report::testing::readPdf(tmpfile).pages.size(), 1u);
      // No printed PDF may appear here, or the report would have gone out twice.
      EXPECT_FALSE(std::filesystem::exists(r.printedPdf()));
    } else {
      // The export adds ".syt" to the name, so the bare name must stay unused unless the
      // destination is "Disco".
      EXPECT_FALSE(std::filesystem::exists(tmpfile));
      std::vector<std::string> job = r.printJobArguments();
      ASSERT_EQ(job.size(), 5u);
      EXPECT_EQ(job[1], "Oficina");
      EXPECT_EQ(job[3], "3");
      EXPECT_EQ(report::testing::readPdf(r.printedPdf().string()).pages.size(), 1u);
    }
  }
}

TEST(InteractiveCancel, CancelledDeviceSelectionLeavesNothing) {
  // In the second case the two empty lines accept the default destination and file, so the cancel
  // comes at the third question. The end of input counts as a cancel too.
  struct Case {
    const char* what;
    std::string typed;
  };
  // clang-format off
  const Case cases[] = {
      {"cancel at the destination", "c\n"},
      {"cancel at the printer, after destination and file", "\n\nc\n"},
      {"end of input", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InteractiveRun r(3);
    // With the trace on, an export destination and answers waiting, a run that went on after the
    // cancel would leave log lines, window text and files for the checks below to find.
    r.data.host.settings["RetDebug"] = "1";
    terminal::DeviceDefaults defaults;
    defaults.destino = "Archivo";
    defaults.archivo = r.file("salida");
    r.selectOnTerminal(defaults, c.typed);
    r.answerQuestions("s\ns\ns\n");
    r.answerPreview("s\n");
    r.run();

    EXPECT_NE(r.deviceScreen.str().find("Selección de salida cancelada."), std::string::npos)
        << r.deviceScreen.str();
    EXPECT_EQ(r.data.host.SYF.GLOBALRESPONSE, 0);
    // No file (export, partial export, report folder, printout), no log line,
    // no update, no window, no preview, no printer change.
    EXPECT_EQ(treeOf(r.scratch.path()), (std::vector<std::string>{"lp", "tmp"}));
    // Stronger than finding no leftovers: the engine never had a working folder at all.
    EXPECT_TRUE(r.engine.workDirectories.empty());
    EXPECT_EQ(r.data.host.log, std::vector<std::string>{});
    EXPECT_TRUE(r.data.host.updates.empty());
    EXPECT_TRUE(r.data.host.statements.empty());
    EXPECT_EQ(r.windowScreen.str(), "");
    EXPECT_EQ(r.previewScreen.str(), "");
    EXPECT_EQ(r.printer.calls, std::vector<std::string>{});
    EXPECT_EQ(r.data.host.lastOutcome.processed, 0);
  }
}

TEST(InteractivePreview, DeclinedPrintKeepsExportAndUpdates) {
  InteractiveRun r(3);
  std::string tmpfile = r.file("salida");
  terminal::DeviceDefaults defaults;
  defaults.destino = "Archivo";
  defaults.archivo = tmpfile;
  defaults.acceptWithoutAsking = true;
  r.selectOnTerminal(defaults);
  r.answerPreview("n\n");
  r.run();

  EXPECT_NE(r.previewScreen.str().find("¿Imprimir el reporte?"), std::string::npos);
  // This file holds the arguments of a print job, so its absence shows that none was started.
  EXPECT_FALSE(std::filesystem::exists(r.file("lp-args.txt")));
  EXPECT_FALSE(std::filesystem::exists(r.printedPdf()));
  EXPECT_EQ(readLines(tmpfile + ".syt").size(), 4u);
  ASSERT_EQ(r.data.host.updates.size(), 3u);
  for (const host::EmployeeRecord& e : r.data.host.updates) {
    EXPECT_EQ(e.Procedimto, "2");
    // 1.5 is the previous percentage, printed as 1.50 in the report. A different value shows that
    // the calculated one was stored although nothing was printed.
    EXPECT_NE(e.PORC_RFTE, 1.5) << e.EMPLEADO;
  }
  // Only the export and the printer's job program stay; the report's
  // temporary folder is gone.
  EXPECT_EQ(treeOf(r.scratch.path()), (std::vector<std::string>{"lp", "salida.syt", "tmp"}));
}

TEST(InteractiveTrace, SigueMostrandoDecidesTheTraceOfLaterEmployees) {
  // The question follows each traced employee, the last one included. With "s\nn\n", E001 is
  // traced and answered yes, E002 is traced and answered no, and E003 runs untraced: 2 questions.
  struct Case {
    std::string answers;
    std::vector<std::string> traced;  // employees whose calculation is traced
    int questions;
  };
  // clang-format off
  const Case cases[] = {
      {"s\nn\n", {"E001", "E002"}, 2},
      {"n\n", {"E001"}, 1},
      {"s\ns\ns\n", {"E001", "E002", "E003"}, 3},
      {"", {"E001"}, 1},  // the end of input answers No
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("answers '" + c.answers + "'");
    InteractiveRun r(3);
    r.data.host.settings["RetDebug"] = "1";
    terminal::DeviceDefaults defaults;
    defaults.acceptWithoutAsking = true;
    r.selectOnTerminal(defaults);
    r.answerQuestions(c.answers);
    r.answerPreview("n\n");
    r.run();

    std::vector<std::string> traced;
    const std::string marker = "INICIA CALCULO EMPLEADO ";
    for (const std::string& line : r.data.host.log) {
      size_t at = line.find(marker);
      // Takes the four characters after the marker, the length of a code such as E001.
      if (at != std::string::npos) traced.push_back(line.substr(at + marker.size(), 4));
    }
    EXPECT_EQ(traced, c.traced);
    std::string screen = r.windowScreen.str();
    int questions = 0;
    // Each search restarts one character after the last match, so no question is counted twice and
    // the loop ends at npos.
    for (size_t at = screen.find("Sigue Mostrando?"); at != std::string::npos;
         at = screen.find("Sigue Mostrando?", at + 1))
      ++questions;
    EXPECT_EQ(questions, c.questions) << screen;
    // All three employees are updated whatever the answers: they decide the trace, not the
    // calculation.
    EXPECT_EQ(r.data.host.updates.size(), 3u);
  }
}

TEST(InteractiveEarlyEnd, InvalidDatesStillEndAndPreviewAnEmptyReport) {
  InteractiveRun r(3);
  // A zero start date makes the run stop before the first employee, but the export, preview and
  // print still take place.
  r.data.host.GLO.F_I = 0;
  std::string tmpfile = r.file("salida");
  terminal::DeviceDefaults defaults;
  defaults.destino = "Archivo";
  defaults.archivo = tmpfile;
  defaults.acceptWithoutAsking = true;
  r.selectOnTerminal(defaults);
  r.answerQuestions("\n");  // the message about the dates
  r.answerPreview("s\n");
  r.run();

  EXPECT_NE(r.windowScreen.str().find("Fechas para el recalculo MAL DEFINIDAS"), std::string::npos)
      << r.windowScreen.str();
  EXPECT_EQ(r.data.host.lastOutcome.processed, 0);
  EXPECT_TRUE(r.data.host.updates.empty());
  // The export holds its header line only; the report one page without lines.
  std::vector<std::string> lines = readLines(tmpfile + ".syt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("EMPLEADO|", 0), 0u);
  ASSERT_EQ(r.engine.pagesSeen.size(), 1u);
  PdfText pdf = report::testing::readPdf(r.printedPdf().string());
  ASSERT_EQ(pdf.pages.size(), 1u);
  // The heading is printed even without detail lines, which tells an empty report from a blank
  // page.
  EXPECT_FALSE(report::testing::wordsOf(pdf, 1, "Semestral").empty());
  EXPECT_TRUE(report::testing::wordsOf(pdf, 1, "E001").empty());
}

}  // namespace
}  // namespace kvpl3::testing
