// kvpl3 explicar: how one employee's percentage came out, step by step,
// from what the run stored with its results (nothing is run again).
#pragma once

#include <string>

#include "platform/store/run_export.h"

namespace kvpl3::cli {

// The account in Spanish, one step a line, for people.
std::string explanationText(const store::ExportedRun& run, const store::ExportedEmployee& e);
// The same figures as one JSON document, for programs.
std::string explanationJson(const store::ExportedRun& run, const store::ExportedEmployee& e);

}  // namespace kvpl3::cli
