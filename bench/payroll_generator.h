// A large invented payroll for the benchmark, in the shape of the demo
// payroll: employees with twelve months of payments (December 2025 to
// November 2026) in the concept groups of the concept RF01, unpaid leave and
// sick leave, declared worker variables (prepaid health, housing interest,
// dependants), service and results bonuses, and the settings, tax parameters,
// tax table, system values, payroll types and policy record of a run.
//
// The data depends only on the number of employees: the same count always
// gives the same rows.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/store/rows.h"

namespace kvpl3::bench {

struct GeneratedCounts {
  int64_t employees = 0;
  int64_t payments = 0;
  int64_t absences = 0;
  int64_t workerVariables = 0;
};

// Hands the rows to `sink` table by table, the employee tables in batches of
// `batchEmployees` employees so that memory stays small for any count.
GeneratedCounts generatePayroll(int employees, int batchEmployees,
                                const std::function<void(const store::TableRows&)>& sink);

}  // namespace kvpl3::bench
