/*
 * Carries out the account actions of kvpl3 usuario against the account store. userCommand checks
 * the options before touching the database, opens the store and hands over to act, which performs
 * one action, writes its audit row and prints the result. Passwords travel from readLine through
 * newPassword to hashPassword inside Secret objects, which wipe themselves. While a password is
 * typed, NoEcho and the signal handler share the saved terminal settings and the echoOff flag, so
 * echo comes back whether the reading ends normally, by an exception or by one of the handled
 * signals.
 */
#include "cli/web/auth/user_command.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <stdexcept>

#include "cli/options.h"
#include "cli/web/auth/account_store.h"
#include "cli/web/auth/auth.h"
#include "cli/web/auth/secrets.h"

namespace kvpl3::web {

namespace {

using cli::UsageError;

// Counted in characters, not bytes. The help text writes this 8 out literally, so the two must
// change together.
constexpr std::size_t kMinPasswordCharacters = 8;
// Stands in the audit rows where a web request would have its client address.
const char* const kCommandLineAddress = "línea de comando";

// A text that is wiped from memory when it goes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  ~Secret() { wipe(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  // A short text lives inside the string object itself, so moving it copies the bytes; the source
  // is wiped so that only one copy remains.
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    // The old text goes first, since the assignment could release or partly overwrite its buffer
    // with bytes still in it.
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
    return *this;
  }
  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

 private:
  void wipe() {
    // The whole buffer: a moved or shortened text leaves bytes behind.
    sodium_memzero(text_.data(), text_.capacity());
    // Zeroing keeps the length, so without this the text would be a run of zero bytes instead of
    // empty.
    text_.clear();
  }
  std::string text_;
};

// The terminal's settings while echo is off, put back by a signal that
// ends the command as well.
termios savedTerminal{};
// The handler reads this to know whether savedTerminal holds settings to put back; volatile
// sig_atomic_t is the type a signal handler may share with the interrupted code.
volatile std::sig_atomic_t echoOff = 0;

