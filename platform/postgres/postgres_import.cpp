// An import on a PostgreSQL server: the staging table is a temporary table
// of the session, dropped at the end of the import's transaction.
#include <memory>

#include "platform/postgres/postgres_store.h"
#include "platform/store/import_sql.h"

namespace kvpl3::postgres {

namespace {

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
    stage_ = std::make_unique<Statement>(db_, sql_.stage);
  }

  void add(int64_t line, const std::vector<store::Value>& row) override {
    Params params;
    params.add(line);
    for (const store::Value& value : row) params.add(value);
    stage_->mustRun(params, "Preparando la línea " + std::to_string(line) + " del archivo");
    ++rows_;
  }

  store::ImportCheck check(std::size_t limit) override {
    store::ImportCheck out;
    out.rows = rows_;
    auto read = [&](const std::string& sql, const Params& params) {
      Result result = db_.query(sql, params);
      if (!result.ok())
        throw store::StoreError(result.code(), result.message(),
                                "Revisando la importación a " + table_.name);
      return result;
    };
    for (const std::string& index : sql_.indexes) db_.execute(index, "Revisando la importación");
    if (!sql_.replaced.empty()) out.removed = read(sql_.replaced, {}).changed();
    if (!sql_.updates.empty()) out.updates = read(sql_.updates, {}).whole(0, 0);
    for (const store::ImportProblemQuery& query : sql_.problems) {
      out.problemCount += read(query.count, {}).whole(0, 0);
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
    stage_.reset();
    db_.execute(sql_.apply, "Guardando las filas del archivo en " + table_.name);
    transaction_.commit();
  }

 private:
  Connection& db_;
  const store::TableInfo& table_;
  store::ImportStatements sql_;
  Transaction transaction_;
  std::unique_ptr<Statement> stage_;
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
