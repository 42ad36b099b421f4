// A store with one employee, and the writes one run makes to every table it
// writes, for the tests of whole runs on any store fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/data_files.h"
#include "host/records.h"
#include "platform/store/rows.h"
#include "run/core/values.h"

namespace kvpl3::testing {

template <class Base>
class RunFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    this->insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"},
                 {{std::string("E001"), 1.0, std::string("2")}});
  }

  // One write to each table a run writes.
  void writeEverything() {
    host::EmployeeRecord emp;
    emp.EMPLEADO = fitText("E001", 20);
    emp.PORC_RFTE = 9.5;
    emp.Procedimto = "1";
    ASSERT_TRUE(this->store->files().updateEmployee(emp).ok());
    ASSERT_TRUE(this->store->files().addEmployeeVariable({"E001", "SALUD", "100", ""}).ok());
    ASSERT_TRUE(this->store->files().addLogLine("una linea").ok());
    this->store->files().recordRunOutcome({1, "terminada"});
  }

  // What another connection sees of the run's writes.
  std::string seenFromOutside() {
    return this->scalar(
        "SELECT (SELECT PORC_RFTE FROM EMP) || '|' || (SELECT COUNT(*) FROM EMV) || '|' "
        "|| (SELECT COUNT(*) FROM RRU) || '|' || (SELECT COUNT(*) FROM CORRIDAS)");
  }
};

}  // namespace kvpl3::testing
