#!/usr/bin/env python3
"""A SQLite database on a disk that fills up in the middle of a run.

Usage: full_disk_sqlite.py KVPL3

The database sits on a small file system of its own (a tmpfs the test
mounts; without the right to mount one the test is skipped, saying so). The
run's trace fills the disk while it runs: SQLite then undoes the whole
transaction. The run must fail with the disk's error (not with a later
"no transaction is active"), write nothing after that, and leave the
database as it was.
"""
import os
import sqlite3
import subprocess
import sys
import tempfile

DEADLINE_SECONDS = 120
RUN = ["run", "--web", "--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30"]
COPIES = 11
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def run(argv, cwd=None):
    return subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE_SECONDS,
                          stdin=subprocess.DEVNULL, cwd=cwd)


def large_traced_payroll(kvpl3, db):
    """The demo payroll with COPIES more copies of every employee, traced."""
    assert run([kvpl3, "init", "--db", db, "--demo"]).returncode == 0
    for key, value in (("RetDebug", "1"), ("RetDebugEmp", "")):
        assert run([kvpl3, "set", "--db", db, "--concepto", "RF01", "--clave", key,
                    "--valor", value]).returncode == 0
    c = sqlite3.connect(db)
    try:
        employees = c.execute("SELECT * FROM EMP").fetchall()
        payments = c.execute("SELECT EMPLEADO, CONCEPTO, FECHA, VALOR FROM PAGOS").fetchall()
        marks = ",".join("?" * len(employees[0]))
        for k in range(1, COPIES + 1):
            c.executemany("INSERT INTO EMP VALUES (%s)" % marks,
                          [(e[0].rstrip() + "K%02d" % k,) + tuple(e[1:]) for e in employees])
            c.executemany("INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (?, ?, ?, ?)",
                          [(p[0].rstrip() + "K%02d" % k,) + tuple(p[1:]) for p in payments])
        c.commit()
        # Everything in the database file itself, which the test copies.
        c.execute("PRAGMA journal_mode=DELETE")
        c.execute("PRAGMA journal_mode=WAL")
    finally:
        c.close()


def contents(db):
    c = sqlite3.connect(db)
    try:
        return {table: c.execute("SELECT * FROM %s ORDER BY 1" % table).fetchall()
                for table in ("CORRIDAS", "RRU", "EMP", "EMV", "RESULTADOS", "RESULTADOS_EMV")}
    finally:
        c.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    kvpl3 = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        base = os.path.join(folder, "base.db")
        large_traced_payroll(kvpl3, base)
        before = contents(base)
        size = os.path.getsize(base)
        disk = os.path.join(folder, "disco")
        os.mkdir(disk)
        # Room for the database and part of what the run writes.
        for room in (300, 600):
            kilobytes = size // 1024 + room
            made = run(["mount", "-t", "tmpfs", "-o", "size=%dk" % kilobytes, "tmpfs", disk])
            if made.returncode != 0:
                print("SKIPPED: cannot mount a small file system for the database (%s)" %
                      (made.stderr.strip() or "mount failed"))
                return 0
            try:
                db = os.path.join(disk, "kvpl3.db")
                with open(base, "rb") as f, open(db, "wb") as g:
                    g.write(f.read())
                result = run([kvpl3] + RUN + ["--db", db], cwd=folder)
                err = result.stderr
                what = "with %d KB free" % room
                check(result.returncode != 0, "%s the run exited 0: %s" % (what, result.stdout))
                check("database or disk is full" in err,
                      "%s the disk's error is not said: %r" % (what, err))
                check("no transaction is active" not in err,
                      "%s a later error replaced the disk's: %r" % (what, err))
                check(err.count("\n") == 1, "%s more than one line: %r" % (what, err))
                after = contents(db)
                # The run may keep its register row, marked as not stored,
                # and its log (when the disk still had room for them); its
                # data writes and results never stay.
                kept = after["CORRIDAS"][len(before["CORRIDAS"]):]
                register_only = (after["CORRIDAS"][:len(before["CORRIDAS"])] == before["CORRIDAS"]
                                 and len(kept) <= 1
                                 and all(row[8].startswith("NO GUARDADA: ") and "Disco lleno" in row[8]
                                         and row[10] == 0 for row in kept)
                                 and all(line[1] in [row[0] for row in kept]
                                         for line in after["RRU"][len(before["RRU"]):]))
                changed = {t: after[t] for t in after
                           if after[t] != before[t] and t not in ("CORRIDAS", "RRU")}
                check(not changed and register_only,
                      "%s the run left writes in the database: %r" %
                      (what, {t: after[t] for t in after if after[t] != before[t]}))
            finally:
                run(["umount", disk])
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
