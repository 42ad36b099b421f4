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
  std::string instalacion;
  // Interactive device selection defaults.
  std::string destino;
  std::string archivo;
  std::string impresora;
  int copias = 1;
  bool horizontal = false;
  std::string fuente;
  bool si = false;
};

// The database given by --db, else $KVPL3_DB, else "kvpl3.db".
std::string databaseLocation(const std::string& option);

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
