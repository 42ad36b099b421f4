/*
 * Serves the web page and a JSON API over httplib for payroll runs, their results, logs and
 * exports. The routes that touch data run inside guarded, which turns exceptions into status
 * codes, and all of them but sign-in ask who for a user with enough rights before doing their
 * work. Reads use a store connection kept per server thread, while applying, reverting and
 * creating a token wait for the runs' turn in the job service. A new run is only submitted as a
 * job, whose state is then polled or followed on an event stream. The page and the API description
 * are served without signing in.
 */
#include "cli/web/api.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/commands.h"
#include "cli/explanation.h"
#include "cli/export_files.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/web/assets/assets.h"
#include "cli/web/auth/auth.h"
#include "cli/web/openapi_json.h"
#include "cli/web/run_service.h"
#include "platform/store/store.h"
#include "run/core/values.h"

namespace kvpl3::web {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The same name is written by Api::cookie and looked for by sessionCookie. Changing it ends the
// use of the cookies browsers already hold.
constexpr const char* kCookie = "kvpl3_sesion";
constexpr const char* kJson = "application/json; charset=utf-8";

// Error answers share one shape, an object with the single key "error", so a client can show the
// message without knowing which route failed. It only fills in the response, so the caller must
// return afterwards or a later sendJson would replace it.
void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(ordered_json{{"error", message}}.dump(), kJson);
}

void sendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, kJson);
}

// A message for a status the library itself answers (unknown path, body
// too large, ...), when no handler wrote one.
std::string statusMessage(int status) {
  // The texts reach the client only through the error handler set in install, which calls this
  // when the response body is still empty.
  switch (status) {
    case 400:
      return "la petición no se entiende";
    case 404:
      return "no existe esa dirección";
    case 405:
      return "ese método no sirve para esa dirección";
    case 413:
      return "la petición es demasiado grande";
    case 414:
      return "la dirección es demasiado larga";
    case 431:
      return "las cabeceras de la petición son demasiado grandes";
    default:
      return "error del servidor (" + std::to_string(status) + ")";
  }
}

// The session token of the request's cookie; empty when it has none.
std::string sessionCookie(const httplib::Request& req) {
  // Walks the header one "name=value" part at a time. For "a=1; kvpl3_sesion=xyz" the first part
  // is "a=1"; the second starts with a space, which is dropped, and "xyz" is returned. If the name
  // occurs twice, the first one wins.
  std::string header = req.get_header_value("Cookie");
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    std::size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    // The "=" belongs to the compared prefix, so a cookie whose name merely begins the same way,
    // such as "kvpl3_sesion2=x", does not match.
    const std::string name = std::string(kCookie) + "=";
    if (part.starts_with(name)) return part.substr(name.size());
    at = end + 1;
  }
  return {};
}

// What the request may do.
enum class Need { kLook, kRun, kAdmin };

// The role is looked at only for kRun and kAdmin; a look needs nothing beyond being signed in. A
// new role can therefore look, but gets the other rights only when it is named here.
bool allowed(Role role, Need need) {
  switch (need) {
    case Need::kLook:
      return true;
    case Need::kRun:
      return role == Role::kLiquidador || role == Role::kAdministrador;
    case Need::kAdmin:
      return role == Role::kAdministrador;
  }
  // Reached only by a value outside the enumeration, which is denied.
  return false;
}

// A read connection per server thread, opened at its first request.
std::map<std::string, std::unique_ptr<store::Store>>& threadStores() {
  // Being thread_local, a connection is used by the one thread that opened it, so reads need no
  // lock among the server's threads. Nothing may hand a reference from here to another thread.
  thread_local std::map<std::string, std::unique_ptr<store::Store>> stores;
  return stores;
}
store::Store& readStore(const std::string& location) {
  // The reference is to the map's own slot, which operator[] creates empty. If opening throws, the
  // slot stays null and the next call tries again.
  std::unique_ptr<store::Store>& db = threadStores()[location];
  if (!db) db = cli::openExistingStore(location, cli::StoreUse::kRead);
  return *db;
}
// A connection that failed is opened anew at the thread's next request.
void dropReadStore(const std::string& location) { threadStores().erase(location); }

// One shape for a job in the list, the single answer and the event stream, so a client can read
// all three with the same code. Values that are not known yet are sent as null instead of being
// left out.
ordered_json jobJson(const JobView& v) {
  ordered_json j;
  j["trabajo"] = v.id;
  j["usuario"] = v.user;
  j["simular"] = v.simular;
  j["estado"] = v.state;
  j["lugar"] = v.place;
  j["seleccion_leida"] = v.selectionRead;
  j["seleccionados"] = v.selected;
  j["hechos"] = v.done;
  j["segundos"] = v.seconds;
  j["restantes_segundos"] = v.remainingSeconds ? json(*v.remainingSeconds) : json(nullptr);
  j["corrida"] = v.runId ? json(*v.runId) : json(nullptr);
  j["resultado"] = v.outcome;
  j["estado_salida"] = v.exitStatus ? json(*v.exitStatus) : json(nullptr);
  j["motivo"] = v.reason;
  // With exceptions turned off, parameters that are not valid JSON give a discarded value and do
  // not make the whole job answer fail. Empty parameters become an empty object.
  j["parametros"] = json::parse(v.parameters.empty() ? "{}" : v.parameters, nullptr, false);
  return j;
}

