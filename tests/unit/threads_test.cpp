// Several threads can each run their own call of KVPL3 at the same time:
// every call works on its own thread's bound host instances.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/unit/run_support.h"

namespace kvpl3::testing {
namespace {

void preparePayroll(WebRun& run, int index) {
  run.host.settings["RetDebug"] = "1";
  run.host.GLO.USUARIO = "hilo" + std::to_string(index);
  for (int e = 0; e < 20; ++e)
    run.addEmployee("T" + std::to_string(index) + "_" + std::to_string(e), "2", "2015-01-01",
                    3'000'000.0 + 750'000.0 * e + 10'000.0 * index);
}

TEST(Threads, ConcurrentCallsMatchCallsOneAfterTheOther) {
  constexpr int kThreads = 6;
  std::vector<std::vector<std::string>> alone(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    WebRun run;
    preparePayroll(run, i);
    run.run();
    alone[i] = run.host.log;
  }

  std::vector<std::unique_ptr<WebRun>> runs;
  for (int i = 0; i < kThreads; ++i) {
    runs.push_back(std::make_unique<WebRun>());
    preparePayroll(*runs.back(), i);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&runs, i] { runs[i]->run(); });
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    ASSERT_GT(alone[i].size(), 100u);
    EXPECT_EQ(runs[i]->host.log, alone[i]) << "thread " << i;
    EXPECT_EQ(runs[i]->host.updates.size(), 20u) << "thread " << i;
  }
}

}  // namespace
}  // namespace kvpl3::testing
