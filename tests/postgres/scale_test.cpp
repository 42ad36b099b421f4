// A run at company size on PostgreSQL reads the same amount of the
// database for each employee from its first to its last, even when the
// statistics of the tables were taken while they were empty and the run
// fills EMV as it goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "host/forwarding_data_files.h"
#include "host/host.h"
#include "platform/store/demo_payroll.h"
#include "run/core/values.h"
#include "run/kvpl3.h"
#include "tests/postgres/postgres_fixture.h"
#include "tests/support/memory_host.h"

namespace kvpl3::testing {
namespace {

// Every copy of the demo employees takes the code with a suffix.
constexpr int kCopies = 56;  // 36 demo employees: about two thousand

// Passes every call through; before each employee is read it notes how
// many blocks of the kvpl3 tables and indexes the run's transaction has
// fetched so far (the server's own count, hits and reads alike).
class BlockCounter : public host::ForwardingDataFiles {
 public:
  BlockCounter(host::DataFiles& inner, postgres::Connection& db)
      : ForwardingDataFiles(inner), db_(db) {}
  int32_t nextEmployee(host::EmployeeRecord& emp) override {
    postgres::Result fetched = db_.tryExecute(
        "SELECT sum(pg_stat_get_xact_blocks_fetched(c.oid)) FROM pg_class c "
        "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'i')");
    EXPECT_TRUE(fetched.ok()) << fetched.message();
    marks.push_back(fetched.ok() ? fetched.whole(0, 0) : 0);
    return inner().nextEmployee(emp);
  }

  std::vector<int64_t> marks;  // before each read of the selection

