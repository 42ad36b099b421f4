#!/usr/bin/env python3
"""The kvpl3 command in an interactive run, on a pseudo-terminal and without one.

Usage: terminal_run.py pty KVPL3        a traced run answered on a terminal
       terminal_run.py no-terminal KVPL3 an interactive run with nobody to ask
       terminal_run.py terminar KVPL3    runs ended by the user in a stop dialog
       terminal_run.py question-open KVPL3 [URI_FILE PSQL]
                                         other commands while a run's first
                                         question waits (on a SQLite file, or
                                         on a new database of the PostgreSQL
                                         server whose URI is in URI_FILE)
       terminal_run.py interrupted KVPL3 SIGTERM and SIGINT while the run asks
       terminal_run.py pantalla KVPL3    a report of several pages looked at on
                                         the terminal, page by page, and a
                                         signal while the pages are looked at
       terminal_run.py pipe KVPL3        runs with --si whose output goes to a
                                         pipe: no line per employee, the page
                                         images only for MetaFile

Every wait has a deadline: a run that stops to wait for an answer that is
not expected fails the test instead of hanging it.
"""
import os
import pty
import select
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

DEADLINE_SECONDS = 30
PERIOD = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30"]
EMPLOYEES = "EMPLEADO IN ('E0001','E0002','E0003')"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=DEADLINE_SECONDS,
                          stdin=subprocess.DEVNULL, **kwargs)


def demo_database(kvpl3, folder, traced):
    db = os.path.join(folder, "demo.db")
    result = run([kvpl3, "init", "--db", db, "--demo"])
    assert result.returncode == 0, result.stderr
    settings = {"RetDebug": "1", "RetDebugEmp": ""} if traced else {}
    for key, value in settings.items():
        result = run([kvpl3, "set", "--db", db, "--concepto", "RF01", "--clave", key,
                      "--valor", value])
        assert result.returncode == 0, result.stderr
    return db


class Terminal:
    """A child process on a pseudo-terminal, and what it has shown so far."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.shown = ""
        self.seen = 0  # how much of `shown` the conversation has used

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the child closed the terminal
            return False
        if not data:
            return False
        self.shown += data.decode("utf-8", "replace")
        return True

    def expect(self, text):
        """Waits until the text appears after what was already used."""
        end = time.monotonic() + DEADLINE_SECONDS
        while True:
            at = self.shown.find(text, self.seen)
            if at >= 0:
                self.seen = at + len(text)
                return True
            left = end - time.monotonic()
            if left <= 0 or not self.read_some(left):
                failures.append("never shown: %r; the terminal showed:\n%s" % (text, self.shown))
                print("FAILED: never shown: %r" % text)
                return False

    def type(self, text):
        os.write(self.fd, text.encode("utf-8"))

    def finish(self):
        """Reads to the end and returns the exit status (killing a child that hangs)."""
        end = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < end and self.read_some(end - time.monotonic()):
            pass
        for _ in range(100):
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        failures.append("the run did not end; the terminal showed:\n" + self.shown)
        return None


def recorder(folder, name):
    """A stand-in program that writes its arguments to NAME.args."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.args'\n" % path)
    os.chmod(path, 0o755)
    return path + ".args"


