/*
 * Builds the JSON that commands give to programs, in two ways. Reports and listings are assembled
 * whole in memory and turned into text at the end, with empty optional texts as null. The log is
 * streamed instead: its writer opens the document on first use, adds each line as it comes and
 * closes it in finish, with two flags remembering how far the output has got.
 */
#include "cli/json_output.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kvpl3::cli {

namespace {

using Json = nlohmann::ordered_json;

Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// A percentage of two decimals without the binary fraction's tail.
double twoDecimals(double value) { return std::round(value * 100.0) / 100.0; }

// Invalid UTF-8 in a stored text is replaced, never a broken document.
std::string dumped(const Json& document) {
  // The default error handler would throw on invalid UTF-8; this one puts U+FFFD in its place.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string runReportJson(const RunReport& r) {
  Json document;
  document["corrida"] = r.runId;
  document["simulacion"] = r.simulation;
  document["guardada"] = r.stored;
  document["resultado"] = r.outcome;
  document["procesados"] = r.processed;
  document["con_resultados"] = r.results;
  document["actualizados"] = r.updated;
  document["variables"] = r.variables;
  document["archivo_salida"] = textOrNull(r.exportFile);
  document["estado"] = r.status;
  document["motivo"] = textOrNull(r.reason);
  return dumped(document);
}

// The document is the array itself, so no runs gives "[]" and not an object. An empty end, applied
// or reverted text becomes null.
std::string runsJson(const std::vector<store::RunListing>& runs) {
  Json list = Json::array();
  for (const store::RunListing& run : runs) {
    Json object;
    object["corrida"] = run.id;
    object["inicio"] = run.start;
    object["fin"] = textOrNull(run.end);
    object["usuario"] = run.user;
    object["concepto"] = run.conceptCode;
    object["periodo"] = run.period;
    object["modo"] = run.mode;
    object["simulacion"] = run.simulation;
    object["guardada"] = run.stored;
    object["aplicada"] = textOrNull(run.applied);
    object["revertida"] = textOrNull(run.reverted);
    object["resultado"] = run.outcome;
    object["procesados"] = run.processed;
    list.push_back(std::move(object));
  }
  return dumped(list);
}

std::string resultsJson(long long runId, const std::vector<store::ResultListing>& results) {
  Json document;
  document["corrida"] = runId;
  // Set to an array at once so that no results gives [] and not null. The reference points into
  // the document, whose ordered keys live in a vector: adding another key while it is in use could
  // leave it dangling.
  Json& employees = document["empleados"] = Json::array();
  for (const store::ResultListing& r : results) {
    Json object;
    object["empleado"] = r.employee;
    object["nombre"] = r.name;
    object["procedimiento_antes"] = r.procedureBefore;
    object["porcentaje_antes"] = r.percentBefore;
    object["procedimiento_nuevo"] = r.procedureStored;
    object["porcentaje_nuevo"] = r.percentStored;
    // Subtracting brings back a binary tail, as 0.3 - 0.1 gives 0.19999999999999998; rounding
    // makes it 0.2.
    object["cambio"] = twoDecimals(r.percentStored - r.percentBefore);
    object["actualizado"] = r.updated;
    object["base_uvt"] = r.baseUvt;
    employees.push_back(std::move(object));
  }
  return dumped(document);
}

std::string checkJson(const store::CheckRequest& request, const store::CheckFindings& found) {
  Json document;
  document["ano"] = request.year;
  document["concepto"] = textOrNull(request.conceptCode);
  document["desde"] = textOrNull(request.from);
  document["hasta"] = textOrNull(request.to);
  Json& list = document["hallazgos"] = Json::array();
  for (const store::CheckFinding& finding : found.findings) {
    Json object;
    object["codigo"] = finding.code;
    object["gravedad"] = finding.warning ? "aviso" : "problema";
    object["tabla"] = finding.table;
    object["clave"] = textOrNull(finding.key);
    object["mensaje"] = finding.message;
    list.push_back(std::move(object));
  }
  // Added only after the loop, when the list reference is no longer needed. Both totals come from
  // the findings' own lists, not from counting above.
  document["problemas"] = found.problems.size();
  document["avisos"] = found.warnings.size();
  return dumped(document);
}

namespace {

// One value as it stands inside the streamed document.
std::string compact(const Json& value) {
  // An indent of -1 keeps the value on one line; a line end inside a text is escaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Both line and finish call this, so it must do its work once only. It leaves the array open.
void LogJsonWriter::start() {
  if (started_) return;
  started_ = true;
  out_ << "{\n  \"corrida\": " << runId_ << ",\n  \"empleado\": " << compact(textOrNull(employee_))
       << ",\n  \"lineas\": [";
}

// The comma goes before each line but the first, so the writer need not know which is last.
void LogJsonWriter::line(const std::string& text) {
  start();
  out_ << (anyLine_ ? ",\n    " : "\n    ") << compact(Json(text));
  anyLine_ = true;
}

// To be called once, after the last line. With no lines the array closes directly as []. The total
// is the caller's number, not counted here.
void LogJsonWriter::finish(long long count) {
  start();
  out_ << (anyLine_ ? "\n  ]" : "]") << ",\n  \"total\": " << count << "\n}\n";
}

}  // namespace kvpl3::cli
