// A web run on SQLite reads the absences and the EMV rows of the next
// employees ahead with their payments, and keeps the tax table. The
// absence days, employee variables and tax rows it answers are the ones
// the run's own connection would answer at the same moment: for every
// employee of large and small selections (an employee selected twice, a
// variable the run wrote before it reads it, another employee's variable
// written earlier in the run), and where the file's tables are not the
// ones the rows can be compared for (a temporary object of the run's
// connection, a table of other types or collations, a trigger of the
// user's), where the run reads with the queries instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite_run.h"
#include "platform/store/queries.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/support/employee_codes.h"

namespace kvpl3::testing {
namespace {

// More than two windows of employees.
constexpr int kEmployees = 700;

std::string exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string numbered(const std::string& select) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(kEmployees) + "), k(j) AS (VALUES (1), (2), (3), (4)) " + select;
}

// Employee n has n % 5 absences: of the concepts A1 and A2 (written with
// trailing blanks for odd n), of the kinds K1 and K2 (K2 with a trailing
// blank; no kind for the fourth), on dates that include one that is no
// day, one not written as ISO and none at all, some without days.
const std::string kAbsences = numbered(
    "INSERT INTO AUSENCIAS (EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS) "
    "SELECT 'E' || substr('0000' || i, -4), CASE WHEN j % 2 = 1 THEN 'A1' WHEN i % 2 = 1 "
    "THEN 'A2  ' ELSE 'A2' END, CASE j WHEN 1 THEN 'K1' WHEN 4 THEN NULL ELSE 'K2 ' END, "
    "CASE WHEN i % 7 = 0 AND j = 1 THEN '2026-02-30' WHEN i % 11 = 0 AND j = 2 THEN '2026-3-05' "
    "WHEN i % 13 = 0 AND j = 3 THEN NULL ELSE '2026-0' || j || '-1' || (i % 10) END, "
    "CASE WHEN i % 17 = 0 AND j = 2 THEN NULL ELSE i * 0.5 + j / 3.0 END "
    "FROM n, k WHERE j <= i % 5;");
// Employee n has the variables V1 .. V(n % 3) in EMV, V2 without a value;
// and the payroll codes with a trailing blank.
const std::string kVariables = numbered(
    "INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, COD_NOM) "
    "SELECT 'E' || substr('0000' || i, -4), 'V' || j, CASE WHEN j = 2 THEN NULL ELSE "
    "'valor ' || i || '.' || j END, 'N' || j || ' ' FROM n, k WHERE j <= i % 3;");
constexpr char kGroups[] =
    "INSERT INTO AGRUPACION (GRUPO, CONCEPTO) VALUES ('GA', 'A1'), ('GB', 'A1'), ('GB', 'A2');"
    "INSERT INTO TABLA_IMP (CLASE, DESDE, HASTA, TASA, RESTA_UVT, SUMA_UVT) VALUES "
    "('01', 0, 95, 0, 0, 0), ('01', 150, NULL, 28, 150, 10), ('01', 95, 150, 19, 95, NULL), "
    "('02', 0, 100, 1, 2, 3), ('02', 0, 50, 4, 5, 6), ('02', 100, NULL, 7, 8, 9), "
    "('03  ', -10, 10, 11, 12, 13);";

struct Scenario {
  const char* name;
  const char* selection;
  // Made on the runs' connection before they begin.
  const char* setup;
  bool absencesAhead, variablesAhead, taxRowsKept;
  // A table made anew, before the data, with its triggers as they were.
  const char* table = "";
  const char* tableSql = "";
};

constexpr char kActive[] = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";

class RowsAheadTest : public SqliteFixture, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    store->database().execute(
        numbered("INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, ESTADO, IND_P_LIQ) "
                 "SELECT 'E' || substr('0000' || i, -4), 'A', 'N', ' ', '1' FROM n;"),
        "employees");
    const Scenario& scenario = GetParam();
    if (*scenario.table) remakeTable(scenario.table, scenario.tableSql);
    store->database().execute(kAbsences + kVariables + kGroups, "test data");
    if (*scenario.setup) store->database().execute(scenario.setup, "scenario");
  }

  void remakeTable(const std::string& table, const std::string& sql) {
    std::string triggers;
    {
      sqlite::Statement own(
          store->database(),
          "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?");
      own.bind(1, table);
      while (own.step()) triggers += own.getText(0) + ";\n";
    }
    store->database().execute("DROP TABLE " + table + ";" + sql + ";" + triggers, "table");
  }

  // Begins a web run, with its writes queued or made at once.
  void beginRun(bool queuedWrites) {
    store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
    request.queuedWrites = queuedWrites;
    store->beginRun(request, emp, tim);
  }

  host::EmployeeRecord emp;
  host::TaxTableRecord tim;

  struct Counts {
    uint64_t windows = 0, absences = 0, variables = 0, taxRows = 0, secondReader = 0;
  };

  // What every employee the selection visits reads, one text per
  // employee, with the counts of what came from the windows.
  std::vector<std::string> observations(bool web, Counts& counts) {
    beginRun(web);
    host::DataFiles& files = store->files();
    host::PayrollFunctions& functions = store->functions();
    EXPECT_TRUE(files.selectEmployees(GetParam().selection).ok());
    std::vector<std::string> lines;
    int visited = 0;
    const int feb1 = dayNumberFromIso("2026-02-01"), mar15 = dayNumberFromIso("2026-03-15");
    while (files.nextEmployee(emp) == 0) {
      std::string employee = clip(emp.EMPLEADO);
      // A variable of an employee further on, written before it is read.
      if (++visited == 1) {
        EXPECT_TRUE(files.addEmployeeVariable({code(600), "V9", "escrito", "N9"}).ok());
      }
      std::string line = employee;
      for (const char* group : {"GA", "GB", "GX", " "})
        for (const char* kind : {"K1", "K2", ""})
          for (auto [from, to] : {std::pair{0, 99999}, std::pair{feb1, mar15}, std::pair{feb1, 0}})
            line += "|" + exact(functions.O_REVAPE(group, from, to, kind, 0));
      auto readVariable = [&](const char* variable) {
        host::EmployeeVariableRecord emv{employee, variable, "antes", "antes"};
        host::FileStatus status = files.getEmployeeVariable(emv);
        line += "|" + std::to_string(status.code) + ":" + status.text + ":" + status.driverMessage +
                ":" + emv.VALOR + ":" + emv.COD_NOM;
        return status.ok();
      };
      bool hasV1 = readVariable("V1");
      for (const char* variable : {"V2 ", "V3", "V9"}) readVariable(variable);
      // The run's own write, read back: the value it wrote. A web run's
      // writes are answered before they are made, so the variable is
      // updated where it is and added where it is not, as the module does.
      host::EmployeeVariableRecord written{employee, "V1", "nuevo " + employee, "N1"};
      host::FileStatus put =
          hasV1 ? files.putEmployeeVariable(written) : files.addEmployeeVariable(written);
      line += "|" + std::to_string(put.code);
      readVariable("V1");
      lines.push_back(line);
    }
    auto& run = dynamic_cast<sqlite::SqliteRun&>(files);
    counts = {run.paymentWindowsRead(), run.absenceSumsAhead(), run.variableReadsAhead(),
              run.taxRowsKept(), run.secondReaderWindows()};
    store->rollbackRun();
    return lines;
  }

  // The tax row of the class and base as the query finds it on the run's
  // connection.
  std::string taxRowByQuery(const std::string& taxClass, double base) {
    sqlite::Statement query(store->database(), store::sql::kTaxRow);
    query.bind(1, taxClass).bind(2, base).bind(3, base);
    if (!query.step()) return "none";
    return exact(query.getDouble(0)) + " " + exact(query.getDouble(1)) + " " +
           exact(query.getDouble(2));
  }
};

