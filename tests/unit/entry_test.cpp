// One interactive call of KVPL3 from the host's call to the return: the
// device selection, the printer and progress window, the export file, the
// report with its page-image copies and the preview, in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/run_support.h"

namespace kvpl3::testing {
namespace {

using Events = std::vector<std::string>;

// The host's windows, device library, printer, report and preview, each
// writing what it is asked to do into one list of events.
class InteractiveHost : public MemoryHost,
                        public host::DeviceLibrary,
                        public host::Printer,
                        public host::ReportEngine,
                        public host::PrintPreview {
 public:
  // One list serves the printer, report, preview and progress roles alike, so a single comparison
  // checks the order of calls across roles as well as within each one.
  Events events;
  // What the user chooses in the device selection.
  bool confirm = true;
  std::string destino = "Pantalla";
  // Base path for the results. The tests expect the export at this path plus ".syt", the page
  // copies at this path plus "001.wmf" and so on, and the index at this path plus ".wsy".
  std::string tmpfile = "/tmp/salida";
  // Page images the report renders (name -> lines; an empty list is an
  // empty page image).
  std::vector<std::pair<std::string, std::vector<std::string>>> pageImages;
  // Answer that show() returns from the preview. In the expected lists "print pages" follows the
  // preview just where this is true.
  bool printAnswer = false;
  // Current device name, returned by device() and overwritten by setDevice(), so a run that
  // switches the printer sees the new name if it asks again.
  std::string printerDevice = "Oficina";

  // The object registers itself in all four roles. Without these pointers the calls of a run would
  // not reach the recording overrides below.
  InteractiveHost() {
    instances().devices = this;
    instances().printer = this;
    instances().report = this;
    instances().preview = this;
  }

  // The call is recorded before the cancel check, so a cancelled run still shows one event.
  // Cancelling returns before GLOBALRESPONSE becomes 1 and leaves the destination, file, printer
  // and copy fields untouched.
  void O_GETDEV() override {
    events.push_back("O_GETDEV");
    if (!confirm) return;
    SYF.GLOBALRESPONSE = 1;
    SYF.DESTINO = fitText(destino, 9);
    SYF.TMPFILE = tmpfile;
    SYF.GENPRINT = "Generica";
    // Reappears as "copies 2" in the expected lists, for every destination tested there.
    SYF.NCOPIAS = 2;
  }

  std::string device() const override { return printerDevice; }
  void setDevice(std::string_view name) override {
    printerDevice = name;
    events.push_back("printer device " + std::string(name));
  }
  void setPrintToFile(bool on) override {
    events.push_back(on ? "print to file on" : "print to file off");
  }
  void setOutputFile(std::string_view path) override {
    events.push_back("printer file " + std::string(path));
  }
  void setCopies(int copies) override { events.push_back("copies " + std::to_string(copies)); }

  void open() override { events.push_back("report open"); }
  void setFontForAllControls(const host::ReportFont&) override { events.push_back("font"); }
  void setLandscape(int height) override {
    events.push_back("landscape " + std::to_string(height));
  }
  void routeToPageList() override { events.push_back("route to page list"); }
  void printDetail(const host::ReportHeader&, const host::ReportDetail& detail) override {
    events.push_back("detail " + clip(detail.fields[0]));
  }
  // The page images come into being here, as text files under their own names, so they can be read
  // and copied from the end of the report on, not earlier. With no pageImages set, textFiles stays
  // as it was.
  void endReport(const host::ReportHeader&) override {
    events.push_back("end report");
    for (const auto& [name, lines] : pageImages) textFiles.files[name] = lines;
  }
  // Returns the names in the order of pageImages, empty images included; leaving those out is the
  // job of the code under test.
  std::vector<std::string> pageList() const override {
    std::vector<std::string> names;
    for (const auto& page : pageImages) names.push_back(page.first);
    return names;
  }
  void printPages(host::Printer&) override { events.push_back("print pages"); }
  void emptyPageList() override { events.push_back("empty page list"); }
  void close() override { events.push_back("report close"); }

  // Records the number of pages, not their names: without pageImages the event reads "preview 0".
  bool show(const std::vector<std::string>& pages) override {
    events.push_back("preview " + std::to_string(pages.size()));
    return printAnswer;
  }

  void openProgress(std::string_view title) override {
    events.push_back("progress open " + std::string(title));
  }
  void setProgressBar(int value) override {
    events.push_back("progress bar " + std::to_string(value));
  }
  // The brackets make an empty text visible: clearing the line is recorded as "progress text []".
  void setProgressText(std::string_view text) override {
    events.push_back("progress text [" + std::string(text) + "]");
  }
  void closeProgress() override { events.push_back("progress close"); }
};

// The web-run fixture's data in an interactive run.
struct InteractiveRun {
  InteractiveHost host;

