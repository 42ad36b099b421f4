// The change counters of the PostgreSQL schema (CAMBIOS): the functions
// and triggers that count every change of a table's rows, and the upgrade
// of a database whose triggers count row by row.
#pragma once

#include <string>

#include "platform/postgres/pg_db.h"

namespace kvpl3::postgres {

// The functions the change triggers call (the schema's CHANGE_FUNCTIONS).
std::string changeCounterFunctions();
// The triggers that count the changes of table %1's rows under the row's
// employee (the schema's CHANGES_EMPLOYEE): one statement-level trigger
// for each of INSERT, UPDATE and DELETE, which counts the statement's rows
// of each employee at once, and a row trigger for an update that moves a
// row to another employee, which counts it under the new one too.
extern const char kEmployeeChangeTriggers[];

// A database made before the statement-level counters keeps a trigger per
// row (kvpl3_cambio_empleado) on each table counted by employee; they count
// the same, one row at a time. This puts the statement-level triggers in
// their place, in a transaction of its own that waits for no lock: when it
// cannot (another session uses a table, the user does not own it), the old
// triggers stay and count as ever. Runs outside any transaction.
void upgradeChangeCounters(Connection& db);

}  // namespace kvpl3::postgres
