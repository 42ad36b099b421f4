// The HTTP JSON API of the web process (and the page's files): every
// operation of the command for programs and for the page, each answering
// with a documented status and, on error, {"error": "<Spanish message>"}.
//
// Who asks: the session cookie kvpl3_sesion or an API token
// ("Authorization: Bearer ..."). A request that changes anything, made with
// the cookie, carries the session's CSRF token in X-CSRF-Token. consulta
// may only look (GET); liquidador also runs, simulates, applies and
// reverts; administrador may do everything.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace kvpl3::web {

class Auth;
class RunService;

struct ApiSettings {
  std::string db;    // the database location
  bool tls = false;  // the cookie is Secure under TLS
  // How long apply and revert wait for a run in progress to end before
  // they answer 503.
  int turnWaitSeconds = 20;
};

// Adds the routes to the server.
void installApi(httplib::Server& server, Auth& auth, RunService& service,
                const ApiSettings& settings);

// The OpenAPI description the process serves at /api/openapi.json.
const char* openApiDescription();

}  // namespace kvpl3::web