void restoreTerminalAndDie(int signal) {
  if (echoOff != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  // With the default action back, raising the signal again ends the process (or stops it, for
  // SIGTSTP) as that signal normally would, so the shell sees the true cause.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Echo is off while this lives.
class NoEcho {
 public:
  NoEcho() {
    // Read before the handlers are installed, so they have valid settings to restore.
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
      throw std::runtime_error("no se pudo leer la configuración de la terminal");
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
      previous_.push_back(std::signal(s, restoreTerminalAndDie));
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The Enter key still shows as a new line, so the second prompt does not land on the same line
    // as the first.
    quiet.c_lflag |= ECHONL;
    // Set before echo is turned off: a signal arriving between the two steps then restores the
    // terminal needlessly, whereas the reverse order could leave it silent.
    echoOff = 1;
    // TCSAFLUSH also discards input typed but not yet read, so keys hit before the prompt do not
    // become part of the password.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      echoOff = 0;
      throw std::runtime_error("no se pudo apagar el eco de la terminal para leer la clave");
    }
  }
  ~NoEcho() {
    // The terminal is restored before the earlier handlers return, so a signal in between still
    // meets restoreTerminalAndDie.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoOff = 0;
    int i = 0;
    // The list must keep the constructor's order, because previous_ is matched by position:
    // previous_[0] belongs to SIGINT, previous_[4] to SIGTSTP.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) std::signal(s, previous_[i++]);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  std::vector<void (*)(int)> previous_;
};

Secret readLine(std::istream& in) {
  Secret line;
  // Fails only when nothing at all could be read. An empty line succeeds and is left for
  // checkPassword to refuse, and a last line without a line break is accepted.
  if (!std::getline(in, line.text())) {
    throw UsageError(
        "no se recibió la clave por la entrada estándar (se espera una línea); no se cambió nada");
  }
  // Input with Windows line ends leaves a carriage return, which would otherwise be refused as a
  // control character.
  if (!line.text().empty() && line.text().back() == '\r') line.text().pop_back();
  return line;
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "año" has 4
// bytes and counts as 3.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void checkPassword(const std::string& password) {
  if (password.empty()) throw UsageError("la clave está vacía; no se cambió nada");
  if (characters(password) < kMinPasswordCharacters)
    throw UsageError("la clave debe tener al menos " + std::to_string(kMinPasswordCharacters) +
                     " caracteres; no se cambió nada");
  if (password.size() > kMaxPasswordBytes)
    throw UsageError("la clave tiene más de " + std::to_string(kMaxPasswordBytes) +
                     " bytes; no se cambió nada");
  // The cast matters where char is signed: the bytes of accented letters would be negative there,
  // below 0x20, and be refused as control characters.
  if (std::any_of(password.begin(), password.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    throw UsageError("la clave tiene caracteres de control; no se cambió nada");
}

// The new password: asked twice on the terminal, or one line of standard
// input.
Secret newPassword(const std::string& user) {
  // Piped input gets no prompt and no repetition, since there is no typing to get wrong unseen.
  if (isatty(STDIN_FILENO) == 0) {
    Secret password = readLine(std::cin);
    checkPassword(password.text());
    return password;
  }
  Secret first, second;
  {
    // The block ends before the two are compared, so echo is back on by then. A refusal by
    // checkPassword inside it restores echo as well, through the destructor.
    NoEcho quiet;
    std::cerr << "Clave nueva de " << user << ": " << std::flush;
    first = readLine(std::cin);
    checkPassword(first.text());
    std::cerr << "Repita la clave: " << std::flush;
    second = readLine(std::cin);
  }
  // The second entry needs no check of its own, because it must equal the first, which passed.
  if (first.text() != second.text())
    throw UsageError("las dos claves escritas no coinciden; no se cambió nada");
  return first;
}

Role roleOption(const UserCommandOptions& o) {
  std::optional<Role> role = roleFromName(o.role);
  if (!role)
    throw UsageError("rol desconocido en --rol: '" + o.role +
                     "' (use consulta, liquidador o administrador)");
  return *role;
}

// The checks of the command line, before anything is read or opened.
void checkOptions(const UserCommandOptions& o) {
  // An action added here also needs its branch in act, which returns 0 without doing anything for
  // a name it does not handle.
  static const std::vector<std::string> actions = {
      "agregar", "cambiar-clave", "cambiar-rol", "quitar", "lista", "token", "revocar-tokens"};
  if (o.action.empty())
    throw UsageError(
        "falta la acción: agregar, cambiar-clave, cambiar-rol, quitar, lista, token o "
        "revocar-tokens (vea kvpl3 usuario --help)");
  if (std::find(actions.begin(), actions.end(), o.action) == actions.end())
    throw UsageError(
        "acción desconocida: '" + o.action +
        "' (use agregar, cambiar-clave, cambiar-rol, quitar, lista, token o revocar-tokens)");
  if (o.action == "lista") {
    if (!o.name.empty()) throw UsageError("kvpl3 usuario lista no lleva nombre de usuario");
  } else {
    if (o.name.empty())
      throw UsageError("falta el nombre del usuario: kvpl3 usuario " + o.action + " NOMBRE");
    if (std::string problem = userNameProblem(o.name); !problem.empty()) throw UsageError(problem);
  }
  bool needsRole = o.action == "agregar" || o.action == "cambiar-rol";
  if (needsRole && !o.roleGiven)
    throw UsageError("falta la opción obligatoria --rol (consulta, liquidador o administrador)");
  if (!needsRole && o.roleGiven) throw UsageError("--rol solo vale con agregar y cambiar-rol");
  // Called only for its exception, so an unknown role is refused before the database is opened;
  // act converts the role again when it needs it.
  if (o.roleGiven) roleOption(o);
  if (o.labelGiven && o.action != "token" && o.action != "revocar-tokens")
    throw UsageError("--etiqueta solo vale con token y revocar-tokens");
  if (o.labelGiven) {
    // An empty label passes both checks; act tells it apart from an absent one through labelGiven.
    if (characters(o.label) > 100)
      throw UsageError("la etiqueta de --etiqueta tiene más de 100 caracteres");
    if (std::any_of(o.label.begin(), o.label.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      throw UsageError("la etiqueta de --etiqueta tiene caracteres de control");
  }
}

void list(AccountStore& accounts) {
  std::vector<UserAccount> users = accounts.users();
  if (users.empty()) {
    std::cout << "No hay usuarios.\n";
    return;
  }
  // The length of the heading "NOMBRE", the least this column can be. The 13 used for the role
  // column is the length of "administrador".
  std::size_t width = 6;
  for (const UserAccount& u : users) width = std::max(width, characters(u.name));
  // Pads by characters because std::setw would count bytes and shift the columns after an accented
  // name. A text wider than the column is kept whole.
  auto padded = [](const std::string& text, std::size_t w) {
    return text + std::string(w > characters(text) ? w - characters(text) : 0, ' ');
  };
  std::cout << padded("NOMBRE", width) << "  " << padded("ROL", 13) << "  " << padded("CREADO", 19)
            << "  " << padded("CAMBIADO", 19) << "  TOKENS\n";
  for (const UserAccount& u : users)
    std::cout << padded(u.name, width) << "  " << padded(roleName(u.role), 13) << "  "
              << padded(u.created, 19) << "  " << padded(u.changed, 19) << "  " << u.tokens << "\n";
}

// Each change comes before its audit row, so a store call that throws leaves no row claiming it
// was done. Lookups that fail throw AccountError, which userCommand turns into the exit status.
int act(const UserCommandOptions& o, AccountStore& accounts) {
  auto audit = [&](const std::string& action, const std::string& detail) {
    // The row is signed by whoever runs the command; the account acted upon goes in the detail.
    accounts.audit(o.osUser, action, detail, kCommandLineAddress);
  };
  if (o.action == "lista") {
    list(accounts);
    return 0;
  }
  // Handled apart because it needs the user to be absent, while the actions after it share one
  // lookup that needs the user to exist.
  if (o.action == "agregar") {
    Role role = roleOption(o);
    // Refused before the password is asked for.
    if (accounts.findUser(o.name))
      throw AccountError("el usuario '" + o.name +
                         "' ya existe (use kvpl3 usuario cambiar-clave o cambiar-rol)");
    Secret password = newPassword(o.name);
    accounts.addUser(o.name, role, hashPassword(password.text()));
    audit("usuario agregado", o.name + ", rol " + roleName(role));
    std::cout << "Usuario agregado: " << o.name << " (" << roleName(role) << ")\n";
    return 0;
  }
  std::optional<UserAccount> user = accounts.findUser(o.name);
  if (!user) throw AccountError("el usuario '" + o.name + "' no existe");
  if (o.action == "cambiar-clave") {
    Secret password = newPassword(o.name);
    accounts.changePassword(o.name, hashPassword(password.text()));
    audit("clave cambiada", o.name);
    std::cout << "Clave cambiada: " << o.name << "\n";
  } else if (o.action == "cambiar-rol") {
    Role role = roleOption(o);
    accounts.changeRole(o.name, role);
    // The user was read before the change, so user->role is still the old role and the row reads
    // like "ana: consulta a liquidador".
    audit("rol cambiado", o.name + ": " + roleName(user->role) + " a " + roleName(role));
    std::cout << "Rol cambiado: " << o.name << " (" << roleName(role) << ")\n";
  } else if (o.action == "quitar") {
    int64_t tokens = accounts.removeUser(o.name);
    audit("usuario quitado", o.name + ", tokens revocados: " + std::to_string(tokens));
    std::cout << "Usuario quitado: " << o.name << " (" << tokens
              << (tokens == 1 ? " token revocado" : " tokens revocados") << ")\n";
  } else if (o.action == "token") {
    std::string token = randomToken();
    // Only the digest goes to the store; the token itself exists just here and in the output
    // below.
    accounts.addToken(o.name, o.label, tokenDigest(token));
    audit("token creado", o.name + (o.label.empty() ? "" : ": " + o.label));
    // The notice goes to stderr and the token alone to stdout, so a script can capture the token
    // without the surrounding words.
    std::cerr << "Token de API de " << o.name
              << ": guárdelo ahora, no se vuelve a mostrar (kvpl3 usuario quitar lo revoca)\n";
    std::cout << token << "\n" << std::flush;
    sodium_memzero(token.data(), token.size());
  } else if (o.action == "revocar-tokens") {
    // Left empty when --etiqueta was not given, which asks for all of the user's tokens; a given
    // label, even an empty one, limits the removal to it.
    std::optional<std::string> label;
    if (o.labelGiven) label = o.label;
    int64_t tokens = accounts.removeTokens(o.name, label);
    std::string which = label ? " con la etiqueta '" + *label + "'" : "";
    audit("tokens revocados", o.name + which + ": " + std::to_string(tokens));
    std::cout << "Tokens revocados de " << o.name << which << ": " << tokens << "\n";
  }
  return 0;
}

}  // namespace

// Throws at the first word it meets, so it returns normally only for an empty list.
void refusePasswordOption(const std::vector<std::string>& rest) {
  const std::string never =
      "la clave nunca se da en la línea de comando: kvpl3 usuario la pide en la terminal o la "
      "lee de la entrada estándar";
  for (const std::string& word : rest) {
    if (!word.starts_with("-"))
      throw UsageError("argumento de más en kvpl3 usuario (" + never + ")");
    // Cuts off the value, so "--clave=abc" is reported as "--clave" at most.
    std::string name = word.substr(0, word.find('='));
    std::string lower;
    // Lowercased so that spellings such as "--Password" match the hints too; the cast is needed
    // because std::tolower is undefined for negative values.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* hint : {"clave", "pass", "contras"})
      if (lower.find(hint) != std::string::npos) throw UsageError(never);
    throw UsageError("opción desconocida en kvpl3 usuario: " + name +
                     " (vea kvpl3 usuario --help)");
  }
}

std::string userCommandHelp() {
  return "Acciones:\n"
         "  agregar NOMBRE --rol ROL        agrega un usuario; pide la clave dos veces\n"
         "  cambiar-clave NOMBRE            cambia la clave; cierra sus sesiones\n"
         "  cambiar-rol NOMBRE --rol ROL    cambia el rol\n"
         "  quitar NOMBRE                   quita el usuario y revoca sus tokens de API\n"
         "  lista                           lista los usuarios\n"
         "  token NOMBRE [--etiqueta TEXTO] crea un token de API y lo muestra una sola vez\n"
         "  revocar-tokens NOMBRE [--etiqueta TEXTO]\n"
         "                                  revoca sus tokens de API (solo los de la etiqueta)\n"
         "Para programas: printf '%s\\n' \"$CLAVE\" | kvpl3 usuario agregar ana --rol consulta\n"
         "Roles: consulta (solo mira), liquidador (también simula, calcula, aplica y revierte),\n"
         "administrador (también administra usuarios y políticas).\n"
         "La clave (al menos 8 caracteres) se pide en la terminal sin mostrarla, o se lee\n"
         "como una línea de la entrada estándar cuando esta no es una terminal; nunca es\n"
         "una opción. Solo se guarda su resumen argon2id.\n"
         "\nEstado de salida de kvpl3 usuario:\n"
         "  0  hecho\n"
         "  1  la base de datos no se pudo usar\n"
         "  2  línea de comando o clave no válida; no se cambió nada\n"
         " 11  el usuario no existe (o, al agregar, ya existe); no se cambió nada\n";
}

int userCommand(const UserCommandOptions& o) {
  checkOptions(o);
  bool postgres = o.db.starts_with("postgresql://") || o.db.starts_with("postgres://");
  // Only a file path can be checked this way; a server URI is first tried when the store opens.
  // The messages use shownDb because db may contain a password.
  if (!postgres && !std::filesystem::exists(o.db))
    throw std::runtime_error("la base de datos '" + o.shownDb +
                             "' no existe; créela con: kvpl3 iniciar --db " + o.shownDb);
  AccountStore accounts(o.db);
  try {
    return act(o, accounts);
  } catch (const AccountError& e) {
    std::cerr << "kvpl3: " << e.what() << "; no se cambió nada\n";
    return kExitNoSuchUser;
  }
}

}  // namespace kvpl3::web
