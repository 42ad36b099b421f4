// The engine layer under the store core (store_core.h): what the run
// lifecycle needs from one connection of one database engine. The store
// core is written once over it; each engine implements it over its own
// client library (SQLite's C API, libpq).
#pragma once

#include <string>

#include "platform/store/sql_session.h"

namespace kvpl3::store {

class DatabaseEngine : public SqlSession {
 public:
  // What a transaction waits for before it starts: nothing, the run lock
  // (no other run, apply or revert goes on at the same time), or the lock
  // of a shared run (only runs that are not shared are waited for).
  enum class RunLock { kNone, kExclusive, kShared };

  // The database for messages (a file's path, a server's URI without its
  // password).
  virtual const std::string& location() const = 0;
  // How long a statement waits for another connection's lock.
  virtual void setLockWait(double seconds) = 0;

  // SQL text of the program's own (no values in it); StoreError naming the
  // context when the database refuses it.
  virtual void execute(const std::string& sql, const std::string& context) = 0;

  // The connection's one transaction: begin takes the lock asked for
  // (telling the user when it has to wait); commit throws StoreError when
  // the database did not store it (a transaction the database had already
  // undone included); rollback does nothing when none is open.
  virtual void begin(RunLock lock) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // True while a transaction begun here is open on our side.
  virtual bool transactionOpen() const = 0;
  // True when the database itself ended the open transaction after an
  // error (SQLite after a trigger's RAISE(ROLLBACK) or a full disk; a
  // server whose connection was lost): what it held is gone, and nothing
  // written now would be inside it.
  virtual bool transactionLost() const = 0;

  // Savepoints of the open transaction, spelled the same on every engine.
  virtual void savepoint(const std::string& name, const std::string& context) {
    execute("SAVEPOINT " + name, context);
  }
  void rollbackTo(const std::string& name, const std::string& context) {
    execute("ROLLBACK TO SAVEPOINT " + name, context);
  }
  void release(const std::string& name, const std::string& context) {
    execute("RELEASE SAVEPOINT " + name, context);
  }
};

}  // namespace kvpl3::store
