#include "platform/postgres/pg_db.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "platform/store/schema.h"

namespace kvpl3::postgres {

namespace {

void ignoreNotice(void*, const char*) {}

std::string trimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// "postgresql://user:secret@host/db" becomes "postgresql://user@host/db".
std::string withoutPassword(const std::string& uri) {
  std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  std::size_t at = uri.find('@', scheme + 3);
  std::size_t slash = uri.find('/', scheme + 3);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return uri;
  std::size_t colon = uri.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return uri;
  return uri.substr(0, colon) + uri.substr(at);
}

}  // namespace

int32_t sqlstateCode(std::string_view sqlstate) {
  if (sqlstate.size() != 5) return sqlstate.empty() ? 0 : -1;
  int32_t code = 0;
  for (int i = 0; i < 5; ++i) code |= ((sqlstate[i] - '0') & 0x3F) << (6 * i);
  return code;
}

Result::Result(PGresult* result, PGconn* connection) : result_(result) {
  if (ok()) return;
  if (!result_ || connection == nullptr || PQstatus(connection) == CONNECTION_BAD) {
    const char* primary = result_ ? PQresultErrorField(result_, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string said = primary ? primary : (result_ ? PQresultErrorMessage(result_) : "");
    if (trimLineEnd(said).empty() && connection) said = PQerrorMessage(connection);
    lostConnection_ = trimLineEnd(said.substr(0, said.find('\n')));
    if (lostConnection_.empty()) lostConnection_ = "sin respuesta";
  }
}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    lostConnection_ = std::move(other.lostConnection_);
    other.result_ = nullptr;
  }
  return *this;
}

store::StoreError storeError(const Result& result, const std::string& context) {
  std::string state = result.sqlstate();
  // A lock wait that ran out says what it waited for.
  std::string doing =
      state == "55P03" && context.find("Se esperó") == std::string::npos
          ? context + " (se esperó a que otro comando o corrida liberara un bloqueo)"
          : context;
  return store::StoreError(result.code(), result.message(), doing, "SQLSTATE " + state);
}

bool Result::ok() const {
  if (!result_) return false;
  ExecStatusType status = PQresultStatus(result_);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string Result::sqlstate() const {
  if (ok()) return "";
  const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "08006";  // no answer: the connection failed
}

// A lost connection is said as such, with libpq's or the server's first
// line after it ("server closed the connection unexpectedly",
// "terminating connection due to administrator command").
std::string Result::message() const {
  if (!lostConnection_.empty())
    return "se perdió la conexión con el servidor de la base de datos: " + lostConnection_;
  if (!result_) return "se perdió la conexión con el servidor de la base de datos";
  const char* primary = PQresultErrorField(result_, PG_DIAG_MESSAGE_PRIMARY);
  if (primary) return primary;
  return trimLineEnd(PQresultErrorMessage(result_));
}

std::string Result::text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column),
                     static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

double Result::real(int row, int column) const {
  if (isNull(row, column)) return 0;
  return std::strtod(PQgetvalue(result_, row, column), nullptr);
}

int64_t Result::whole(int row, int column) const {
  if (isNull(row, column)) return 0;
  return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

int64_t Result::changed() const {
  const char* count = PQcmdTuples(result_);
  return count && *count ? std::strtoll(count, nullptr, 10) : 0;
}

Params& Params::add(double value) {
  if (std::isnan(value))
    values_.emplace_back("NaN");
  else if (std::isinf(value))
    values_.emplace_back(value > 0 ? "Infinity" : "-Infinity");
  else {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    values_.emplace_back(text);
  }
  return *this;
}

Params& Params::add(int64_t value) {
  values_.emplace_back(std::to_string(value));
  return *this;
}

Params& Params::add(std::string_view text) {
  values_.emplace_back(std::string(text));
  return *this;
}

Params& Params::addNull() {
  values_.emplace_back(std::nullopt);
  return *this;
}

Params& Params::add(const store::Value& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          addNull();
        else
          add(v);
      },
      value);
  return *this;
}

