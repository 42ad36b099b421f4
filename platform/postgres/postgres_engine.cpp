#include "platform/postgres/postgres_engine.h"

#include <algorithm>

#include "platform/store/limits.h"

namespace kvpl3::postgres {

PostgresEngine::~PostgresEngine() {
  prepared_.clear();
  transaction_.reset();
}

void PostgresEngine::begin(RunLock lock) {
  transaction_ = std::make_unique<Transaction>(db_);
  try {
    if (lock != RunLock::kNone) takeRunLock(lock);
  } catch (...) {
    transaction_.reset();
    throw;
  }
}

// One run at a time per database: the lock waits for another run to end,
// and ordinary readers are not held up by it. A shared run takes the lock
// in ROW EXCLUSIVE mode, which does not conflict with itself: shared runs
// go on together (the web process starts them only over employees no other
// of them selects), while every run that is not shared, an apply and a
// revert wait for all of them, and they for it. Another run holds the
// lock: the user is told before the wait starts.
void PostgresEngine::takeRunLock(RunLock kind) {
  const std::string lock = kind == RunLock::kShared
                               ? "LOCK TABLE CORRIDAS IN ROW EXCLUSIVE MODE"
                               : "LOCK TABLE CORRIDAS IN SHARE ROW EXCLUSIVE MODE";
  db_.execute("SAVEPOINT kvpl3_bloqueo", "Registrando la corrida");
  Result free = db_.tryExecute(lock + " NOWAIT");
  if (!free.ok()) {
    if (free.sqlstate() != "55P03") throw storeError(free, "Registrando la corrida");
    db_.execute("ROLLBACK TO SAVEPOINT kvpl3_bloqueo", "Registrando la corrida");
    store::noticeWait("esperando a que termine otra corrida en " + db_.location() + " (hasta " +
                      store::secondsText(db_.lockWait()) + ")");
    Result waited = db_.tryExecute(lock);
    if (!waited.ok()) {
      if (waited.sqlstate() == "55P03")
        throw storeError(waited, "Se esperó " + store::secondsText(db_.lockWait()) +
                                     " a que terminara otra corrida en " + db_.location());
      throw storeError(waited, "Esperando a que termine otra corrida en " + db_.location());
    }
  }
  db_.execute("RELEASE SAVEPOINT kvpl3_bloqueo", "Registrando la corrida");
}

// A COMMIT ends the transaction on the server whether it stores it or
// not (one an error aborted ends in ROLLBACK, which Transaction reports).
void PostgresEngine::commit() {
  std::unique_ptr<Transaction> open = std::move(transaction_);
  open->commit();
}

void PostgresEngine::rollback() {
  if (!transaction_) return;
  std::unique_ptr<Transaction> open = std::move(transaction_);
  open->rollback();
}

// An error inside a transaction only aborts it (a savepoint still takes
// it back); the transaction is gone when the connection is, or when the
// server is outside any transaction.
bool PostgresEngine::transactionLost() const {
  if (!transaction_) return false;
  if (PQstatus(db_.handle()) != CONNECTION_OK) return true;
  PGTransactionStatusType status = PQtransactionStatus(db_.handle());
  return status == PQTRANS_IDLE || status == PQTRANS_UNKNOWN;
}

std::vector<store::Row> PostgresEngine::query(const char* sql,
                                              const std::vector<store::Value>& params,
                                              const char* context) {
  Params values;
  for (const store::Value& value : params) values.add(value);
  auto found = prepared_.find(sql);
  if (found == prepared_.end())
    found = prepared_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
  Result result = found->second->run(values);
  if (!result.ok()) throw storeError(result, context);
  std::vector<store::Row> rows;
  for (int r = 0; r < result.rows(); ++r) {
    store::Row row;
    for (int c = 0; c < result.columns(); ++c) {
      if (result.isNull(r, c)) {
        row.emplace_back();
        continue;
      }
      switch (PQftype(result.handle(), c)) {
        case 20:
        case 21:
        case 23:
          row.emplace_back(result.whole(r, c));
          break;  // int8, int2, int4
        case 700:
        case 701:
          row.emplace_back(result.real(r, c));
          break;  // float4, float8
        default:
          row.emplace_back(result.text(r, c));
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void PostgresEngine::runEach(const char* sql, const std::vector<store::Row>& rows,
                             const char* context) {
  const std::string single = sql;
  if (!single.starts_with("INSERT INTO ") || single.rfind(" VALUES (") == std::string::npos ||
      !single.ends_with(")") || single.find('?') == std::string::npos) {
    SqlSession::runEach(sql, rows, context);
    return;
  }
  insertEach(
      single, rows, [&](std::size_t r) { query(sql, rows[r], context); }, context);
}

void PostgresEngine::insertEach(const std::string& single, const std::vector<store::Row>& rows,
                                const std::function<void(std::size_t)>& insertOne,
                                const std::string& context) {
  const std::size_t columns =
      static_cast<std::size_t>(std::count(single.begin(), single.end(), '?'));
  // The server takes at most 65,535 values in one statement.
  const std::size_t perBatch =
      std::clamp<std::size_t>(30000 / std::max<std::size_t>(columns, 1), 1, 1000);
  for (std::size_t start = 0; start < rows.size(); start += perBatch) {
    const std::size_t end = std::min(rows.size(), start + perBatch);
    bool whole = end - start > 1;
    for (std::size_t r = start; r < end && whole; ++r) whole = rows[r].size() == columns;
    if (whole) {
      db_.execute("SAVEPOINT kvpl3_filas", context);
      Result added = copyRows(db_, single, rows, start, end);
      if (added.ok()) {
        db_.execute("RELEASE SAVEPOINT kvpl3_filas", context);
        continue;
      }
      db_.execute("ROLLBACK TO SAVEPOINT kvpl3_filas", context);
      db_.execute("RELEASE SAVEPOINT kvpl3_filas", context);
    }
    for (std::size_t r = start; r < end; ++r) insertOne(r);
  }
}

}  // namespace kvpl3::postgres
