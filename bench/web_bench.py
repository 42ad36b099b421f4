#!/usr/bin/env python3
"""The web service's benchmark, run by hand (never by ctest):

    bench/web_bench.py build/cli/kvpl3 build/bench/kvpl3_bench [--users 8] [--runs 5]
                       [--requests 40] [--employees 100000] [--dir DIR]

1. Runs per minute with 8 users at once: each user signs in to one
   `kvpl3 servir` on a fresh demo database and asks for --runs
   simulations, one after another, all users at the same time. Reference,
   in the same invocation: the same simulations made one after another by
   `kvpl3 run --web --simular` on a database of the same data.
2. Requests per second of the results API for a run of --employees
   employees (the payroll kvpl3_bench generates; its run's results): 8
   clients at once on keep-alive connections, --requests requests in all,
   of the whole results and of pages of 100. Reference: `kvpl3 resultados
   --json` of the same run, made one after another.
"""
import argparse
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "clave-del-banco-1"
DEMO = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30", "--ano", "2026"]
JOB = {"concepto": "RF01", "desde": "2025-12-01", "hasta": "2026-11-30", "ano": "2026", "simular": True}


def add_user(kvpl3, db, name):
    subprocess.run([kvpl3, "usuario", "agregar", name, "--rol", "liquidador", "--db", db],
                   input=PASSWORD + "\n", text=True, capture_output=True)


class Session:
    def __init__(self, port, user):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        status, body, headers = self.call("POST", "/api/sesion", {"usuario": user, "clave": PASSWORD})
        assert status == 200, body
        self.cookie = headers["set-cookie"].split(";", 1)[0]
        self.csrf = json.loads(body)["csrf"]

    def call(self, method, path, body=None):
        headers = {}
        if getattr(self, "cookie", None):
            headers["Cookie"] = self.cookie
            headers["X-CSRF-Token"] = self.csrf
        data = json.dumps(body).encode() if body is not None else None
        if data is not None:
            headers["Content-Type"] = "application/json"
        self.connection.request(method, path, body=data, headers=headers)
        response = self.connection.getresponse()
        payload = response.read()
        return response.status, payload, {k.lower(): v for k, v in response.getheaders()}


