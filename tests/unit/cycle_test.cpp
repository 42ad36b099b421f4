// The start of the run body and the employee cycle over whole web runs: the
// trace switch and the checks of the period and the tax unit, the four
// gates, the trace narrowed to one employee, and the log lines that are
// written whatever the switch says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/run_support.h"

namespace kvpl3::testing {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  [" + l + "]\n";
  return out;
}

const char* const kStatement = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";

// RetDebug 0 and RetDebugEmp naming the third employee: the banner is not
// written, the switch is on for the selection lines and for the first
// employee's first two lines, then only for the third employee and the
// first two lines of the fourth.
TEST(EmployeeCycle, TraceNarrowedToOneEmployeeAndTheAlwaysWrittenLines) {
  WebRun run;
  run.host.settings["RetDebugEmp"] = "E3";
  run.host.settings["RetSemPm1Ps4"] = "s";  // upper-cased: gate 3
  run.host.settings["PRf:NPAG"] = "s";      // exact "S" only: no gate 2
  run.addEmployee("E1", "1", "2020-01-01", 5'000'000);
  run.addEmployee("E2", "1", "2026-11-30", 9'000'000);  // hired on the last day: gate 1
  run.addEmployee("E3", "1", "2020-01-01", 9'000'000);
  run.addEmployee("E4", "2", "2026-11-29", 9'000'000);  // no income inside the period
  run.run();
  const std::string period = " LOC:F_FIN 30.11.2026 GLO:F_F 30.11.2026";
  const std::vector<std::string> expected = {
      "  iniciando KVPL3                    syf:tmpfile /inst/KVPL3ana.txt",
      " LOC:F_INI 01.12.2025 LOC:F_FIN 30.11.2026",
      std::string(" FILTRADO ") + kStatement,
      " RetDebugEmp E3" + period,
      " ------------------------------------INICIA CALCULO EMPLEADO "
      "E1---------------------------------------------",
      " RetDebugEmp E3" + period,
      " Empleado E1 RetSemPm1Ps4 s EMP:Procedimto 1 RetSinActEMP",
      " ****************Para la Politica KVPL3  Inicia Debug para APELLIDO E3 NOMBRE "
      "EMP:F_ANTIGUEDAD 01.01.2020 LOC:F_FIN 30.11.2026",
      " EMP:EMPLEADO E3                   PRf:NPAG s    CPT:Concepto RF01 RetAgrupa_Otr",
      " Empleado E3 RetSemPm1Ps4 s EMP:Procedimto 1 RetSinActEMP   RetSinActEMPOrg      "
      "RettopProc1 360",
      " Empleado E3 RetSemPm1Ps4 s EMP:Procedimto 1 RetSinActEMP",
      " ------------------------------------INICIA CALCULO EMPLEADO "
      "E4---------------------------------------------",
      " RetDebugEmp E3" + period,
      "DEVENGADOS AL FINAL 0",
      "Empleado sin acumulado E4                   APELLIDO E4",
      " ERR# Despues de politica 1 RetSinActEMP  % Ret Actual         Procedimiento anterior 2",
      std::string("Calculos no realizados - Revise filtrado") + kStatement,
  };
  EXPECT_EQ(run.host.log, expected) << "got:\n"
                                    << joined(run.host.log) << "expected:\n"
                                    << joined(expected);
  EXPECT_TRUE(run.host.updates.empty());
  EXPECT_EQ(run.exportLines().size(), 1u);
}

// With the trace on, each gate stops the employee after its own lines.
TEST(EmployeeCycle, EachGateStopsAfterItsOwnLines) {
  struct Case {
    const char* name;
    const char* procedure;
    const char* seniority;
    const char* npag;
    const char* rule;
    const char* topDays;
    const char* lastLine;  // the stopped employee's last log line
  };
  // clang-format off
  const Case cases[] = {
      {"gate 1", "2", "2026-12-01", "", "", "", " RetDebugEmp " " LOC:F_FIN 30.11.2026 GLO:F_F 30.11.2026"},
      {"gate 2", "2", "2020-01-01", "S", "", "", " Calculo lo realizado por Npag S"},
      {"gate 3", "1", "2020-01-01", "", "S", "",
       " Empleado E1 RetSemPm1Ps4 S EMP:Procedimto 1 RetSinActEMP"},
      {"gate 4", "2", "2026-06-16", "", "", "180",
       " Dias Laborados 165 Tope en dias 180 EMP:F_ANTIGUEDAD 16.06.2026 F_I$ 16.06.2026 "
       "LOC:F_FIN 30.11.2026"},
  };
  // clang-format on
  for (const Case& c : cases) {
    WebRun run;
    run.host.settings["RetDebug"] = "1";
    run.host.settings["PRf:NPAG"] = c.npag;
    run.host.settings["RetSemPm1Ps4"] = c.rule;
    run.host.settings["RteTopDias"] = c.topDays;
    run.addEmployee("E1", c.procedure, c.seniority, 9'000'000);
    run.run();
    const std::vector<std::string>& log = run.host.log;
    ASSERT_GE(log.size(), 2u) << c.name;
    EXPECT_EQ(log[log.size() - 2], c.lastLine) << c.name << "\n" << joined(log);
    EXPECT_EQ(log.back(), std::string("Calculos no realizados - Revise filtrado") + kStatement)
        << c.name;
    EXPECT_TRUE(run.host.updates.empty()) << c.name;
  }
}

