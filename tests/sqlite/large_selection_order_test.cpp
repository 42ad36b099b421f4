// A selection of many employees without an ORDER BY of its own visits them
// in the order they were first added, as a small one does, whether the
// filter walks the code's index or not; codes stored with trailing blanks
// and employees removed and added again among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/support/employee_codes.h"

namespace kvpl3::testing {
namespace {

constexpr int kEmployees = 1500;

class LargeSelectionOrderTest : public SqliteFixture {
 protected:
  std::vector<std::string> selectCodes(const std::string& filter) {
    host::FileStatus status = store->files().selectEmployees("SELECT * FROM EMP WHERE " + filter);
    EXPECT_TRUE(status.ok()) << filter << ": " << status.text << " / " << status.driverMessage;
    std::vector<std::string> codes;
    host::EmployeeRecord emp;
    while (store->files().nextEmployee(emp) == 0) codes.push_back(clip(emp.EMPLEADO));
    return codes;
  }
};

TEST_F(LargeSelectionOrderTest, ManyEmployeesComeInTheOrderTheyWereFirstAdded) {
  // Added in an order of their own (7 and 1500 have no common divisor), a
  // few with trailing blanks, then the first tenth removed and added again.
  std::vector<std::string> added;
  std::string inserts;
  for (int i = 0; i < kEmployees; ++i) {
    int number = (i * 7) % kEmployees;
    added.push_back(code(number));
    inserts += "INSERT INTO EMP (EMPLEADO, APELLIDOS) VALUES ('" + code(number) +
               (number % 100 == 3 ? "  " : "") + "', 'A');";
  }
  store->database().execute(inserts, "employees");
  std::string again;
  for (int i = 0; i < kEmployees / 10; ++i)
    again += "DELETE FROM EMP WHERE EMPLEADO = '" + added[i] +
             "';INSERT INTO EMP (EMPLEADO, "
             "APELLIDOS) VALUES ('" +
             added[i] + "', 'B');";
  store->database().execute(again, "employees again");
  std::vector<std::string> order(added.begin() + kEmployees / 10, added.end());
  order.insert(order.end(), added.begin(), added.begin() + kEmployees / 10);
  beginRun();

  auto only = [&](auto keep) {
    std::vector<std::string> kept;
    for (const std::string& c : order)
      if (keep(c)) kept.push_back(c);
    return kept;
  };
  // The index of the codes is walked in code order; the order of addition
  // is neither.
  std::vector<std::string> all = selectCodes("EMP.EMPLEADO >= 'E'");
  EXPECT_EQ(all, order);
  EXPECT_EQ(selectCodes("1 = 1"), order);
  EXPECT_EQ(selectCodes("EMP.EMPLEADO < 'E1200'"),
            only([](const std::string& c) { return c < "E1200"; }));
  // A small selection looks each employee up.
  EXPECT_EQ(selectCodes("EMP.EMPLEADO < 'E0100'"),
            only([](const std::string& c) { return c < "E0100"; }));
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kEmployees));
  EXPECT_NE(all.front(), "E0000");
}

}  // namespace
}  // namespace kvpl3::testing
