// kvpl3 usuario: the users of the web process, managed from the command
// line. The password is asked on the terminal without echo (twice), or
// read as one line from standard input when that is no terminal; it is
// never an option.
#pragma once

#include <string>
#include <vector>

namespace kvpl3::web {

struct UserCommandOptions {
  std::string db;       // a SQLite file or a postgresql:// URI
  std::string shownDb;  // the same as it may be shown (no password)
  std::string action;   // agregar, cambiar-clave, cambiar-rol, quitar, lista, token, revocar-tokens
  std::string name;     // the user ("" for lista)
  std::string role;     // --rol ("" when not given)
  bool roleGiven = false;
  std::string label;  // --etiqueta
  bool labelGiven = false;
  std::string osUser;  // who runs the command, for the audit
};

// Exit statuses besides 0 (done), 1 (the database could not be used) and
// 2 (command line or password refused): the user does not exist, or
// already exists.
inline constexpr int kExitNoSuchUser = 11;

// The help's list of actions and exit statuses.
std::string userCommandHelp();

// What the command line held beyond the command's own options, refused
// (cli::UsageError) without showing any of its values, which may be a
// password typed where it must not be.
void refusePasswordOption(const std::vector<std::string>& rest);

// Throws cli::UsageError for what the command line or the password gets
// wrong, std::runtime_error when the database cannot be used; returns
// kExitNoSuchUser (after saying why on stderr) for a user that is not
// there, or already is.
int userCommand(const UserCommandOptions& options);

}  // namespace kvpl3::web