std::vector<const char*> Params::pointers() const {
  std::vector<const char*> out;
  for (const auto& value : values_) out.push_back(value ? value->c_str() : nullptr);
  return out;
}

Connection::Connection(const std::string& uri) : location_(withoutPassword(uri)) {
  adopt(PQconnectdb(uri.c_str()));
}

Connection::Connection(SameDatabase, const Connection& other) : location_(other.location_) {
  // The options libpq used for the other session, given again as they are.
  PQconninfoOption* options = PQconninfo(other.conn_);
  if (!options) {
    adopt(nullptr);
    return;
  }
  std::vector<const char*> keywords, values;
  for (PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val) {
      keywords.push_back(option->keyword);
      values.push_back(option->val);
    }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), 0);
  PQconninfoFree(options);
  adopt(conn);
}

void Connection::adopt(PGconn* conn) {
  conn_ = conn;
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string message = conn_ ? trimLineEnd(PQerrorMessage(conn_)) : "sin memoria";
    PQfinish(conn_);
    conn_ = nullptr;
    throw store::StoreError(sqlstateCode("08001"), message,
                            "No se pudo conectar a la base de datos " + location_,
                            "SQLSTATE 08001");
  }
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
  PQsetClientEncoding(conn_, "UTF8");
  // Doubles travel as text that reads back to the same bits.
  execute("SET extra_float_digits = 3", "Preparando la sesión en " + location_);
}

Connection::~Connection() { PQfinish(conn_); }

Result Connection::tryExecute(const std::string& sql) {
  return Result(PQexec(conn_, sql.c_str()), conn_);
}

void Connection::tryUpgrade(const std::string& statements) {
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) return;
  Result done = tryExecute("BEGIN; SET LOCAL lock_timeout = 100;\n" + statements + "COMMIT;");
  if (!done.ok()) tryExecute("ROLLBACK");
}

void Connection::execute(const std::string& sql, const std::string& context) {
  Result result = tryExecute(sql);
  if (!result.ok()) throw storeError(result, context);
}

void Connection::setLockWait(double seconds) {
  lockWaitSeconds_ = seconds;
  long millis = std::max(1L, static_cast<long>(seconds * 1000));
  execute("SET lock_timeout = " + std::to_string(millis), "Preparando la sesión en " + location_);
  // A server of version 14 or later ends a statement whose client went
  // away; an older one keeps going until the statement ends by itself.
  tryExecute("SET client_connection_check_interval = 1000");
  // Over TCP the server notices a silent client within a minute or so.
  tryExecute("SET tcp_keepalives_idle = 30");
  tryExecute("SET tcp_keepalives_interval = 10");
  tryExecute("SET tcp_keepalives_count = 3");
}

Result Connection::query(const std::string& sql, const Params& params) {
  std::vector<const char*> values = params.pointers();
  return Result(PQexecParams(conn_, store::numberedPlaceholders(sql).c_str(), params.count(),
                             nullptr, values.data(), nullptr, nullptr, 0),
                conn_);
}

std::string Connection::nextStatementName() { return "kvpl3_" + std::to_string(++statements_); }

Statement::Statement(Connection& connection, std::string_view sql, Planning planning)
    : connection_(connection),
      name_(connection.nextStatementName()),
      sql_(store::numberedPlaceholders(sql)),
      planning_(planning) {
  // Prepared in either case, so that a statement the schema cannot run is
  // refused when it is made.
  Result prepared(PQprepare(connection_.handle(), name_.c_str(), sql_.c_str(), 0, nullptr),
                  connection_.handle());
  if (!prepared.ok()) {
    // The statement is the program's own: the failure names what is
    // missing (the server's text says which table or column), never the
    // statement.
    std::string state = prepared.sqlstate();
    if (state == "42P01" || state == "42703")
      throw storeError(prepared, "A la base de datos " + connection_.location() +
                                     " le falta parte del esquema de kvpl3");
    throw storeError(prepared, "Preparando una consulta de kvpl3 en " + connection_.location());
  }
}