def traced_run_on_a_terminal(kvpl3):
    with tempfile.TemporaryDirectory() as folder:
        db = demo_database(kvpl3, folder, traced=True)
        bin_folder = os.path.join(folder, "bin")
        os.mkdir(bin_folder)
        lp_record = recorder(bin_folder, "lp")
        report_temp = os.path.join(folder, "tmp")
        os.mkdir(report_temp)
        env = dict(os.environ)
        # The pages are listed, never opened in a window.
        for name in ("KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env["PATH"] = bin_folder + os.pathsep + env.get("PATH", "")
        env["TMPDIR"] = report_temp
        export = os.path.join(folder, "salida")
        argv = [kvpl3, "run", "--db", db] + PERIOD + [
            "--filtro", EMPLOYEES, "--destino", "Archivo", "--archivo", export,
            "--impresora", "Oficina"]

        term = Terminal(argv, env, folder)
        conversation = [
            ("Destino (1 Pantalla, 2 Impresora, 3 Archivo, 4 Disco, 5 MetaFile) [Archivo]: ", "\n"),
            ("Archivo [%s]: " % export, "\n"),
            ("Impresora [Oficina]: ", "\n"),
            ("Copias [1]: ", "2\n"),
            ("Fuente", "\n"),
            ("Horizontal (s/n) [n]: ", "\n"),
            # The first answer keeps the trace on, the second switches it off.
            ("[ Sigue Mostrando? ]\r\nE0001", None),
            ("Sí (s) / No (n): ", "s\n"),
            ("[ Sigue Mostrando? ]\r\nE0002", None),
            ("Sí (s) / No (n): ", "n\n"),
            ("¿Imprimir el reporte? (s/n) [n]: ", "n\n"),
        ]
        for prompt, answer in conversation:
            if not term.expect(prompt):
                break
            if answer is not None:
                term.type(answer)
        status = term.finish()
        shown = term.shown

        check(status == 0, "exit status %r; the terminal showed:\n%s" % (status, shown))
        check(shown.count("Sigue Mostrando?") == 2,
              "the question was asked %d times, not twice" % shown.count("Sigue Mostrando?"))
        check("Corrida 1: TERMINADA, 3 empleados procesados." in shown,
              "no run summary; the terminal showed:\n" + shown)
        check(not os.path.exists(lp_record), "the declined report was printed")
        check("Reporte:" not in shown, "the report engine told a problem:\n" + shown)

        with open(export + ".syt", encoding="utf-8") as f:
            lines = f.read().splitlines()
        check(len(lines) == 4, "export lines: %r" % lines)
        check(not os.path.exists(export + ".syt.parcial"), "the partial export was left")
        check(os.listdir(report_temp) == [], "report files left: %r" % os.listdir(report_temp))

        log = run([kvpl3, "log", "--db", db])
        check(log.returncode == 0, "kvpl3 log failed: " + log.stderr)
        lines = log.stdout.splitlines()
        started = [l.split("INICIA CALCULO EMPLEADO ")[1][:5]
                   for l in lines if "INICIA CALCULO EMPLEADO " in l]
        check(started == ["E0001", "E0002"], "traced employees: %r" % started)
        updating = [l for l in lines if l.startswith(" ACTUALIZANDO EMP ")]
        check(len(updating) == 2, "traced updates: %r" % updating)

        # The employee after the "No" is still calculated and updated.
        with sqlite3.connect(db) as connection:
            rows = connection.execute(
                "SELECT EMPLEADO, PROCEDIMTO FROM EMP WHERE " + EMPLOYEES +
                " ORDER BY EMPLEADO").fetchall()
        check(rows == [("E0001", "2"), ("E0002", "2"), ("E0003", "2")], "employees: %r" % rows)


def interactive_run_without_a_terminal(kvpl3):
    with tempfile.TemporaryDirectory() as folder:
        db = demo_database(kvpl3, folder, traced=False)
        argv = [kvpl3, "run", "--db", db] + PERIOD
        # Standard input at its end, and a pipe that stays open with nothing
        # in it: neither is a terminal, and the run must not wait on either.
        for what, stdin in (("/dev/null", subprocess.DEVNULL), ("an open pipe", subprocess.PIPE)):
            process = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, cwd=folder)
            try:
                out, err = process.communicate(timeout=DEADLINE_SECONDS) if stdin is not \
                    subprocess.PIPE else wait_keeping_input_open(process)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                check(False, "with %s the run waited" % what)
                continue
            check(process.returncode != 0, "with %s the exit status is 0" % what)
            check("--si" in err and "--web" in err,
                  "with %s the message does not ask for --si and --web: %r" % (what, err))
            check(err.count("\n") == 1, "with %s the reason is not one line: %r" % (what, err))
            check("Salida del reporte" not in out, "with %s the device was asked: %r" % (what, out))
        log = run([kvpl3, "log", "--db", db])
        check(log.returncode != 0 and log.stdout == "", "a run was registered: %r" % log.stdout)


