// The accounts' tables in the payroll database, on either engine:
// KVPL3_USUARIOS (name, role, password hash), KVPL3_TOKENS (API tokens by
// their hash) and KVPL3_AUDITORIA (who did what, when and from where).
// Created when missing, so a database made before them works as it is.
//
// One AccountStore is one connection; it is not thread-safe (Auth guards
// it with a mutex).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/web/auth/auth.h"

namespace kvpl3::web {

class TableConnection;

// A refusal about the accounts themselves (no such user, one that already
// exists); the message is Spanish.
class AccountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UserAccount {
  std::string name;
  Role role = Role::kConsulta;
  std::string passwordHash;
  std::string created;  // "YYYY-MM-DD HH:MM:SS"
  std::string changed;
  int64_t tokens = 0;  // API tokens of the user
};

struct AuditEntry {
  int64_t id = 0;
  std::string moment;
  std::string user;
  std::string address;
  std::string action;
  std::string detail;
};

// Creates the accounts' tables where they are missing (kvpl3 init).
void createAccountTables(const std::string& location);

class AccountStore {
 public:
  // A SQLite file (it must exist) or a postgresql:// URI. Throws
  // store::StoreError or std::runtime_error when it cannot be used.
  explicit AccountStore(const std::string& location);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // The user of that name (exactly as stored); none when there is none or
  // its stored role is not one the system knows.
  std::optional<UserAccount> findUser(const std::string& name);
  // Every user, by name.
  std::vector<UserAccount> users();
  // AccountError when the name is taken.
  void addUser(const std::string& name, Role role, const std::string& passwordHash);
  // AccountError when there is no such user.
  void changePassword(const std::string& name, const std::string& passwordHash);
  void changeRole(const std::string& name, Role role);
  // Removes the user and every API token of the user, together; returns
  // how many tokens went. AccountError when there is no such user.
  int64_t removeUser(const std::string& name);

  // A token of the user, kept by its hash; returns its ID.
  int64_t addToken(const std::string& user, const std::string& label, const std::string& digest);
  // Revokes the user's tokens (only those of the label, when given);
  // returns how many. AccountError when there is no such user.
  int64_t removeTokens(const std::string& user, const std::optional<std::string>& label);
  // The user whose token has that hash, with the user's current role.
  std::optional<Principal> tokenUser(const std::string& digest);

  // One audit row; an empty moment is now.
  void audit(const std::string& user, const std::string& action, const std::string& detail,
             const std::string& address, const std::string& moment = "");
  // The audit rows in the order written (the latest `limit` of them).
  std::vector<AuditEntry> auditEntries(int64_t limit = 1000);

 private:
  // Reconnects a connection the server dropped, once, before giving up.
  template <class Work>
  auto withConnection(Work&& work);
  void createTables();

  std::string location_;
  std::unique_ptr<TableConnection> connection_;
};

}  // namespace kvpl3::web