 private:
  postgres::Connection& db_;
};

using ScaleTest = PostgresFixture;

TEST_F(ScaleTest, RunReadsNoMorePerEmployeeNearItsEndThanNearItsStart) {
  // Statistics of the fresh, empty schema, as an ANALYZE (or autovacuum)
  // right after kvpl3 init leaves them.
  store->connection().execute("ANALYZE", "test");
  for (store::TableRows& rows : store::demoPayroll()) {
    int employeeColumn = -1;
    for (std::size_t c = 0; c < rows.columns.size(); ++c)
      if (rows.columns[c] == "EMPLEADO") employeeColumn = static_cast<int>(c);
    if (employeeColumn < 0) {
      store->insertRows(rows);
      continue;
    }
    store::TableRows copies{rows.table, rows.columns, {}};
    for (int copy = 0; copy < kCopies; ++copy)
      for (const std::vector<store::Value>& row : rows.rows) {
        std::vector<store::Value> copied = row;
        copied[employeeColumn] =
            std::get<std::string>(row[employeeColumn]) + "-" + std::to_string(copy);
        copies.rows.push_back(std::move(copied));
      }
    store->insertRows(copies);
  }

  host::ThreadRecords records;
  records.SYF.PROCESO_WEB = "Vexo.exe";
  records.SYF.INSTALL = "/inst/";
  records.SYF.ANO = "2026";
  records.GLO.USUARIO = "ana";
  records.GLO.F_I = dayNumberOf(2025, 12, 1);
  records.GLO.F_F = dayNumberOf(2026, 11, 30);
  records.CPT.Concepto = "RF01";
  store->loadSystemValues(records.VSY);
  store->beginRun({"ana", "RF01", "2025-12-01 a 2026-11-30", "web"}, records.EMP, records.TIM);
  BlockCounter counter(store->files(), store->connection());
  MemoryTextFiles textFiles;
  host::HostInstances h = records.instances();
  h.files = &counter;
  h.functions = &store->functions();
  h.textFiles = &textFiles;
  {
    host::ThreadHostBinding binding(h);
    KVPL3();
  }
  store->commitRun();

  // The blocks of the employees between the marks, per employee.
  const std::vector<int64_t>& marks = counter.marks;
  ASSERT_GT(marks.size(), 1500u) << "the run did not visit the employees";
  const std::size_t window = 300, edge = 100, last = marks.size() - 1;  // the last read ends it
  auto perEmployee = [&](std::size_t from) {
    return static_cast<double>(marks[from + window] - marks[from]) / window;
  };
  double nearStart = perEmployee(edge);
  double nearEnd = perEmployee(last - edge - window);
  EXPECT_GT(nearStart, 0) << "the server counted no blocks";
  EXPECT_LE(nearEnd, nearStart * 1.2 + 1)
      << "near the start " << nearStart << " blocks per employee, near the end " << nearEnd;
}

// The run's own look-ups and updates of EMV by key (here for employees
// outside any selection, one at a time) read as many blocks while the run
// fills the table as when it was empty, after an ANALYZE of the empty
// schema.
TEST_F(ScaleTest, VariableLookUpsStayCheapWhileTheRunFillsEmv) {
  store->connection().execute("ANALYZE", "test");
  host::EmployeeRecord emp;
  host::TaxTableRecord tim;
  store->beginRun({"ana", "RF01", "2025-12-01 a 2026-11-30", "web"}, emp, tim);
  auto fetched = [&] {
    postgres::Result blocks = store->connection().tryExecute(
        "SELECT pg_stat_get_xact_blocks_fetched('emv'::regclass) + "
        "pg_stat_get_xact_blocks_fetched('emv_pkey'::regclass)");
    EXPECT_TRUE(blocks.ok()) << blocks.message();
    return blocks.ok() ? blocks.whole(0, 0) : 0;
  };
  constexpr int kEmployees = 4000, kSample = 200;
  int64_t startFrom = 0, startTo = 0, endFrom = 0, endTo = 0;
  for (int i = 0; i < kEmployees; ++i) {
    if (i == 100) startFrom = fetched();
    if (i == 100 + kSample) startTo = fetched();
    if (i == kEmployees - kSample) endFrom = fetched();
    std::string code = "E" + std::to_string(100000 + i);
    host::EmployeeVariableRecord emv{code, "SALUD_OBL", "", ""};
    ASSERT_FALSE(store->files().getEmployeeVariable(emv).ok());
    emv.VALOR = "1";
    emv.COD_NOM = "NOM1";
    ASSERT_TRUE(store->files().addEmployeeVariable(emv).ok());
    emv.VALOR = "2";
    ASSERT_TRUE(store->files().putEmployeeVariable(emv).ok());
  }
  endTo = fetched();
  store->commitRun();
  double nearStart = static_cast<double>(startTo - startFrom) / kSample;
  double nearEnd = static_cast<double>(endTo - endFrom) / kSample;
  EXPECT_GT(nearStart, 0) << "the server counted no blocks";
  EXPECT_LE(nearEnd, nearStart * 1.2 + 1)
      << "near the start " << nearStart << " blocks per employee, near the end " << nearEnd;
}

// With queued writes the next window's rows are read on other sessions.
// After an ANALYZE of the empty schema EMV's statistics say that every
// row matches any list of employees; the reading sessions still find the
// rows of each window's employees by the index, instead of reading the
// whole of EMV, which the run fills as it goes, at every window.
TEST_F(ScaleTest, ReadingSessionsFindTheWindowsEmvRowsByTheIndex) {
  store->connection().execute("ANALYZE", "test");
  constexpr int kEmployees = 2600;  // five windows of 500 read ahead
  store->connection().execute(
      "INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES) SELECT 'E' || lpad(g::text, 5, '0'), "
      "'A', 'N' FROM generate_series(1, " +
          std::to_string(kEmployees) + ") g",
      "test");
  host::EmployeeRecord emp;
  host::TaxTableRecord tim;
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
  request.queuedWrites = true;
  store->beginRun(request, emp, tim);
  host::DataFiles& files = store->files();
  ASSERT_TRUE(
      files.selectEmployees("SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'")
          .ok());
  for (int number = 1; number <= kEmployees; ++number) {
    ASSERT_EQ(files.nextEmployee(emp), 0);
    host::EmployeeVariableRecord emv{emp.EMPLEADO, "PORC_RFTE", "", ""};
    EXPECT_FALSE(files.getEmployeeVariable(emv).ok());  // the window is read here
    emv.VALOR = "12.50";
    emv.COD_NOM = "NOM1";
    ASSERT_TRUE(files.addEmployeeVariable(emv).ok());
  }
  store->commitRun();
  // The sessions end with the store, and each leaves its counts to the
  // server's statistics as it ends.
  store.reset();
  std::string others;
  for (int wait = 0; wait < 100; ++wait) {
    others = scalar(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid()");
    if (others == "0") break;
    ::usleep(100000);
  }
  ASSERT_EQ(others, "0") << "the run's sessions did not end";
  // Each employee after the first window was looked up in the index by a
  // reading session (one index scan an employee of a list); EMV was read
  // whole only by the run's own session (twice here, its plans made while
  // EMV was small), never by a reading session (it would be four times a
  // window: twenty scans).
  EXPECT_GE(std::stoi(scalar("SELECT idx_scan FROM pg_stat_user_tables WHERE relname = 'emv'")),
            kEmployees - 500);
  EXPECT_LE(std::stoi(scalar("SELECT seq_scan FROM pg_stat_user_tables WHERE relname = 'emv'")), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM EMV"), std::to_string(kEmployees));
}

}  // namespace
}  // namespace kvpl3::testing
