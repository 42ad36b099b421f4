// Options of the kvpl3 command and their conversion into the host's globals.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "host/records.h"

namespace kvpl3::cli {

// A usage problem of the command line: one clear line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunOptions {
  std::string db;
  std::string concepto;
  std::string desde;
  std::string hasta;
  std::string ano;
  std::string filtro;
  std::string usuario;
  std::string empresa;
  std::string tipoNom;
  std::string claseNom;
  std::string mes;
  std::string periodo;
  std::string versionTexto;
  bool web = false;
  // A simulation: computed, logged and exported as a run, stored with its
  // results, its writes to EMP and EMV not applied.
  bool simular = false;
  bool json = false;  // --json: the outcome as one JSON object on standard output
  // Not an option of the command: the web process's runs that it started
  // beside others over different employees (store::RunRequest::shared).
  bool sharedRun = false;
  std::string instalacion;
  // Interactive device selection defaults.
  std::string destino;
  std::string archivo;
  std::string impresora;
  int copias = 1;  // 1 to kMaxCopies
  bool horizontal = false;
  std::string fuente;
  bool si = false;
};

inline constexpr int kMaxCopies = 999;

// The database given by --db, else $KVPL3_DB, else "kvpl3.db".
std::string databaseLocation(const std::string& option);

// The database location as it may be shown to the user: a password in a
// postgresql:// URI (user:password@ or password=) is replaced by "****".
std::string shownLocation(const std::string& location);

// The text quoted for a POSIX shell, so that a hint can be pasted as it is.
std::string shellQuoted(const std::string& text);

// A usage error when the option's value holds a control character (a line
// break in a value would reach the log as a line of its own).
void refuseControlCharacters(const std::string& optionName, const std::string& value);

// A whole-number option: digits only (an optional leading '-'), within
// [min, max]; anything else is a usage error.
int parseWholeOption(const std::string& optionName, const std::string& text, int min, int max);

// A year option: empty, or four digits (a usage error otherwise).
std::string parseYearOption(const std::string& optionName, const std::string& text);

// The current calendar year, as four digits.
std::string currentYear();

// The checks of a run's options that need nothing but the options and the
// file system: control characters, the year, the destination, the order of
// the dates and the web run's installation folder. UsageError on the first
// problem; nothing is written before them.
void checkRunOptions(const RunOptions& options);

// The destination named in any letter case, spelled as the device selection
// lists it ("Pantalla", ...); empty when the text names none of the five.
std::string knownDestination(const std::string& text);

// A date option: empty is "no date" (day 0), an ISO date YYYY-MM-DD its day
// number (0 when it is not a real calendar date, which the run reports as
// invalid dates); anything else is a usage error.
int32_t parseDateOption(const std::string& optionName, const std::string& text);

// The login name of the user running the command.
std::string loginName();

// Fills the run's globals and the concept record from the options.
void applyRunOptions(const RunOptions& options, host::RunGlobals& GLO, host::SystemGlobals& SYF,
                     host::ConceptRecord& CPT);

}  // namespace kvpl3::cli
