// A run's log read line by line: every line of the run and only those, in
// the order written, however many there are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;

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

// A run over three employees as the module makes one: lines of the run's
// own, then each employee read with its lines (the second writes none),
// then the run's closing lines.
class LogByEmployeeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    insert("EMP", {"EMPLEADO"}, {{S("E1")}, {S("E2")}, {S("E3")}});
  }

  int64_t makeRun(bool simulation, bool registerOnly) {
    int64_t id =
        store->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web", simulation}, EMP, TIM);
    host::DataFiles& files = store->files();
    EXPECT_TRUE(files.addLogLine("inicio de la corrida").ok());
    EXPECT_TRUE(files.selectEmployees("SELECT * FROM EMP").ok());
    while (files.nextEmployee(EMP) == 0) {
      std::string code = clip(EMP.EMPLEADO);
      if (code == "E2") continue;
      // Trace lines carry no employee code.
      for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(files.addLogLine("traza " + std::to_string(i) + " de " + code).ok());
    }
    EXPECT_TRUE(files.addLogLine("fin de la corrida").ok());
    files.recordRunOutcome({3, "TERMINADA"});
    if (registerOnly)
      store->commitRegisterOnly({3, "NO GUARDADA"});
    else
      store->commitRun();
    return id;
  }

  std::vector<S> linesOf(int64_t run, const std::string& employee) {
    std::vector<S> lines;
    int64_t count = store->forEachLogLine(
        run, [&](const S& line) { lines.push_back(line); }, employee);
    EXPECT_EQ(count, static_cast<int64_t>(lines.size()));
    return lines;
  }

  // The Spanish reason a read by employee is refused with ("" when it is not).
  std::string refusal(int64_t run, const std::string& employee) {
    try {
      linesOf(run, employee);
    } catch (const store::LogByEmployeeRefused& e) {
      return e.what();
    }
    return "";
  }
};
KVPL3_STORE_SUITE(LogByEmployeeTest);

TEST_P(LogByEmployeeTest, AnEmployeeGetsTheLinesFromItsReadToTheNextEmployee) {
  struct Case {
    const char* name;
    bool simulation, registerOnly;
  };
  for (const Case& c : {Case{"stored", false, false}, Case{"simulation", true, false},
                        Case{"register only", false, true}}) {
    SCOPED_TRACE(c.name);
    int64_t run = makeRun(c.simulation, c.registerOnly);
    EXPECT_EQ(linesOf(run, "E1"),
              (std::vector<S>{"traza 1 de E1", "traza 2 de E1", "traza 3 de E1"}));
    EXPECT_EQ(linesOf(run, "E2"), std::vector<S>{});
    // The closing line belongs to no employee; trailing blanks do not count.
    EXPECT_EQ(linesOf(run, "E3 "),
              (std::vector<S>{"traza 1 de E3", "traza 2 de E3", "traza 3 de E3"}));
    EXPECT_EQ(linesOf(run, ""), store->logLines(run));
    EXPECT_EQ(store->logLines(run).size(), 8u);
    EXPECT_EQ(refusal(run, "E9"), "el empleado E9 no está en la corrida " + std::to_string(run) +
                                      " (la corrida no lo seleccionó)");
  }
}

TEST_P(LogByEmployeeTest, RunsThatKeptNoEmployeesAreRefusedByName) {
  // A run stored by an earlier kvpl3: its register row and log, no table of
  // the employees.
  insert("CORRIDAS", {"ID", "INICIO", "USUARIO", "CONCEPTO"},
         {{int64_t{40}, S("2025-06-01 10:00:00"), S("ana"), S("RF01")}});
  insert("RRU", {"CORRIDA", "LINEA"}, {{int64_t{40}, S("una línea antigua")}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), "1");
  const std::string old =
      "la corrida 40 no guardó qué empleado escribió cada línea del log (es de una versión "
      "anterior de kvpl3); vea su log completo sin --empleado";
  EXPECT_EQ(refusal(40, "E1"), old);
  EXPECT_EQ(linesOf(40, ""), std::vector<S>{"una línea antigua"});
  // A later run creates the table; the old run still kept nothing.
  int64_t run = makeRun(false, false);
  EXPECT_EQ(linesOf(run, "E1").size(), 3u);
  EXPECT_EQ(refusal(40, "E1"), old);
  EXPECT_EQ(refusal(run + 1, "E1"), "la corrida " + std::to_string(run + 1) + " no existe");
}

// Many employees without lines and a long trace: every line once, in order.
TEST_P(LogByEmployeeTest, ALongTraceComesWholeInItsOrder) {
  std::vector<std::vector<store::Value>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({S("F") + std::to_string(1000 + i)});
  insert("EMP", {"EMPLEADO"}, rows);
  int64_t run = store->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, EMP, TIM);
  host::DataFiles& files = store->files();
  ASSERT_TRUE(files.selectEmployees("SELECT * FROM EMP").ok());
  while (files.nextEmployee(EMP) == 0) {
    if (clip(EMP.EMPLEADO) != "F1150") continue;
    for (int i = 0; i < 2500; ++i) ASSERT_TRUE(files.addLogLine("paso " + std::to_string(i)).ok());
  }
  files.recordRunOutcome({303, "TERMINADA"});
  store->commitRun();
  std::vector<S> lines = linesOf(run, "F1150");
  ASSERT_EQ(lines.size(), 2500u);
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(lines[i], "paso " + std::to_string(i));
  EXPECT_TRUE(linesOf(run, "F1151").empty());
  EXPECT_TRUE(linesOf(run, "F1149").empty());
  // Every employee of the selection is kept, the first and the last too.
  EXPECT_EQ(linesOf(run, "E1"), std::vector<S>{});
  EXPECT_EQ(linesOf(run, "F1299"), std::vector<S>{});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_BITACORA_EMP WHERE EMPLEADO IS NOT NULL"), "303");
}

}  // namespace
}  // namespace kvpl3::testing
