"""Many users at once on kvpl3 servir, on either engine: eight simulations
on different employee filters asked for together, then two runs over the
same employees. They wait their turn in one queue (each told its place,
no lock failure; on SQLite never two runs at once, on PostgreSQL never two
runs over a same employee at once), and every run's results and export
file are those of the same runs made one after another by `kvpl3 run
--web` on a database of the same data.

    concurrency_test.py KVPL3 sqlite
    concurrency_test.py KVPL3 postgres URI_FILE PSQL
"""
import json
import os
import subprocess
import sys
import threading
import time

from web_support import DEADLINE, DEMO_RUN, PASSWORD, Client, Server, WebDatabase, check, finish

kvpl3, engine = sys.argv[1], sys.argv[2]
USERS = ["u%d" % i for i in range(1, 9)]
# Each user's simulation selects other employees.
FILTERS = ["", "EMP.EMPLEADO <= 'E0010'", "EMP.EMPLEADO > 'E0010'", "EMP.EMPLEADO IN ('E0002', 'E0007')",
           "EMP.TIPO_NOM = 'Q1'", "EMP.PORC_RFTE > 0", "EMP.EMPLEADO LIKE 'E001%'",
           "EMP.EMPLEADO <> 'E0002'"]
SAME = "EMP.EMPLEADO <= 'E0020'"


def prepare(name):
    db = WebDatabase(kvpl3, engine, sys.argv[3:], name)
    for user in USERS:
        added = subprocess.run([kvpl3, "usuario", "agregar", user, "--rol", "liquidador", "--db", db.db],
                               input=PASSWORD + "\n", capture_output=True, text=True, timeout=DEADLINE)
        assert added.returncode == 0, added.stderr
    return db


served = prepare("kvpl3_web_many")
alone = prepare("kvpl3_web_alone")

# The reference: the same runs, one after another, by the command.
reference = []
for user, condition in zip(USERS, FILTERS):
    status, report, err = alone.web_run(user, *DEMO_RUN, "--simular", "--filtro", condition)
    reference.append((status, report))
for user in ["u1", "u2"]:
    status, report, err = alone.web_run(user, *DEMO_RUN, "--filtro", SAME)
    reference.append((status, report))

# The employees each job selects, as its run alone found them.
def employees_of(report):
    return {row[0].strip() for row in alone.query("SELECT EMPLEADO FROM RESULTADOS WHERE CORRIDA = %d"
                                                  % report["corrida"])} if report else set()


selects = [employees_of(report) for _, report in reference]


def apart(running):
    """No employee is selected by two of the jobs in progress."""
    seen = set()
    for employees in running:
        if seen & employees:
            return False
        seen |= employees
    return True

