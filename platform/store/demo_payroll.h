// The demo payroll of `kvpl3 init --demo`: a small company of 36 invented
// employees with twelve months of payments (December 2025 to November
// 2026), ready for a December 2026 run of the concept RF01:
//
//   kvpl3 run --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026
//
// The data is the same on every call (no random seed from the clock).
#pragma once

#include <vector>

#include "platform/store/rows.h"

namespace kvpl3::store {

// The rows of every table, in an order that a store can insert them in.
std::vector<TableRows> demoPayroll();

// The tables of the demo that do not depend on its employees: payroll types,
// the policy record, the system values, the UVT of 2024 to 2026, the art. 383
// table, the concept groups and the settings of the concept RF01 (which
// trace the employee E0007). Larger generated payrolls reuse them.
std::vector<TableRows> demoReferenceTables();

}  // namespace kvpl3::store