  // Copies settings, year, policy and tables out of a temporary WebRun. Its employees and payments
  // are not taken over, so each test starts with none and adds its own through addEmployee().
  InteractiveRun() {
    WebRun data;
    static_cast<MemoryHost&>(host).settings = data.host.settings;
    host.SYF.ANO = data.host.SYF.ANO;
    host.GLO = data.host.GLO;
    host.taxParameters = data.host.taxParameters;
    host.policy = data.host.policy;
    host.payrollTypes = data.host.payrollTypes;
    host.taxTable = data.host.taxTable;
  }

  // Adds one employee with a previous rate of 1.5, which the export test finds again as " 1.50",
  // and twelve monthly payments. Call it before run().
  void addEmployee(const std::string& code) {
    host::EmployeeRecord e;
    e.EMPLEADO = fitText(code, 20);
    e.APELLIDOS = "APELLIDO " + code;
    e.NOMBRES = "NOMBRE";
    e.F_ANTIGUEDAD = dayNumberOf(2019, 1, 1);
    e.TIPO_NOM = "Q1";
    e.COD_NOM = fitText("N1", 20);
    e.Rel_Laboral = "01";
    e.Procedimto = "2";
    e.PORC_RFTE = 1.5;
    host.employees.push_back(e);
    // m = 0 gives 15.12.2025 and m = 1 to 11 give 15.01.2026 to 15.11.2026: twelve payments of
    // 10,000,000, together 120,000,000.
    for (int m = 0; m < 12; ++m) {
      int year = m == 0 ? 2025 : 2026;
      int month = m == 0 ? 12 : m;
      host.payments.push_back({code, "ING", dayNumberOf(year, month, 15), 10'000'000});
    }
  }

