/*
 * Runs the web process from option checks to shutdown. `serveCommand` validates the options,
 * blocks the stop signals before it starts a thread, builds the account and run services,
 * configures an HTTP or HTTPS server and gives it the API routes. A listener thread then serves
 * requests while the calling thread polls for a signal. The atomic `listening` tells the calling
 * thread when the listener's loop has returned. After a signal, the listener is joined before the
 * run service is stopped.
 */
#include "cli/web/server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/options.h"
#include "cli/web/api.h"
#include "cli/web/auth/auth.h"
#include "cli/web/run_service.h"

namespace kvpl3::web {

namespace {

struct Address {
  std::string host;
  int port = 0;
};

// Splits at the last colon, so the colons inside a bracketed IPv6 address stay in the host:
// "[::1]:8080" gives host "::1" and port 8080. A missing host (":8080") or a missing port
// ("localhost:") is refused.
Address parseAddress(const std::string& text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw cli::UsageError("--escuchar no es HOST:PUERTO: '" + text + "'");
  Address a;
  a.host = text.substr(0, colon);
  // The brackets belong to the option's syntax, not to the address that is bound. The size test
  // keeps "[]" from turning into an empty host.
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']')
    a.host = a.host.substr(1, a.host.size() - 2);
  a.port = cli::parseWholeOption("--escuchar (el puerto)", text.substr(colon + 1), 0, 65535);
  return a;
}

// Compares text and resolves nothing, so another name that maps to loopback still gets the warning
// about missing TLS.
bool loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace

std::string serveHelp() {
  return "El servidor escucha en 127.0.0.1 salvo que --escuchar diga otra dirección; fuera de\n"
         "esa dirección use TLS (--certificado y --clave-privada). Al empezar escribe\n"
         "\"Escuchando en URL\". SIGTERM o SIGINT lo detienen: no recibe más peticiones, las\n"
         "corridas en cola fallan sin empezar y la que está en curso tiene --espera-al-detener\n"
         "segundos para terminar; si no termina se deshace. El registro de trabajos dice qué\n"
         "pasó con cada una.\n"
         "Estados de salida: 0 detenido por una señal; 1 no pudo empezar (base de datos,\n"
         "dirección ocupada, certificado); 2 opciones no válidas.\n";
}

// The only value returned is 0, after a stop by signal. Options that do not fit leave as
// `cli::UsageError` and failures to start as other exceptions, so the caller has to turn those
// into exit statuses.
int serveCommand(const ServeOptions& o) {
  cli::refuseControlCharacters("--escuchar", o.listen);
  cli::refuseControlCharacters("--instalacion", o.installation);
  Address address = parseAddress(o.listen);
  // The two sides differ exactly when one file is given without the other. Past this check, the
  // certificate alone tells whether TLS is on.
  if (o.certificate.empty() != o.privateKey.empty())
    throw cli::UsageError("--certificado y --clave-privada van juntas");
  bool tls = !o.certificate.empty();
  for (const std::string* file : {&o.certificate, &o.privateKey})
    if (!file->empty() && !std::filesystem::is_regular_file(*file))
      throw cli::UsageError("no existe el archivo '" + *file + "'");

  std::string installation = o.installation;
  if (installation.empty()) installation = std::filesystem::current_path().string();
  // `back()` needs a non-empty string, so the current folder has to be filled in first.
  if (installation.back() != '/') installation += '/';
  {
    // The installation folder as a web run checks it.
    cli::RunOptions probe;
    probe.web = true;
    probe.usuario = "kvpl3";
    probe.instalacion = installation;
    cli::checkRunOptions(probe);
  }

  // The signals are taken by this thread alone (sigwait), so every thread
  // started from here on has them blocked.
  sigset_t stopSignals;
  // A signal that arrives during startup stays pending while blocked, and the first `sigtimedwait`
  // below takes it. The same set must be used in both places.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  AuthSettings authSettings;
  authSettings.sessionIdle = std::chrono::seconds(o.sessionIdleSeconds);
  Auth auth(o.db, authSettings);
  RunService service(ServiceSettings{o.db, installation});
  if (service.unfinishedAtStart() > 0)
    std::cerr << "kvpl3: " << service.unfinishedAtStart()
              << " trabajos que un servidor anterior dejó sin terminar quedaron como fallidos\n";

  // Declared after `auth` and `service`, so it is destroyed before them: the routes installed
  // below are given references to both.
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    server = std::make_unique<httplib::SSLServer>(o.certificate.c_str(), o.privateKey.c_str());
    // The library's constructor reports an unusable certificate or key through `is_valid()`, not
    // by throwing.
    if (!server->is_valid())
      throw std::runtime_error("no se pudo usar el certificado '" + o.certificate +
                               "' con la clave privada '" + o.privateKey + "'");
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // The cast comes before the product, so the multiplication is not done in `int`. The default of
  // 1024 gives 1,048,576 bytes.
  server->set_payload_max_length(static_cast<std::size_t>(o.maxRequestKilobytes) * 1024);
  server->set_read_timeout(o.requestSeconds, 0);
  server->set_write_timeout(o.requestSeconds, 0);
  server->set_keep_alive_timeout(5);
  // Payroll data: never guessed at by the browser, framed by another site or
  // kept in a shared cache.
  server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                               {"X-Frame-Options", "DENY"},
                               {"Referrer-Policy", "no-referrer"},
                               {"Cache-Control", "no-store"}});
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
  // would let a second process take the same port.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    // Lets a restarted server bind its port while connections of the previous process are still in
    // TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The library takes ownership of the pool. A connection holds a worker while it is kept alive,
  // so the five-second limit above bounds how long an idle client occupies one of the 16.
  server->new_task_queue = [] { return new httplib::ThreadPool(16); };
  installApi(*server, auth, service, ApiSettings{o.db, tls, o.turnWaitSeconds});

  int port = address.port;
  // Binding happens before the listener thread exists, so a failure can simply throw; unwinding
  // past a joinable `std::thread` would end the process. With port 0, the port the system chose is
  // kept for the announcement.
  if (port == 0) {
    port = server->bind_to_any_port(address.host);
    if (port < 0)
      throw std::runtime_error("no se pudo escuchar en " + address.host + " (ningún puerto libre)");
  } else if (!server->bind_to_port(address.host, port)) {
    throw std::runtime_error("no se pudo escuchar en " + o.listen +
                             " (la dirección no existe o el puerto está ocupado)");
  }
  if (!loopback(address.host) && !tls)
    std::cerr << "kvpl3: aviso: escucha en " << address.host
              << " sin TLS: las claves y las sesiones viajan sin cifrar; use --certificado y "
                 "--clave-privada\n";
  // Starts as true, before the thread runs, so that the wait below does not take a listener that
  // has not started yet for one that has ended.
  std::atomic<bool> listening = true;
  std::thread listener([&server, &listening] {
    server->listen_after_bind();
    listening = false;
  });
  // The address is announced once requests are served.
  while (!server->is_running() && listening)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // An IPv6 host gets its brackets back, as a URL needs them: "::1" is shown as "[::1]".
  std::string shownHost =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  std::cout << "Escuchando en " << (tls ? "https" : "http") << "://" << shownHost << ":" << port
            << "/" << std::endl;

  int signal = 0;
  while (listening) {
    struct timespec step {
      0, 200'000'000
    };
    // Waits at most 200 ms and returns -1 when no signal came, so the loop also notices a listener
    // that ended by itself.
    signal = sigtimedwait(&stopSignals, nullptr, &step);
    if (signal > 0) break;
  }
  if (signal <= 0) {
    // The listener ended by itself: the server cannot go on.
    listener.join();
    service.stop(std::chrono::seconds(o.graceSeconds));
    throw std::runtime_error("el servidor dejó de escuchar en " + o.listen);
  }
  const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  std::cerr << "kvpl3: deteniendo el servidor (" << name << ")\n";
  service.closing();
  // Until the listener has seen it (a stop before it runs is not kept).
  while (listening) {
    server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  listener.join();
  // The library's listen loop shuts its pool down before it returns, so after the join no request
  // handler is still using the service.
  service.stop(std::chrono::seconds(o.graceSeconds));
  auth.waitForAudit();
  std::cerr << "kvpl3: servidor detenido\n";
  return 0;
}

}  // namespace kvpl3::web
