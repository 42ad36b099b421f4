// Printing the collected pages (to a file, to a CUPS destination) and the
// terminal preview with its print question.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <optional>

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

// A file that does not exist gives an empty string, so a recorder that was not run shows up as a
// failed comparison.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in program that writes its arguments, one a line, to `record`
// and ends with `status` (after a message on standard error when not 0).
std::string writeRecorder(const ScratchDirectory& scratch, const std::string& name,
                          const std::filesystem::path& record, int status) {
  std::filesystem::path program = scratch.path() / name;
  std::ofstream out(program);
  // A single > replaces the record, so it holds the arguments of the last call only. The path
  // stands in single quotes in the script and must not contain one.
  out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
  if (status != 0) out << "echo 'destino desconocido' >&2\n";
  out << "exit " << status << "\n";
  out.close();
  chmod(program.c_str(), 0755);
  return program.string();
}

// The report is ended but not closed, so its pages are still there to print or preview. Opening
// and routing come before the lines, because the preview is given the page list and that list
// fills only when routed.
void fillReport(PageReportEngine& engine, int lines) {
  engine.open();
  engine.routeToPageList();
  for (int i = 1; i <= lines; ++i) engine.printDetail(sampleHeader(), sampleLine(i));
  engine.endReport(sampleHeader());
}

TEST(Printing, PrintToFileWritesTheWholeReportAsPdf) {
  ScratchDirectory scratch;
  std::filesystem::path target = scratch.path() / "salida.pdf";
  CupsPrinter printer("generica");
  printer.setPrintToFile(true);
  printer.setOutputFile(target.string());
  std::ostringstream diagnostics;
  PageReportEngine engine(diagnostics);
  fillReport(engine, 45);
  engine.printPages(printer);
  EXPECT_EQ(engine.lastError(), "");
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(readAll(target).substr(0, 5), "%PDF-");
  EXPECT_EQ(testing::readPdf(target.string()).pages.size(), 2u);
}

TEST(Printing, SendsThePdfToTheNamedPrinterWithItsCopies) {
  ScratchDirectory scratch;
  std::filesystem::path record = scratch.path() / "lp-args.txt";
  CupsPrinter printer("Oficina_2");
  printer.setCopies(3);
  // The recorder stands in for the submit program, so no job reaches a real printer and the
  // arguments can be read afterwards.
  printer.setSubmitProgram(writeRecorder(scratch, "lp", record, 0));
  std::ostringstream diagnostics;
  PageReportEngine engine(diagnostics);
  fillReport(engine, 2);
  engine.printPages(printer);
  EXPECT_EQ(engine.lastError(), "");
  std::istringstream args(readAll(record));
  std::vector<std::string> got;
  for (std::string line; std::getline(args, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 5u) << readAll(record);
  EXPECT_EQ(got[0], "-d");
  EXPECT_EQ(got[1], "Oficina_2");
  EXPECT_EQ(got[2], "-n");
  EXPECT_EQ(got[3], "3");
  EXPECT_NE(got[4].find("reporte.pdf"), std::string::npos) << got[4];
}

TEST(Printing, FailuresAreToldClearly) {
  ScratchDirectory scratch;
  std::filesystem::path record = scratch.path() / "lp-args.txt";
  struct Case {
    const char* what;
    std::string device;
    std::string program;
    bool toFile;
    std::string file;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"printer refuses", "Oficina_2",
       writeRecorder(scratch, "lp-falla", record, 1), false, "",
       "la impresora Oficina_2 no aceptó el trabajo"},
      {"no printer at all", "", "lp", false, "", "no hay impresora"},
      {"program missing", "Oficina_2", (scratch.path() / "no-existe").string(),
       false, "", "no se pudo ejecutar"},
      {"file without a name", "x", "lp", true, "",
       "no se indicó el nombre del archivo"},
      {"file in a missing folder", "x", "lp", true,
       (scratch.path() / "falta" / "r.pdf").string(), "no se pudo escribir"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case gets its own printer and engine, so the error read at the end comes from that
    // case.
    CupsPrinter printer(c.device);
    printer.setSubmitProgram(c.program);
    printer.setPrintToFile(c.toFile);
    printer.setOutputFile(c.file);
    std::ostringstream diagnostics;
    PageReportEngine engine(diagnostics);
    fillReport(engine, 1);
    engine.printPages(printer);
    // A failed print is told through lastError and the diagnostics stream, not by an exception, so
    // both places are checked for the same text.
    EXPECT_NE(engine.lastError().find(c.expected), std::string::npos)
        << c.what << ": got \"" << engine.lastError() << "\"";
    EXPECT_NE(diagnostics.str().find(c.expected), std::string::npos) << c.what;
  }
}

TEST(Printing, CopiesBelowOneAreOne) {
  CupsPrinter printer("p");
  printer.setCopies(0);
  // The command can be examined without printing. The count of 0 is raised to 1, and lp is the
  // program when no other was set.
  EXPECT_EQ(printer.submitCommand("r.pdf"),
            (std::vector<std::string>{"lp", "-d", "p", "-n", "1", "r.pdf"}));
}

TEST(Preview, ListsThePngPagesAndAsksWhetherToPrint) {
  // Both answers are tried because show must return what the print question returned, not a fixed
  // value.
  for (bool answer : {true, false}) {
    PageReportEngine engine;
    fillReport(engine, 45);
    std::ostringstream out;
    std::vector<std::string> asked;
    TerminalPrintPreview preview(
        [&](std::string_view question) {
          asked.emplace_back(question);
          return answer;
        },
        out, {});
    EXPECT_EQ(preview.show(engine.pageList()), answer);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "¿Imprimir el reporte?");
    EXPECT_NE(out.str().find("2 páginas"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("pagina0002.png"), std::string::npos) << out.str();
  }
}

TEST(Preview, OpensTheViewerWithThePngPages) {
  ScratchDirectory scratch;
  std::filesystem::path record = scratch.path() / "visor-args.txt";
  std::string viewer = writeRecorder(scratch, "visor", record, 0);
  PageReportEngine engine;
  fillReport(engine, 45);
  std::ostringstream out;
  TerminalPrintPreview preview([](std::string_view) { return false; }, out,
                               {viewer, "--una-ventana"});
  EXPECT_FALSE(preview.show(engine.pageList()));
  std::string args = readAll(record);
  // The viewer's own option comes first, then the images in page order. The recorder keeps only
  // its last call, so finding both pages in it shows that they were opened together in one call.
  EXPECT_EQ(args, "--una-ventana\n" + previewImageFor(engine.pageList()[0]) + "\n" +
                      previewImageFor(engine.pageList()[1]) + "\n");
}

// Upper and lower case and the accented form count as yes. An empty line, the end of input and an
// unknown word all count as no, so printing needs a clear yes.
TEST(Preview, QuestionOnStreams) {
  struct Case {
    const char* input;
    bool expected;
  };
  const Case cases[] = {{"s\n", true}, {"SI\n", true}, {"sí\n", true},     {"n\n", false},
                        {"\n", false}, {"", false},    {"quizas\n", false}};
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(askOnStreams(in, out)("¿Imprimir el reporte?"), c.expected)
        << "input \"" << c.input << "\"";
    EXPECT_NE(out.str().find("¿Imprimir el reporte? (s/n)"), std::string::npos);
  }
}

