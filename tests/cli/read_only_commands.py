#!/usr/bin/env python3
"""kvpl3 log, kvpl3 check and kvpl3 exportar only read: they change nothing in the
database.

Usage: read_only_commands.py KVPL3

Cases: an empty file (it must not become a database), a database in
rollback-journal mode (it must stay so), one in write-ahead-log mode (no
file is left beside it), and a database the user may only
read (a read-only file system when the test runs as root and may mount one,
a read-only file and folder otherwise).
"""
import hashlib
import os
import subprocess
import sys
import tempfile

DEADLINE_SECONDS = 60
RUN = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def run(argv, cwd=None):
    return subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE_SECONDS,
                          stdin=subprocess.DEVNULL, cwd=cwd)


def folder_state(folder):
    """Every file of the folder with its size and digest."""
    state = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        state[name] = (len(data), hashlib.sha256(data).hexdigest())
    return state


def demo(kvpl3, folder, name):
    db = os.path.join(folder, name)
    result = run([kvpl3, "init", "--db", db, "--demo"])
    assert result.returncode == 0, result.stderr
    result = run([kvpl3, "run", "--web", "--db", db] + RUN, cwd=folder)
    assert result.returncode == 0, result.stderr
    for leftover in os.listdir(folder):
        if leftover.startswith("KVPL3"):
            os.remove(os.path.join(folder, leftover))
    return db


def reads(kvpl3, db, what):
    log = run([kvpl3, "log", "--db", db])
    check(log.returncode == 0 and log.stdout != "",
          "%s: kvpl3 log failed (%d): %s" % (what, log.returncode, log.stderr))
    checked = run([kvpl3, "check", "--db", db, "--ano", "2026"])
    check(checked.returncode in (0, 1) and "readonly" not in checked.stderr and
          checked.stdout != "",
          "%s: kvpl3 check failed (%d): %s" % (what, checked.returncode, checked.stderr))
    with tempfile.TemporaryDirectory() as out:
        for kind in ("xlsx", "csv", "json"):
            exported = run([kvpl3, "exportar", "--db", db, "--corrida", "1", "--formato", kind,
                            "--archivo", os.path.join(out, "r." + kind)])
            check(exported.returncode == 0 and os.path.getsize(os.path.join(out, "r." + kind)) > 0,
                  "%s: kvpl3 exportar %s failed (%d): %s" %
                  (what, kind, exported.returncode, exported.stderr))


def empty_file(kvpl3):
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "vacia.db")
        open(db, "w").close()
        for command in ("log", "check"):
            result = run([kvpl3, command, "--db", db])
            check(result.returncode == 1 and "no tiene el esquema" in result.stderr,
                  "empty file, %s: %d %s" % (command, result.returncode, result.stderr))
        check(folder_state(folder) == {"vacia.db": (0, hashlib.sha256(b"").hexdigest())},
              "the empty file changed: %r" % folder_state(folder))


def rollback_journal(kvpl3):
    import sqlite3
    with tempfile.TemporaryDirectory() as folder:
        db = demo(kvpl3, folder, "diario.db")
        with sqlite3.connect(db) as connection:
            mode = connection.execute("PRAGMA journal_mode=DELETE").fetchone()[0]
        check(mode == "delete", "the test database is not in rollback-journal mode: " + mode)
        before = folder_state(folder)
        reads(kvpl3, db, "rollback journal")
        after = folder_state(folder)
        check(after == before, "reading changed the folder: %r -> %r" % (before, after))
        with open(db, "rb") as f:
            header = f.read(20)
        check(header[18] == 1 and header[19] == 1,
              "the database was switched to write-ahead log (header %r)" % header[18:20])


def write_ahead_log_database(kvpl3):
    with tempfile.TemporaryDirectory() as folder:
        db = demo(kvpl3, folder, "demo.db")
        before = folder_state(folder)
        reads(kvpl3, db, "write-ahead log")
        after = folder_state(folder)
        check(after == before, "reading changed the folder: %r -> %r" % (before, after))


def read_only_database(kvpl3):
    with tempfile.TemporaryDirectory() as folder:
        source = demo(kvpl3, folder, "demo.db")
        if os.geteuid() == 0:
            mount = os.path.join(folder, "solo_lectura")
            os.mkdir(mount)
            made = run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mount])
            if made.returncode != 0:
                print("SKIPPED read-only database: running as root and cannot mount a file "
                      "system (%s)" % made.stderr.strip())
                return
            try:
                with open(source, "rb") as f, open(os.path.join(mount, "demo.db"), "wb") as g:
                    g.write(f.read())
                ro = run(["mount", "-o", "remount,ro", mount])
                check(ro.returncode == 0, "cannot make the file system read-only: " + ro.stderr)
                before = folder_state(mount)
                reads(kvpl3, os.path.join(mount, "demo.db"), "read-only file system")
                check(folder_state(mount) == before, "the read-only database changed")
            finally:
                run(["umount", mount])
        else:
            only = os.path.join(folder, "solo_lectura")
            os.mkdir(only)
            os.rename(source, os.path.join(only, "demo.db"))
            os.chmod(os.path.join(only, "demo.db"), 0o444)
            os.chmod(only, 0o555)
            try:
                before = folder_state(only)
                reads(kvpl3, os.path.join(only, "demo.db"), "read-only file and folder")
                check(folder_state(only) == before, "the read-only database changed")
            finally:
                os.chmod(only, 0o755)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    kvpl3 = os.path.abspath(sys.argv[1])
    empty_file(kvpl3)
    rollback_journal(kvpl3)
    write_ahead_log_database(kvpl3)
    read_only_database(kvpl3)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
