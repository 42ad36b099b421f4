// The run's progress as the command and the web page read it: counted on
// the way to each engine's own data files.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "run/core/values.h"

#include "cli/run_progress.h"
#include "tests/stores/data_files_fixture.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

class ProgressWatchTest : public DataFilesFixture<StoreTest> {};
KVPL3_STORE_SUITE(ProgressWatchTest);

TEST_P(ProgressWatchTest, SelectionSizeIsKnownOnceItsQueryRan) {
  cli::ProgressWatch watch(files());
  EXPECT_EQ(watch.selected(), -1);
  EXPECT_EQ(watch.done(), 0);
  EXPECT_FALSE(watch.finished());

  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  EXPECT_EQ(watch.selected(), 3) << "known before the first read";
  EXPECT_EQ(watch.done(), 0);

  host::EmployeeRecord emp;
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  EXPECT_EQ(clip(emp.EMPLEADO), "E001") << "the rows pass through unchanged";
  EXPECT_EQ(watch.done(), 1);
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  EXPECT_EQ(watch.done(), 3);
  EXPECT_FALSE(watch.finished()) << "the end is not read yet";
  EXPECT_NE(watch.nextEmployee(emp), 0);
  EXPECT_EQ(watch.done(), 3) << "the read that finds the end is no employee";
  EXPECT_TRUE(watch.finished());
  EXPECT_EQ(watch.selected(), 3);
}

TEST_P(ProgressWatchTest, EachSelectionCountsAgainAndARefusedOneHoldsNobody) {
  cli::ProgressWatch watch(files());
  host::EmployeeRecord emp;
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  ASSERT_EQ(watch.done(), 1);

  ASSERT_TRUE(watch.selectEmployees(kSelection + " AND EMP.TIPO_NOM = 'M1'").ok());
  EXPECT_EQ(watch.selected(), 1);
  EXPECT_EQ(watch.done(), 0);

  host::FileStatus refused = watch.selectEmployees(kSelection + " AND 1=1; DELETE FROM EMP");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.code, GetParam().filterRefused) << "the refusal passes through";
  EXPECT_EQ(watch.selected(), 0);
  EXPECT_NE(watch.nextEmployee(emp), 0);
  EXPECT_EQ(watch.done(), 0);
  EXPECT_TRUE(watch.finished());
}

// Another thread reads the counts while the run reads its employees: what
// it sees never goes back, never passes the selection, and once the end is
// read it sees every employee.
TEST_P(ProgressWatchTest, CountsReadFromAnotherThreadOnlyGrowUpToTheSelection) {
  cli::ProgressWatch watch(files());
  bool wentBack = false, passedSelection = false;
  long long lastSeen = 0, seenAtEnd = -1;
  std::thread reader([&] {
    for (;;) {
      bool finished = watch.finished();
      long long done = watch.done(), selected = watch.selected();
      if (done < lastSeen) wentBack = true;
      if (selected >= 0 && done > selected) passedSelection = true;
      lastSeen = done;
      if (finished) {
        seenAtEnd = done;
        return;
      }
    }
  });
  host::EmployeeRecord emp;
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  while (watch.nextEmployee(emp) == 0) {
  }
  reader.join();
  EXPECT_FALSE(wentBack);
  EXPECT_FALSE(passedSelection);
  EXPECT_EQ(seenAtEnd, 3);
}

TEST_P(ProgressWatchTest, ProgressLineShowsOnlyInALongRunAndEndsOnItsOwnLine) {
  using Clock = cli::ProgressLine::Clock;
  using std::chrono::milliseconds;
  cli::ProgressWatch watch(files());
  std::ostringstream out;
  cli::ProgressLine line(watch, out);
  Clock::time_point t0 = Clock::now();
  line.update(t0);  // no selection yet: nothing starts
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  line.update(t0);  // the time runs from here
  host::EmployeeRecord emp;
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  line.update(t0 + milliseconds(900));
  EXPECT_EQ(out.str(), "") << "a run shorter than a second shows nothing";

  line.update(t0 + milliseconds(1000));
  EXPECT_EQ(out.str(), "\r\x1b[2KProcesando empleados: 1 de 3 (33 %), faltan unos 2 s");
  line.update(t0 + milliseconds(1100));
  EXPECT_EQ(out.str().size(),
            std::string("\r\x1b[2KProcesando empleados: 1 de 3 (33 %), faltan unos 2 s").size())
      << "not redrawn before its time";

  // A window takes the line off; the next update draws it again.
  line.clear();
  EXPECT_EQ(out.str().substr(out.str().size() - 5), "\r\x1b[2K");
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  out.str("");
  line.update(t0 + milliseconds(1200));
  EXPECT_EQ(out.str(), "\r\x1b[2KProcesando empleados: 2 de 3 (66 %), falta menos de un segundo");

  ASSERT_EQ(watch.nextEmployee(emp), 0);
  out.str("");
  line.finish(t0 + milliseconds(1300));
  EXPECT_EQ(out.str(), "\r\x1b[2KProcesando empleados: 3 de 3 (100 %)\n");
  out.str("");
  line.update(t0 + milliseconds(5000));
  line.finish(t0 + milliseconds(5000));
  EXPECT_EQ(out.str(), "") << "nothing after the end";
}

