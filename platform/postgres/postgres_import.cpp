// An import on a PostgreSQL server: the staging table is a temporary table
// of the session, dropped at the end of the import's transaction. The good
// records reach it as COPY data, so a file of millions of rows costs a few
// messages to the server, not a round trip a row.
#include <libpq-fe.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "platform/postgres/postgres_store.h"
#include "platform/store/import_sql.h"

namespace kvpl3::postgres {

namespace {

// One value in COPY's text format: \N for NULL, numbers as they read back
// exactly, texts with the backslash and the line and field breaks escaped.
void appendCopyValue(std::string& out, const store::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    out += "\\N";
  } else if (const int64_t* whole = std::get_if<int64_t>(&value)) {
    out += std::to_string(*whole);
  } else if (const double* real = std::get_if<double>(&value)) {
    // Only finite amounts are imported (the reader refuses the others).
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", *real);
    out += text;
  } else {
    for (char c : std::get<std::string>(value)) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += c;
      }
    }
  }
}

// The row number of a COPY's failure, from the server's context ("COPY
// kvpl3_importacion, line 12, column valor: ..." in the server's
// language); 0 when it names none.
std::size_t copyRowOfFailure(const PGresult* result) {
  const char* context = result ? PQresultErrorField(result, PG_DIAG_CONTEXT) : nullptr;
  if (!context) return 0;
  std::string text = context;
  std::size_t copy = text.find("COPY ");
  std::size_t comma = copy == std::string::npos ? copy : text.find(", ", copy);
  if (comma == std::string::npos) return 0;
  std::size_t digit = comma + 2;
  while (digit < text.size() && !std::isdigit(static_cast<unsigned char>(text[digit])) &&
         text[digit] != ',')
    ++digit;
  std::size_t row = 0;
  while (digit < text.size() && std::isdigit(static_cast<unsigned char>(text[digit])))
    row = row * 10 + static_cast<std::size_t>(text[digit++] - '0');
  return row;
}