// A whole number of the path or the query; none when it is not one.
std::optional<int64_t> wholeNumber(const std::string& text) {
  // At most 15 digits are taken, so the largest value is 999999999999999, which fits in int64_t
  // and keeps stoll from overflowing. Signs, spaces and decimals are refused: "007" gives 7, while
  // "-1" and "1.5" give none.
  if (text.empty() || text.size() > 15) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(text);
}

// The run number of a /api/corridas/N path.
int64_t runNumber(const httplib::Request& req) {
  // The route patterns let only digits through, so what fails here is a number of more than 15
  // digits. The UsageError becomes a 400 in guarded.
  std::optional<int64_t> id = wholeNumber(req.matches[1]);
  if (!id) throw cli::UsageError("número de corrida no válido");
  return *id;
}

// A file name for Content-Disposition: the name's last part, with anything
// that could break the header left out.
std::string attachmentName(const std::string& name) {
  // Without a slash the whole name is kept; otherwise the part after the last one.
  // "salida/nómina.txt" becomes "nómina.txt" here and "nmina.txt" after the filter below, since
  // both bytes of the accented letter are above 0x7F.
  std::string base =
      name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  // Control characters are dropped because a line break would end the header, and quotes and
  // backslashes because the name is sent between quotes.
  std::string safe;
  for (unsigned char c : base)
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F && c < 0x80) safe += static_cast<char>(c);
  // A name made up entirely of dropped characters would leave an empty file name, so a fixed one
  // takes its place.
  if (safe.empty()) safe = "exportacion.txt";
  return "attachment; filename=\"" + safe + "\"";
}

// The log lines a run writes for an employee whatever the trace switch
// says (and the blank lines between blocks).
bool writtenForEveryone(const std::string& line) {
  // Only leading spaces are ignored; the rest must begin with one of the fixed texts exactly.
  // These must stay equal to what the run writes, because employee takes a line not recognised
  // here as proof that the employee was traced.
  std::string text = line;
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return true;
  text = text.substr(first);
  for (const char* always :
       {"DEVENGADOS AL FINAL ", "Empleado sin acumulado ", "Empleado sin Nomina Definida "})
    if (text.starts_with(always)) return true;
  return false;
}

// One object answers requests from several server threads at once. The settings are not changed
// after construction and the atomic stream count is the only member the handlers themselves
// modify, so a new mutable member would need its own synchronisation.
class Api {
 public:
  Api(Auth& auth, RunService& service, const ApiSettings& settings)
      : auth_(auth), service_(service), settings_(settings) {}

  void install(httplib::Server& s);

 private:
  // The request's user when signed in and allowed; else the answer is
  // written (401, 403) and none is returned.
  std::optional<Principal> who(const httplib::Request& req, httplib::Response& res, Need need);
  // Runs the handler, answering 500/503 with its message when it throws.
  void guarded(httplib::Response& res, const std::function<void()>& handler);
  // Runs the work in the runs' turn, so that it never meets a run's writes;
  // when the turn does not come in time, answers 503 and returns false.
  // What the work throws is thrown again here, once the turn is given back.
  bool inRunTurn(httplib::Response& res, const std::function<void()>& work);

  void signIn(const httplib::Request& req, httplib::Response& res);
  void submit(const httplib::Request& req, httplib::Response& res, const Principal& user);
  void results(const httplib::Request& req, httplib::Response& res, int64_t runId);
  void employee(httplib::Response& res, int64_t runId, const std::string& code);
  void exportFile(const httplib::Request& req, httplib::Response& res, int64_t runId,
                  const Principal& user);
  void sendExportPieces(httplib::Response& res, int64_t runId,
                        std::shared_ptr<const store::StoredExport> stored, const std::string& type);
  void history(const httplib::Request& req, httplib::Response& res, const Principal& user,
               int64_t runId, bool apply);
  void review(const httplib::Request& req, httplib::Response& res);

  // HttpOnly hides the token from the page's scripts, and SameSite=Strict keeps browsers from
  // sending it with requests that come from other sites. Secure is added only under TLS, because a
  // browser would not return such a cookie over plain HTTP. Max-Age=0 makes the browser delete the
  // cookie, and works only because name and path are the same as when it was set.
  std::string cookie(const std::string& token, bool clear) const {
    std::string c = std::string(kCookie) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/";
    if (settings_.tls) c += "; Secure";
    if (clear) c += "; Max-Age=0";
    return c;
  }

  // Both are held by reference and used by every later request, so they must outlive the server.
  // The settings are copied.
  Auth& auth_;
  RunService& service_;
  ApiSettings settings_;
  // Event streams open now; at most kMaxStreams, so that pages and programs
  // following jobs never take every thread of the server.
  static constexpr int kMaxStreams = 8;
  std::atomic<int> streams_ = 0;
};

