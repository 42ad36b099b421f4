// A web run makes its writes of EMP, EMV and RRU on a writer thread while
// the module goes on: what the module is told, what its reads find and
// what is stored are those of a run whose writes are made at once; a
// write the database answers otherwise ends the attempt.
#include <gtest/gtest.h>

#include <string>

#include "platform/sqlite/sqlite_run.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

class QueuedWritesTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    std::vector<std::vector<store::Value>> employees;
    for (int i = 0; i < kEmployees; ++i) employees.push_back({code(i), 1.0, std::string("2")});
    insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"}, std::move(employees));
    // One variable stored before the run, under a code with trailing blanks.
    insert("EMV", {"EMPLEADO", "VARIABLE", "VALOR", "COD_NOM"},
           {{std::string("E0007   "), std::string("SALUD"), std::string("70"), std::string("")}});
  }

  static constexpr int kEmployees = 400;
  static std::string code(int i) {
    std::string digits = std::to_string(i);
    return "E" + std::string(4 - digits.size(), '0') + digits;
  }

  void begin(bool queued) {
    store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
    request.queuedWrites = queued;
    runId = store->beginRun(request, EMP, TIM);
  }
  sqlite::SqliteRun& run() { return dynamic_cast<sqlite::SqliteRun&>(store->files()); }

  static std::string answer(const host::FileStatus& status) {
    return status.ok() ? "ok" : std::to_string(status.code) + " " + status.fileName;
  }
  // Each employee: its variable looked for, added, read back, changed and
  // read back, its record written back, and log lines; every answer the
  // module gets, in order.
  std::string writeAndRead() {
    std::string answers;
    host::DataFiles& files = store->files();
    for (int i = 0; i < kEmployees; ++i) {
      std::string employee = code(i);
      host::EmployeeVariableRecord emv{employee, "SALUD", "", ""};
      host::FileStatus found = files.getEmployeeVariable(emv);
      answers += answer(found) + " " + emv.VALOR + ";";
      if (!found.ok()) {
        answers += answer(files.addEmployeeVariable({employee, "SALUD", std::to_string(i), "N1"}));
        host::EmployeeVariableRecord added{employee, "SALUD", "", ""};
        answers += answer(files.getEmployeeVariable(added)) + " " + added.VALOR + "/" +
                   added.COD_NOM + ";";
      }
      answers += answer(files.putEmployeeVariable({employee, "SALUD", std::to_string(2 * i), ""}));
      host::EmployeeVariableRecord changed{employee, "SALUD", "", ""};
      answers += answer(files.getEmployeeVariable(changed)) + " " + changed.VALOR + ";";
      host::EmployeeRecord emp;
      emp.EMPLEADO = fitText(employee, 20);
      emp.PORC_RFTE = i / 8.0;
      emp.Procedimto = "1";
      answers += answer(files.updateEmployee(emp));
      for (int line = 0; line < i % 5; ++line)
        answers += answer(files.addLogLine(employee + " línea " + std::to_string(line)));
      answers += "\n";
    }
    return answers;
  }
  // What the run left in the tables it writes.
  std::string stored() {
    std::string all;
    for (const char* sql :
         {"SELECT group_concat(EMPLEADO || '=' || PORC_RFTE || PROCEDIMTO, ',') FROM EMP",
          "SELECT group_concat(EMPLEADO || '|' || VARIABLE || '|' || VALOR || '|' || COD_NOM, ',')"
          " FROM (SELECT * FROM EMV ORDER BY rowid)",
          "SELECT group_concat(TABLA || '|' || EMPLEADO || '|' || N, ',') FROM "
          "(SELECT * FROM CAMBIOS ORDER BY TABLA, EMPLEADO)",
          "SELECT group_concat(LINEA, ',') FROM (SELECT * FROM RRU ORDER BY ID)",
          "SELECT COUNT(*) FROM RRU"})
      all += scalar(sql) + "\n";
    return all;
  }
};

