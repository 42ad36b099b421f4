// Five employees (three of them selectable) and one payment, in a run
// opened for the tests of the data files on any store fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/data_files.h"
#include "host/records.h"
#include "platform/store/rows.h"
#include "run/core/values.h"

namespace kvpl3::testing {

inline const std::string kSelection =
    "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";

template <class Base>
class DataFilesFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    using S = std::string;
    this->insert("EMP",
                 {"EMPLEADO", "APELLIDOS", "NOMBRES", "F_ANTIGUEDAD", "TIPO_NOM", "COD_NOM",
                  "REL_LABORAL", "PROCEDIMTO", "PORC_RFTE", "FACT_PREST", "ESTADO", "IND_P_LIQ"},
                 {{S("E001"), S("Ríos Peña"), S("Ana"), S("2012-01-01"), S("Q1"), S("NOM1"),
                   S("IN"), S("2"), 3.5, 0.0, S(" "), S("1")},
                  {S("E002"), S("Mora"), S("Luis"), S(""), S("M1"), S("NOM1"), S("SI"), S("12"),
                   0.0, 30.0, S(" "), S("1")},
                  {S("E003"), S("Vélez"), S("ana"), S("2026-02-30"), S("Q1"), S(""), S(""), S(""),
                   1.0, 0.0, S(""), S("1")},
                  {S("E004"), S("Retirado"), S("Pedro"), store::Value{}, S("Q1"), S(""), S(""),
                   S("1"), 0.0, 0.0, S("R"), S("1")},
                  {S("X005"), S("Fuera"), S("Eva"), S("2020-05-05"), S("Q1"), S(""), S(""), S("1"),
                   0.0, 0.0, S(" "), S("0")}});
    this->insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
                 {{S("E001"), S("SB01"), S("2026-01-31"), 100.0}});
    this->beginRun();
  }

  host::DataFiles& files() { return this->store->files(); }

  std::vector<std::string> selectCodes(const std::string& filter) {
    std::string statement = kSelection + (filter.empty() ? "" : " AND " + filter);
    host::FileStatus status = files().selectEmployees(statement);
    EXPECT_TRUE(status.ok()) << filter << ": " << status.text << " / " << status.driverMessage;
    std::vector<std::string> codes;
    host::EmployeeRecord emp;
    while (files().nextEmployee(emp) == 0) codes.push_back(clip(emp.EMPLEADO));
    return codes;
  }

  // The filter is refused with the engine's code and a reason that names
  // what it reaches beyond EMP, and it leaves no employee selected.
  void expectRefused(const std::string& filter, const std::string& reasonPart,
                     int32_t refusedCode) {
    // A previous good selection must not survive a refused one.
    ASSERT_EQ(selectCodes("").size(), 3u);
    host::FileStatus status = files().selectEmployees(kSelection + " AND " + filter);
    EXPECT_EQ(status.code, refusedCode) << filter << ": " << status.driverMessage;
    EXPECT_EQ(status.text, "Filtro rechazado") << filter;
    EXPECT_NE(status.driverMessage.find(reasonPart), std::string::npos)
        << filter << ": " << status.driverMessage;
    EXPECT_NE(status.driverMessage.find("no se selecciona ningún empleado"), std::string::npos);
    host::EmployeeRecord emp;
    EXPECT_NE(files().nextEmployee(emp), 0) << filter;
  }
};

}  // namespace kvpl3::testing