// First finds out who is asking, then whether the role suffices: no valid identity is a 401, a
// known user without the right is a 403. When none is returned the response is already complete
// and the caller must just return.
std::optional<Principal> Api::who(const httplib::Request& req, httplib::Response& res, Need need) {
  std::optional<Principal> principal;
  std::string authorization = req.get_header_value("Authorization");
  // A Bearer header decides the matter alone: if its token fails, the cookie is not tried. The 7
  // skips "Bearer " with its space. An Authorization header of another kind is ignored and the
  // cookie is used.
  if (authorization.starts_with("Bearer ")) {
    principal = auth_.apiToken(authorization.substr(7));
    if (!principal) {
      sendError(res, 401, "el token no es válido o fue revocado");
      return std::nullopt;
    }
  } else {
    std::string token = sessionCookie(req);
    if (!token.empty()) principal = auth_.session(token);
    if (!principal) {
      sendError(res, 401,
                token.empty() ? "no ha ingresado: ingrese con su usuario y clave"
                              : "la sesión terminó: ingrese de nuevo");
      return std::nullopt;
    }
    // A browser attaches the cookie by itself, even to a request the page did not make, so a
    // request that may change something must also carry the session's CSRF value. API tokens skip
    // this because the caller has to set that header on purpose. It follows that a GET route must
    // not change payroll data.
    if (req.method != "GET" && req.method != "HEAD" &&
        !csrfMatches(*principal, req.get_header_value("X-CSRF-Token"))) {
      sendError(res, 403,
                req.get_header_value("X-CSRF-Token").empty()
                    ? "falta la cabecera X-CSRF-Token de la sesión"
                    : "la cabecera X-CSRF-Token no es la de la sesión");
      return std::nullopt;
    }
  }
  if (!allowed(principal->role, need)) {
    sendError(res, 403,
              "el rol " + roleName(principal->role) + " no permite esta operación" +
                  (principal->role == Role::kConsulta ? " (consulta solo puede mirar)" : ""));
    return std::nullopt;
  }
  return principal;
}

// The catch order matters: the two specific kinds carry a status of their own and leave the
// thread's connection open, while other standard exceptions give a 500. A handler can therefore
// refuse bad input by throwing UsageError from any depth. What is not a std::exception passes
// through to the server's exception handler.
void Api::guarded(httplib::Response& res, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const cli::UsageError& e) {
    sendError(res, 400, e.what());
  } catch (const store::RunRefused& e) {
    sendError(res, e.reason() == store::Refusal::kNoSuchRun ? 404 : 409, e.what());
  } catch (const std::exception& e) {
    // The failure may have come from the connection, so it is closed and reopened at the next
    // read. This is sound only because the handler has already unwound and no reference from
    // readStore is still in use on this thread.
    dropReadStore(settings_.db);
    sendError(res, 500, e.what());
  }
}

void Api::signIn(const httplib::Request& req, httplib::Response& res) {
  // Parsing without exceptions gives a discarded value for a malformed body; that is not an
  // object, so it ends in the same 400 as a missing field.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("usuario") || !body["usuario"].is_string() ||
      !body.contains("clave") || !body["clave"].is_string()) {
    sendError(res, 400, "el cuerpo debe ser un objeto JSON con \"usuario\" y \"clave\"");
    return;
  }
  SignInResult result = auth_.signIn(body["usuario"].get<std::string>(),
                                     body["clave"].get<std::string>(), req.remote_addr);
  // Success needs both the 200 and a principal. A status of 0 means no particular code was chosen
  // and is answered as 401.
  if (result.status != 200 || !result.principal) {
    sendError(res, result.status == 0 ? 401 : result.status, result.message);
    return;
  }
  // The session token travels only in the cookie, which scripts cannot read. The CSRF value goes
  // in the body, because the page must copy it into the X-CSRF-Token header.
  res.set_header("Set-Cookie", cookie(result.sessionToken, false));
  sendJson(res, 200,
           ordered_json{{"usuario", result.principal->user},
                        {"rol", roleName(result.principal->role)},
                        {"csrf", result.principal->csrf}}
               .dump());
}

// A text field of the body: absent is empty; anything but a string is a
// bad parameter.
std::string textField(const json& body, const char* name) {
  // A JSON null counts as absent. A number is refused, not converted: {"mes": "5"} is accepted and
  // {"mes": 5} gives a 400.
  if (!body.contains(name) || body[name].is_null()) return {};
  if (!body[name].is_string())
    throw cli::UsageError(std::string("el parámetro \"") + name + "\" debe ser un texto");
  return body[name].get<std::string>();
}

// Checks the body, queues the job and answers 202 with its number at once; the run itself goes on
// after the answer. Nothing is submitted until every check here has passed.
void Api::submit(const httplib::Request& req, httplib::Response& res, const Principal& user) {
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    sendError(res, 400, "el cuerpo debe ser un objeto JSON con los parámetros de la corrida");
    return;
  }
  static const char* const kKnown[] = {"concepto", "desde",       "hasta",        "ano",
                                       "filtro",   "tipo_nomina", "clase_nomina", "empresa",
                                       "mes",      "periodo",     "simular"};
  // Unknown keys are refused because ignoring them could change what is run: with "simular"
  // misspelt, the default of false would turn a wanted simulation into a real run.
  for (const auto& [key, value] : body.items()) {
    bool known = false;
    for (const char* k : kKnown) known = known || key == k;
    if (!known) throw cli::UsageError("parámetro desconocido: \"" + key + "\"");
  }
  JobParameters p;
  p.concepto = textField(body, "concepto");
  p.desde = textField(body, "desde");
  p.hasta = textField(body, "hasta");
  p.ano = textField(body, "ano");
  p.filtro = textField(body, "filtro");
  p.tipoNomina = textField(body, "tipo_nomina");
  p.claseNomina = textField(body, "clase_nomina");
  p.empresa = textField(body, "empresa");
  p.mes = textField(body, "mes");
  p.periodo = textField(body, "periodo");
  if (body.contains("simular") && !body["simular"].is_boolean())
    throw cli::UsageError("el parámetro \"simular\" debe ser true o false");
  // An absent "simular" means a real run. Unlike the text fields, a null is refused above, since
  // it is present and not a boolean.
  p.simular = body.value("simular", false);
  // The checks look at the clipped text, but the job receives the fields as they were sent.
  if (clip(p.concepto).empty()) throw cli::UsageError("falta el parámetro \"concepto\"");
  if (clip(p.desde).empty() || clip(p.hasta).empty())
    throw cli::UsageError("faltan los parámetros \"desde\" y \"hasta\" (AAAA-MM-DD)");
  JobView v = service_.submit(user.user, p);
  // Recorded after the submission, because the entry needs the job's number and its final
  // parameters. A submission that throws leaves no entry.
  auth_.audit(user.user, p.simular ? "simulacion pedida" : "corrida pedida",
              "trabajo " + std::to_string(v.id) + " " + v.parameters, req.remote_addr);
  ordered_json answer{{"trabajo", v.id}, {"estado", v.state}, {"lugar", v.place}};
  sendJson(res, 202, answer.dump());
}