// Without a configured viewer, a graphical display opens the first page
// with the desktop's opener; without a display the pages are only listed.
TEST(Preview, ViewerFromTheEnvironment) {
  ScratchDirectory scratch;
  std::filesystem::path record = scratch.path() / "opener-args.txt";
  // The recorder takes the name of the desktop's opener so that a search of PATH finds it.
  std::string opener = writeRecorder(scratch, "xdg-open", record, 0);
  struct Saved {
    const char* name;
    // The optional keeps an unset variable apart from one set to an empty string, so each can be
    // restored as it was.
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  // The scratch folder goes first to win over an installed opener; the system folders stay for
  // whatever else has to be found.
  std::string path = std::filesystem::path(opener).parent_path().string() + ":/usr/bin:/bin";
  setenv("PATH", path.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  unsetenv("KVPL3_VISOR");
  unsetenv("DISPLAY");
  EXPECT_TRUE(viewerFromEnvironment().empty());
  setenv("DISPLAY", ":0", 1);
  EXPECT_EQ(viewerFromEnvironment(), std::vector<std::string>{"xdg-open"});
  // DISPLAY is still set, so this also shows that the configured viewer wins, and that its text is
  // split at the space into program and option.
  setenv("KVPL3_VISOR", "eog --una", 1);
  EXPECT_EQ(viewerFromEnvironment(), (std::vector<std::string>{"eog", "--una"}));

  PageReportEngine engine;
  fillReport(engine, 45);
  std::ostringstream out;
  TerminalPrintPreview preview([](std::string_view) { return false; }, out, {"xdg-open"});
  EXPECT_FALSE(preview.show(engine.pageList()));
  // The desktop's opener gets page 1 alone, unlike a configured viewer, while the printed list
  // still names page 2.
  EXPECT_EQ(readAll(record), previewImageFor(engine.pageList()[0]) + "\n");
  EXPECT_NE(out.str().find("pagina0002.png"), std::string::npos) << out.str();

  // The environment is shared by the whole process. The checks above are all EXPECT, which let the
  // test go on after a failure; an ASSERT would return before this loop and leave the changed
  // variables to later tests.
  for (const Saved& s : saved) {
    if (s.value)
      setenv(s.name, s.value->c_str(), 1);
    else
      unsetenv(s.name);
  }
}

}  // namespace
}  // namespace kvpl3::report