// Sets the processors a run needs for its second reader, and puts the
// machine's figure back at the end of the test.
class SecondReaderProcessors {
 public:
  explicit SecondReaderProcessors(unsigned processors) {
    sqlite::SqliteRun::secondReaderProcessors = processors;
  }
  ~SecondReaderProcessors() { sqlite::SqliteRun::secondReaderProcessors = saved_; }
  SecondReaderProcessors(const SecondReaderProcessors&) = delete;
  SecondReaderProcessors& operator=(const SecondReaderProcessors&) = delete;

 private:
  unsigned saved_ = sqlite::SqliteRun::secondReaderProcessors;
};

TEST_P(RowsAheadTest, WebRunReadsTheRowsTheRunsConnectionHolds) {
  const Scenario& scenario = GetParam();
  Counts direct, ahead, oneReader;
  std::vector<std::string> byQuery = observations(false, direct);
  std::vector<std::string> byWindow, byOneReader;
  {
    // Every other window on the second reader, on any machine.
    SecondReaderProcessors any(0);
    byWindow = observations(true, ahead);
  }
  {
    SecondReaderProcessors none(std::numeric_limits<unsigned>::max());
    byOneReader = observations(true, oneReader);
  }
  ASSERT_FALSE(byQuery.empty());
  ASSERT_EQ(byWindow.size(), byQuery.size());
  for (std::size_t e = 0; e < byQuery.size(); ++e) EXPECT_EQ(byWindow[e], byQuery[e]) << e;
  EXPECT_EQ(byOneReader, byQuery);
  EXPECT_EQ(oneReader.secondReader, 0u);
  // A selection of more than two windows reads some on the second reader
  // when the windows are read ahead at all.
  if (ahead.windows > 2) {
    EXPECT_GT(ahead.secondReader, 0u);
  }
  EXPECT_EQ(direct.absences + direct.variables, 0u);
  if (scenario.absencesAhead)
    EXPECT_EQ(ahead.absences, byQuery.size() * 27);
  else
    EXPECT_EQ(ahead.absences, 0u);
  if (scenario.variablesAhead)
    EXPECT_GE(ahead.variables, byQuery.size());
  else
    EXPECT_EQ(ahead.variables, 0u);
  // The data is what the scenario meant: absence days and variables found
  // and not found.
  bool days = false, noDays = false, found = false, notFound = false;
  for (const std::string& line : byQuery) {
    (line.find("|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|") == 5 ? noDays : days) = true;
    (line.find(":valor ") != std::string::npos || line.find(":temporal:") != std::string::npos
         ? found
         : notFound) = true;
  }
  EXPECT_TRUE(days);
  EXPECT_TRUE(noDays);
  EXPECT_TRUE(found);
  EXPECT_TRUE(notFound);
}