resume = os.path.join(served.work, "seguir")
server = Server(kvpl3, served, env={"KVPL3_TEST_PAUSE": "empleado", "KVPL3_TEST_RESUME": resume})
try:
    clients = {}
    for user in USERS:
        clients[user] = Client(server.port)
        clients[user].sign_in(user)

    answers = [None] * len(USERS)

    def ask(i):
        answers[i] = clients[USERS[i]].submit(simular=True, filtro=FILTERS[i])

    threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(USERS))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(all(a and a[0] == 202 for a in answers), "las ocho simulaciones se reciben: %s" % answers)
    by_user = {USERS[i]: answers[i][1]["trabajo"] for i in range(len(USERS))}

    # The jobs taken wait after their first employee; the rest queue. On
    # SQLite one is taken; on PostgreSQL those that select no employee of
    # a job in progress or of one ahead of them in the queue.
    watcher = clients["u1"]
    employees = {by_user[USERS[i]]: selects[i] for i in range(len(USERS))}

    def settled(jobs):
        ours = [jobs[i] for i in by_user.values()]
        running = [j for j in ours if j["estado"] == "en_curso"]
        waiting = sorted((j for j in ours if j["estado"] == "en_cola"), key=lambda j: j["trabajo"])
        if len(running) + len(waiting) != len(ours) or not running:
            return False
        if any(j["seleccionados"] == 0 for j in running if employees[j["trabajo"]]):
            return False
        if engine == "sqlite":
            return len(running) == 1
        taken = set().union(*(employees[j["trabajo"]] for j in running))
        for j in waiting:
            if not employees[j["trabajo"]] & taken:
                return False
            taken |= employees[j["trabajo"]]
        return True

    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        jobs = {j["trabajo"]: j for j in watcher.get("/api/trabajos")[1]}
        if settled(jobs):
            break
        time.sleep(0.05)
    ours = [jobs[i] for i in by_user.values()]
    running = [j for j in ours if j["estado"] == "en_curso"]
    waiting = sorted((j for j in ours if j["estado"] == "en_cola"), key=lambda j: j["trabajo"])
    check(settled(jobs), "simulaciones en curso y en cola como se admiten: %s" %
          [(j["trabajo"], j["estado"]) for j in ours])
    if engine == "sqlite":
        check(len(running) == 1 and len(waiting) == 7, "una simulación en curso y siete en cola")
    check(apart(employees[j["trabajo"]] for j in running),
          "ningún empleado en dos corridas en curso: %s" % [j["trabajo"] for j in running])
    check([j["lugar"] for j in waiting] == list(range(1, len(waiting) + 1)),
          "los lugares en la cola, en orden de llegada: %s" % [(j["trabajo"], j["lugar"]) for j in waiting])
    check(all(j["lugar"] == 0 and j["seleccionados"] > 0 for j in running if employees[j["trabajo"]]),
          "las que corren: %s" % running)
    # Reading goes on meanwhile.
    status, _ = watcher.get("/api/corridas")
    check(status == 200, "las consultas siguen mientras una corrida espera")

    # Two runs over the same employees come after them.
    first = clients["u1"].submit(filtro=SAME)[1]["trabajo"]
    second = clients["u2"].submit(filtro=SAME)[1]["trabajo"]
    status, view = watcher.get("/api/trabajos/%d" % second)
    check(view["estado"] == "en_cola" and view["lugar"] == len(waiting) + 2,
          "la segunda corrida espera detrás de la primera: %s" % view)
    order = list(by_user.values()) + [first, second]
    employees[first] = selects[-2]
    employees[second] = selects[-1]

    with open(resume, "w"):
        pass
    most_at_once = 0
    always_apart = True
    end = time.monotonic() + 4 * DEADLINE
    while time.monotonic() < end:
        jobs = {j["trabajo"]: j for j in watcher.get("/api/trabajos")[1]}
        in_progress = [i for i in order if jobs[i]["estado"] == "en_curso"]
        most_at_once = max(most_at_once, len(in_progress))
        always_apart = always_apart and apart(employees[i] for i in in_progress)
        if all(jobs[i]["estado"] in ("terminado", "fallido") for i in order):
            break
        time.sleep(0.02)
    if engine == "sqlite":
        check(most_at_once <= 1, "nunca dos corridas a la vez en la misma base")
    check(always_apart, "nunca dos corridas sobre un mismo empleado a la vez")
    views = [watcher.get("/api/trabajos/%d" % i)[1] for i in order]
    for i, (view, (status, report)) in enumerate(zip(views, reference)):
        label = "trabajo %d (%s)" % (view["trabajo"], view["parametros"]["filtro"] or "sin filtro")
        check(view["estado_salida"] == status, "%s: sale como kvpl3 run --web (%s, %s) %s" %
              (label, view["estado_salida"], status, view["motivo"]))
        check(view["resultado"] == report["resultado"], "%s: el mismo resultado" % label)
        check("locked" not in view["motivo"] and "bloquead" not in view["motivo"], "%s: sin bloqueos" % label)
        ran = view["corrida"]
        status, got = watcher.get("/api/corridas/%d/resultados" % ran)
        listed = alone.run("resultados", "--json", "--corrida", str(report["corrida"]))
        if listed.returncode != 0:
            check(status == 404, "%s: sin resultados, como sola" % label)
            continue
        want = json.loads(listed.stdout)
        check(status == 200 and got["empleados"] == want["empleados"],
              "%s: los mismos resultados que sola" % label)
        status, text, _ = watcher.request("GET", "/api/corridas/%d/exportacion?formato=txt" % ran)
        with open(report["archivo_salida"]) as f:
            check(text == f.read(), "%s: el mismo archivo '|' que sola" % label)
finally:
    status = server.stop()
check(status == 0, "el servidor se detiene con 0")
served.close()
alone.close()
finish()