void Api::results(const httplib::Request& req, httplib::Response& res, int64_t runId) {
  std::vector<store::ResultListing> rows = readStore(settings_.db).runResults(runId, "");
  if (rows.empty()) {
    sendError(res, 404, "la corrida " + std::to_string(runId) + " no tiene resultados");
    return;
  }
  // Here "desde" and "hasta" dates play no part: "desde" is the index of the first row, counted
  // from 0, and "limite" the number of rows. After reading the query, an empty from can only mean
  // text that was not a whole number, while an empty limit means no limit.
  std::optional<int64_t> from = int64_t{0}, limit;
  if (req.has_param("desde")) from = wholeNumber(req.get_param_value("desde"));
  if (req.has_param("limite")) {
    limit = wholeNumber(req.get_param_value("limite"));
    if (!limit) throw cli::UsageError("\"limite\" debe ser un número entero");
  }
  if (!from) throw cli::UsageError("\"desde\" debe ser un número entero");
  if (*from > 0 || limit) {
    // Both ends are clamped to the rows there are. With 10 rows, desde=8 and limite=5 give first 8
    // and last min(10, 13) = 10, so two rows. With desde=20 both are 10 and the answer is an empty
    // page with status 200, not the 404 of a run without results.
    std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(*from), rows.size());
    std::size_t last =
        limit ? std::min(rows.size(), first + static_cast<std::size_t>(*limit)) : rows.size();
    rows = std::vector<store::ResultListing>(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                             rows.begin() + static_cast<std::ptrdiff_t>(last));
  }
  sendJson(res, 200, cli::resultsJson(runId, rows));
}

void Api::employee(httplib::Response& res, int64_t runId, const std::string& code) {
  // Loads the whole run and then searches it for the employee, so the cost grows with the run and
  // not with the one employee asked for.
  std::optional<store::ExportedRun> run = readStore(settings_.db).exportedRun(runId);
  if (!run) {
    sendError(res, 404, "la corrida " + std::to_string(runId) + " no existe");
    return;
  }
  for (const store::ExportedEmployee& e : run->employees) {
    if (e.employee != clip(code)) continue;
    ordered_json answer;
    // The explanation arrives as JSON text; parsing it nests it as an object, where adding it
    // directly would send one long quoted string.
    answer["explicacion"] = ordered_json::parse(cli::explanationJson(*run, e));
    answer["texto"] = cli::explanationText(*run, e);
    // The lines the run wrote while it processed the employee. They are
    // its trace when the run traced it; an employee the run did not trace
    // has only the messages the run writes for everyone (its income total,
    // no income, no payroll type), and then no trace.
    json trace = json::array();
    // Becomes true at the first line that is not written for everyone. All lines are collected
    // meanwhile, because the messages for everyone belong to the trace once such a line turns up.
    bool traced = false;
    try {
      readStore(settings_.db)
          .forEachLogLine(
              runId,
              [&](const std::string& line) {
                trace.push_back(line);
                if (!writtenForEveryone(line)) traced = true;
              },
              e.employee);
    } catch (const store::LogByEmployeeRefused&) {
      // A run that kept no record of whom each line was written for.
      traced = false;
    }
    // Also discards lines gathered before a refusal. The client gets an empty array, never null,
    // when there is no trace.
    if (!traced) trace = json::array();
    answer["traza"] = trace;
    sendJson(res, 200, answer.dump());
    return;
  }
  sendError(
      res, 404,
      "la corrida " + std::to_string(runId) + " no tiene resultados del empleado " + clip(code));
}