// The staged rows as COPY data: a message to the server every few hundred
// kilobytes, and a new COPY every so many rows, whose lines in the file
// are kept so that a row the server refuses is named by its line.
class StagingCopy {
 public:
  StagingCopy(Connection& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  ~StagingCopy() {
    // An import that failed while copying ends its COPY here, before the
    // rollback (libpq would end it at the next command as well, with a
    // message of its own).
    if (open_) {
      PQputCopyEnd(db_.handle(), "importación interrumpida");
      while (PGresult* result = PQgetResult(db_.handle())) PQclear(result);
    }
  }
  StagingCopy(const StagingCopy&) = delete;
  StagingCopy& operator=(const StagingCopy&) = delete;

  void add(int64_t line, const std::vector<store::Value>& row) {
    if (!open_) begin(line);
    buffer_ += std::to_string(line);
    for (const store::Value& value : row) {
      buffer_ += '\t';
      appendCopyValue(buffer_, value);
    }
    buffer_ += '\n';
    lines_.push_back(line);
    if (buffer_.size() >= kMessageBytes) send();
    if (lines_.size() >= kRowsPerCopy) finish();
  }

  // Ends the COPY under way, if any; StoreError when the server refused a
  // row.
  void finish() {
    if (!open_) return;
    send();
    open_ = false;
    PGconn* conn = db_.handle();
    if (PQputCopyEnd(conn, nullptr) != 1) failed(Result(nullptr, conn));
    Result result(PQgetResult(conn), conn);
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
    if (!result.ok()) failed(result);
    lines_.clear();
  }

 private:
  static constexpr std::size_t kMessageBytes = 256 * 1024;
  static constexpr std::size_t kRowsPerCopy = 10000;

  void begin(int64_t line) {
    Result started(PQexec(db_.handle(), sql_.c_str()), db_.handle());
    if (PQresultStatus(started.handle()) != PGRES_COPY_IN)
      throw storeError(started, "Preparando la línea " + std::to_string(line) + " del archivo");
    open_ = true;
  }

  void send() {
    if (buffer_.empty()) return;
    if (PQputCopyData(db_.handle(), buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
      // The connection is lost: its account of why, at the row being sent.
      open_ = false;
      failed(Result(nullptr, db_.handle()));
    }
    buffer_.clear();
  }

  [[noreturn]] void failed(const Result& result) {
    std::size_t row = copyRowOfFailure(result.handle());
    if (row >= 1 && row <= lines_.size())
      throw storeError(result,
                       "Preparando la línea " + std::to_string(lines_[row - 1]) + " del archivo");
    // The server named no row: the lines of the rows it was sent.
    if (lines_.empty()) throw storeError(result, "Preparando las líneas del archivo");
    throw storeError(result, "Preparando las líneas " + std::to_string(lines_.front()) + " a " +
                                 std::to_string(lines_.back()) + " del archivo");
  }

  Connection& db_;
  std::string sql_;
  std::string buffer_;
  std::vector<int64_t> lines_;
  bool open_ = false;
};

std::string copyStatement(const std::vector<std::string>& columns) {
  std::string sql = "COPY KVPL3_IMPORTACION (LINEA_CSV";
  for (const std::string& column : columns) sql += ", " + column;
  return sql + ") FROM STDIN";
}

class PostgresImport : public store::TableImport {
 public:
  PostgresImport(Connection& db, const store::TableInfo& table,
                 const std::vector<std::string>& columns, const store::ImportOptions& options)
      : db_(db),
        table_(table),
        sql_(store::importStatements(table, columns, options)),
        transaction_(db) {
    db_.execute(
        store::stagingTableStatement(table, columns, postgresSpellings(), " ON COMMIT DROP"),
        "Preparando la importación a " + table.name);
    stage_ = std::make_unique<StagingCopy>(db_, copyStatement(columns));
  }

  void add(int64_t line, const std::vector<store::Value>& row) override {
    stage_->add(line, row);
    ++rows_;
  }

  store::ImportCheck check(std::size_t limit) override {
    stage_->finish();
    store::ImportCheck out;
    out.rows = rows_;
    auto read = [&](const std::string& sql, const Params& params) {
      Result result = db_.query(sql, params);
      if (!result.ok())
        throw store::StoreError(result.code(), result.message(),
                                "Revisando la importación a " + table_.name);
      return result;
    };
    // A temporary table has no statistics until it is analyzed: the plans
    // of the checks and of the insert need the number of staged rows.
    db_.execute("ANALYZE KVPL3_IMPORTACION", "Revisando la importación");
    for (const std::string& index : sql_.indexes) db_.execute(index, "Revisando la importación");
    if (!sql_.replaced.empty()) out.removed = read(sql_.replaced, {}).changed();
    if (!sql_.updates.empty()) out.updates = read(sql_.updates, {}).whole(0, 0);
    for (const store::ImportProblemQuery& query : sql_.problems) {
      int64_t count = read(query.count, {}).whole(0, 0);
      out.problemCount += count;
      if (count == 0) continue;
      Result rows = read(query.sql, Params().add(static_cast<int64_t>(limit)));
      for (int r = 0; r < rows.rows(); ++r) {
        std::vector<std::string> values;
        for (int c = 1; c < rows.columns(); ++c) values.push_back(rows.text(r, c));
        out.problems.push_back({rows.whole(r, 0), store::importProblemText(query, table_, values)});
      }
    }
    return out;
  }

  void commit() override {
    stage_->finish();
    db_.execute(sql_.apply, "Guardando las filas del archivo en " + table_.name);
    transaction_.commit();
  }

 private:
  Connection& db_;
  const store::TableInfo& table_;
  store::ImportStatements sql_;
  Transaction transaction_;
  // After the transaction, so that a COPY under way ends before the
  // rollback.
  std::unique_ptr<StagingCopy> stage_;
  int64_t rows_ = 0;
};

}  // namespace

std::unique_ptr<store::TableImport> PostgresStore::beginImport(
    std::string_view table, const std::vector<std::string>& columns,
    const store::ImportOptions& options) {
  requireNoRun("beginImport");
  const store::TableInfo* info = store::findTable(table);
  if (!info) throw store::InputError("La tabla " + std::string(table) + " no existe en el esquema");
  return std::make_unique<PostgresImport>(db_, *info, columns, options);
}

}  // namespace kvpl3::postgres
