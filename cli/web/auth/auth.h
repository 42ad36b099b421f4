// Who may use the web process: users and their roles, passwords, sessions,
// CSRF tokens, API tokens, sign-in limits and the audit table.
//
// Users, API tokens and the audit rows live in the payroll database (either
// engine), in KVPL3_USUARIOS, KVPL3_TOKENS and KVPL3_AUDITORIA, created when
// missing. Passwords are kept only as argon2id hashes; session and API
// tokens are random and only a hash of them is kept (sessions in memory,
// API tokens in the database), so neither the database nor the process's
// tables hold anything that signs a user in.
//
// Auth itself writes these audit actions (so callers need not): "ingreso"
// (signed in), "ingreso rechazado" (wrong user or password), "ingreso
// bloqueado" (too many attempts), "salida" (signed out) and "token creado".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvpl3::web {

// consulta only looks; liquidador also simulates, runs, applies and
// reverts; administrador also manages users and settings.
enum class Role { kConsulta, kLiquidador, kAdministrador };

// "consulta" | "liquidador" | "administrador".
std::string roleName(Role role);
// The role of that name (exactly as roleName writes it); none otherwise.
std::optional<Role> roleFromName(std::string_view name);

// A user name the system accepts: 1 to 30 characters, each an ASCII letter
// or digit, one of ". _ -", or a Latin letter with an accent (á, ñ, Ü, ...).
// Such a name never holds a folder separator, so the export file named
// after the user always stays in the installation folder.
bool validUserName(std::string_view name);
// The reason, in Spanish, why a name is not accepted ("" when it is).
std::string userNameProblem(std::string_view name);

struct Principal {
  std::string user;  // the user's name as stored
  Role role = Role::kConsulta;
  std::string csrf;  // this session's CSRF token ("" for API tokens)
  bool apiToken = false;
};

// True when the header's value is the session's CSRF token (compared in
// constant time; an API token's principal, which has none, never matches).
bool csrfMatches(const Principal& principal, std::string_view headerValue);

struct SignInResult {
  int status = 0;            // 200 ok, 401 wrong user/password, 429 too many attempts
  std::string message;       // Spanish, for the page and the API's "error"
  std::string sessionToken;  // set on 200: the cookie's value
  std::optional<Principal> principal;
};

struct AuthSettings {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A session ends this long after sign-in, or after this long unused.
  std::chrono::seconds sessionLifetime{std::chrono::hours(8)};
  std::chrono::seconds sessionIdle{std::chrono::minutes(30)};
  // Failed sign-ins allowed within the window, per user name and per
  // client address; one more is refused with 429 until the window has
  // passed since the oldest of them.
  int maxFailuresPerUser = 5;
  int maxFailuresPerAddress = 20;
  std::chrono::seconds failureWindow{std::chrono::minutes(15)};
  // The time sessions and limits are measured by (steady_clock::now when
  // empty); tests set their own.
  Clock clock;
};

class Auth {
 public:
  // Opens its own connection to the database (a SQLite file, which must
  // exist, or a postgresql:// URI) and creates the tables when missing.
  // Throws std::runtime_error (Spanish) when the database cannot be used.
  explicit Auth(const std::string& dbLocation, AuthSettings settings = {});
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // Checks the user's password; the same 401 message whether or not the
  // user exists, after comparable work.
  SignInResult signIn(const std::string& user, const std::string& password,
                      const std::string& address);
  // The session's user while the session lasts (the idle time restarts);
  // none when unknown or expired, or when the user was removed or changed
  // password since. The role is the user's current one.
  std::optional<Principal> session(const std::string& sessionToken);
  // The API token's user; none when unknown or revoked.
  std::optional<Principal> apiToken(const std::string& bearerToken);
  void signOut(const std::string& sessionToken);
  // A new API token of the user, returned once (only its hash is kept).
  // Throws std::runtime_error when the user does not exist or the label is
  // not acceptable.
  std::string createApiToken(const std::string& user, const std::string& label);
  // One audit row (the time is now). Rows are written by a thread of
  // their own, so that a sign-in never waits for the database's write lock
  // (a run on SQLite holds it until it ends); waitForAudit returns once
  // every row handed over so far is written (or could not be).
  void audit(const std::string& user, const std::string& action, const std::string& detail,
             const std::string& address);
  void waitForAudit();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvpl3::web
