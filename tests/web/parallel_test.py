"""Runs over different employees at the same time on PostgreSQL: kvpl3
servir starts a run as soon as none of its employees is one of a run in
progress. Two runs over disjoint employees are in progress together (each
held after its first employee), a run over employees of one of them waits
in the queue, a run of the command line waits for them in the database;
a run whose selection grew after it was admitted is undone and runs
again alone; and every run's results and export file are those of the same
runs made one after another by `kvpl3 run --web` on a database of the same
data. A simulation made beside another run is applied; once a later run
changed its employee it is refused.

    parallel_test.py KVPL3 postgres URI_FILE PSQL
"""
import json
import os
import subprocess
import sys
import time

from web_support import DEADLINE, DEMO_RUN, Client, Server, WebDatabase, check, finish

kvpl3, engine = sys.argv[1], sys.argv[2]
FIRST = "EMP.EMPLEADO <= 'E0010'"
SECOND = "EMP.EMPLEADO > 'E0010'"
OVERLAP = "EMP.EMPLEADO IN ('E0002', 'E0007')"
COMMAND = "EMP.EMPLEADO = 'E0015'"
# Selects E0002 when admitted; once E0015 is renamed it selects E0015 too.
GROWN = "(EMP.EMPLEADO = 'E0002' OR EMP.NOMBRES = 'PARALELO')"
RENAME = "UPDATE EMP SET NOMBRES = 'PARALELO' WHERE EMPLEADO = 'E0015'"
SIMULATED = "EMP.EMPLEADO = 'E0005'"
BESIDE = "EMP.EMPLEADO = 'E0012'"

served = WebDatabase(kvpl3, engine, sys.argv[3:], "kvpl3_web_par")
alone = WebDatabase(kvpl3, engine, sys.argv[3:], "kvpl3_web_par_alone")


