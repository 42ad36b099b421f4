"""Stopping kvpl3 servir, on either engine: SIGTERM during a run lets it
finish within the grace time (and fails the queued one unstarted), or
rolls it back when the grace time is over; a server killed with SIGKILL
in the middle of a run leaves the database as it was, and the next server
marks the run's job failed. The job record tells each time what became of
the run.

    stop_test.py KVPL3 sqlite
    stop_test.py KVPL3 postgres URI_FILE PSQL
"""
import http.client
import json
import os
import signal
import sqlite3
import sys
import threading
import time

from web_support import DEADLINE, Client, Server, WebDatabase, check, finish

kvpl3, engine = sys.argv[1], sys.argv[2]
db = WebDatabase(kvpl3, engine, sys.argv[3:], "kvpl3_web_stop")
resume = os.path.join(db.work, "seguir")
paused = {"KVPL3_TEST_PAUSE": "empleado", "KVPL3_TEST_RESUME": resume}


def record(job):
    """The job's row in the server's record: state, run, status, reason."""
    sql = ("SELECT ESTADO, CORRIDA, ESTADO_SALIDA, MOTIVO FROM KVPL3_TRABAJOS_WEB WHERE ID = %d" % job)
    if engine == "postgres":
        rows = db.query(sql)
    else:
        with sqlite3.connect(db.db + "-trabajos.db") as connection:
            rows = [[None if v is None else str(v) for v in row] for row in connection.execute(sql)]
    return rows[0] if rows else None


def snapshot():
    return (db.query("SELECT COUNT(*) FROM CORRIDAS"), db.query("SELECT COUNT(*) FROM RRU"),
            db.query("SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO"),
            db.query("SELECT EMPLEADO, VARIABLE, VALOR FROM EMV ORDER BY EMPLEADO, VARIABLE"))


def leftovers():
    return sorted(os.listdir(db.install))


def start_paused(*options):
    """A server whose first run waits after its first employee, with that run
    running and a second one queued behind it."""
    if os.path.exists(resume):
        os.remove(resume)
    server = Server(kvpl3, db, *options, env=paused)
    ana = Client(server.port)
    ana.sign_in("ana")
    first = ana.submit()[1]["trabajo"]
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        view = ana.get("/api/trabajos/%d" % first)[1]
        if view["estado"] == "en_curso" and view["seleccionados"] > 0:
            break
        time.sleep(0.05)
    second = ana.submit(simular=True)[1]["trabajo"]
    return server, ana, first, second


def refuses(port):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        try:
            Client(port).get("/api/openapi.json")
        except (ConnectionRefusedError, ConnectionResetError):
            return True
        time.sleep(0.05)
    return False


# 1. SIGTERM, and the run finishes within the grace time. Meanwhile applying
# waits its turn and, when the run does not end, answers 503.
before = snapshot()
server, ana, first, second = start_paused("--espera-al-detener", "60", "--espera-turno", "0")
status, body = ana.post("/api/corridas/1/aplicar", {})
check(status == 503 and "corrida en curso" in body["error"], "aplicar durante una corrida: 503 %s" % body)
status, body = ana.post("/api/tokens", {"etiqueta": "durante"})
check(status == 503, "un token durante una corrida espera su turno: 503 (%s)" % status)
# Eight event streams at most: a ninth is sent to polling.
followers = [threading.Thread(target=lambda: Client(server.port).request("GET", "/api/trabajos/%d/eventos" % first,
                                                                         headers={"Cookie": "kvpl3_sesion=" + ana.cookie}))
             for _ in range(8)]
for t in followers:
    t.start()
end = time.monotonic() + DEADLINE
status = None
while time.monotonic() < end:
    # A request that finds a free place opens a stream that never ends while
    # the run waits: it is given up after a moment.
    try:
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=2)
        connection.request("GET", "/api/trabajos/%d/eventos" % first,
                           headers={"Cookie": "kvpl3_sesion=" + ana.cookie})
        response = connection.getresponse()
        status, body = response.status, json.loads(response.read() or b"{}")
        connection.close()
    except (TimeoutError, OSError):
        status, body = None, {}
    if status == 503:
        break
    time.sleep(0.05)
check(status == 503 and "GET /api/trabajos/" in body["error"], "el noveno flujo de eventos: 503 (%s)" % status)
server.signal(signal.SIGTERM)
check(refuses(server.port), "tras SIGTERM el servidor no recibe más peticiones")
end = time.monotonic() + DEADLINE
while record(second)[0] == "en_cola" and time.monotonic() < end:
    time.sleep(0.05)
check(record(second)[0] == "fallido" and "antes de empezar" in record(second)[3],
      "la corrida en cola falla sin empezar: %s" % record(second))
with open(resume, "w"):
    pass
status = server.wait()
check(status == 0, "el servidor se detiene con 0 (%s)" % status)
for t in followers:
    t.join(DEADLINE)
row = record(first)
check(row[0] == "terminado" and row[1] is not None and row[2] == "0",
      "la corrida en curso terminó en el tiempo de espera: %s" % row)
after = snapshot()
check(int(after[0][0][0]) == int(before[0][0][0]) + 1, "la corrida quedó en el registro")
check(after[2] != before[2], "la corrida escribió los porcentajes")
check("KVPL3ana.txt" in leftovers(), "su archivo de salida quedó en su lugar")
check("se deshizo" not in server.stderr(), "nada se deshizo")

# 2. SIGTERM, and the grace time is over first: the run is rolled back.
before = snapshot()
files = leftovers()
server, ana, first, second = start_paused("--espera-al-detener", "0")
# A page that follows the run keeps an event stream open; it does not hold
# the stop up.
stream = []
follower = threading.Thread(target=lambda: stream.append(ana.request("GET", "/api/trabajos/%d/eventos" % first)))
follower.start()
time.sleep(0.2)
server.signal(signal.SIGTERM)
status = server.wait()
check(status == 0, "detenido sin espera: 0 (%s)" % status)
follower.join(DEADLINE)
check(stream and stream[0][0] == 200 and "data: " in stream[0][1], "el flujo de eventos terminó con el servidor")
row = record(first)
check(row[0] == "fallido" and row[1] is None and row[2] == "143" and "se deshizo" in row[3],
      "la corrida sin tiempo para terminar se deshizo: %s" % row)
check(snapshot() == before, "la base quedó como estaba")
check(leftovers() == files, "ningún archivo nuevo ni a medias: %s" % leftovers())

# 3. SIGKILL in the middle of a run; the next server marks it failed.
before = snapshot()
server, ana, first, second = start_paused()
server.kill()
check(snapshot() == before, "tras SIGKILL la base quedó como estaba")
check(record(first)[0] == "en_curso", "el registro aún dice en curso: %s" % record(first))
server = Server(kvpl3, db)
try:
    for job in (first, second):
        row = record(job)
        check(row[0] == "fallido" and row[3] == "el servidor se detuvo antes de terminar",
              "el trabajo %d quedó fallido al reiniciar: %s" % (job, row))
    check("2 trabajos" in server.stderr(), "el servidor dice cuántos marcó: %s" % server.stderr())
    ana = Client(server.port)
    ana.sign_in("ana")
    status, view = ana.get("/api/trabajos/%d" % first)
    check(status == 200 and view["estado"] == "fallido" and view["motivo"], "la API lo muestra: %s" % view)
    # The next run works as ever.
    job = ana.wait_job(ana.submit(simular=True)[1]["trabajo"])
    check(job["estado"] == "terminado", "una corrida después del reinicio termina: %s" % job)
finally:
    server.stop()
db.close()
finish()
