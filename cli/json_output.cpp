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
  Json& employees = document["empleados"] = Json::array();
  for (const store::ResultListing& r : results) {
    Json object;
    object["empleado"] = r.employee;
    object["nombre"] = r.name;
    object["procedimiento_antes"] = r.procedureBefore;
    object["porcentaje_antes"] = r.percentBefore;
    object["procedimiento_nuevo"] = r.procedureStored;
    object["porcentaje_nuevo"] = r.percentStored;
    object["cambio"] = twoDecimals(r.percentStored - r.percentBefore);
    object["actualizado"] = r.updated;
    object["base_uvt"] = r.baseUvt;
    employees.push_back(std::move(object));
  }
  return dumped(document);
}

}  // namespace kvpl3::cli
