#include "platform/sqlite/sqlite_engine.h"

namespace kvpl3::sqlite {

SqliteEngine::~SqliteEngine() {
  prepared_.clear();
  transaction_.reset();
}

void SqliteEngine::savepoint(const std::string& name, const std::string& context) {
  if (db_.transactionLost()) db_.fail(db_.refuseAfterLoss(), context);
  DatabaseEngine::savepoint(name, context);
}

void SqliteEngine::begin(RunLock) { transaction_ = std::make_unique<Transaction>(db_); }

// A COMMIT that fails leaves the transaction open on SQLite: the store
// core rolls it back.
void SqliteEngine::commit() {
  transaction_->commit();
  transaction_.reset();
}

void SqliteEngine::rollback() {
  if (!transaction_) return;
  std::unique_ptr<Transaction> open = std::move(transaction_);
  open->rollback();
}

std::vector<store::Row> SqliteEngine::query(const char* sql,
                                            const std::vector<store::Value>& params,
                                            const char* context) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) found = prepared_.emplace(sql, Statement(db_, sql)).first;
  Statement& statement = found->second;
  statement.reset();
  // The texts are not copied (a run's export is one of them): the
  // statement is reset before this returns, on every path.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (const std::string* text = std::get_if<std::string>(&params[i]))
      statement.bindUnowned(static_cast<int>(i + 1), *text);
    else
      statement.bind(static_cast<int>(i + 1), params[i]);
  }
  std::vector<store::Row> rows;
  for (;;) {
    int rc = statement.tryStep();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // The failure as every statement of the store reports it (the one
      // that ended a lost transaction, a lock wait that ran out).
      try {
        db_.fail(rc, context);
      } catch (...) {
        statement.reset();
        throw;
      }
    }
    store::Row row;
    for (int c = 0; c < statement.columnCount(); ++c) {
      switch (sqlite3_column_type(statement.handle(), c)) {
        case SQLITE_NULL:
          row.emplace_back();
          break;
        case SQLITE_INTEGER:
          row.emplace_back(statement.getInt(c));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(statement.getDouble(c));
          break;
        default:
          row.emplace_back(statement.getText(c));
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  statement.reset();
  return rows;
}

}  // namespace kvpl3::sqlite
