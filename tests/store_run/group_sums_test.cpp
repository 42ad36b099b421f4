// The amounts paid in a concept group (O_SALPRO) as the shared run keeps
// and sums them, against the plain sum of the rows a query would select,
// over many employees, concepts, groups and ranges of days.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/exact_sum.h"
#include "platform/store/store_run.h"

namespace kvpl3::store {
namespace {

// A run whose engine is a few vectors: each payment row as the engine
// hands it over, the concepts of each group.
class MemoryRun : public StoreRun {
 public:
  struct Row {
    std::string employee;
    Payment payment;
  };
  std::vector<Row> rows;
  std::map<std::string, std::vector<std::string>> groups;
  int paymentReads = 0;

  MemoryRun() : StoreRun(1, emp_, tim_) {}

  host::FileStatus selectEmployees(std::string_view) override { return {}; }
  int32_t nextEmployee(host::EmployeeRecord&) override { return kEndOfFile; }
  host::FileStatus updateEmployee(const host::EmployeeRecord&) override { return {}; }
  host::FileStatus selectPolicy(std::string_view) override { return {}; }
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord&) override { return {}; }
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord&) override { return {}; }
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord&) override { return {}; }
  host::FileStatus addLogLine(std::string_view) override { return {}; }
  double LEERVRBTRB(uint8_t) override { return 0; }
  double O_REVAPE(std::string_view, int32_t, int32_t, std::string_view, uint8_t) override {
    return 0;
  }
  uint8_t O_TABIMP(std::string_view, double) override { return 0; }

  // The plain way: every row of the employee, the group's concepts looked
  // up in its list, the qualifying amounts summed exactly.
  double plainSum(const std::string& employee, const std::string& group, int32_t fromDay,
                  int32_t toDay) const {
    auto concepts = groups.find(group);
    ExactSum sum;
    for (const Row& row : rows) {
      if (row.employee != employee) continue;
      const Payment& pay = row.payment;
      if (pay.day < 1 || !pay.hasAmount || pay.day < fromDay || pay.day > toDay) continue;
      if (concepts == groups.end()) continue;
      if (std::find(concepts->second.begin(), concepts->second.end(), pay.conceptCode) ==
          concepts->second.end())
        continue;
      sum.add(pay.amount);
    }
    return sum.value();
  }

 protected:
  std::string readSetting(const std::string&, std::string_view) override { return ""; }
  std::vector<std::string> readGroupConcepts(const std::string& groupCode) override {
    auto found = groups.find(groupCode);
    return found == groups.end() ? std::vector<std::string>{} : found->second;
  }
  void readPayments(const std::string& employee, std::vector<Payment>& payments) override {
    ++paymentReads;
    for (const Row& row : rows)
      if (row.employee == employee) payments.push_back(row.payment);
  }
  std::string readTaxParameter(const std::string&, int64_t) override { return "0"; }
  std::optional<std::string> readPayrollType(const std::string&) override { return {}; }

 private:
  host::EmployeeRecord emp_;
  host::TaxTableRecord tim_;
};

struct Random {
  uint64_t state;
  uint32_t below(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % n);
  }
};

// Few concepts are compared one by one, many go through a map: both ways
// give every group the rows of its own concepts.
TEST(GroupSums, SumsAreThoseOfThePlainSelection) {
  for (int conceptCount : {3, 20, 32, 33, 90}) {
    SCOPED_TRACE("concepts " + std::to_string(conceptCount));
    MemoryRun run;
    Random random{static_cast<uint64_t>(conceptCount)};
    std::vector<std::string> concepts;
    for (int c = 0; c < conceptCount; ++c) concepts.push_back("C" + std::to_string(c * 7 % 101));
    const std::vector<std::string> groupCodes = {"ING", "SAL", "PEN", "VAC", "NADA", "OTRO"};
    for (const std::string& group : groupCodes) {
      if (group == "NADA") continue;  // a group without concepts
      for (const std::string& c : concepts)
        if (random.below(3) == 0) run.groups[group].push_back(c);
    }
    const int employees = 40;
    for (int e = 0; e < employees; ++e) {
      int count = static_cast<int>(random.below(70));
      for (int r = 0; r < count; ++r) {
        MemoryRun::Row row;
        row.employee = "E" + std::to_string(e);
        // Runs of rows of one concept, as the rows mostly come.
        row.payment.conceptCode = concepts[(r / 3 + random.below(2)) % concepts.size()];
        uint32_t kind = random.below(20);
        row.payment.day = kind == 0 ? 0 : 80000 + static_cast<int32_t>(random.below(400));
        row.payment.hasAmount = kind != 1;
        if (row.payment.hasAmount)
          row.payment.amount = static_cast<double>(random.below(2000000)) / 100 - 3000;
        run.rows.push_back(row);
      }
    }
    for (int e = 0; e < employees; ++e) {
      std::string employee = "E" + std::to_string(e);
      for (int ask = 0; ask < 12; ++ask) {
        const std::string& group = groupCodes[random.below(groupCodes.size())];
        int32_t from = random.below(5) == 0 ? 0 : 80000 + static_cast<int32_t>(random.below(400));
        int32_t to = random.below(5) == 0 ? 0 : from + static_cast<int32_t>(random.below(300));
        // The codes arrive blank-padded as the records hold them.
        std::string paddedEmployee = employee + "   ";
        std::string paddedGroup = group + " ";
        EXPECT_EQ(run.O_SALPRO("", "", paddedEmployee, paddedGroup, from, to, 0),
                  run.plainSum(employee, group, from, to))
            << employee << " group " << group << " days " << from << " to " << to;
      }
    }
    // Each employee's rows are read once while the employee is asked for.
    EXPECT_EQ(run.paymentReads, employees);
    EXPECT_EQ(run.O_SALPRO("", "", "E1", "   ", 0, 99999, 0), 0);
  }
}

// Concepts first met with a later employee are learnt by every group.
TEST(GroupSums, ConceptsMetLaterJoinTheirGroups) {
  MemoryRun run;
  run.groups["ING"] = {"A", "C"};
  run.groups["DED"] = {"B"};
  auto pay = [&](const char* employee, const char* conceptCode, double amount) {
    MemoryRun::Row row{employee, {conceptCode, 80010, true, amount}};
    run.rows.push_back(row);
  };
  pay("E1", "A", 1);
  pay("E1", "B", 2);
  pay("E2", "C", 4);
  pay("E2", "B", 8);
  pay("E2", "D", 16);
  pay("E3", "D", 32);
  pay("E3", "A", 64);
  struct Case {
    const char* employee;
    const char* group;
    double expected;
  };
  const Case cases[] = {{"E1", "ING", 1}, {"E1", "DED", 2},  {"E2", "ING", 4},
                        {"E2", "DED", 8}, {"E3", "ING", 64}, {"E3", "DED", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(run.O_SALPRO("", "", c.employee, c.group, 1, 90000, 0), c.expected)
        << c.employee << " " << c.group;
}

}  // namespace
}  // namespace kvpl3::store