// The txt format sends the export stored with the run, whole or in pieces; the other formats are
// built now from the run's results. Each path sets the name and type and leaves its content in
// either body or pieces, and the common end records the download and sends it.
void Api::exportFile(const httplib::Request& req, httplib::Response& res, int64_t runId,
                     const Principal& user) {
  std::string format = req.has_param("formato") ? req.get_param_value("formato") : "txt";
  if (format != "txt" && format != "csv" && format != "xlsx" && format != "json")
    throw cli::UsageError("\"formato\" no es txt, csv, xlsx ni json: '" + format + "'");
  store::Store& db = readStore(settings_.db);
  // The body is handed to the server as it is (a run's export can be
  // hundreds of megabytes), not copied once more.
  auto body = std::make_shared<std::string>();
  std::string name, type;
  // A run's export kept in pieces is sent a piece at a time, each read
  // when the server gets to it.
  std::shared_ptr<const store::StoredExport> pieces;
  if (format == "txt") {
    // An empty name is how a run without an output file is recognised.
    store::StoredExport stored = db.storedExport(runId);
    if (stored.name.empty()) {
      sendError(res, 404, "la corrida " + std::to_string(runId) + " no tiene archivo de salida");
      return;
    }
    name = stored.name;
    type = "text/plain; charset=utf-8";
    // Only one of the two is filled: a stored text that is whole is moved into body, and otherwise
    // the description of the pieces is kept and their text is read later.
    if (stored.whole)
      *body = std::move(*stored.whole);
    else
      pieces = std::make_shared<const store::StoredExport>(std::move(stored));
  } else {
    std::optional<store::ExportedRun> run = db.exportedRun(runId);
    if (!run) {
      sendError(res, 404, "la corrida " + std::to_string(runId) + " no existe");
      return;
    }
    if (run->employees.empty()) {
      sendError(res, 404,
                "la corrida " + std::to_string(runId) + " no tiene resultados" +
                    (run->stored ? "" : " (no se guardó: " + run->outcome + ")"));
      return;
    }
    name = "corrida-" + std::to_string(runId) + "." + format;
    std::ostringstream out;
    if (format == "csv") {
      cli::writeCsv(out, *run, cli::CsvDialect::kSemicolon);
      type = "text/csv; charset=utf-8";
      *body = std::move(out).str();
    } else if (format == "json") {
      cli::writeJson(out, *run);
      type = kJson;
      *body = std::move(out).str();
    } else {
      // The workbook library writes a file: a private one, read back and
      // removed.
      char path[] = "/tmp/kvpl3-libro-XXXXXX";
      // mkstemp replaces the X's in the array itself, which is why path is not a constant, and
      // creates the file readable by its owner alone. Only the name is needed afterwards, so the
      // descriptor is closed at once.
      int fd = ::mkstemp(path);
      if (fd < 0) throw std::runtime_error("no se pudo crear un archivo temporal para el libro");
      ::close(fd);
      try {
        cli::writeWorkbook(path, name, *run);
        std::FILE* in = std::fopen(path, "rb");
        if (in == nullptr) throw std::runtime_error("no se pudo leer el libro escrito");
        char block[65536];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0) body->append(block, got);
        std::fclose(in);
      } catch (...) {
        // Without this a failed write or read would leave payroll data behind in the temporary
        // directory.
        std::remove(path);
        throw;
      }
      std::remove(path);
      type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    }
  }
  // Written before the bytes go out, so the entry shows a download that was granted, even if the
  // transfer later breaks off.
  auth_.audit(user.user, "descarga", "corrida " + std::to_string(runId) + " " + format,
              req.remote_addr);
  res.set_header("Content-Disposition", attachmentName(name));
  res.status = 200;
  if (pieces) {
    sendExportPieces(res, runId, std::move(pieces), type);
    return;
  }
  // The server sends no length for an empty provider's answer.
  if (body->empty()) {
    res.set_content(std::string(), type);
    return;
  }
  // The server calls the provider after this function has returned. The lambda's shared pointer
  // keeps the text alive until then.
  res.set_content_provider(
      body->size(), type, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(body->data() + offset, std::min(length, body->size() - offset));
        return true;
      });
}

// The server asks for the bytes from an offset on (a range asked for
// starts anywhere): the piece that holds it is read, on the thread's own
// connection, unless it is the one read last. A piece that cannot be read
// ends the answer short, and the connection with it.
void Api::sendExportPieces(httplib::Response& res, int64_t runId,
                           std::shared_ptr<const store::StoredExport> stored,
                           const std::string& type) {
  // What is kept between the provider's calls for one download: the offsets, computed once, and
  // the last piece read. The fields piece and text mean something only while read is true.
  struct Reading {
    std::vector<std::uint64_t> starts;  // each piece's first byte
    std::size_t piece = 0;
    std::string text;
    bool read = false;
  };
  auto reading = std::make_shared<Reading>();
  std::uint64_t total = 0;
  // Running totals give each piece's start: sizes 100, 50 and 70 give starts 0, 100 and 150 and a
  // total of 220.
  for (std::uint64_t bytes : stored->pieceBytes) {
    reading->starts.push_back(total);
    total += bytes;
  }
  if (total == 0) {
    res.set_content(std::string(), type);
    return;
  }
  res.set_content_provider(
      static_cast<std::size_t>(total), type,
      [location = settings_.db, runId, stored, reading](std::size_t offset, std::size_t length,
                                                        httplib::DataSink& sink) {
        const std::vector<std::uint64_t>& starts = reading->starts;
        // Finds the first start beyond the offset; the piece before it holds the byte. With starts
        // 0, 100 and 150, offset 120 stops at 150, so the piece is 1 and reading begins 20 bytes
        // into it. An empty piece shares its start with the next one and is passed over, because
        // upper_bound goes beyond equal starts.
        auto after = std::upper_bound(starts.begin(), starts.end(), std::uint64_t{offset});
        if (after == starts.begin()) return false;
        std::size_t piece = static_cast<std::size_t>(after - starts.begin()) - 1;
        if (!reading->read || reading->piece != piece) {
          try {
            // Cleared before the read, so that a throw cannot leave an old piece marked as valid.
            reading->read = false;
            reading->text = readStore(location).exportPiece(runId, *stored, piece);
          } catch (const std::exception&) {
            dropReadStore(location);
            return false;
          }
          reading->piece = piece;
          reading->read = true;
        }
        std::size_t from = offset - static_cast<std::size_t>(starts[piece]);
        // A piece whose text is shorter than its recorded size would leave nothing to send here,
        // and returning true without progress would have the server ask for the same offset again.
        if (from >= reading->text.size()) return false;
        // At most the rest of this piece is sent, even if more was asked for; the server then asks
        // again from the new offset, which falls in the next piece.
        sink.write(reading->text.data() + from, std::min(length, reading->text.size() - from));
        return true;
      });
}