def snapshot(db):
    """Every row of the tables a run writes, for before/after comparisons."""
    with sqlite3.connect(db) as connection:
        return {table: connection.execute("SELECT * FROM %s ORDER BY 1, 2" % table).fetchall()
                for table in ("EMP", "EMV", "CORRIDAS", "RRU")}


def ended_in_a_stop_dialog(kvpl3):
    """The user answers "terminar" to a stop dialog: exit status 3, the
    message says nothing was kept, and it is true."""
    cases = [
        # A filter the guard refuses: the dialog comes before any employee.
        ("refused filter", False, ["--filtro", "1 = 1; DELETE FROM EMP"], []),
        # A log write that fails in the middle of the employees: E0002 is
        # already calculated and updated when E0003's first trace line is
        # refused.
        ("failing log write", True,
         ["--filtro", "EMPLEADO IN ('E0002','E0003')"],
         ["CREATE TRIGGER refuse_e0003 BEFORE INSERT ON RRU "
          "WHEN NEW.LINEA LIKE '%EMPLEADO E0003%' "
          "BEGIN SELECT RAISE(ABORT, 'registro rechazado'); END"]),
    ]
    for what, traced, options, statements in cases:
        with tempfile.TemporaryDirectory() as folder:
            db = demo_database(kvpl3, folder, traced=traced)
            with sqlite3.connect(db) as connection:
                for statement in statements:
                    connection.execute(statement)
            before = snapshot(db)
            env = dict(os.environ)
            for name in ("KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(name, None)
            env["TMPDIR"] = folder
            argv = [kvpl3, "run", "--db", db, "--si", "--destino", "Pantalla"] + PERIOD + options
            term = Terminal(argv, env, folder)
            if traced:
                # The trace asks after each employee; E0002 goes on.
                if term.expect("Sí (s) / No (n): "):
                    term.type("s\n")
            if term.expect("¿Terminar la aplicación (t) o continuar (c)? "):
                term.type("terminar\n")
            status = term.finish()
            shown = term.shown
            check(status == 3, "%s: exit status %r; the terminal showed:\n%s" % (what, status, shown))
            check("no se guardó ningún cambio" in shown,
                  "%s: no 'no se guardó ningún cambio'; the terminal showed:\n%s" % (what, shown))
            after = snapshot(db)
            for table in before:
                check(before[table] == after[table],
                      "%s: %s changed: %r -> %r" % (what, table, before[table], after[table]))
            check([f for f in os.listdir(folder) if not f.startswith("demo.db")] == [],
                  "%s: files left: %r" % (what, os.listdir(folder)))


def interrupted_while_asking(kvpl3):
    """A signal while a question of the run waits (the demo traces E0007 and
    asks whether to go on showing it): the run is not stored, its
    report folder and its half-made export are removed, the terminal is told
    "corrida interrumpida" and the exit status is 128 + the signal."""
    for sig in (signal.SIGTERM, signal.SIGINT):
        with tempfile.TemporaryDirectory() as folder:
            db = demo_database(kvpl3, folder, traced=False)
            with sqlite3.connect(db) as connection:
                employees_before = connection.execute(
                    "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO").fetchall()
            report_temp = os.path.join(folder, "tmp")
            os.mkdir(report_temp)
            env = dict(os.environ)
            for name in ("KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(name, None)
            env["TMPDIR"] = report_temp
            exports = os.path.join(folder, "salidas")
            os.mkdir(exports)
            export = os.path.join(exports, "salida")
            argv = [kvpl3, "run", "--db", db] + PERIOD + [
                "--destino", "Archivo", "--archivo", export, "--impresora", "Oficina"]
            term = Terminal(argv, env, folder)
            conversation = [
                ("Destino (1 Pantalla, 2 Impresora, 3 Archivo, 4 Disco, 5 MetaFile) [Archivo]: ", "\n"),
                ("Archivo [%s]: " % export, "\n"),
                ("Impresora [Oficina]: ", "\n"),
                ("Copias [1]: ", "\n"),
                ("Fuente", "\n"),
                ("Horizontal (s/n) [n]: ", "\n"),
                ("[ Sigue Mostrando? ]\r\nE0007", None),
                ("Sí (s) / No (n): ", None),
            ]
            asked = all(term.expect(prompt) and (answer is None or term.type(answer) or True)
                        for prompt, answer in conversation)
            name = signal.Signals(sig).name
            if asked:
                check(len(os.listdir(report_temp)) == 1,
                      "%s: no report folder while the question waits: %r"
                      % (name, os.listdir(report_temp)))
                check(len(os.listdir(exports)) == 1,
                      "%s: no half-made export while the question waits: %r"
                      % (name, os.listdir(exports)))
            os.kill(term.pid, sig)
            status = term.finish()
            check(status == 128 + sig, "%s: exit status %r; the terminal showed:\n%s"
                  % (name, status, term.shown))
            check("kvpl3: corrida interrumpida (%s); no se guardó ningún cambio" % name
                  in term.shown, "%s: no interruption message:\n%s" % (name, term.shown))
            check(os.listdir(report_temp) == [],
                  "%s: report files left: %r" % (name, os.listdir(report_temp)))
            check(os.listdir(exports) == [], "%s: export files left: %r" % (name, os.listdir(exports)))
            log = run([kvpl3, "log", "--db", db])
            check(log.returncode != 0 and log.stdout == "",
                  "%s: a run was registered: %r" % (name, log.stdout))
            with sqlite3.connect(db) as connection:
                employees = connection.execute(
                    "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO").fetchall()
            check(employees == employees_before, "%s: the employees changed" % name)


def wait_keeping_input_open(process):
    """Waits for the process while its standard input stays open and empty."""
    end = time.monotonic() + DEADLINE_SECONDS
    while process.poll() is None:
        if time.monotonic() > end:
            raise subprocess.TimeoutExpired(process.args, DEADLINE_SECONDS)
        time.sleep(0.05)
    out, err = process.stdout.read(), process.stderr.read()
    process.stdin.close()
    return out, err


def other_commands_while_a_question_waits(kvpl3, server=None, psql=None):
    """The device selection's question stays open while `kvpl3 set` and a web
    run work on the same database: the interactive run holds no lock yet."""
    with tempfile.TemporaryDirectory() as folder:
        if server is None:
            db = os.path.join(folder, "demo.db")
        else:
            name = "kvpl3_pregunta_%d" % os.getpid()
            made = run([psql, "-q", server, "-c", "CREATE DATABASE " + name])
            assert made.returncode == 0, made.stderr
            db = server.replace("///postgres", "///" + name)
        try:
            result = run([kvpl3, "init", "--db", db, "--demo"])
            assert result.returncode == 0, result.stderr
            question_left_open(kvpl3, db, folder)
        finally:
            if server is not None:
                run([psql, "-q", server, "-c", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % name])


def question_left_open(kvpl3, db, folder):
    env = dict(os.environ)
    for name in ("KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # A command that has to wait gives up soon: waiting for the question's
    # answer would otherwise look like a hang.
    env["KVPL3_ESPERA_SEGUNDOS"] = "2"
    report_temp = os.path.join(folder, "tmp")
    os.mkdir(report_temp)
    env["TMPDIR"] = report_temp
    export = os.path.join(folder, "salida")
    argv = [kvpl3, "run", "--db", db] + PERIOD + [
        "--filtro", EMPLOYEES, "--destino", "Archivo", "--archivo", export,
        "--impresora", "Oficina"]
    term = Terminal(argv, env, folder)
    if not term.expect("Destino (1 Pantalla, 2 Impresora, 3 Archivo, 4 Disco, 5 MetaFile) [Archivo]: "):
        term.finish()
        return
    others = [
        ("kvpl3 set", [kvpl3, "set", "--db", db, "--concepto", "RF01", "--clave", "RetDebug",
                       "--valor", "0"], "Política RetDebug"),
        ("a web run", [kvpl3, "run", "--web", "--db", db, "--usuario", "web",
                       "--instalacion", folder + "/"] + PERIOD, "Corrida 1: TERMINADA"),
    ]
    for what, command, said in others:
        try:
            result = subprocess.run(command, capture_output=True, text=True, env=env, cwd=folder,
                                    timeout=DEADLINE_SECONDS, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            check(False, "%s waited for the open question" % what)
            continue
        check(result.returncode == 0 and said in result.stdout,
              "%s while the question waits: status %d, %s%s" %
              (what, result.returncode, result.stdout, result.stderr))
    term.type("\n")
    for prompt, answer in [("Archivo [%s]: " % export, "\n"), ("Impresora [Oficina]: ", "\n"),
                           ("Copias [1]: ", "\n"), ("Fuente", "\n"),
                           ("Horizontal (s/n) [n]: ", "\n"),
                           ("¿Imprimir el reporte? (s/n) [n]: ", "n\n")]:
        if not term.expect(prompt):
            break
        term.type(answer)
    status = term.finish()
    check(status == 0, "exit status %r; the terminal showed:\n%s" % (status, term.shown))
    # It began writing after the web run had ended.
    check("Corrida 2: TERMINADA, 3 empleados procesados." in term.shown,
          "no summary of run 2; the terminal showed:\n" + term.shown)


def several_pages_database(kvpl3, folder, copies=3):
    """The demo payroll with its employees copied under other codes (K1...,
    K2..., ...), so that the report has several pages."""
    db = demo_database(kvpl3, folder, traced=False)
    # The demo traces one employee and asks about it; not here.
    result = run([kvpl3, "set", "--db", db, "--concepto", "RF01", "--clave", "RetDebugEmp",
                  "--valor", ""])
    assert result.returncode == 0, result.stderr
    with sqlite3.connect(db) as connection:
        for table in ("EMP", "PAGOS", "AUSENCIAS", "VARTRAB"):
            for k in range(1, copies + 1):
                connection.execute("CREATE TEMP TABLE copia AS SELECT * FROM %s "
                                   "WHERE EMPLEADO LIKE 'E%%'" % table)
                connection.execute("UPDATE copia SET EMPLEADO = 'K%d' || substr(EMPLEADO, 2)" % k)
                connection.execute("INSERT INTO %s SELECT * FROM copia" % table)
                connection.execute("DROP TABLE copia")
    return db


def report_files(report_temp):
    """The files of the run's report folder (the folder's own name differs
    from run to run)."""
    folders = os.listdir(report_temp)
    if len(folders) != 1:
        return folders
    return sorted(os.listdir(os.path.join(report_temp, folders[0])))


def pages_looked_at_on_a_terminal(kvpl3):
    """Destination Pantalla: only the pages the user looks at are drawn,
    each when asked for; no metafile and no PDF are made; the folder is
    empty at the end. A signal while the pages are looked at removes every
    file and stores nothing."""
    for sig in (None, signal.SIGTERM, signal.SIGINT):
        what = "looked at" if sig is None else signal.Signals(sig).name
        with tempfile.TemporaryDirectory() as folder:
            db = several_pages_database(kvpl3, folder)
            report_temp = os.path.join(folder, "tmp")
            os.mkdir(report_temp)
            env = dict(os.environ)
            for name in ("KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(name, None)
            env["TMPDIR"] = report_temp
            argv = [kvpl3, "run", "--db", db, "--si", "--destino", "Pantalla"] + PERIOD
            term = Terminal(argv, env, folder)
            question = "Página a ver (1 a 3; Enter para seguir): "
            if not (term.expect("Vista previa del reporte: 3 páginas\r\n") and
                    term.expect(question)):
                term.finish()
                continue
            check(report_files(report_temp) == ["pagina0001.png"],
                  "%s: before any page was asked for: %r" % (what, report_files(report_temp)))
            term.type("3\n")
            if term.expect("  Página 3: ") and term.expect(question):
                check(report_files(report_temp) == ["pagina0001.png", "pagina0003.png"],
                      "%s: after page 3 was asked for: %r" % (what, report_files(report_temp)))
            if sig is None:
                term.type("\n")
                if term.expect("¿Imprimir el reporte? (s/n) [n]: "):
                    term.type("n\n")
                status = term.finish()
                check(status == 0, "exit status %r; the terminal showed:\n%s" % (status, term.shown))
                check("Corrida 1: TERMINADA, 128 empleados procesados." in term.shown,
                      "no run summary; the terminal showed:\n" + term.shown)
            else:
                os.kill(term.pid, sig)
                status = term.finish()
                check(status == 128 + sig, "%s: exit status %r; the terminal showed:\n%s"
                      % (what, status, term.shown))
                log = run([kvpl3, "log", "--db", db])
                check(log.returncode != 0 and log.stdout == "",
                      "%s: a run was registered: %r" % (what, log.stdout))
            check(os.listdir(report_temp) == [],
                  "%s: report files left: %r" % (what, os.listdir(report_temp)))
            check("Reporte:" not in term.shown, "%s: the report told a problem:\n%s"
                  % (what, term.shown))


def run_on_a_pipe(kvpl3):
    """An interactive run accepted with --si whose output goes to pipes
    writes no line per employee, and draws no page nobody looks at."""
    with tempfile.TemporaryDirectory() as folder:
        db = several_pages_database(kvpl3, folder)
        report_temp = os.path.join(folder, "tmp")
        os.mkdir(report_temp)
        env = dict(os.environ)
        for name in ("KVPL3_VISOR", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env["TMPDIR"] = report_temp
        result = run([kvpl3, "run", "--db", db, "--si", "--destino", "Pantalla"] + PERIOD,
                     env=env, cwd=folder)
        check(result.returncode == 0, "exit status %r: %s" % (result.returncode, result.stderr))
        lines = result.stdout.splitlines() + result.stderr.splitlines()
        check(len(lines) < 20, "%d lines for 128 employees:\n%s" % (len(lines), "\n".join(lines)))
        check(not any("APELLIDO" in l or l.startswith("Procesando empleados") for l in lines),
              "a line per employee or a progress line on a pipe:\n" + "\n".join(lines))
        check("Vista previa del reporte: 3 páginas" in result.stdout, result.stdout)
        check("Corrida 1: TERMINADA, 128 empleados procesados." in result.stdout, result.stdout)
        check(os.listdir(report_temp) == [], "report files left: %r" % os.listdir(report_temp))

        # MetaFile: the page images are made, since the destination copies them.
        base = os.path.join(folder, "informe")
        result = run([kvpl3, "run", "--db", db, "--si", "--destino", "MetaFile",
                      "--archivo", base] + PERIOD, env=env, cwd=folder)
        check(result.returncode == 0, "MetaFile: exit status %r: %s"
              % (result.returncode, result.stderr))
        copies = sorted(f for f in os.listdir(folder) if f.startswith("informe"))
        check(copies == ["informe.wsy", "informe001.wmf", "informe002.wmf", "informe003.wmf"],
              "MetaFile: %r" % copies)
        for copy in copies[1:]:
            with open(os.path.join(folder, copy), "rb") as f:
                check(f.read(4) == b"\xd7\xcd\xc6\x9a", "MetaFile: %s is no metafile" % copy)
        check(os.listdir(report_temp) == [], "MetaFile: report files left: %r"
              % os.listdir(report_temp))


def main():
    modes = ("pty", "no-terminal", "terminar", "question-open", "interrupted", "pantalla", "pipe")
    if len(sys.argv) not in (3, 5) or sys.argv[1] not in modes or \
            (len(sys.argv) == 5 and sys.argv[1] != "question-open"):
        print(__doc__)
        return 2
    kvpl3 = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "pty":
        traced_run_on_a_terminal(kvpl3)
    elif sys.argv[1] == "interrupted":
        interrupted_while_asking(kvpl3)
    elif sys.argv[1] == "pantalla":
        pages_looked_at_on_a_terminal(kvpl3)
    elif sys.argv[1] == "pipe":
        run_on_a_pipe(kvpl3)
    elif sys.argv[1] == "terminar":
        ended_in_a_stop_dialog(kvpl3)
    elif sys.argv[1] == "question-open":
        if len(sys.argv) == 5:
            with open(sys.argv[3]) as f:
                server = f.readline().strip()
            other_commands_while_a_question_waits(kvpl3, server, sys.argv[4])
        else:
            other_commands_while_a_question_waits(kvpl3)
    else:
        interactive_run_without_a_terminal(kvpl3)
    if failures:
        # What the terminal showed goes with each failure.
        for failure in failures:
            print(failure[:3000])
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
