// The run's progress as the command and the web page read it: counted on
// the way to each engine's own data files.
#include <gtest/gtest.h>

#include <thread>

#include "run/core/values.h"

#include "cli/run_progress.h"
#include "tests/stores/data_files_fixture.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

class ProgressWatchTest : public DataFilesFixture<StoreTest> {};
KVPL3_STORE_SUITE(ProgressWatchTest);

TEST_P(ProgressWatchTest, SelectionSizeIsKnownOnceItsQueryRan) {
  cli::ProgressWatch watch(files());
  EXPECT_EQ(watch.selected(), -1);
  EXPECT_EQ(watch.done(), 0);
  EXPECT_FALSE(watch.finished());

  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  EXPECT_EQ(watch.selected(), 3) << "known before the first read";
  EXPECT_EQ(watch.done(), 0);

  host::EmployeeRecord emp;
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  EXPECT_EQ(clip(emp.EMPLEADO), "E001") << "the rows pass through unchanged";
  EXPECT_EQ(watch.done(), 1);
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  EXPECT_EQ(watch.done(), 3);
  EXPECT_FALSE(watch.finished()) << "the end is not read yet";
  EXPECT_NE(watch.nextEmployee(emp), 0);
  EXPECT_EQ(watch.done(), 3) << "the read that finds the end is no employee";
  EXPECT_TRUE(watch.finished());
  EXPECT_EQ(watch.selected(), 3);
}

TEST_P(ProgressWatchTest, EachSelectionCountsAgainAndARefusedOneHoldsNobody) {
  cli::ProgressWatch watch(files());
  host::EmployeeRecord emp;
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  ASSERT_EQ(watch.nextEmployee(emp), 0);
  ASSERT_EQ(watch.done(), 1);

  ASSERT_TRUE(watch.selectEmployees(kSelection + " AND EMP.TIPO_NOM = 'M1'").ok());
  EXPECT_EQ(watch.selected(), 1);
  EXPECT_EQ(watch.done(), 0);

  host::FileStatus refused = watch.selectEmployees(kSelection + " AND 1=1; DELETE FROM EMP");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.code, GetParam().filterRefused) << "the refusal passes through";
  EXPECT_EQ(watch.selected(), 0);
  EXPECT_NE(watch.nextEmployee(emp), 0);
  EXPECT_EQ(watch.done(), 0);
  EXPECT_TRUE(watch.finished());
}

// Another thread reads the counts while the run reads its employees: what
// it sees never goes back, never passes the selection, and once the end is
// read it sees every employee.
TEST_P(ProgressWatchTest, CountsReadFromAnotherThreadOnlyGrowUpToTheSelection) {
  cli::ProgressWatch watch(files());
  bool wentBack = false, passedSelection = false;
  long long lastSeen = 0, seenAtEnd = -1;
  std::thread reader([&] {
    for (;;) {
      bool finished = watch.finished();
      long long done = watch.done(), selected = watch.selected();
      if (done < lastSeen) wentBack = true;
      if (selected >= 0 && done > selected) passedSelection = true;
      lastSeen = done;
      if (finished) {
        seenAtEnd = done;
        return;
      }
    }
  });
  host::EmployeeRecord emp;
  ASSERT_TRUE(watch.selectEmployees(kSelection).ok());
  while (watch.nextEmployee(emp) == 0) {
  }
  reader.join();
  EXPECT_FALSE(wentBack);
  EXPECT_FALSE(passedSelection);
  EXPECT_EQ(seenAtEnd, 3);
}

}  // namespace
}  // namespace kvpl3::testing
