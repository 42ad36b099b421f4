#include "platform/sqlite/sqlite_engine.h"

#include <algorithm>
#include <string_view>

namespace kvpl3::sqlite {

namespace {

// Binds the values of a row from the given parameter on. The texts are
// not copied: the statement is reset before the row goes.
void bindRow(Statement& statement, const store::Row& row, std::size_t firstParam) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int index = static_cast<int>(firstParam + i + 1);
    if (const std::string* text = std::get_if<std::string>(&row[i]))
      statement.bindUnowned(index, *text);
    else
      statement.bind(index, row[i]);
  }
}

}  // namespace

SqliteEngine::~SqliteEngine() {
  manyRows_.clear();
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

Statement& SqliteEngine::prepared(const char* sql) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) found = prepared_.emplace(sql, Statement(db_, sql)).first;
  return found->second;
}

std::vector<store::Row> SqliteEngine::query(const char* sql,
                                            const std::vector<store::Value>& params,
                                            const char* context) {
  Statement& statement = prepared(sql);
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

// Reports the failure of the statement's step, the statement reset first so
// that it holds nothing of the failed step.
[[noreturn]] void SqliteEngine::failResetting(Statement& statement, int rc, const char* context) {
  try {
    db_.fail(rc, context);
  } catch (...) {
    statement.reset();
    throw;
  }
}

void SqliteEngine::runRow(Statement& statement, const char* context) {
  for (;;) {
    int rc = statement.tryStep();
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_ROW) continue;
    failResetting(statement, rc, context);
  }
  statement.reset();
}

void SqliteEngine::runEach(const char* sql, const std::vector<store::Row>& rows,
                           const char* context) {
  const std::string_view single = sql;
  const std::size_t values = single.rfind(" VALUES (");
  const std::size_t columns =
      static_cast<std::size_t>(std::count(single.begin(), single.end(), '?'));
  if (!single.starts_with("INSERT INTO ") || values == std::string_view::npos ||
      !single.ends_with(")") || columns == 0) {
    SqlSession::runEach(sql, rows, context);
    return;
  }
  auto many = manyRows_.find(sql);
  if (many == manyRows_.end()) {
    const int most = sqlite3_limit(db_.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    const std::size_t perStatement =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(most, 1)) / columns, 1, 100);
    std::string text(single);
    const std::string_view tuple = single.substr(values + 8);
    for (std::size_t r = 1; r < perStatement; ++r) (text += ", ") += tuple;
    many = manyRows_.emplace(sql, ManyRows{Statement(db_, text), perStatement}).first;
  }
  Statement& one = prepared(sql);
  auto oneByOne = [&](std::size_t start, std::size_t end) {
    for (std::size_t r = start; r < end; ++r) {
      one.reset();
      bindRow(one, rows[r], 0);
      runRow(one, context);
    }
  };
  const std::size_t perStatement = many->second.rows;
  std::size_t start = 0;
  for (; perStatement > 1 && start + perStatement <= rows.size(); start += perStatement) {
    const std::size_t end = start + perStatement;
    bool whole = !db_.transactionLost();
    for (std::size_t r = start; r < end && whole; ++r) whole = rows[r].size() == columns;
    if (!whole) {
      oneByOne(start, end);
      continue;
    }
    Statement& statement = many->second.statement;
    statement.reset();
    db_.execute("SAVEPOINT kvpl3_filas", context);
    for (std::size_t r = start; r < end; ++r) bindRow(statement, rows[r], (r - start) * columns);
    int rc = statement.tryStep();
    if (rc == SQLITE_DONE) {
      statement.reset();
      db_.execute("RELEASE SAVEPOINT kvpl3_filas", context);
      continue;
    }
    // A failure that ended the transaction is reported as the row that met
    // it would have reported it (nothing of the transaction is left).
    if (db_.transactionLost()) failResetting(statement, rc, context);
    // Otherwise the batch is taken back and its rows go again alone: the
    // refused one fails as it would have alone.
    statement.reset();
    db_.execute("ROLLBACK TO SAVEPOINT kvpl3_filas", context);
    db_.execute("RELEASE SAVEPOINT kvpl3_filas", context);
    oneByOne(start, end);
  }
  oneByOne(start, rows.size());
}

}  // namespace kvpl3::sqlite