Statement::~Statement() { PQclear(PQexec(connection_.handle(), ("DEALLOCATE " + name_).c_str())); }

Result Statement::run(const Params& params) const {
  std::vector<const char*> values = params.pointers();
  if (planning_ == Planning::kEachRun)
    return Result(PQexecParams(connection_.handle(), sql_.c_str(), params.count(), nullptr,
                               values.data(), nullptr, nullptr, 0),
                  connection_.handle());
  return Result(PQexecPrepared(connection_.handle(), name_.c_str(), params.count(), values.data(),
                               nullptr, nullptr, 0),
                connection_.handle());
}

bool Statement::send(const Params& params) const {
  std::vector<const char*> values = params.pointers();
  if (planning_ == Planning::kEachRun)
    return PQsendQueryParams(connection_.handle(), sql_.c_str(), params.count(), nullptr,
                             values.data(), nullptr, nullptr, 0) == 1;
  return PQsendQueryPrepared(connection_.handle(), name_.c_str(), params.count(), values.data(),
                             nullptr, nullptr, 0) == 1;
}

Result Statement::mustRun(const Params& params, const std::string& context) const {
  Result result = run(params);
  if (!result.ok()) throw storeError(result, context);
  return result;
}

Result Statement::runUnderSavepoint(const Params& params, const std::string& savepoint,
                                    const std::string& context) const {
  PGconn* conn = connection_.handle();
  const std::string open = "SAVEPOINT " + savepoint;
  const std::string release = "RELEASE SAVEPOINT " + savepoint;
  std::vector<const char*> values = params.pointers();
  Result opened, executed, released;
  if (PQenterPipelineMode(conn) == 1) {
    bool sent =
        PQsendQueryParams(conn, open.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
        (planning_ == Planning::kEachRun
             ? PQsendQueryParams(conn, sql_.c_str(), params.count(), nullptr, values.data(),
                                 nullptr, nullptr, 0)
             : PQsendQueryPrepared(conn, name_.c_str(), params.count(), values.data(), nullptr,
                                   nullptr, 0)) == 1 &&
        PQsendQueryParams(conn, release.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
        PQpipelineSync(conn) == 1;
    // Each command's result is followed by a null; the sync ends the lot.
    bool complete = sent;
    for (Result* result : {&opened, &executed, &released}) {
      if (!complete) break;
      PGresult* got = PQgetResult(conn);
      if (!got) {
        complete = false;
        break;
      }
      *result = Result(got, conn);
      while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
    }
    if (complete) {
      PGresult* sync = PQgetResult(conn);
      complete = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
      PQclear(sync);
    }
    PQexitPipelineMode(conn);
    if (!complete) {
      // The server did not answer every command: the connection failed.
      Result lost(nullptr, conn);
      throw storeError(lost, context);
    }
  } else {
    opened = connection_.tryExecute(open);
    if (opened.ok()) {
      executed = run(params);
      if (executed.ok()) released = connection_.tryExecute(release);
    }
  }
  if (!opened.ok()) throw storeError(opened, context);
  if (!executed.ok()) {
    // The failed execution aborted the transaction: back to the savepoint.
    connection_.tryExecute("ROLLBACK TO SAVEPOINT " + savepoint);
    connection_.execute(release, context);
    return executed;
  }
  if (!released.ok()) throw storeError(released, context);
  return executed;
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.execute("BEGIN", "Iniciando una transacción en " + connection_.location());
  active_ = true;
}

Transaction::~Transaction() {
  if (active_) PQclear(PQexec(connection_.handle(), "ROLLBACK"));
}

// A transaction that an error aborted ends in ROLLBACK even when asked to
// commit; that is a failure, not a success.
void Transaction::commit() {
  active_ = false;
  Result result = connection_.tryExecute("COMMIT");
  std::string context = "Confirmando la transacción en " + connection_.location();
  if (!result.ok()) throw storeError(result, context);
  if (std::string_view(PQcmdStatus(result.handle())) != "COMMIT")
    throw store::StoreError(sqlstateCode("25P02"), "la transacción falló y se deshizo", context,
                            "SQLSTATE 25P02");
}

void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  connection_.execute("ROLLBACK", "Deshaciendo la transacción en " + connection_.location());
}

namespace {

// A value in COPY's text format, appended to the data.
void appendCopyValue(std::string& data, const store::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    data += "\\N";
    return;
  }
  char number[40];
  if (const double* real = std::get_if<double>(&value)) {
    if (std::isnan(*real))
      data += "NaN";
    else if (std::isinf(*real))
      data += *real > 0 ? "Infinity" : "-Infinity";
    else {
      // Exactly the text of %.17g, without the cost of printf.
      auto written =
          std::to_chars(number, number + sizeof number, *real, std::chars_format::general, 17);
      data.append(number, written.ptr);
    }
    return;
  }
  if (const int64_t* whole = std::get_if<int64_t>(&value)) {
    auto written = std::to_chars(number, number + sizeof number, *whole);
    data.append(number, written.ptr);
    return;
  }
  const std::string& text = std::get<std::string>(value);
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escaped = nullptr;
    switch (text[i]) {
      case '\\':
        escaped = "\\\\";
        break;
      case '\t':
        escaped = "\\t";
        break;
      case '\n':
        escaped = "\\n";
        break;
      case '\r':
        escaped = "\\r";
        break;
      default:
        continue;
    }
    data.append(text, plain, i - plain);
    data += escaped;
    plain = i + 1;
  }
  data.append(text, plain, std::string::npos);
}

}  // namespace