  void run() {
    // KVPL3() takes no arguments and finds its host through this binding, which therefore has to
    // exist before the call and last until it returns.
    host::ThreadHostBinding binding(host.instances());
    KVPL3();
  }
};

std::string joined(const Events& events) {
  std::string out;
  for (const std::string& e : events) out += "  " + e + "\n";
  return out;
}

// Compares whole event lists, so an added, missing or moved call fails the test. The lists also
// pin the device name set at the end: Oficina after Disco, an empty name for the other two.
TEST(KVPL3Interactive, StepsInTheirOrderForEachDestination) {
  struct Case {
    const char* destino;
    bool printAnswer;
    Events expected;
  };
  // clang-format off
  const Case cases[] = {
      {"Pantalla", true,
       {"O_GETDEV", "copies 2", "progress open Generando Reporte", "progress bar 0",
        "progress text []", "report open", "route to page list", "progress text [APELLIDO E1 NOMBRE]",
        "detail E1", "end report", "preview 0", "print pages", "report close",
        "printer device ", "print to file off", "empty page list", "progress close"}},
      // Disco, exactly so: the generic printer writes into TMPFILE.
      {"Disco", false,
       {"O_GETDEV", "printer device Generica", "print to file on", "printer file /tmp/salida",
        "copies 2", "progress open Generando Reporte", "progress bar 0", "progress text []",
        "report open", "route to page list", "progress text [APELLIDO E1 NOMBRE]", "detail E1",
        "end report", "preview 0", "report close", "printer device Oficina",
        "print to file off", "empty page list", "progress close"}},
      // "disco" in lower case is not Disco; the device is still set back.
      {"disco", false,
       {"O_GETDEV", "copies 2", "progress open Generando Reporte", "progress bar 0",
        "progress text []", "report open", "route to page list", "progress text [APELLIDO E1 NOMBRE]",
        "detail E1", "end report", "preview 0", "report close", "printer device ",
        "print to file off", "empty page list", "progress close"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new run for each case, because the event list, the updates and the printer device all keep
    // what the previous run left in them.
    InteractiveRun run;
    run.host.destino = c.destino;
    run.host.printAnswer = c.printAnswer;
    run.addEmployee("E1");
    run.run();
    EXPECT_EQ(run.host.events, c.expected) << "destination " << c.destino << "\ngot:\n"
                                           << joined(run.host.events) << "expected:\n"
                                           << joined(c.expected);
    // Disco hands its path to the printer and writes no text file itself. The employee is stored
    // once whatever the destination.
    EXPECT_TRUE(run.host.textFiles.files.empty()) << "destination " << c.destino;
    EXPECT_EQ(run.host.updates.size(), 1u) << "destination " << c.destino;
  }
}

// After each stored employee of a traced interactive run the user is asked
// whether to go on tracing; any answer but the first button ends the trace
// for the rest of the run.
TEST(KVPL3Interactive, SigueMostrandoEndsTheTraceOnTheSecondButton) {
  InteractiveRun run;
  run.host.settings["RetDebug"] = "1";
  // One answer, false, stands for a button other than the first.
  run.host.questionAnswers = {false};
  run.addEmployee("E1");
  run.addEmployee("E2");
  run.run();
  // Two employees but one question: once the trace has ended after E1, E2 is stored without
  // asking.
  const std::vector<std::string> questions = {
      "question: Sigue Mostrando?: E1                   %    6.40"};
  EXPECT_EQ(run.host.dialogs, questions);
  // True if a log line starts with the heading for this code. It is a prefix test, so "E1" would
  // also match a code such as "E10"; keep codes in this test distinct in that respect.
  auto traced = [&](const std::string& code) {
    std::string head = " ------------------------------------INICIA CALCULO EMPLEADO " + code;
    for (const std::string& line : run.host.log)
      if (line.rfind(head, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(traced("E1"));
  EXPECT_FALSE(traced("E2"));
  // Ending the trace does not end the run: both employees are still stored.
  EXPECT_EQ(run.host.updates.size(), 2u);
}

// The employee has payments ready, so the empty log, files and updates come from the cancelled
// selection and not from a lack of data.
TEST(KVPL3Interactive, CancelledDeviceSelectionLeavesNoTrace) {
  InteractiveRun run;
  run.host.confirm = false;
  run.addEmployee("E1");
  run.run();
  EXPECT_EQ(run.host.events, Events{"O_GETDEV"}) << joined(run.host.events);
  EXPECT_TRUE(run.host.log.empty());
  EXPECT_TRUE(run.host.textFiles.files.empty());
  EXPECT_TRUE(run.host.updates.empty());
}

TEST(KVPL3Interactive, ArchivoInAnyCaseWritesTheExportBesideTheReport) {
  // Unlike Disco, which has to match exactly, this destination is recognised in any case.
  for (const char* destino : {"Archivo", "ARCHIVO", "archivo"}) {
    InteractiveRun run;
    run.host.destino = destino;
    run.addEmployee("E1");
    run.run();
    const auto& files = run.host.textFiles.files;
    // ASSERT leaves the test on failure, so the lines below can rely on there being one file when
    // they use begin() and at().
    ASSERT_EQ(files.size(), 1u) << destino;
    ASSERT_TRUE(files.count("/tmp/salida.syt")) << destino << ": " << files.begin()->first;
    const std::vector<std::string>& lines = files.at("/tmp/salida.syt");
    // One heading line and one line for the single employee. The checks below compare the
    // beginnings of the lines, so later columns are not pinned here.
    ASSERT_EQ(lines.size(), 2u) << destino;
    EXPECT_EQ(lines[0].rfind("EMPLEADO|NOMBRE|PTO ANTERIOR|", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("E1|APELLIDO E1 NOMBRE|2|2| 1.50| 6.40|", 0), 0u) << lines[1];
    // The export comes in addition to the report: the employee's detail line is printed as well.
    EXPECT_NE(std::find(run.host.events.begin(), run.host.events.end(), "detail E1"),
              run.host.events.end())
        << destino;
  }
}

TEST(KVPL3Interactive, MetaFileCopiesTheNonEmptyPageImagesAndIndexesThem) {
  InteractiveRun run;
  run.host.destino = "metafile";
  // The middle image is empty. The copies are numbered without a gap, so p3 becomes 002 and there
  // is no 003.
  run.host.pageImages = {
      {"/pages/p1.wmf", {"uno"}}, {"/pages/p2.wmf", {}}, {"/pages/p3.wmf", {"tres"}}};
  run.addEmployee("E1");
  run.run();
  // endReport() puts the source images into the same map, so the copies are checked by name and
  // not by the number of files.
  const auto& files = run.host.textFiles.files;
  ASSERT_TRUE(files.count("/tmp/salida001.wmf"));
  ASSERT_TRUE(files.count("/tmp/salida002.wmf"));
  EXPECT_FALSE(files.count("/tmp/salida003.wmf"));
  EXPECT_EQ(files.at("/tmp/salida001.wmf"), std::vector<std::string>{"uno"});
  EXPECT_EQ(files.at("/tmp/salida002.wmf"), std::vector<std::string>{"tres"});
  // The index holds a layout line first and then the paths of the copies in page order.
  const std::vector<std::string> index = {
      "#REPORT,AT(344,2302,9333,8188),PAPER(256,10000,11000)#DETAIL,AT(,,,146)",
      "/tmp/salida001.wmf", "/tmp/salida002.wmf"};
  ASSERT_TRUE(files.count("/tmp/salida.wsy"));
  EXPECT_EQ(files.at("/tmp/salida.wsy"), index);
}

TEST(KVPL3Interactive, MetaFileWithoutUsablePagesMakesNoCopiesAndNoIndex) {
  InteractiveRun run;
  run.host.destino = "MetaFile";
  // No employee is added and the only image is empty, so nothing is left to copy and an index
  // would have no entries.
  run.host.pageImages = {{"/pages/p1.wmf", {}}};
  run.run();
  const auto& files = run.host.textFiles.files;
  EXPECT_FALSE(files.count("/tmp/salida001.wmf"));
  EXPECT_FALSE(files.count("/tmp/salida.wsy"));
}

}  // namespace
}  // namespace kvpl3::testing
