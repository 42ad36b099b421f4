// An import on the SQLite file: the staging table is a temporary table of
// the connection, in the import's transaction.
#include <memory>

#include "platform/sqlite/sqlite_store.h"
#include "platform/store/import_sql.h"

namespace kvpl3::sqlite {

namespace {

class SqliteImport : public store::TableImport {
 public:
  SqliteImport(Database& db, const store::TableInfo& table, const std::vector<std::string>& columns,
               const store::ImportOptions& options)
      : db_(db),
        table_(table),
        sql_(store::importStatements(table, columns, options)),
        transaction_(db) {
    // The line numbers key the staged rows, so the rows reach their table in
    // line order without a sort.
    db_.execute(store::stagingTableStatement(table, columns, sqliteSpellings(), "", "ID"),
                "Preparando la importación a " + table.name);
    stage_ = std::make_unique<Statement>(db_, sql_.stage);
  }

  void add(int64_t line, const std::vector<store::Value>& row) override {
    stage_->reset().bind(1, line);
    for (std::size_t c = 0; c < row.size(); ++c) stage_->bind(static_cast<int>(c + 2), row[c]);
    stage_->run();
    ++rows_;
  }

  store::ImportCheck check(std::size_t limit) override {
    store::ImportCheck out;
    out.rows = rows_;
    for (const std::string& index : sql_.indexes) db_.execute(index, "Revisando la importación");
    if (!sql_.replaced.empty()) {
      // A DELETE keeps the row numbers it deletes in memory until it ends
      // (the table's triggers need that): slices of the file's employees
      // keep the memory flat whatever the number of rows replaced.
      std::vector<std::string> bounds;
      for (Statement first(db_, sql_.replaceBounds); first.step();)
        bounds.push_back(first.getText(0));
      Statement between(db_, sql_.replacedBetween), last(db_, sql_.replacedFrom);
      for (std::size_t b = 0; b < bounds.size(); ++b) {
        Statement& slice = b + 1 < bounds.size() ? between : last;
        slice.reset().bind(1, bounds[b]);
        if (b + 1 < bounds.size()) slice.bind(2, bounds[b + 1]);
        int rc = slice.tryStep();
        if (rc != SQLITE_DONE)
          db_.fail(rc, "Quitando las filas que el archivo reemplaza en " + table_.name);
        out.removed += sqlite3_changes(db_.handle());
      }
    }
    if (!sql_.updates.empty()) {
      Statement updates(db_, sql_.updates);
      if (updates.step()) out.updates = updates.getInt(0);
    }
    for (const store::ImportProblemQuery& query : sql_.problems) {
      Statement count(db_, query.count);
      int64_t found = count.step() ? count.getInt(0) : 0;
      out.problemCount += found;
      if (found == 0) continue;
      Statement rows(db_, query.sql);
      rows.bind(1, static_cast<int64_t>(limit));
      while (rows.step()) {
        std::vector<std::string> values;
        for (int c = 1; c < rows.columnCount(); ++c) values.push_back(rows.getText(c));
        out.problems.push_back({rows.getInt(0), store::importProblemText(query, table_, values)});
      }
    }
    return out;
  }

  void commit() override {
    stage_.reset();
    db_.execute(sql_.apply, "Guardando las filas del archivo en " + table_.name);
    db_.execute(sql_.dropStaging, "Terminando la importación");
    transaction_.commit();
  }

 private:
  Database& db_;
  const store::TableInfo& table_;
  store::ImportStatements sql_;
  Transaction transaction_;
  std::unique_ptr<Statement> stage_;
  int64_t rows_ = 0;
};

}  // namespace

std::unique_ptr<store::TableImport> SqliteStore::beginImport(
    std::string_view table, const std::vector<std::string>& columns,
    const store::ImportOptions& options) {
  requireNoRun("beginImport");
  const store::TableInfo* info = store::findTable(table);
  if (!info) throw store::InputError("La tabla " + std::string(table) + " no existe en el esquema");
  return std::make_unique<SqliteImport>(db_, *info, columns, options);
}

}  // namespace kvpl3::sqlite
