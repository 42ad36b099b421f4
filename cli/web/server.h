// kvpl3 serve: the web process. One process serves the page and the API
// and makes the runs asked for on worker threads (run_service.h).
//
// It listens on loopback unless told otherwise; anywhere else it should
// have TLS (--certificado and --clave-privada), and without it it says so
// on standard error. Once listening it prints "Escuchando en URL" on
// standard output. SIGTERM or SIGINT stop it: it takes no new requests,
// the queued runs fail unstarted, the running one has the grace time to
// finish and is rolled back after it; the job record tells which. It then
// exits 0.
#pragma once

#include <string>

namespace kvpl3::web {

struct ServeOptions {
  std::string db;
  std::string listen = "127.0.0.1:8080";  // HOST:PORT; port 0 takes a free one
  std::string installation;               // the export files' folder ("" the current one)
  std::string certificate, privateKey;    // TLS, both or none
  int graceSeconds = 60;                  // a running run's time to finish at a stop
  int sessionIdleSeconds = 1800;          // a session unused so long ends
  int maxRequestKilobytes = 1024;         // larger bodies are refused (413)
  int requestSeconds = 20;                // reading or writing a request may take so long
  int turnWaitSeconds = 20;  // applying or reverting waits so long for a run to end (then 503)
};

// Exit status 0 after a stop by signal; 1 when the server cannot start;
// cli::UsageError for options that do not fit.
int serveCommand(const ServeOptions& options);

// The help's text of the exit statuses and the stop.
std::string serveHelp();

}  // namespace kvpl3::web
