// A small web-run fixture over the in-memory host: one concept, a period of
// twelve months, the current tax table, and helpers to add employees and
// their monthly income.
#pragma once

#include <string>
#include <vector>

#include "run/core/values.h"
#include "run/kvpl3.h"
#include "tests/support/memory_host.h"

namespace kvpl3::testing {

// Sets up an in-memory host for a whole KVPL3 run and reads back the text file it exports. The
// constructor stores the period, tax units, settings and tax table; a test then adds its
// employees, calls run(), and reads exportLines(), splitting a line with exportColumns(). The host
// is the state shared by these steps, so employees must be added before run().
struct WebRun {
  MemoryHost host;

  WebRun() {
    host.SYF.PROCESO_WEB = "Vexo.exe";
    host.SYF.INSTALL = "/inst/";
    host.SYF.ANO = "2026";
    host.GLO.USUARIO = "ana";
    host.GLO.F_I = dayNumberOf(2025, 12, 1);
    host.GLO.F_F = dayNumberOf(2026, 11, 30);
    host.taxParameters[{"UVT", 2026}] = 52374;
    host.taxParameters[{"UVT", 2025}] = 49799;
    host.settings["RetVlrUVT"] = "52374";
    host.settings["RetSemBas"] = "ING";
    host.settings["RetSemDenB"] = "12";
    host.policy = host::PolicyRecord{"01", 0, 0, 0, 25};
    host.payrollTypes = {"Q1"};
    const double rows[][5] = {{0, 95, 0, 0, 0},         {95, 150, 19, 95, 0},
                              {150, 360, 28, 150, 10},  {360, 640, 33, 360, 69},
                              {640, 945, 35, 640, 162}, {945, 2300, 37, 945, 268}};
    for (const auto& r : rows) host.taxTable.push_back({"01", r[0], r[1], r[2], r[3], r[4]});
    host.taxTable.push_back({"01", 2300, std::nullopt, 39, 2300, 770});
  }

  host::EmployeeRecord& addEmployee(const std::string& code, const std::string& procedure,
                                    const std::string& seniorityIso, double monthlyIncome) {
    host::EmployeeRecord e;
    e.EMPLEADO = fitText(code, 20);
    e.APELLIDOS = "APELLIDO " + code;
    e.NOMBRES = "NOMBRE";
    e.F_ANTIGUEDAD = dayNumberFromIso(seniorityIso);
    e.TIPO_NOM = "Q1";
    e.COD_NOM = fitText("N1", 20);
    e.Rel_Laboral = "01";
    e.Procedimto = procedure;
    e.PORC_RFTE = 1.5;
    host.employees.push_back(e);
    // The twelve payments follow the period: m = 0 is 15 December 2025, and m = 1 to 11 are
    // January to November 2026.
    for (int m = 0; m < 12; ++m) {
      int year = m == 0 ? 2025 : 2026;
      int month = m == 0 ? 12 : m;
      host.payments.push_back({code, "ING", dayNumberOf(year, month, 15), monthlyIncome});
    }
    return host.employees.back();
  }

  void run() {
    host::ThreadHostBinding binding(host.instances());
    KVPL3();
  }

  // The path repeats the INSTALL and USUARIO values of the constructor, "/inst/" and "ana", and
  // has to change with them.
  const std::vector<std::string>& exportLines() {
    return host.textFiles.files["/inst/KVPL3ana.txt"];
  }
};

// The columns of an export line, without the final empty piece.
inline std::vector<std::string> exportColumns(const std::string& line) {
  // A column is stored when its closing '|' is met, so "a||b|" gives "a", "" and "b". Text after
  // the last '|' is dropped, and an empty line gives no columns.
  std::vector<std::string> columns;
  std::string current;
  for (char c : line) {
    if (c == '|') {
      columns.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return columns;
}

}  // namespace kvpl3::testing