TEST_P(RowsAheadTest, TaxRowsAreTheOnesTheQueryFinds) {
  const Scenario& scenario = GetParam();
  beginRun(true);
  host::PayrollFunctions& functions = store->functions();
  const double inf = std::numeric_limits<double>::infinity();
  int matched = 0, unmatched = 0;
  for (const char* taxClass : {"01", "01 ", "02", "03", "04", ""})
    for (double base : {-inf, -10.0, -0.0, 0.0, 1e-300, 50.0, 94.999999, 95.0, 95.5, 100.0, 150.0,
                        1e9, inf, std::nan("")}) {
      // A row of the run's TIM that the look-up leaves as it is without one.
      tim = {-1, -2, -3};
      uint8_t hit = functions.O_TABIMP(taxClass, base);
      std::string answered =
          hit ? exact(tim.TASA) + " " + exact(tim.RESTA_UVT) + " " + exact(tim.SUMA_UVT) : "none";
      EXPECT_EQ(answered, taxRowByQuery(clip(taxClass), base)) << taxClass << " " << base;
      if (!hit) {
        EXPECT_EQ(tim.TASA, -1);
      }
      (hit ? matched : unmatched)++;
    }
  EXPECT_GT(matched, 10);
  EXPECT_GT(unmatched, 10);
  uint64_t kept = dynamic_cast<sqlite::SqliteRun&>(store->files()).taxRowsKept();
  // Class 02 has two rows of the same DESDE: the query chooses.
  if (scenario.taxRowsKept)
    EXPECT_EQ(kept, 5u * 14u);
  else
    EXPECT_EQ(kept, 0u);
  store->rollbackRun();
}