namespace {

// Type OIDs of the server's catalogue (pg_type), fixed since its first
// release.
constexpr Oid kInt8 = 20, kText = 25, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043;

// Whether the value goes in the binary form of a column of the type with
// exactly the value its text would give: a double for a bigint only when
// its text ("%.17g") is a whole number without an exponent.
bool binaryFits(const store::Value& value, Oid type) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  switch (type) {
    case kInt8:
      if (std::holds_alternative<int64_t>(value)) return true;
      if (const double* real = std::get_if<double>(&value))
        return std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 1e17;
      return false;
    case kFloat8:
      return !std::holds_alternative<std::string>(value);
    case kText:
    case kBpchar:
    case kVarchar:
      if (const std::string* text = std::get_if<std::string>(&value))
        return text->find('\0') == std::string::npos;
      return false;
    default:
      return false;
  }
}

void appendBigEndian(std::string& data, uint64_t bits, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    data += static_cast<char>((bits >> shift) & 0xff);
}

// A value in COPY's binary format (binaryFits holds): its length, then
// its bytes in the type's binary form; -1 for NULL.
void appendBinaryValue(std::string& data, const store::Value& value, Oid type) {
  if (std::holds_alternative<std::monostate>(value)) {
    appendBigEndian(data, 0xffffffffu, 4);
    return;
  }
  if (type == kInt8) {
    const int64_t* whole = std::get_if<int64_t>(&value);
    int64_t number = whole ? *whole : static_cast<int64_t>(std::get<double>(value));
    appendBigEndian(data, 8, 4);
    appendBigEndian(data, static_cast<uint64_t>(number), 8);
    return;
  }
  if (type == kFloat8) {
    const double* real = std::get_if<double>(&value);
    double number = real ? *real : static_cast<double>(std::get<int64_t>(value));
    // The NaN the server's own input gives for "NaN".
    if (std::isnan(number)) number = std::numeric_limits<double>::quiet_NaN();
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    appendBigEndian(data, 8, 4);
    appendBigEndian(data, bits, 8);
    return;
  }
  const std::string& text = std::get<std::string>(value);
  appendBigEndian(data, static_cast<uint32_t>(text.size()), 4);
  data += text;
}