// Windows that write what they are asked to show on the line's stream.
class ScreenWindows : public host::Windows {
 public:
  explicit ScreenWindows(std::ostream& out) : out_(out) {}
  void messageBox(std::string_view text, std::string_view) override { out_ << "[" << text << "]"; }
  void stopDialog(std::string_view message) override { out_ << "[" << message << "]"; }
  bool question(std::string_view, std::string_view text) override {
    out_ << "[" << text << "]";
    return true;
  }
  void setClipboard(std::string_view text) override { out_ << "[" << text << "]"; }
  void openProgress(std::string_view title) override { out_ << "[" << title << "]"; }
  void setProgressBar(int value) override { bar = value; }
  void setProgressText(std::string_view text) override { texts.emplace_back(text); }
  void closeProgress() override { out_ << "[fin]"; }
  int bar = -1;
  std::vector<std::string> texts;

 private:
  std::ostream& out_;
};

// Every window that writes on the screen finds the line taken off first;
// the module's progress window itself is passed through untouched.
TEST_P(ProgressWatchTest, WindowsWriteOnALineOfTheirOwn) {
  using std::chrono::milliseconds;
  cli::ProgressWatch watch(files());
  std::ostringstream out;
  cli::ProgressLine line(watch, out);
  ScreenWindows screen(out);
  cli::ProgressLineWindows windows(screen, line);
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  auto t0 = cli::ProgressLine::Clock::now();
  line.update(t0);
  host::EmployeeRecord emp;
  ASSERT_EQ(watch.nextEmployee(emp), 0);

  const std::string drawn = "\r\x1b[2KProcesando empleados: 1 de 3 (33 %), faltan unos 2 s";
  const std::string cleared = "\r\x1b[2K";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string shown;
  };
  const Case cases[] = {
      {"message", [&] { windows.messageBox("aviso", "titulo"); }, "[aviso]"},
      {"stop dialog", [&] { windows.stopDialog("error"); }, "[error]"},
      {"question", [&] { EXPECT_TRUE(windows.question("t", "¿sigue?")); }, "[¿sigue?]"},
      {"clipboard", [&] { windows.setClipboard("texto"); }, "[texto]"},
      {"progress window", [&] { windows.openProgress("Generando Reporte"); },
       "[Generando Reporte]"},
      {"end of the progress window", [&] { windows.closeProgress(); }, "[fin]"},
  };
  for (const Case& c : cases) {
    out.str("");
    line.update(t0 + milliseconds(1000));
    c.call();
    EXPECT_EQ(out.str(), drawn + cleared + c.shown) << c.what;
  }
  out.str("");
  windows.setProgressBar(0);
  windows.setProgressText("RUIZ ANA");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(screen.bar, 0);
  EXPECT_EQ(screen.texts, std::vector<std::string>{"RUIZ ANA"});
}

TEST_P(ProgressWatchTest, ProgressLineNeverShownWritesNothingAtTheEnd) {
  cli::ProgressWatch watch(files());
  std::ostringstream out;
  cli::ProgressLine line(watch, out);
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  line.update();
  line.clear();
  line.finish();
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(line.shown());
}

TEST_P(ProgressWatchTest, ProgressLineTextCountsPercentAndTimeLeft) {
  struct Case {
    long long done, selected;
    double secondsLeft;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {1234, 5000, 12.4, "Procesando empleados: 1.234 de 5.000 (24 %), faltan unos 12 s"},
      {0, 100000, -1, "Procesando empleados: 0 de 100.000 (0 %)"},
      {20, 30, 1.2, "Procesando empleados: 20 de 30 (66 %), falta alrededor de un segundo"},
      {999999, 1000000, 0.2, "Procesando empleados: 999.999 de 1.000.000 (99 %), falta menos de un segundo"},
      {10, 50000, 89.6, "Procesando empleados: 10 de 50.000 (0 %), faltan unos 90 s"},
      {10, 50000, 90, "Procesando empleados: 10 de 50.000 (0 %), faltan unos 2 min"},
      {10, 50000, 5399, "Procesando empleados: 10 de 50.000 (0 %), faltan unos 90 min"},
      {10, 50000, 7200, "Procesando empleados: 10 de 50.000 (0 %), faltan unas 2 h"},
      {5000, 5000, 0, "Procesando empleados: 5.000 de 5.000 (100 %)"},
      {0, 0, -1, "Procesando empleados: 0 de 0 (100 %)"},
      {42, -1, -1, "Procesando empleados: 42"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(cli::ProgressLine::text(c.done, c.selected, c.secondsLeft), c.expected);
}

}  // namespace
}  // namespace kvpl3::testing