def until(what, condition, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    check(False, "no llegó: %s" % what)
    return None


def jobs_of(client):
    return {j["trabajo"]: j for j in client.get("/api/trabajos")[1]}


def same_as_alone(client, label, view, reference):
    status, report, exported = reference
    check(view["estado_salida"] == status, "%s: sale como kvpl3 run --web (%s, %s) %s" %
          (label, view["estado_salida"], status, view["motivo"]))
    check(view["resultado"] == report["resultado"], "%s: el mismo resultado" % label)
    got_status, got = client.get("/api/corridas/%d/resultados" % view["corrida"])
    want = json.loads(alone.run("resultados", "--json", "--corrida", str(report["corrida"])).stdout)
    check(got_status == 200 and got["empleados"] == want["empleados"],
          "%s: los mismos resultados que sola" % label)
    _, text, _ = client.request("GET", "/api/corridas/%d/exportacion?formato=txt" % view["corrida"])
    check(text == exported, "%s: el mismo archivo '|' que sola" % label)


# The reference: the same runs one after another, by the command, in an
# order the parallel runs are equivalent to (each run after those over its
# employees that came before it).
reference = {}
for name, condition in [("first", FIRST), ("second", SECOND), ("rename", None), ("command", COMMAND),
                        ("overlap", OVERLAP), ("grown", GROWN)]:
    if condition is None:
        alone.query(RENAME)
        continue
    status, report, err = alone.web_run("ana", *DEMO_RUN, "--filtro", condition)
    check(status == 0, "la corrida de referencia %s: %s" % (name, err))
    # Each run of the concept and period writes the same file: its text now.
    with open(report["archivo_salida"]) as f:
        reference[name] = (status, report, f.read())

resume = os.path.join(served.work, "seguir")
server = Server(kvpl3, served, env={"KVPL3_TEST_PAUSE": "empleado", "KVPL3_TEST_RESUME": resume})
command = None
try:
    ana = Client(server.port)
    ana.sign_in("ana")
    first = ana.submit(filtro=FIRST)[1]["trabajo"]
    second = ana.submit(filtro=SECOND)[1]["trabajo"]
    # Both are in progress at once, each held after its first employee.
    jobs = until("dos corridas en curso a la vez", lambda: (lambda j: j if all(
        j[i]["estado"] == "en_curso" and j[i]["seleccionados"] > 0 for i in (first, second)) else None)(jobs_of(ana)))
    # Each has written its first employee: neither waits for the other's
    # writes (their change counters are rows of their own employees).
    until("las dos corridas pasan su primer empleado",
          lambda: server.stderr().count("pausa de prueba en empleado") >= 2)
    waits = served.query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND wait_event_type = 'Lock'")[0][0]
    check(waits == "0", "ninguna espera un bloqueo de la otra: %s" % waits)
    overlap = ana.submit(filtro=OVERLAP)[1]["trabajo"]
    grown = ana.submit(filtro=GROWN)[1]["trabajo"]
    status, view = ana.get("/api/trabajos/%d" % overlap)
    check(view["estado"] == "en_cola" and view["lugar"] == 1,
          "la corrida sobre empleados de otra en curso espera en el lugar 1: %s" % view)
    status, view = ana.get("/api/trabajos/%d" % grown)
    check(view["estado"] == "en_cola" and view["lugar"] == 2, "la siguiente espera en el lugar 2: %s" % view)

    # A run of the command line waits in the database for the shared runs.
    command = subprocess.Popen(
        [kvpl3, "run", "--web", "--json", "--db", served.db, "--usuario", "ana", "--instalacion",
         served.install, *DEMO_RUN, "--filtro", COMMAND], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True, cwd=served.work)
    until("la corrida de la línea de órdenes espera el bloqueo de CORRIDAS", lambda: served.query(
        "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
        "WHERE c.relname = 'corridas' AND NOT l.granted AND l.mode = 'ShareRowExclusiveLock'")[0][0] == "1")
    check(command.poll() is None, "la corrida de la línea de órdenes no ha terminado")
    # The data changes under the queued job's admission, once the server
    # has read what it selects.
    until("el servidor leyó la selección del trabajo que espera",
          lambda: ana.get("/api/trabajos/%d" % grown)[1]["seleccion_leida"])
    served.query(RENAME)

    with open(resume, "w"):
        pass
    out, err = command.communicate(timeout=DEADLINE)
    check(command.returncode == 0, "la corrida de la línea de órdenes termina bien: %s" % err)
    views = {name: ana.wait_job(job) for name, job in
             [("first", first), ("second", second), ("overlap", overlap), ("grown", grown)]}
    check("la selección del trabajo %d cambió" % grown in server.stderr(),
          "el trabajo cuya selección creció se deshizo y corrió solo: %s" % server.stderr())
    for name, view in views.items():
        same_as_alone(ana, name, view, reference[name])
    status, report, _ = reference["command"]
    got = json.loads(out)
    check(got["resultado"] == report["resultado"], "la corrida de la línea de órdenes: el mismo resultado")
    # Both runs made at once keep which employee wrote each line of their
    # log (the first runs of a database add the table that keeps it).
    marked = served.query("SELECT count(DISTINCT CORRIDA) FROM KVPL3_BITACORA_EMP WHERE CORRIDA IN (%d, %d)"
                          % (views["first"]["corrida"], views["second"]["corrida"]))[0][0]
    check(marked == "2", "las dos corridas a la vez guardan los empleados de su log: %s" % marked)
    # And each its export, in the table of pieces that the first shared
    # run adds before it begins, so that two commits do not race to add it.
    kept = served.query("SELECT count(DISTINCT CORRIDA) FROM KVPL3_SALIDAS WHERE CORRIDA IN (%d, %d)"
                        % (views["first"]["corrida"], views["second"]["corrida"]))[0][0]
    check(kept == "2", "las dos corridas a la vez guardan su archivo de salida: %s" % kept)
    # The undone attempt left no register row: one per run.
    count = served.query("SELECT count(*) FROM CORRIDAS")[0][0]
    check(count == "5", "cinco corridas en el registro: %s" % count)

    # A simulation beside a run over another employee is applied; a later
    # run over its employee makes it refused.
    os.remove(resume)
    simulation = ana.submit(simular=True, filtro=SIMULATED)[1]["trabajo"]
    beside = ana.submit(filtro=BESIDE)[1]["trabajo"]
    until("la simulación y la otra corrida en curso a la vez", lambda: all(
        ana.get("/api/trabajos/%d" % i)[1]["estado"] == "en_curso" for i in (simulation, beside)))
    with open(resume, "w"):
        pass
    run = ana.wait_job(simulation)["corrida"]
    check(ana.wait_job(beside)["estado"] == "terminado", "la corrida al lado termina")
    status, body = ana.post("/api/corridas/%d/aplicar" % run, {})
    check(status == 200 and body.get("aplicada") is True,
          "la simulación se aplica: la otra corrida no tocó su empleado: %s" % body)
    again = ana.submit(simular=True, filtro=SIMULATED)[1]["trabajo"]
    again_run = ana.wait_job(again)["corrida"]
    later = ana.submit(filtro=SIMULATED + " OR " + BESIDE)[1]["trabajo"]
    check(ana.wait_job(later)["estado"] == "terminado", "la corrida posterior termina")
    status, body = ana.post("/api/corridas/%d/aplicar" % again_run, {})
    check(status != 200 and "E0005" in json.dumps(body, ensure_ascii=False),
          "la simulación se rechaza cuando otra corrida cambió su empleado: %s %s" % (status, body))
finally:
    if command and command.poll() is None:
        command.kill()
    status = server.stop()
check(status == 0, "el servidor se detiene con 0")
served.close()
alone.close()
finish()
