"""A database of the test's own for the command-level test scripts: a SQLite
file in a temporary folder, or a new database on the test's PostgreSQL
server; its rows read back as text, the command run against it, and the
checks that the script counts.

    command_db = CommandDatabase(kvpl3, engine, server_args, "kvpl3_export")
    command_db.run("iniciar", "--demo")
    rows = command_db.query("SELECT ...")
    ...
    command_db.close()
"""
import os
import shutil
import sqlite3
import subprocess
import tempfile

DEADLINE_SECONDS = 60

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FALLA: " + message)


class CommandDatabase:
    def __init__(self, kvpl3, engine, server_args, name_prefix, text=True):
        """server_args: for "postgres", the file with the server's URI and
        the psql program; ignored for "sqlite". text: whether the command's
        output is decoded (False gives bytes)."""
        self.kvpl3, self.engine, self.text = kvpl3, engine, text
        self.work = tempfile.mkdtemp()
        self.psql = None
        if engine == "postgres":
            with open(server_args[0]) as f:
                self.server = f.read().strip()
            self.psql = server_args[1]
            self.database = "%s_%d" % (name_prefix, os.getpid())
            self.db = self.server.replace("///postgres", "///" + self.database)
            subprocess.run([self.psql, "-q", self.server, "-c", "CREATE DATABASE " + self.database],
                           check=True, timeout=DEADLINE_SECONDS)
        else:
            self.db = os.path.join(self.work, "nomina.db")

    def query(self, sql):
        """The rows of a statement, every value as the engine gives it as
        text (None for NULL)."""
        if self.engine == "postgres":
            out = subprocess.run([self.psql, "-qAt", "-F", "\x1f", "-R", "\x1e", "-P", "null=\x15",
                                  self.db, "-c", sql], capture_output=True, text=True, check=True,
                                 timeout=DEADLINE_SECONDS).stdout
            rows = [r for r in out.rstrip("\n").split("\x1e") if r != ""]
            return [[None if v == "\x15" else v for v in r.split("\x1f")] for r in rows]
        with sqlite3.connect(self.db) as connection:
            # A byte that is not UTF-8 reads as U+FFFD, as the export writes it.
            connection.text_factory = lambda data: data.decode("utf-8", "replace")
            return [[None if v is None else str(v) for v in row] for row in connection.execute(sql)]

    def run(self, *args):
        """The command with the arguments and --db, in the work folder."""
        return subprocess.run([self.kvpl3, *args, "--db", self.db], capture_output=True,
                              text=self.text, timeout=DEADLINE_SECONDS,
                              stdin=subprocess.DEVNULL, cwd=self.work)

    def close(self):
        if self.engine == "postgres":
            subprocess.run([self.psql, "-q", self.server, "-c",
                            "DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.database],
                           capture_output=True, timeout=DEADLINE_SECONDS)
        shutil.rmtree(self.work, ignore_errors=True)
