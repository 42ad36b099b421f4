// A report whose page files are made only when asked for: the preview draws
// the pages the user looks at, the metafiles are written only when wanted,
// the PDF only when the report is printed, and the folder never holds more
// than a few page images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/report/cups_printer.h"
#include "platform/report/page_report_engine.h"
#include "platform/report/terminal_print_preview.h"
#include "report_test_support.h"

namespace kvpl3::report {
namespace {

using testing::sampleHeader;
using testing::sampleLine;
using testing::ScratchDirectory;

// 44 lines fill a page.
constexpr int kLinesPerPage = 44;

// Callers choose on-demand page files before this call, since it opens the report and prints it to
// its end. The line count is the smallest that reaches the last page: 3 pages take 2 * 44 + 1 = 89
// lines, which leaves a single line on page 3. The report is not closed, so its folder can still
// be examined.
void fillPages(PageReportEngine& engine, int pages) {
  engine.open();
  engine.routeToPageList();
  for (int i = 1; i <= (pages - 1) * kLinesPerPage + 1; ++i)
    engine.printDetail(sampleHeader(), sampleLine(i));
  engine.endReport(sampleHeader());
}

// The names of the files in the engine's folder, sorted.
std::vector<std::string> filesOf(const PageReportEngine& engine) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(engine.workDirectory()))
    names.push_back(entry.path().filename().string());
  // A directory is read in no particular order, so the names are sorted before tests compare them
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

// Zero padding to four digits makes the sorted names follow the page order: page 3 is
// pagina0003.png and comes before pagina0010.png.
std::string pngName(int page) {
  char name[32];
  std::snprintf(name, sizeof name, "pagina%04d.png", page);
  return name;
}

// A missing or short file leaves zeros in the buffer and so compares unequal; the length of 8 is
// given to keep those zeros in the string.
bool isPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  return std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

TEST(PagesOnDemand, NoPageFileUntilAPageIsLookedAt) {
  PageReportEngine engine;
  engine.makePageFilesOnDemand([] { return false; });
  fillPages(engine, 3);
  ASSERT_EQ(engine.pageList().size(), 3u);
  EXPECT_EQ(filesOf(engine), std::vector<std::string>{});

  std::string second = engine.previewImage(2);
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(isPng(second)) << second;
  EXPECT_EQ(filesOf(engine), std::vector<std::string>{pngName(2)});
  // Pages outside 1 to 3 give an empty path and are not recorded as an error.
  EXPECT_EQ(engine.previewImage(0), "");
  EXPECT_EQ(engine.previewImage(4), "");
  EXPECT_EQ(engine.lastError(), "");
}

TEST(PagesOnDemand, TheFolderKeepsOnlyTheLastPagesLookedAt) {
  PageReportEngine engine;
  engine.makePageFilesOnDemand([] { return false; });
  fillPages(engine, 12);
  // The page numbers expected below are worked out for a limit of 8, so the test stops here if the
  // limit changes.
  ASSERT_EQ(PageReportEngine::kPreviewImagesKept, 8);
  // Ten pages are looked at in turn, so the ninth and tenth push out pages 1 and 2.
  for (int page = 1; page <= 10; ++page) ASSERT_FALSE(engine.previewImage(page).empty());
  std::vector<std::string> expected;
  for (int page = 3; page <= 10; ++page) expected.push_back(pngName(page));
  EXPECT_EQ(filesOf(engine), expected);

  // Page 3 looked at again is kept; page 1 is drawn again and the page
  // looked at longest ago (4) goes.
  EXPECT_FALSE(engine.previewImage(3).empty());
  EXPECT_FALSE(engine.previewImage(1).empty());
  // Looking at 3 made it the newest, so the order of age was 4 to 10, then 3. Drawing 1 would make
  // nine images, and 4 is the one removed.
  expected = {pngName(1), pngName(3)};
  for (int page = 5; page <= 10; ++page) expected.push_back(pngName(page));
  EXPECT_EQ(filesOf(engine), expected);

  std::string directory = engine.workDirectory();
  engine.close();
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(PagesOnDemand, MetafilesOnlyWhenWanted) {
  for (bool wanted : {true, false}) {
    PageReportEngine engine;
    int asked = 0;
    engine.makePageFilesOnDemand([&] {
      ++asked;
      return wanted;
    });
    fillPages(engine, 3);
    std::vector<std::string> expected;
    if (wanted) expected = {"pagina0001.wmf", "pagina0002.wmf", "pagina0003.wmf"};
    EXPECT_EQ(filesOf(engine), expected) << "wanted " << wanted;
    // The count shows that the function is asked once for each of the 3 pages, not once a report.
    EXPECT_EQ(asked, 3);
    // The list holds the metafile paths in both cases; only the files' existence follows the
    // answer.
    for (const std::string& page : engine.pageList())
      EXPECT_EQ(std::filesystem::exists(page), wanted) << page;
  }
}

TEST(PagesOnDemand, PrintingWritesEveryPageAndKeepsNoCopy) {
  ScratchDirectory scratch;
  std::filesystem::path target = scratch.path() / "salida.pdf";
  CupsPrinter printer("generica");
  printer.setPrintToFile(true);
  printer.setOutputFile(target.string());
  std::ostringstream diagnostics;
  PageReportEngine engine(diagnostics);
  engine.makePageFilesOnDemand([] { return false; });
  fillPages(engine, 3);
  engine.printPages(printer);
  EXPECT_EQ(engine.lastError(), "");
  EXPECT_EQ(testing::readPdf(target.string()).pages.size(), 3u);
  testing::PdfText pdf = testing::readPdf(target.string());
  EXPECT_FALSE(testing::wordsOf(pdf, 3, "E89").empty()) << "the last line on the last page";
  EXPECT_EQ(filesOf(engine), std::vector<std::string>{}) << "the printed PDF is not kept";
}

// ---- the preview of a report drawn on demand ----

struct PreviewRun {
  // The constructor runs the whole preview, and tests then examine the members. The engine stays
  // open in the object, so page images remain until it is destroyed. The preview itself is local:
  // its functions capture `this` and are not used after the constructor returns. `typed` is what
  // the user enters, one line an answer; with `attended` false an empty LineQuestion says that
  // nobody can answer.
  explicit PreviewRun(int pages, std::string typed, std::vector<std::string> viewer = {},
                      bool attended = true)
      : answers(std::move(typed)) {
    engine.makePageFilesOnDemand([] { return false; });
    fillPages(engine, pages);
    TerminalPrintPreview preview(
        [this](std::string_view question) {
          printAsked.emplace_back(question);
          return true;
        },
        out, std::move(viewer));
    preview.drawPagesWhenLooked([this](int page) { return engine.previewImage(page); },
                                attended ? askLineOnStreams(answers, out) : LineQuestion());
    printed = preview.show(engine.pageList());
  }

  PageReportEngine engine;
  std::istringstream answers;
  std::ostringstream out;
  std::vector<std::string> printAsked;
  bool printed = false;
};

// With a single page there is nothing to choose, so even an attended terminal gets no page
// question.
TEST(PreviewOnDemand, OnePageIsShownAsBeforeWithoutAQuestion) {
  PreviewRun r(1, "");
  std::string png = (std::filesystem::path(r.engine.workDirectory()) / pngName(1)).string();
  EXPECT_EQ(r.out.str(),
            "Vista previa del reporte: 1 página\n"
            "  Página 1: " +
                png +
                "\n"
                "  (los archivos se borran al terminar; para abrirlos con un visor, defina "
                "KVPL3_VISOR)\n");
  EXPECT_EQ(r.printAsked, std::vector<std::string>{"¿Imprimir el reporte?"});
  EXPECT_TRUE(r.printed);
}

TEST(PreviewOnDemand, TheUserNamesEachPageToLookAt) {
  // Five lines answer five questions: 3 is shown, abc and 9 are refused and asked again, 2 is
  // accepted with its spaces, and the empty line ends the questions.
  PreviewRun r(3, "3\nabc\n9\n 2 \n\n");
  const std::string shown = r.out.str();
  const std::string question = "Página a ver (1 a 3; Enter para seguir): ";
  std::size_t questions = 0;
  for (std::size_t at = shown.find(question); at != std::string::npos;
       at = shown.find(question, at + 1))
    ++questions;
  EXPECT_EQ(questions, 5u) << shown;
  EXPECT_NE(shown.find("Vista previa del reporte: 3 páginas\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  Página 3: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("  No hay página 'abc': escriba un número de 1 a 3, o Enter para seguir"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("  No hay página '9'"), std::string::npos) << shown;
  // Page 1 was not typed: it is shown before the first question.
  EXPECT_EQ(filesOf(r.engine), (std::vector<std::string>{pngName(1), pngName(2), pngName(3)}));
  EXPECT_EQ(r.printAsked.size(), 1u) << "asked after the pages";
}

TEST(PreviewOnDemand, TheViewerOpensEachPageLookedAt) {
  ScratchDirectory scratch;
  std::filesystem::path record = scratch.path() / "visor-args.txt";
  std::filesystem::path program = scratch.path() / "visor";
  {
    std::ofstream script(program);
    // The script appends, because the viewer is started once for each page looked at and both
    // calls have to stay in the record.
    script << "#!/bin/sh\necho \"$*\" >> '" << record.string() << "'\n";
  }
  chmod(program.c_str(), 0755);
  PreviewRun r(40, "40\n\n", {program.string(), "--una"});
  std::string folder = r.engine.workDirectory();
  std::ifstream in(record);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  EXPECT_EQ(calls, (std::vector<std::string>{"--una " + folder + "/" + pngName(1),
                                             "--una " + folder + "/" + pngName(40)}));
  EXPECT_NE(r.out.str().find("Página a ver (1 a 40; Enter para seguir): "), std::string::npos);
  EXPECT_EQ(filesOf(r.engine), (std::vector<std::string>{pngName(1), pngName(40)}));
}

TEST(PreviewOnDemand, NobodyAtTheTerminalSeesOnlyTheFirstPageDrawn) {
  PreviewRun r(3, "2\n", {}, /*attended=*/false);
  EXPECT_NE(r.out.str().find("  (las páginas 2 a 3 no se dibujan: no hay nadie en la terminal "
                             "para verlas)\n"),
            std::string::npos)
      << r.out.str();
  EXPECT_EQ(r.out.str().find("Página a ver"), std::string::npos);
  EXPECT_EQ(filesOf(r.engine), std::vector<std::string>{pngName(1)});
  // The typed 2 is still waiting: a read position of 0 means the stream was not touched.
  EXPECT_EQ(r.answers.tellg(), 0) << "nothing was read";
}

TEST(PreviewOnDemand, ALongReportCountsItsPagesInGroups) {
  // 1,137 pages are written as the office writes numbers (no page is drawn
  // but the first one).
  PageReportEngine engine;
  engine.makePageFilesOnDemand([] { return false; });
  engine.open();
  engine.routeToPageList();
  // 1136 full pages and one line, 49,985 lines in all, open page 1,137.
  for (int i = 1; i <= 1136 * kLinesPerPage + 1; ++i)
    engine.printDetail(sampleHeader(), sampleLine(i));
  engine.endReport(sampleHeader());
  // Input that has already ended counts as the wish to go on, so the preview finishes instead of
  // asking again.
  std::istringstream none;
  std::ostringstream out;
  TerminalPrintPreview preview([](std::string_view) { return false; }, out, {});
  preview.drawPagesWhenLooked([&](int page) { return engine.previewImage(page); },
                              askLineOnStreams(none, out));
  EXPECT_FALSE(preview.show(engine.pageList()));
  EXPECT_NE(out.str().find("Vista previa del reporte: 1.137 páginas"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("Página a ver (1 a 1.137; Enter para seguir): "), std::string::npos);
  EXPECT_EQ(filesOf(engine), std::vector<std::string>{pngName(1)});
}

}  // namespace
}  // namespace kvpl3::report
