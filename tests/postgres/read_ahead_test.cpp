// A run on PostgreSQL reads the rows of the next employees of its
// selection in windows, and with queued writes it reads the next window
// while it works on the current one. A worker variable the run writes for
// an employee of a window not reached yet, before or after that window was
// read, is seen when the run gets there, as the database holds it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run/core/values.h"
#include "tests/postgres/postgres_fixture.h"
#include "tests/support/employee_codes.h"

namespace kvpl3::testing {
namespace {

// More than two windows of 500 employees.
constexpr int kEmployees = 1200;

class ReadAheadTest : public PostgresFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // Adds kEmployees employees and the EMV rows, then begins a run with
  // queued writes or without.
  host::DataFiles& beginRunOver(const std::string& variables) {
    store->connection().execute(
        "INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES) SELECT 'E' || lpad(g::text, 4, '0'), "
        "'A', 'N' FROM generate_series(1, " +
            std::to_string(kEmployees) + ") g; INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, " +
            "COD_NOM) VALUES " + variables,
        "test");
    store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
    request.queuedWrites = GetParam();
    store->beginRun(request, emp, tim);
    return store->files();
  }

  // The variable as the run reads it: "value|payroll code", or "none".
  std::string read(const std::string& employee, const std::string& variable) {
    host::EmployeeVariableRecord emv{employee, variable, "", ""};
    host::FileStatus status = store->files().getEmployeeVariable(emv);
    return status.ok() ? emv.VALOR + "|" + clip(emv.COD_NOM) : "none";
  }

  host::EmployeeRecord emp;
  host::TaxTableRecord tim;
};

TEST_P(ReadAheadTest, WritesForEmployeesNotReachedYetAreSeenWhenTheRunGetsThere) {
  host::DataFiles& files = beginRunOver(
      "('E0600', 'V1', '1', 'N'), ('E1100', 'V1', '1', 'N'), ('E0001', 'V1', '1', 'N')");
  ASSERT_TRUE(
      files
          .selectEmployees("SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0' "
                           "ORDER BY EMPLEADO")
          .ok());
  auto add = [&](const std::string& employee, const std::string& variable,
                 const std::string& value) {
    EXPECT_TRUE(files.addEmployeeVariable({employee, variable, value, "N"}).ok());
  };
  auto put = [&](const std::string& employee, const std::string& variable,
                 const std::string& value) {
    EXPECT_TRUE(files.putEmployeeVariable({employee, variable, value, ""}).ok());
  };

  // What each employee must show when the run reaches it.
  std::map<std::string, std::map<std::string, std::string>> expected = {
      {"E0001", {{"V1", "1|N"}}},
      {"E0600", {{"V1", "3|N"}, {"V2", "a|N"}, {"V3", "b|N"}}},
      {"E1100", {{"V1", "4|N"}, {"V2", "c|N"}}},
      {"E1199", {{"V1", "none"}}}};
  for (int number = 1; number <= kEmployees; ++number) {
    ASSERT_EQ(files.nextEmployee(emp), 0);
    ASSERT_EQ(clip(emp.EMPLEADO), code(number));
    EXPECT_EQ(read(code(number), "V0"), "none");  // the window is read here
    if (auto it = expected.find(code(number)); it != expected.end()) {
      for (const auto& [variable, value] : it->second)
        EXPECT_EQ(read(code(number), variable), value) << code(number) << " " << variable;
    }
    // The first window was just read (and, with queued writes, the second
    // is being read): writes for the second and the third.
    if (number == 1) {
      add("E0600", "V2", "a");
      put("E0600", "V1", "2");
      add("E1100", "V2", "c");
    }
    // Later in the first window: the second has long been read ahead.
    if (number == 300) {
      add("E0600", "V3", "b");
      put("E0600", "V1", "3");
    }
    // In the second window, the third is read ahead.
    if (number == 600) put("E1100", "V1", "4");
  }
  EXPECT_EQ(files.nextEmployee(emp), store::kEndOfFile);
  store->commitRun();
  EXPECT_EQ(scalar("SELECT string_agg(EMPLEADO || ':' || VARIABLE || '=' || VALOR, ' ' ORDER BY "
                   "EMPLEADO, VARIABLE) FROM EMV"),
            "E0001:V1=1 E0600:V1=3 E0600:V2=a E0600:V3=b E1100:V1=4 E1100:V2=c");
}

// An employee the selection holds twice is read again with a later window:
// what the run wrote for it on its first visit is there on its second.
TEST_P(ReadAheadTest, EmployeeSelectedTwiceSeesOnItsSecondVisitWhatTheFirstWrote) {
  host::DataFiles& files = beginRunOver("('E0002', 'V1', '1', 'N')");
  // Every employee in order, then E0002 once more, in the third window.
  ASSERT_TRUE(files
                  .selectEmployees(
                      "SELECT * FROM (SELECT *, 1 AS VEZ FROM EMP UNION ALL SELECT *, 2 FROM EMP "
                      "WHERE EMPLEADO = 'E0002') AS S ORDER BY VEZ, EMPLEADO")
                  .ok());
  for (int visit = 1; visit <= kEmployees + 1; ++visit) {
    ASSERT_EQ(files.nextEmployee(emp), 0);
    const std::string employee = clip(emp.EMPLEADO);
    ASSERT_EQ(employee, visit <= kEmployees ? code(visit) : "E0002");
    EXPECT_EQ(read(employee, "V0"), "none");  // the window is read here
    if (visit == 2) {
      EXPECT_EQ(read("E0002", "V1"), "1|N");
      EXPECT_TRUE(files.putEmployeeVariable({"E0002", "V1", "7", ""}).ok());
      EXPECT_TRUE(files.addEmployeeVariable({"E0002", "V2", "x", "N"}).ok());
    }
  }
  EXPECT_EQ(read("E0002", "V1"), "7|N");
  EXPECT_EQ(read("E0002", "V2"), "x|N");
  EXPECT_EQ(files.nextEmployee(emp), store::kEndOfFile);
  store->commitRun();
}

INSTANTIATE_TEST_SUITE_P(Writes, ReadAheadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Queued") : std::string("OneByOne");
                         });

}  // namespace
}  // namespace kvpl3::testing