def serve(kvpl3, db, install):
    process = subprocess.Popen([kvpl3, "servir", "--db", db, "--escuchar", "127.0.0.1:0", "--instalacion",
                                install], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    return process, int(line.rsplit(":", 1)[1].strip().rstrip("/"))


def stop(process):
    process.terminate()
    process.wait(timeout=120)


def runs_per_minute(kvpl3, work, users, runs, source=None, label="the demo payroll (36 employees)"):
    served, alone = os.path.join(work, "servida.db"), os.path.join(work, "sola.db")
    install = os.path.join(work, "inst") + "/"
    os.makedirs(install, exist_ok=True)
    for db in (served, alone):
        for old in (db, db + "-trabajos.db"):
            if os.path.exists(old):
                os.remove(old)
        if source:
            shutil.copyfile(source, db)
        else:
            subprocess.run([kvpl3, "iniciar", "--demo", "--db", db], capture_output=True, check=True)
    names = ["u%d" % i for i in range(1, users + 1)]
    for name in names:
        add_user(kvpl3, served, name)

    start = time.monotonic()
    for i in range(users * runs):
        subprocess.run([kvpl3, "run", "--web", "--simular", "--db", alone, "--usuario", names[i % users],
                        "--instalacion", install, *DEMO], capture_output=True, check=True)
    reference = time.monotonic() - start

    process, port = serve(kvpl3, served, install)
    failed = []

    def user(name):
        session = Session(port, name)
        for _ in range(runs):
            status, body, _ = session.call("POST", "/api/trabajos", JOB)
            job = json.loads(body)["trabajo"]
            while True:
                status, body, _ = session.call("GET", "/api/trabajos/%d" % job)
                view = json.loads(body)
                if view["estado"] in ("terminado", "fallido"):
                    if view["estado"] != "terminado":
                        failed.append(view)
                    break
                time.sleep(0.005)

    threads = [threading.Thread(target=user, args=(n,)) for n in names]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    stop(process)
    total = users * runs
    print("runs per minute, %d users at once, %d simulations of %s" % (users, total, label))
    print("  kvpl3 servir          %.1f s, %.0f runs/min%s" % (wall, total * 60 / wall,
                                                             "" if not failed else ", %d failed" % len(failed)))
    print("  reference: one after another by kvpl3 run --web --simular: %.1f s, %.0f runs/min"
          % (reference, total * 60 / reference))
    print("  ratio                 %.2f" % (reference / wall))


def results_requests(kvpl3, bench, work, employees, requests, keep_dir):
    folder = keep_dir or os.path.join(work, "nomina")
    db = os.path.join(folder, "run.db")
    if not os.path.exists(db):
        subprocess.run([bench, "--employees", str(employees), "--trace", "off", "--dir", folder, "--keep"],
                       capture_output=True, check=True)
    add_user(kvpl3, db, "lector")
    run = json.loads(subprocess.run([kvpl3, "corridas", "--json", "--db", db], capture_output=True,
                                    check=True).stdout)[0]["corrida"]
    count = len(json.loads(subprocess.run([kvpl3, "resultados", "--json", "--db", db, "--corrida", str(run)],
                                          capture_output=True, check=True).stdout)["empleados"])
    reps = max(3, requests // 10)
    start = time.monotonic()
    size = 0
    for _ in range(reps):
        size = len(subprocess.run([kvpl3, "resultados", "--json", "--db", db, "--corrida", str(run)],
                                  capture_output=True, check=True).stdout)
    reference = reps / (time.monotonic() - start)

    install = os.path.join(work, "inst2") + "/"
    os.makedirs(install, exist_ok=True)
    process, port = serve(kvpl3, db, install)
    rates = {}
    for label, path in [("whole results", "/api/corridas/%d/resultados" % run),
                        ("pages of 100", "/api/corridas/%d/resultados?desde=%d&limite=100" % (run, count // 2))]:
        sessions = [Session(port, "lector") for _ in range(8)]
        share = [requests // 8 + (1 if i < requests % 8 else 0) for i in range(8)]
        errors = []

        def client(session, n):
            for _ in range(n):
                status, body, _ = session.call("GET", path)
                if status != 200:
                    errors.append(status)

        threads = [threading.Thread(target=client, args=(s, n)) for s, n in zip(sessions, share)]
        start = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        rates[label] = (requests / (time.monotonic() - start), errors)
    stop(process)
    print("results API of a run of %d employees (%d results, %.1f MB of JSON), 8 clients at once, %d requests"
          % (employees, count, size / 1e6, requests))
    for label, (rate, errors) in rates.items():
        print("  %-20s %.2f requests/s%s" % (label, rate, "" if not errors else " (%d errors)" % len(errors)))
    print("  reference: kvpl3 resultados --json one after another: %.2f per second" % reference)
    print("  ratio (whole results) %.2f" % (rates["whole results"][0] / reference))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvpl3")
    parser.add_argument("kvpl3_bench")
    parser.add_argument("--users", type=int, default=8)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--requests", type=int, default=40)
    parser.add_argument("--employees", type=int, default=100000)
    parser.add_argument("--dir", help="a folder with kvpl3_bench's run.db (made there when missing)")
    parser.add_argument("--payroll", type=int, default=2000,
                        help="also the runs per minute on a generated payroll of this size (0: not)")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kvpl3_web_bench.")
    try:
        runs_per_minute(args.kvpl3, work, args.users, args.runs)
        if args.payroll:
            folder = os.path.join(work, "generada")
            subprocess.run([args.kvpl3_bench, "--employees", str(args.payroll), "--trace", "off", "--dir",
                            folder, "--keep"], capture_output=True, check=True)
            runs_per_minute(args.kvpl3, work, args.users, 1, os.path.join(folder, "payroll.db"),
                            "a generated payroll of %d employees" % args.payroll)
        results_requests(args.kvpl3, args.kvpl3_bench, work, args.employees, args.requests, args.dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
