// Host records start blank: a fixed-width field that no read fills shows
// its blanks, as when the policy file has no row.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/run_support.h"

namespace kvpl3::testing {
namespace {

TEST(BlankRecords, MissingPolicyRowLeavesTheTaxClassBlank) {
  WebRun run;
  run.host.policy.reset();
  run.host.settings["RetDebug"] = "1";
  run.addEmployee("E1", "2", "2019-01-01", 10'000'000);
  run.run();
  auto line = std::find_if(run.host.log.begin(), run.host.log.end(), [](const std::string& l) {
    return l.rfind(" Base de Tabla ", 0) == 0 && l.find(" w_TImp#  ") != std::string::npos;
  });
  ASSERT_NE(line, run.host.log.end());
  EXPECT_NE(line->find(" PRF:Clase_TImp    VlrUVT 52374"), std::string::npos) << *line;
}

TEST(BlankRecords, FixedFieldsStartAtTheirWidth) {
  host::EmployeeRecord emp;
  host::PolicyRecord prf;
  host::SystemValuesRecord vsy;
  host::ConceptRecord cpt;
  EXPECT_EQ(emp.EMPLEADO, std::string(20, ' '));
  EXPECT_EQ(emp.COD_NOM, std::string(20, ' '));
  EXPECT_EQ(emp.Rel_Laboral, "  ");
  EXPECT_EQ(emp.Procedimto, " ");
  EXPECT_EQ(prf.Clase_TImp, "  ");
  EXPECT_EQ(vsy.Rel_SalIn, "  ");
  EXPECT_EQ(cpt.Concepto, "    ");
}

}  // namespace
}  // namespace kvpl3::testing