TEST_F(QueuedWritesTest, AnswersReadsAndStoredRowsAreThoseOfWritesMadeAtOnce) {
  begin(false);
  ASSERT_FALSE(run().writesOnOwnThread());
  std::string atOnce = writeAndRead();
  store->commitRun();
  std::string storedAtOnce = stored();
  // The same run again on the same data, the writes queued.
  TearDown();
  SetUp();
  begin(true);
  ASSERT_TRUE(run().writesOnOwnThread());
  std::string queued = writeAndRead();
  store->confirmRunWrites();
  store->commitRun();
  EXPECT_EQ(queued, atOnce);
  EXPECT_EQ(stored(), storedAtOnce);
  // The employee whose variable was stored before the run found it.
  EXPECT_NE(atOnce.find("\nok 70;okok 14;ok"), std::string::npos) << atOnce.substr(0, 400);
}

// An update that finds no employee was reported done: the attempt ends,
// and the run done again with its writes answered at once hears the truth.
TEST_F(QueuedWritesTest, AnUpdateThatChangesNoRowEndsTheAttempt) {
  begin(true);
  ASSERT_TRUE(run().writesOnOwnThread());
  store->database().execute("DELETE FROM EMP WHERE EMPLEADO = 'E0003'", "prueba");
  host::EmployeeRecord emp;
  emp.PORC_RFTE = 4.5;
  emp.Procedimto = "1";
  for (int i = 0; i < 6; ++i) {
    emp.EMPLEADO = fitText(code(i), 20);
    EXPECT_TRUE(store->files().updateEmployee(emp).ok());
  }
  EXPECT_THROW(store->confirmRunWrites(), store::AttemptAbandoned);
  store->restartRun();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP WHERE EMPLEADO = 'E0003'"), "1");
  begin(false);
  store->database().execute("DELETE FROM EMP WHERE EMPLEADO = 'E0003'", "prueba");
  emp.EMPLEADO = fitText(code(3), 20);
  host::FileStatus update = store->files().updateEmployee(emp);
  EXPECT_EQ(update.code, store::kRecordNotFound);
  EXPECT_EQ(update.fileName, "EMP");
  store->rollbackRun();
}

// A refused add (the variable is there already) ends the attempt at the
// next read of the employee's variables, which would not find what the
// module was told.
TEST_F(QueuedWritesTest, ARefusedAddEndsTheAttemptAtTheNextReadOfTheVariables) {
  begin(true);
  ASSERT_TRUE(run().writesOnOwnThread());
  EXPECT_TRUE(store->files().addEmployeeVariable({"E0007", "SALUD", "1", ""}).ok());
  host::EmployeeVariableRecord emv{"E0007", "SALUD", "", ""};
  EXPECT_THROW(store->files().getEmployeeVariable(emv), store::AttemptAbandoned);
  store->restartRun();
  begin(false);
  host::FileStatus add = store->files().addEmployeeVariable({"E0007", "SALUD", "1", ""});
  EXPECT_FALSE(add.ok());
  EXPECT_EQ(add.fileName, "EMV");
  store->rollbackRun();
  EXPECT_EQ(scalar("SELECT VALOR FROM EMV"), "70");
}

// A run given up with writes still kept stops its writer and stores none
// of them.
TEST_F(QueuedWritesTest, ARunRolledBackWithWritesKeptStoresNone) {
  begin(true);
  ASSERT_TRUE(run().writesOnOwnThread());
  for (int i = 0; i < kEmployees; ++i) {
    EXPECT_TRUE(store->files().addEmployeeVariable({code(i), "ARL", "5", ""}).ok());
    EXPECT_TRUE(store->files().addLogLine("línea " + std::to_string(i)).ok());
  }
  store->rollbackRun();
  EXPECT_EQ(scalar("SELECT COUNT(*) || '|' || (SELECT COUNT(*) FROM RRU) || '|' || "
                   "(SELECT COUNT(*) FROM CORRIDAS) FROM EMV"),
            "1|0|0");
}

// Without the counters kept by the run (a trigger of the user's) the
// writes are made at once, as before.
TEST_F(QueuedWritesTest, AUsersTriggerKeepsTheWritesAtOnce) {
  store->database().execute("CREATE TRIGGER del_usuario AFTER UPDATE ON EMP BEGIN SELECT 1; END",
                            "trigger");
  begin(true);
  EXPECT_FALSE(run().writesOnOwnThread());
  store->rollbackRun();
}

}  // namespace
}  // namespace kvpl3::testing
