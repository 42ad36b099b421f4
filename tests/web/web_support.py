"""What the web tests share: a database of the test's own on either engine
with the demo payroll and one user of each role, a `kvpl3 servir` started
on a free loopback port and stopped by its process number, and an HTTP
client that keeps the session cookie and the CSRF token.

    db = WebDatabase(kvpl3, engine, server_args, "kvpl3_web_api")
    server = Server(kvpl3, db)          # kvpl3 servir, port from its first line
    ana = Client(server.port); ana.sign_in("ana")
    status, body = ana.get("/api/corridas")
    server.stop()                       # SIGTERM, then the exit status
"""
import http.client
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from command_database import CommandDatabase, check, failures  # noqa: E402

DEADLINE = 60
PASSWORD = "clave-de-prueba-1"
USERS = {"ana": "liquidador", "carlos": "consulta", "admin": "administrador"}
DEMO_RUN = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30", "--ano", "2026"]
DEMO_JOB = {"concepto": "RF01", "desde": "2025-12-01", "hasta": "2026-11-30", "ano": "2026"}


class WebDatabase(CommandDatabase):
    """The demo payroll and the three users."""

    def __init__(self, kvpl3, engine, server_args, name_prefix):
        super().__init__(kvpl3, engine, server_args, name_prefix)
        self.install = os.path.join(self.work, "inst") + "/"
        os.makedirs(self.install)
        done = self.run("iniciar", "--demo")
        assert done.returncode == 0, done.stderr
        for name, role in USERS.items():
            added = subprocess.run([kvpl3, "usuario", "agregar", name, "--rol", role, "--db", self.db],
                                   input=PASSWORD + "\n", capture_output=True, text=True,
                                   timeout=DEADLINE)
            assert added.returncode == 0, added.stderr

    def web_run(self, user, *args):
        """kvpl3 run --web --json as the user: the report."""
        done = subprocess.run([self.kvpl3, "run", "--web", "--json", "--db", self.db, "--usuario", user,
                               "--instalacion", self.install, *args], capture_output=True, text=True,
                              timeout=DEADLINE, cwd=self.work)
        return done.returncode, json.loads(done.stdout) if done.stdout else None, done.stderr


class Server:
    def __init__(self, kvpl3, db, *options, env=None):
        self.log_path = os.path.join(db.work, "servir-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [kvpl3, "servir", "--db", db.db, "--escuchar", "127.0.0.1:0", "--instalacion", db.install,
             *options],
            stdout=subprocess.PIPE, stderr=self.log, text=True, cwd=db.work,
            env={**os.environ, **(env or {})})
        line = self.process.stdout.readline()
        if not line.startswith("Escuchando en http://127.0.0.1:"):
            raise RuntimeError("kvpl3 servir no empezó: %r\n%s" % (line, self.stderr()))
        self.port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))

    def stderr(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path) as f:
            return f.read()

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self):
        status = self.process.wait(timeout=DEADLINE)
        self.log.close()
        return status

    def stop(self):
        if self.process.poll() is None:
            self.signal(signal.SIGTERM)
        return self.wait()

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=DEADLINE)
        self.log.close()


class Client:
    def __init__(self, port):
        self.port = port
        self.cookie = None
        self.csrf = None
        self.token = None

    def request(self, method, path, body=None, headers=None, raw=None, csrf=True):
        """(status, parsed JSON or text or bytes, response headers)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=DEADLINE)
        sent = dict(headers or {})
        if self.cookie:
            sent["Cookie"] = "kvpl3_sesion=" + self.cookie
        if self.token:
            sent["Authorization"] = "Bearer " + self.token
        if csrf and self.csrf and method not in ("GET", "HEAD"):
            sent.setdefault("X-CSRF-Token", self.csrf)
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
            sent["Content-Type"] = "application/json"
        if data is None and method in ("POST", "PUT", "DELETE"):
            data = b""
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        payload = response.read()
        got = {k.lower(): v for k, v in response.getheaders()}
        connection.close()
        kind = got.get("content-type", "")
        if kind.startswith("application/json"):
            payload = json.loads(payload) if payload else None
        elif kind.startswith("text/"):
            payload = payload.decode("utf-8")
        return response.status, payload, got

    def get(self, path, **kw):
        status, payload, _ = self.request("GET", path, **kw)
        return status, payload

    def post(self, path, body=None, **kw):
        status, payload, _ = self.request("POST", path, body=body, **kw)
        return status, payload

    def sign_in(self, user, password=PASSWORD):
        status, payload, headers = self.request("POST", "/api/sesion",
                                                body={"usuario": user, "clave": password})
        if status == 200:
            cookie = headers.get("set-cookie", "")
            self.cookie = cookie.split(";", 1)[0].split("=", 1)[1]
            self.csrf = payload["csrf"]
            self.set_cookie = cookie
        return status, payload

    def submit(self, **parameters):
        return self.post("/api/trabajos", {**DEMO_JOB, **parameters})

    def wait_job(self, job, deadline=DEADLINE):
        """The job once it is terminado or fallido."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            status, view = self.get("/api/trabajos/%d" % job)
            if status == 200 and view["estado"] in ("terminado", "fallido"):
                return view
            time.sleep(0.05)
        raise RuntimeError("el trabajo %d no terminó" % job)


def finish():
    if failures:
        print("%d fallas" % len(failures))
        sys.exit(1)
    print("bien")
    sys.exit(0)