// The run stops before any employee when the period or the year's tax unit
// is missing; the banner follows RetDebug alone.
TEST(RunValidation, SwitchPeriodAndTaxUnitChecks) {
  const std::string start = "  iniciando KVPL3                    syf:tmpfile /inst/KVPL3ana.txt";
  const std::string banner =
      " ------------------INICIA CALCULO SEMESTRAL DE LA RETENCION EN LA FUENTE VERSION 2012 "
      "-----------------------------------";
  const std::string stop =
      " VEXO : Fechas para el recalculo MAL DEFINIDAS, ATENCION proceso no continuado";
  const std::string noUvt = "Tabla ESSO ValorUVT No encontrado , para el AÑO SYF:ANO 2026";
  struct Case {
    const char* name;
    const char* retDebug;
    bool blankEndDate;
    bool withUvt;
    std::vector<std::string> firstLines;
  };
  // clang-format off
  const Case cases[] = {
      {"no tax unit, trace on", "1", false, false, {start, banner, " Version V9", noUvt, stop}},
      {"no tax unit, trace off", "", false, false, {start, noUvt, stop}},
      {"blank end date", "1", true, true, {start, banner, " Version V9", stop}},
      {"RetDebug 256 is off", "256", true, true, {start, stop}},
      {"RetDebug 257 is on", "257", true, true, {start, banner, " Version V9", stop}},
  };
  // clang-format on
  for (const Case& c : cases) {
    WebRun run;
    run.host.SYF.CNFOPCION = "V9   ";
    run.host.settings["RetDebug"] = c.retDebug;
    if (c.blankEndDate) run.host.GLO.F_F = 0;
    if (!c.withUvt) run.host.taxParameters.clear();
    run.addEmployee("E1", "2", "2020-01-01", 9'000'000);
    run.run();
    EXPECT_EQ(run.host.log, c.firstLines) << c.name << "\ngot:\n" << joined(run.host.log);
    EXPECT_TRUE(run.host.updates.empty()) << c.name;
    EXPECT_TRUE(run.host.statements.empty()) << c.name << ": no employee is selected";
    EXPECT_EQ(run.exportLines().size(), 1u) << c.name << ": the export holds its header only";
  }
}

TEST(RunValidation, EmployeeTraceSwitchesTheTraceOnAfterTheBanner) {
  WebRun run;
  run.host.settings["RetDebugEmp"] = "NADIE";
  run.run();
  ASSERT_GE(run.host.log.size(), 2u);
  EXPECT_EQ(run.host.log[1], " LOC:F_INI 01.12.2025 LOC:F_FIN 30.11.2026") << joined(run.host.log);
}

// The log records of every append attempt, in order.
class FailingLogHost : public MemoryHost {
 public:
  std::vector<std::string> attempts;
  host::FileStatus addLogLine(std::string_view line) override {
    attempts.push_back(clip(line));
    return {90, "Error de archivo", "disco lleno", "RRU"};
  }
};

// Lines through the trace writer are followed, when their append fails in a
// web run, by one attempt to append the error; direct lines are not.
TEST(EmployeeCycle, DirectLinesAreNotFollowedByTheErrorMessage) {
  WebRun data;
  FailingLogHost host;
  host.SYF = data.host.SYF;
  host.GLO = data.host.GLO;
  host.settings = data.host.settings;
  host.taxParameters = data.host.taxParameters;
  host.settings["RetDebug"] = "1";
  host.settings["PRf:NPAG"] = "S";
  host::EmployeeRecord e;
  e.EMPLEADO = fitText("E1", 20);
  e.F_ANTIGUEDAD = dayNumberOf(2020, 1, 1);
  e.Procedimto = "2";
  host.employees.push_back(e);
  {
    host::ThreadHostBinding binding(host.instances());
    KVPL3();
  }
  const std::string error = "Error de archivo RRU disco lleno";
  struct Expect {
    const char* lineStart;
    bool direct;
  };
  const Expect expects[] = {
      {"  iniciando KVPL3", true},
      {" LOC:F_INI ", false},
      {" EMP:EMPLEADO E1", true},
      {" Calculo lo realizado por Npag S", true},
      {"Calculos no realizados - Revise filtrado", false},
  };
  for (const Expect& x : expects) {
    std::size_t i = 0;
    while (i < host.attempts.size() && host.attempts[i].rfind(x.lineStart, 0) != 0) ++i;
    ASSERT_LT(i, host.attempts.size()) << x.lineStart << "\n" << joined(host.attempts);
    bool followedByError = i + 1 < host.attempts.size() && host.attempts[i + 1] == error;
    EXPECT_EQ(followedByError, !x.direct) << x.lineStart << "\n" << joined(host.attempts);
  }
}

}  // namespace
}  // namespace kvpl3::testing
