// The run's results kept outside memory: every row comes back as it was
// added, amounts bit for bit, and a run whose rows could not be kept is
// told so when they are read.
#include "platform/store/run_results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/store/spool.h"

namespace kvpl3::testing {
namespace {

using store::EmployeeOutcome;
using store::RunResults;
using store::VariableWrite;

// Turns 64 bits of the generator into a double with memcpy, so not just ordinary amounts but also
// NaN, infinity, subnormals and negative zero can come up. Such values show whether storage keeps
// the bits or converts them on the way.
double randomBits(std::mt19937_64& random) {
  uint64_t bits = random();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Builds one employee row from its number and the generator. The calls advance the generator, so
// the same i gives other amounts the next time: a test has to keep the row it added for comparison
// and cannot build it again.
EmployeeOutcome employee(int i, std::mt19937_64& random) {
  EmployeeOutcome e;
  e.shown.employee = "E" + std::to_string(i);
  e.shown.name = std::string(i % 90, 'n') + "ÑANDÚ " + std::to_string(i);
  e.shown.procedureBefore = i % 2 ? "1" : "";
  e.shown.procedureShown = "2";
  e.shown.percentBefore = randomBits(random);
  e.shown.percentShown = i * 0.01;
  for (double& f : e.shown.figures) f = randomBits(random);
  for (double& d : e.shown.details) d = randomBits(random);
  // Negative zero equals 0.0 under ==, so just a comparison of bits shows a lost sign.
  e.percentBefore = -0.0;
  e.procedureBefore = std::string(1, static_cast<char>('A' + i % 26));
  e.updated = i % 3 == 0;
  e.percentStored = std::numeric_limits<double>::infinity();
  // Every fifth row carries 3000 characters, so that row sizes differ widely and a reader assuming
  // a fixed size would lose its place.
  e.procedureStored = i % 5 ? "2" : std::string(3000, 'x');
  return e;
}

// Builds one variable row. Multiples of four are added rows with an empty earlier value, the
// others changed ones: i = 8 gives VAR1, added, "" and "8,5", while i = 5 gives VAR5, not added,
// "15" and "5,5".
VariableWrite variable(int i) {
  return {"E" + std::to_string(i),
          "VAR" + std::to_string(i % 7),
          i % 4 == 0,
          i % 4 == 0 ? "" : std::to_string(i * 3),
          std::to_string(i) + ",5",
          "N" + std::to_string(i)};
}

// With == a NaN would differ from itself and -0.0 would pass for 0.0; comparing the bytes avoids
// both.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSame(const EmployeeOutcome& got, const EmployeeOutcome& want) {
  EXPECT_EQ(got.shown.employee, want.shown.employee);
  EXPECT_EQ(got.shown.name, want.shown.name);
  EXPECT_EQ(got.shown.procedureBefore, want.shown.procedureBefore);
  EXPECT_EQ(got.shown.procedureShown, want.shown.procedureShown);
  EXPECT_TRUE(sameBits(got.shown.percentBefore, want.shown.percentBefore));
  EXPECT_TRUE(sameBits(got.shown.percentShown, want.shown.percentShown));
  for (int k = 0; k < host::EmployeeResult::kFigures; ++k)
    EXPECT_TRUE(sameBits(got.shown.figures[k], want.shown.figures[k])) << k;
  for (int k = 0; k < host::EmployeeResult::kDetails; ++k)
    EXPECT_TRUE(sameBits(got.shown.details[k], want.shown.details[k])) << k;
  EXPECT_TRUE(sameBits(got.percentBefore, want.percentBefore));
  EXPECT_EQ(got.procedureBefore, want.procedureBefore);
  EXPECT_EQ(got.updated, want.updated);
  EXPECT_TRUE(sameBits(got.percentStored, want.percentStored));
  EXPECT_EQ(got.procedureStored, want.procedureStored);
}

TEST(RunResults, GivesBackEveryRowInOrderAndOnlyTheLastEmployeeCanChange) {
  std::mt19937_64 random(13);
  std::vector<EmployeeOutcome> employees;
  std::vector<VariableWrite> variables;
  RunResults results;
  EXPECT_EQ(results.lastEmployee(), nullptr);
  for (int i = 0; i < 5000; ++i) {
    employees.push_back(employee(i, random));
    results.addEmployee(employees.back());
    // Even rows are changed through the pointer before the next employee is added, and the
    // expected row gets the same change. Odd rows stay as added, so the 3000-character text
    // survives in rows 5, 15, 25 and so on.
    if (i % 2 == 0) {
      // The run writes the employee back after the result was handed over.
      results.lastEmployee()->updated = true;
      results.lastEmployee()->procedureStored = "W" + std::to_string(i);
      employees.back().updated = true;
      employees.back().procedureStored = "W" + std::to_string(i);
    }
    variables.push_back(variable(i));
    results.addVariable(variables.back());
  }
  RunResults copy = results;  // a copy shares the rows
  EXPECT_EQ(copy.employeeCount(), employees.size());
  EXPECT_EQ(copy.variableCount(), variables.size());
  // Counted after the changes above: 2500 even rows plus the 833 odd multiples of three make 3333.
  std::size_t updated = 0;
  for (const EmployeeOutcome& e : employees) updated += e.updated ? 1 : 0;
  EXPECT_EQ(copy.updatedCount(), updated);

  // The second pass shows that reading does not use the rows up.
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t n = 0;
    copy.forEachEmployee([&](const EmployeeOutcome& e) {
      // Guards the index below. A failed ASSERT leaves just the lambda, not the test, so the count
      // after the loop is still checked and catches missing rows.
      ASSERT_LT(n, employees.size());
      expectSame(e, employees[n++]);
    });
    EXPECT_EQ(n, employees.size());
    n = 0;
    copy.forEachVariable([&](const VariableWrite& v) {
      ASSERT_LT(n, variables.size());
      const VariableWrite& want = variables[n++];
      EXPECT_EQ(v.employee, want.employee);
      EXPECT_EQ(v.variable, want.variable);
      EXPECT_EQ(v.added, want.added);
      EXPECT_EQ(v.before, want.before);
      EXPECT_EQ(v.value, want.value);
      EXPECT_EQ(v.payrollCode, want.payrollCode);
    });
    EXPECT_EQ(n, variables.size());
  }
}

TEST(RunResults, EmptyResultsHaveNoRows) {
  RunResults results;
  int visits = 0;
  results.forEachEmployee([&](const EmployeeOutcome&) { ++visits; });
  results.forEachVariable([&](const VariableWrite&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(results.employeeCount(), 0u);
  EXPECT_EQ(results.updatedCount(), 0u);
}

// Without a folder for the temporary files the rows are not kept, and
// reading them says so instead of giving fewer rows.
TEST(RunResults, RowsThatCouldNotBeKeptAreAFailureWhenRead) {
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", "/nonexistent-kvpl3-folder", 1);
  std::mt19937_64 random(7);
  RunResults results;
  // Adding must not throw although nothing can be stored; the failure waits until the rows are
  // read.
  for (int i = 0; i < 3000; ++i) {
    results.addEmployee(employee(i, random));
    results.addVariable(variable(i));
  }
  // Restored before the reads. The message still has to name the missing folder, so the failure
  // must have been remembered from the time the rows were added.
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  for (bool employees : {true, false}) {
    try {
      if (employees)
        results.forEachEmployee([](const EmployeeOutcome&) {});
      else
        results.forEachVariable([](const VariableWrite&) {});
      ADD_FAILURE() << "the rows were read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "no se pudieron guardar los resultados de la corrida: no se pudo crear un archivo "
                "temporal en /nonexistent-kvpl3-folder (No such file or directory)");
    }
  }
}

// Keeps a plain string beside the spool as the expected content and compares random ranges of the
// two.
TEST(Spool, ReadsBackAnyRangeOfWhatWasAppended) {
  store::Spool spool;
  std::string all;
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; ++i) {
    std::string piece(random() % 40, static_cast<char>('a' + i % 26));
    if (i % 5000 == 0) piece += std::string(200000, 'z');  // larger than a block
    spool.append(piece);
    all += piece;
  }
  ASSERT_EQ(spool.size(), all.size());
  for (int i = 0; i < 2000; ++i) {
    std::size_t offset = random() % all.size();
    // Clipped to what is left after the offset, so a range may touch the end but never pass it. At
    // up to 299999 bytes it can hold one of the 200000-byte pieces whole.
    std::size_t size = std::min<std::size_t>(random() % 300000, all.size() - offset);
    std::string got(size, '\0');
    ASSERT_TRUE(spool.read(offset, got.data(), size));
    ASSERT_EQ(got, all.substr(offset, size)) << offset << " " << size;
  }
  EXPECT_EQ(spool.failure(), "");
}

}  // namespace
}  // namespace kvpl3::testing
