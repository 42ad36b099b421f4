// A run's log read line by line: every line of the run and only those, in
// the order written, however many there are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

class LogTest : public StoreTest {};
KVPL3_STORE_SUITE(LogTest);

TEST_P(LogTest, EveryLineOfTheRunIsHandedInTheOrderWritten) {
  // Two runs' lines interleaved, more of them than one page of a read.
  std::vector<std::vector<store::Value>> rows;
  for (int i = 0; i < 25001; ++i) {
    rows.push_back({int64_t{7}, std::string("línea ") + std::to_string(i)});
    if (i % 3 == 0) rows.push_back({int64_t{8}, std::string("otra ") + std::to_string(i)});
  }
  insert("RRU", {"CORRIDA", "LINEA"}, rows);
  for (int64_t run : {int64_t{7}, int64_t{8}, int64_t{9}}) {
    std::vector<std::string> handed;
    int64_t count =
        store->forEachLogLine(run, [&](const std::string& line) { handed.push_back(line); });
    EXPECT_EQ(count, static_cast<int64_t>(handed.size()));
    EXPECT_EQ(handed, store->logLines(run)) << run;
  }
  std::vector<std::string> seven;
  store->forEachLogLine(7, [&](const std::string& line) { seven.push_back(line); });
  ASSERT_EQ(seven.size(), 25001u);
  for (int i = 0; i < 25001; ++i) ASSERT_EQ(seven[i], "línea " + std::to_string(i));
  EXPECT_EQ(store->forEachLogLine(9, [](const std::string&) {}), 0);
}

}  // namespace
}  // namespace kvpl3::testing
