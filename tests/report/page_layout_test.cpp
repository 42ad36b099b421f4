// The page model: page breaks, the header a page shows, fonts, landscape,
// and the report's temporary files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/report/page_report_engine.h"
#include "platform/report/report_layout.h"
#include "report_test_support.h"

namespace kvpl3::report {
namespace {

using testing::sampleHeader;
using testing::sampleLine;

// The engine must be open before this is called, and the caller ends the report afterwards. Lines
// are numbered upwards from `firstNumber`; a count of 0 sends nothing and leaves endReport to
// produce the page.
void printLines(PageReportEngine& engine, int count, int firstNumber = 1) {
  for (int i = 0; i < count; ++i) {
    engine.printDetail(sampleHeader(), sampleLine(firstNumber + i));
  }
}

TEST(PageBreaks, FortyFourLinesFillAPage) {
  struct Case {
    int lines;
    bool landscape;
    int pages;
  };
  // clang-format off
  const Case cases[] = {
      {0, false, 1},  {1, false, 1},  {44, false, 1}, {45, false, 2},
      {88, false, 2}, {89, false, 3}, {44, true, 1},  {45, true, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    PageReportEngine engine;
    engine.open();
    if (c.landscape) engine.setLandscape(kLandscapePrintAreaHeight);
    // Routing comes before the first line, because the page list is filled only when the pages are
    // routed there.
    engine.routeToPageList();
    printLines(engine, c.lines);
    engine.endReport(sampleHeader());
    EXPECT_EQ(engine.pageCount(), c.pages) << "lines " << c.lines << " landscape " << c.landscape;
    EXPECT_EQ(engine.pageList().size(), static_cast<size_t>(c.pages))
        << "lines " << c.lines << " landscape " << c.landscape;
    for (const std::string& page : engine.pageList()) {
      EXPECT_GT(std::filesystem::file_size(page), 0u) << page;
    }
  }
}

TEST(PageBreaks, APageShowsTheHeaderOfTheLineThatOpensIt) {
  PageReportEngine engine;
  engine.open();
  for (int i = 1; i <= 45; ++i) {
    // The tax unit value changes with the employee; the second page opens
    // with line 45 and shows its value.
    engine.printDetail(sampleHeader(i == 45 ? "  99999.99" : "  26841.00"), sampleLine(i));
  }
  // The end header carries a third value, so a page that took its header from endReport would be
  // told apart from one showing a line's value.
  engine.endReport(sampleHeader("  11111.11"));
  auto valueOnPage = [&](int page) {
    for (const PlacedText& text : engine.pageImage(page).texts) {
      // The control is recognised by its horizontal position alone; if the layout moves it, this
      // number has to follow in both tests that use it.
      if (text.x == 5917) return text.text;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(valueOnPage(1), "  26841.00");
  EXPECT_EQ(valueOnPage(2), "  99999.99");
}

// With no line to open a page, endReport makes the only page, and its own header is the only one
// available.
TEST(PageBreaks, AReportWithoutLinesShowsTheEndHeader) {
  PageReportEngine engine;
  engine.open();
  engine.endReport(sampleHeader("  11111.11"));
  ASSERT_EQ(engine.pageCount(), 1);
  bool found = false;
  for (const PlacedText& text : engine.pageImage(1).texts) {
    found = found || (text.x == 5917 && text.text == "  11111.11");
  }
  EXPECT_TRUE(found);
}

// A simulation's report says so on every page, marked before the report
// is opened (as the command does); a run's report does not.
TEST(PageMark, MarkedReportSaysItOnEveryPage) {
  for (bool marked : {true, false}) {
    PageReportEngine engine;
    if (marked) engine.markEveryPage("SIMULACIÓN: no se aplicó ningún cambio");
    engine.open();
    // 89 lines are two full pages and one line more, so the mark is checked on a first, a middle
    // and a last page.
    printLines(engine, 89);
    engine.endReport(sampleHeader());
    ASSERT_EQ(engine.pageCount(), 3);
    for (int page = 1; page <= 3; ++page) {
      int found = 0;
      for (const PlacedText& text : engine.pageImage(page).texts)
        if (text.text.find("SIMULACIÓN") != std::string::npos) ++found;
      EXPECT_EQ(found, marked ? 1 : 0) << "page " << page;
    }
  }
}

// Shorter numbers are padded with spaces on the left; 12345 needs five positions and is written
// whole instead of being cut.
TEST(PageNumber, NumberRightAlignedInFourPositions) {
  struct Case {
    int number;
    const char* expected;
  };
  const Case cases[] = {
      {1, "Página    1"}, {12, "Página   12"}, {1234, "Página 1234"}, {12345, "Página 12345"}};
  for (const Case& c : cases) {
    EXPECT_EQ(pageNumberText(c.number), c.expected) << c.number;
  }
}

TEST(Fonts, SetFontForAllControlsReplacesEveryControlsFont) {
  ReportLayout layout;
  // The starting font is asserted first, so that the later comparison proves a change.
  for (const PlacedText& text : layout.placePage(sampleHeader(), {sampleLine(1)}, 1)) {
    ASSERT_EQ(text.font.typeface, "Arial Narrow") << text.text;
    ASSERT_EQ(text.font.size, 6) << text.text;
  }
  host::ReportFont font{"DejaVu Serif", 8, 0x0000FF, 700};
  layout.setFontForAllControls(font);
  std::vector<PlacedText> texts = layout.placePage(sampleHeader(), {sampleLine(1)}, 1);
  // Without this the loop below would pass on an empty page.
  ASSERT_FALSE(texts.empty());
  for (const PlacedText& text : texts) {
    EXPECT_EQ(text.font.typeface, font.typeface) << text.text;
    EXPECT_EQ(text.font.size, font.size) << text.text;
    EXPECT_EQ(text.font.color, font.color) << text.text;
    EXPECT_EQ(text.font.style, font.style) << text.text;
  }
}

TEST(Landscape, TurnsThePageAndShortensThePrintArea) {
  ReportLayout layout;
  EXPECT_FALSE(layout.landscape());
  EXPECT_EQ(layout.printArea().height, 6531);
  layout.setLandscape(kLandscapePrintAreaHeight);
  EXPECT_TRUE(layout.landscape());
  EXPECT_EQ(layout.printArea().height, 6490);
  EXPECT_EQ(layout.linesPerPage(), 44);
  EXPECT_GT(layout.pageSize().width, layout.pageSize().height);
  // Everything the page shows lies on the page.
  for (const PlacedText& text : layout.placePage(sampleHeader(), {sampleLine(1)}, 1)) {
    EXPECT_LE(text.x + text.width, layout.pageSize().width) << text.text;
  }
}

TEST(TemporaryFiles, CloseRemovesEveryFile) {
  std::string directory;
  {
    // The block ends the engine's life before the last check, so that check sees what the
    // destructor did. The directory's name is copied out because the engine is gone by then.
    PageReportEngine engine;
    engine.open();
    engine.routeToPageList();
    printLines(engine, 50);
    engine.endReport(sampleHeader());
    directory = engine.workDirectory();
    ASSERT_TRUE(std::filesystem::exists(directory));
    EXPECT_EQ(engine.pageList().size(), 2u);
    engine.emptyPageList();
    EXPECT_TRUE(engine.pageList().empty());
    engine.close();
    EXPECT_FALSE(std::filesystem::exists(directory));
    // A second report in the same engine gets a directory of its own, which
    // the destructor removes.
    engine.open();
    engine.routeToPageList();
    engine.endReport(sampleHeader());
    directory = engine.workDirectory();
    ASSERT_TRUE(std::filesystem::exists(engine.pageList().at(0)));
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(PageList, OnlyFilledWhenRoutedThere) {
  PageReportEngine engine;
  engine.open();
  printLines(engine, 3);
  engine.endReport(sampleHeader());
  EXPECT_EQ(engine.pageCount(), 1);
  EXPECT_TRUE(engine.pageList().empty());
}

}  // namespace
}  // namespace kvpl3::report

namespace kvpl3::report {
namespace {

// Without a place for its files the report still counts its pages and says
// why it has no page images; nothing is thrown into the payroll run.
TEST(TemporaryFiles, NoDirectoryIsToldNotThrown) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string previous = saved ? saved : "";
  setenv("TMPDIR", "/nonexistent/kvpl3-test", 1);
  std::ostringstream diagnostics;
  PageReportEngine engine(diagnostics);
  // EXPECT_NO_THROW catches the exception and lets the test go on, so TMPDIR is restored even when
  // the engine throws here.
  EXPECT_NO_THROW({
    engine.open();
    engine.routeToPageList();
    for (int i = 1; i <= 45; ++i) engine.printDetail(sampleHeader(), sampleLine(i));
    engine.endReport(sampleHeader());
  });
  // TMPDIR belongs to the whole process, so it is put back before the results are checked, and a
  // variable that was unset is removed rather than left empty.
  if (saved)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(engine.pageCount(), 2);
  EXPECT_TRUE(engine.pageList().empty());
  EXPECT_NE(engine.lastError().find("directorio temporal"), std::string::npos)
      << engine.lastError();
  EXPECT_NE(diagnostics.str().find("directorio temporal"), std::string::npos);
}

}  // namespace
}  // namespace kvpl3::report