// Ends the COPY (refused when a piece could not be sent) and takes its
// answer, the server's count of rows or its refusal.
Result endCopy(PGconn* conn, bool sent) {
  if (PQputCopyEnd(conn, sent ? nullptr : "kvpl3: no se pudieron enviar las filas") != 1)
    return Result(nullptr, conn);
  Result done(PQgetResult(conn), conn);
  while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
  return done;
}

}  // namespace

std::optional<std::vector<Oid>> Connection::parameterTypes(std::string_view sql) {
  const std::string numbered = store::numberedPlaceholders(sql);
  Result prepared(PQprepare(conn_, "", numbered.c_str(), 0, nullptr), conn_);
  if (!prepared.ok()) return std::nullopt;
  Result described(PQdescribePrepared(conn_, ""), conn_);
  if (!described.ok()) return std::nullopt;
  std::vector<Oid> types;
  for (int i = 0; i < PQnparams(described.handle()); ++i)
    types.push_back(PQparamtype(described.handle(), i));
  return types;
}

Result copyRows(Connection& connection, std::string_view insert,
                const std::vector<store::Row>& rows, std::size_t first, std::size_t end) {
  const std::size_t into = insert.find("INSERT INTO "), values = insert.rfind(" VALUES (");
  if (into != 0 || values == std::string_view::npos)
    throw std::logic_error("copyRows: not a single-row INSERT");
  PGconn* conn = connection.handle();
  const std::optional<std::vector<Oid>> types = connection.parameterTypes(insert);
  bool binary = types.has_value() && first < end;
  for (std::size_t r = first; r < end && binary; ++r) {
    binary = rows[r].size() == types->size();
    for (std::size_t c = 0; c < rows[r].size() && binary; ++c)
      binary = binaryFits(rows[r][c], (*types)[c]);
  }
  const std::string copy = "COPY " + std::string(insert.substr(12, values - 12)) + " FROM STDIN" +
                           (binary ? " (FORMAT binary)" : "");
  Result started(PQexec(conn, copy.c_str()), conn);
  if (PQresultStatus(started.handle()) != PGRES_COPY_IN) return started;
  if (binary) {
    // The signature, no flags, no header extension; each row its count of
    // values and the values; -1 at the end.
    std::string data("PGCOPY\n\377\r\n\0", 11);
    appendBigEndian(data, 0, 4);
    appendBigEndian(data, 0, 4);
    bool sent = true;
    for (std::size_t r = first; r < end && sent; ++r) {
      appendBigEndian(data, rows[r].size(), 2);
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        appendBinaryValue(data, rows[r][c], (*types)[c]);
      if (r + 1 == end) appendBigEndian(data, 0xffff, 2);
      if (data.size() >= (32u << 10) || r + 1 == end) {
        sent = PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1;
        data.clear();
      }
    }
    return endCopy(conn, sent);
  }
  // The text format: tab between values, a line per row, \N for NULL, a
  // backslash, tab, line end or carriage return inside a value escaped.
  // Each value is written straight into the data, as the same text a
  // parameter carries (Params): a number as %.17g would print it.
  std::string data;
  bool sent = true;
  for (std::size_t r = first; r < end && sent; ++r) {
    bool firstValue = true;
    for (const store::Value& value : rows[r]) {
      if (!firstValue) data += '\t';
      firstValue = false;
      appendCopyValue(data, value);
    }
    data += '\n';
    if (data.size() >= (32u << 10) || r + 1 == end) {
      sent = PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1;
      data.clear();
    }
  }
  return endCopy(conn, sent);
}

}  // namespace kvpl3::postgres