INSTANTIATE_TEST_SUITE_P(
    Selections, RowsAheadTest,
    ::testing::Values(
        Scenario{"Everyone", kActive, "", true, true, true},
        Scenario{"Backwards", "SELECT * FROM EMP ORDER BY EMPLEADO DESC", "", true, true, true},
        Scenario{"Few", "SELECT * FROM EMP WHERE EMPLEADO IN ('E0004', 'E0351', 'E0600', 'E0699')",
                 "", true, true, true},
        // Each employee twice: the second time, its variables are the ones
        // the run wrote the first time.
        Scenario{"SelectedTwice",
                 "SELECT * FROM EMP WHERE EMPLEADO < 'E0300' UNION ALL SELECT * FROM EMP "
                 "WHERE EMPLEADO < 'E0300' ORDER BY 1",
                 "", true, true, true},
        // The run's connection reads an AUSENCIAS, EMV or TABLA_IMP of its
        // own.
        Scenario{"TemporaryAbsences", kActive,
                 "CREATE TEMP VIEW AUSENCIAS AS SELECT EMPLEADO, CONCEPTO, TIPO, FECHA, "
                 "DIAS * 2 AS DIAS FROM main.AUSENCIAS",
                 false, true, true},
        Scenario{"TemporaryVariables", kActive,
                 "CREATE TEMP TABLE EMV (EMPLEADO TEXT COLLATE RTRIM, VARIABLE TEXT COLLATE RTRIM, "
                 "VALOR TEXT, COD_NOM TEXT, PRIMARY KEY (EMPLEADO, VARIABLE));"
                 "INSERT INTO temp.EMV VALUES ('E0005', 'V1', 'temporal', 'T');",
                 true, false, true},
        Scenario{"TemporaryTaxTable", kActive,
                 "CREATE TEMP VIEW TABLA_IMP AS SELECT CLASE, DESDE, HASTA, TASA * 2 AS TASA, "
                 "RESTA_UVT, SUMA_UVT FROM main.TABLA_IMP",
                 true, true, false},
        // Tables of an earlier make: codes compared byte for byte, trailing
        // blanks included.
        Scenario{"AbsencesOfOtherCollation", kActive, "", false, true, true, "AUSENCIAS",
                 "CREATE TABLE AUSENCIAS (EMPLEADO TEXT COLLATE RTRIM, CONCEPTO TEXT, TIPO TEXT, "
                 "FECHA TEXT, DIAS REAL)"},
        Scenario{"VariablesOfOtherCollation", kActive, "", true, false, true, "EMV",
                 "CREATE TABLE EMV (EMPLEADO TEXT COLLATE RTRIM, VARIABLE TEXT, VALOR TEXT, "
                 "COD_NOM TEXT, PRIMARY KEY (EMPLEADO, VARIABLE))"},
        Scenario{"TaxTableOfOtherCollation", kActive, "", true, true, false, "TABLA_IMP",
                 "CREATE TABLE TABLA_IMP (CLASE TEXT, DESDE REAL, HASTA REAL, TASA REAL, "
                 "RESTA_UVT REAL, SUMA_UVT REAL)"},
        // A trigger of the user's may write any table the run reads.
        Scenario{"UsersTrigger", kActive,
                 "CREATE TRIGGER AUSENCIA_POR_VARIABLE AFTER INSERT ON EMV BEGIN INSERT INTO "
                 "AUSENCIAS (EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS) VALUES (NEW.EMPLEADO, 'A1', "
                 "'K1', '2026-03-01', 1000); INSERT INTO TABLA_IMP (CLASE, DESDE, HASTA, TASA) "
                 "VALUES ('01', -100, 100, 99); END",
                 false, false, false}),
    [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kvpl3::testing