// The work's exception is caught inside the turn and carried out by pointer, so it does not cross
// the service's code. On false the 503 is already written and the work has not run; on true the
// response is untouched and the caller writes it.
bool Api::inRunTurn(httplib::Response& res, const std::function<void()>& work) {
  std::exception_ptr failure;
  bool ran = service_.exclusive(
      [&] {
        try {
          work();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      std::chrono::seconds(settings_.turnWaitSeconds));
  if (!ran) {
    sendError(res, 503, "hay una corrida en curso en la base; intente de nuevo cuando termine");
    return false;
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

void Api::history(const httplib::Request& req, httplib::Response& res, const Principal& user,
                  int64_t runId, bool apply) {
  // Only a revert can be forced, so the body of an apply request is not read. A revert with an
  // empty body is a plain one.
  bool force = false;
  if (!apply && !req.body.empty()) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) throw cli::UsageError("el cuerpo debe ser un objeto JSON");
    if (body.contains("forzar") && !body["forzar"].is_boolean())
      throw cli::UsageError("el parámetro \"forzar\" debe ser true o false");
    force = body.value("forzar", false);
  }
  ordered_json answer;
  if (!inRunTurn(res, [&] {
        // Opens a connection of its own instead of the thread's read connection. It is closed when
        // the lambda ends, while the turn is still held.
        auto db = cli::openExistingStore(settings_.db);
        answer["corrida"] = runId;
        if (apply) {
          store::ApplyReport report = db->applyRun(runId, user.user);
          answer["aplicada"] = true;
          answer["empleados"] = report.employees;
          answer["variables"] = report.variables;
        } else {
          store::RevertReport report = db->revertRun(runId, user.user, force);
          answer["revertida"] = true;
          answer["empleados"] = report.employees;
          answer["variables"] = report.variables;
          // True when employees changed by a later run were reported and force was not asked for.
          // The list itself is sent in both cases.
          answer["en_parte"] = !force && !report.changedLater.empty();
          ordered_json later = json::array();
          for (const store::LaterChange& c : report.changedLater)
            later.push_back({{"empleado", c.employee}, {"corrida", c.laterRun}});
          answer["cambiados_despues"] = later;
        }
      }))
    return;
  // Reached only when the work ran without throwing, so refused, failed and timed-out attempts are
  // not recorded as applied or reverted.
  auth_.audit(user.user, apply ? "aplicar" : "revertir",
              "corrida " + std::to_string(runId) + (force ? " forzada" : ""), req.remote_addr);
  sendJson(res, 200, answer.dump());
}

// Checks the settings for a year, a concept and an optional period, only reading. All parameters
// may be absent: an absent one arrives as empty text, and the year is then worked out below.
void Api::review(const httplib::Request& req, httplib::Response& res) {
  std::string year = cli::parseYearOption("ano", req.get_param_value("ano"));
  std::string conceptCode = req.get_param_value("concepto");
  std::string from = req.get_param_value("desde"), to = req.get_param_value("hasta");
  cli::refuseControlCharacters("concepto", conceptCode);
  if (charCount(conceptCode) > 4)
    throw cli::UsageError("el concepto '" + conceptCode + "' tiene más de 4 caracteres");
  if (from.empty() != to.empty())
    throw cli::UsageError(
        "\"desde\" y \"hasta\" van juntas: el período tiene un primer y un "
        "último día");
  // A result below 1 marks a date that is not valid. This comes before the comparison of the two
  // days, which would mean nothing with an invalid one.
  for (const auto& [name, date] : {std::pair{"desde", from}, std::pair{"hasta", to}})
    if (!date.empty() && cli::parseDateOption(name, date) < 1)
      throw cli::UsageError(std::string("fecha no válida en ") + name + ": '" + date + "'");
  if (!from.empty() && cli::parseDateOption("hasta", to) < cli::parseDateOption("desde", from))
    throw cli::UsageError("\"hasta\" es anterior a \"desde\"");
  // A year that was given wins. Otherwise it is taken from the last day, so hasta=2024-03-31 gives
  // "2024", and without a period it is the current year.
  if (year.empty()) year = to.empty() ? cli::currentYear() : to.substr(0, 4);
  store::CheckFindings findings =
      readStore(settings_.db).review(store::CheckRequest{year, clip(conceptCode), from, to});
  ordered_json answer{
      {"ano", year}, {"problemas", findings.problems}, {"avisos", findings.warnings}};
  sendJson(res, 200, answer.dump());
}

// Registers handlers that capture this, so the object must not move or be destroyed while the
// server runs. Patterns must match the whole path, so "/api/trabajos/(\d+)" does not take the
// requests for "/eventos".
void Api::install(httplib::Server& s) {
  // The server also calls this for error statuses that a handler set itself; the test for an empty
  // body keeps their more exact messages.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) sendError(res, res.status, statusMessage(res.status));
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    sendError(res, 500, "error del servidor");
  });

  // The page.
  auto page = [](const httplib::Request& req, httplib::Response& res) {
    std::optional<Asset> file = asset(req.path);
    if (!file) {
      sendError(res, 404, "no existe esa dirección");
      return;
    }
    // With default-src 'self' a browser runs no inline script or style and loads nothing from
    // other hosts, so additions to the page belong in app.js and app.css. The frame-ancestors rule
    // stops other sites from showing the page in a frame.
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; frame-ancestors 'none'; base-uri 'none'");
    res.set_content(std::string(file->bytes), std::string(file->contentType).c_str());
  };
  s.Get("/", page);
  s.Get("/index.html", page);
  s.Get("/app.js", page);
  s.Get("/app.css", page);

  s.Get("/api/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, openApiDescription());
  });

  // Sessions and tokens.
  s.Post("/api/sesion", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] { signIn(req, res); });
  });
  // Lets a reloaded page recover the user, role and CSRF value from the cookie alone.
  s.Get("/api/sesion", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (auto user = who(req, res, Need::kLook))
        sendJson(res, 200,
                 ordered_json{
                     {"usuario", user->user}, {"rol", roleName(user->role)}, {"csrf", user->csrf}}
                     .dump());
    });
  });
  s.Delete("/api/sesion", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (auto user = who(req, res, Need::kLook)) {
        // An API token has no session to end, and this call does not revoke it. The answer clears
        // the cookie in either case.
        if (!user->apiToken) auth_.signOut(sessionCookie(req));
        res.set_header("Set-Cookie", cookie("", true));
        res.status = 204;
      }
    });
  });
  s.Post("/api/tokens", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      // A token is asked for with the right to run, so a user who can only look cannot create one.
      auto user = who(req, res, Need::kRun);
      if (!user) return;
      json body = json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("etiqueta") || !body["etiqueta"].is_string())
        throw cli::UsageError("el cuerpo debe ser un objeto JSON con \"etiqueta\"");
      // The token is written to the database: in the runs' turn, so that on
      // SQLite it never meets a run's write lock.
      std::string token;
      if (!inRunTurn(res, [&] {
            token = auth_.createApiToken(user->user, body["etiqueta"].get<std::string>());
          }))
        return;
      sendJson(res, 201, ordered_json{{"token", token}}.dump());
    });
  });

  s.Get("/api/conceptos", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (!who(req, res, Need::kLook)) return;
      ordered_json list = json::array();
      // The concepts with policy settings are the ones a run can use; the
      // database keeps no names for them.
      for (const std::string& c : readStore(settings_.db).settingConcepts())
        list.push_back({{"codigo", clip(c)}, {"nombre", clip(c)}});
      sendJson(res, 200, list.dump());
    });
  });

  // Jobs.
  s.Post("/api/trabajos", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (auto user = who(req, res, Need::kRun)) submit(req, res, *user);
    });
  });
  s.Get("/api/trabajos", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (!who(req, res, Need::kLook)) return;
      // Starts as an array so that an empty list is sent as [] and not as null.
      ordered_json list = json::array();
      for (const JobView& v : service_.jobs()) list.push_back(jobJson(v));
      sendJson(res, 200, list.dump());
    });
  });
  s.Get(R"(/api/trabajos/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (!who(req, res, Need::kLook)) return;
      // A number of more than 15 digits gives no id and ends in the same 404 as an unknown job,
      // unlike the run routes, which answer 400.
      std::optional<int64_t> id = wholeNumber(req.matches[1]);
      std::optional<JobView> v = id ? service_.job(*id) : std::nullopt;
      if (!v) {
        sendError(res, 404, "no existe el trabajo " + std::string(req.matches[1]));
        return;
      }
      sendJson(res, 200, jobJson(*v).dump());
    });
  });
  s.Get(R"(/api/trabajos/(\d+)/eventos)",
        [this](const httplib::Request& req, httplib::Response& res) {
          guarded(res, [&] {
            if (!who(req, res, Need::kLook)) return;
            std::optional<int64_t> id = wholeNumber(req.matches[1]);
            std::optional<JobView> first = id ? service_.job(*id) : std::nullopt;
            if (!first) {
              sendError(res, 404, "no existe el trabajo " + std::string(req.matches[1]));
              return;
            }
            // Each open stream keeps one of the server's threads.
            if (streams_.fetch_add(1) >= kMaxStreams) {
              // The place is taken first and given back if there was none: two requests arriving
              // together cannot both get the last one. The old value is compared, so with 7 open
              // streams a request sees 7 and becomes the eighth, and the next sees 8 and is
              // refused.
              streams_.fetch_sub(1);
              sendError(res, 503,
                        "hay demasiados flujos de eventos abiertos; siga el trabajo con GET "
                        "/api/trabajos/" +
                            std::to_string(*id));
              return;
            }
            // The version last sent, shared by the provider's calls; 0 means nothing has been sent
            // yet.
            auto seen = std::make_shared<uint64_t>(0);
            int64_t job = *id;
            res.set_header("Cache-Control", "no-cache");
            // The last argument is run when the server lets go of the response, however the stream
            // ended, and gives the place back. Only streams that got this far are released there;
            // a refused one was already taken off the count above.
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, job, seen](size_t, httplib::DataSink& sink) {
                  // The first call sends the present state without waiting; later ones wait up to
                  // 15 seconds for a change. Keeping seen at 1 or more matters: if it stayed at 0
                  // for a job of version 0, each call would answer at once and the stream would
                  // repeat itself without pause.
                  std::optional<JobView> v =
                      *seen == 0 ? service_.job(job)
                                 : service_.waitForChange(job, *seen, std::chrono::seconds(15));
                  // Ends the stream properly when the service is closing or the job is gone, so
                  // that open pages do not hold up the shutdown.
                  if (!v || service_.isClosing()) {
                    sink.done();
                    return true;
                  }
                  *seen = std::max<uint64_t>(v->version, 1);
                  // The blank line ends an event in the event-stream format. dump() writes no line
                  // breaks, so the JSON fits in a single data line.
                  std::string event = "data: " + jobJson(*v).dump() + "\n\n";
                  if (!sink.write(event.data(), event.size())) return false;
                  // Checked after the write, so that the client receives the final state before
                  // the stream ends.
                  if (v->state == "terminado" || v->state == "fallido") sink.done();
                  return true;
                },
                [this](bool) { streams_.fetch_sub(1); });
          });
        });

  // Runs.
  s.Get("/api/corridas", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (!who(req, res, Need::kLook)) return;
      sendJson(res, 200, cli::runsJson(readStore(settings_.db).listRuns("", "")));
    });
  });
  s.Get(R"(/api/corridas/(\d+)/resultados)",
        [this](const httplib::Request& req, httplib::Response& res) {
          guarded(res, [&] {
            if (!who(req, res, Need::kLook)) return;
            int64_t id = runNumber(req);
            results(req, res, id);
          });
        });
  s.Get(R"(/api/corridas/(\d+)/empleados/([^/]+))",
        [this](const httplib::Request& req, httplib::Response& res) {
          guarded(res, [&] {
            if (!who(req, res, Need::kLook)) return;
            int64_t id = runNumber(req);
            // The false leaves a "+" in the code as it is instead of turning it into a space.
            // Control characters are refused after decoding, since an escape such as %0A would not
            // show before.
            std::string code = httplib::detail::decode_url(req.matches[2], false);
            cli::refuseControlCharacters("empleado", code);
            employee(res, id, code);
          });
        });
  s.Get(R"(/api/corridas/(\d+)/bitacora)", [this](const httplib::Request& req,
                                                  httplib::Response& res) {
    guarded(res, [&] {
      if (!who(req, res, Need::kLook)) return;
      int64_t id = runNumber(req);
      std::string text;
      // The whole log is gathered in memory before it is sent, because the status depends on the
      // number of lines: none gives a 404.
      int64_t lines = readStore(settings_.db).forEachLogLine(id, [&text](const std::string& line) {
        text += line + "\n";
      });
      if (lines == 0) {
        sendError(res, 404, "la corrida " + std::to_string(id) + " no tiene líneas en el log");
        return;
      }
      res.status = 200;
      res.set_content(text, "text/plain; charset=utf-8");
    });
  });
  s.Get(R"(/api/corridas/(\d+)/exportacion)",
        [this](const httplib::Request& req, httplib::Response& res) {
          guarded(res, [&] {
            auto user = who(req, res, Need::kLook);
            if (!user) return;
            int64_t id = runNumber(req);
            exportFile(req, res, id, *user);
          });
        });
  s.Post(R"(/api/corridas/(\d+)/aplicar)",
         [this](const httplib::Request& req, httplib::Response& res) {
           guarded(res, [&] {
             // The route is a POST, so who also demands the CSRF header from a cookie session. The
             // same holds for reverting.
             auto user = who(req, res, Need::kRun);
             if (!user) return;
             int64_t id = runNumber(req);
             history(req, res, *user, id, true);
           });
         });
  s.Post(R"(/api/corridas/(\d+)/revertir)",
         [this](const httplib::Request& req, httplib::Response& res) {
           guarded(res, [&] {
             auto user = who(req, res, Need::kRun);
             if (!user) return;
             int64_t id = runNumber(req);
             history(req, res, *user, id, false);
           });
         });
  s.Get("/api/revision", [this](const httplib::Request& req, httplib::Response& res) {
    guarded(res, [&] {
      if (!who(req, res, Need::kLook)) return;
      review(req, res);
    });
  });
}

}  // namespace

// To be called before the server starts listening, and not from two threads at once, since the
// list is not locked. The auth and service objects must live as long as the server answers
// requests.
void installApi(httplib::Server& server, Auth& auth, RunService& service,
                const ApiSettings& settings) {
  // The routes keep the Api: it lives as long as the process.
  static std::vector<std::unique_ptr<Api>> apis;
  // The list holds pointers so that an Api keeps its address when the list grows; the routes hold
  // that address.
  apis.push_back(std::make_unique<Api>(auth, service, settings));
  apis.back()->install(server);
}

const char* openApiDescription() { return kOpenApiJson; }

}  // namespace kvpl3::web
