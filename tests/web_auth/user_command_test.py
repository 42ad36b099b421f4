"""kvpl3 usuario through the command, on SQLite or PostgreSQL: the password
from standard input or a terminal without echo, never from an option; roles
and names checked; duplicates and missing users refused with exit status 11;
each refusal one Spanish line on stderr; only argon2id hashes and token
hashes in the database; the command's own audit rows.

    user_command_test.py KVPL3 sqlite
    user_command_test.py KVPL3 postgres URI_FILE PSQL
"""
import os
import pty
import pwd
import re
import select
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from command_database import CommandDatabase, check, failures  # noqa: E402

kvpl3, engine = sys.argv[1], sys.argv[2]
db = CommandDatabase(kvpl3, engine, sys.argv[3:], "kvpl3_usuario")
login = pwd.getpwuid(os.geteuid()).pw_name
# Every password the test types: none may show up anywhere.
secrets = ["Secreto-De-Ana-1", "Clave-Nueva-Ana-2", "Clave-Bea-Terminal", "Otra-Distinta-9",
           "corta", "ComoOpcion-123", "ComoArgumento-456"]
shown = []


def usuario(*args, stdin=""):
    """kvpl3 usuario ARGS --db DB, with stdin given (None: no stdin at all)."""
    result = subprocess.run([kvpl3, "usuario", *args, "--db", db.db], capture_output=True,
                            text=True, timeout=60, cwd=db.work,
                            input=stdin if stdin is not None else None,
                            stdin=subprocess.DEVNULL if stdin is None else None)
    shown.append(result.stdout + result.stderr)
    return result


def refused(result, status, reason, what):
    """A refusal: the exit status and one 'kvpl3: ' line naming the reason."""
    check(result.returncode == status,
          "%s: estado %d, se esperaba %d (%s)" % (what, result.returncode, status, result.stderr))
    lines = result.stderr.splitlines()
    check(len(lines) == 1 and lines[0].startswith("kvpl3: ") and reason in lines[0],
          "%s: se esperaba una línea con '%s', se obtuvo %r" % (what, reason, result.stderr))


def value(sql):
    rows = db.query(sql)
    return rows[0][0] if rows else None


init = db.run("iniciar")
check(init.returncode == 0, "kvpl3 iniciar: " + init.stderr)
# kvpl3 iniciar makes the accounts' tables with the schema.
for table in ("KVPL3_USUARIOS", "KVPL3_TOKENS", "KVPL3_AUDITORIA"):
    if engine == "postgres":
        made = value("SELECT to_regclass('%s') IS NOT NULL" % table.lower()) == "t"
    else:
        made = value("SELECT COUNT(*) FROM sqlite_schema WHERE name = '%s'" % table) == "1"
    check(made, "kvpl3 iniciar no creó " + table)

# Adding a user with the password on standard input.
r = usuario("agregar", "ana", "--rol", "liquidador", stdin=secrets[0] + "\n")
check(r.returncode == 0 and r.stdout == "Usuario agregado: ana (liquidador)\n",
      "agregar ana: %d %r %r" % (r.returncode, r.stdout, r.stderr))
hash_ana = value("SELECT CLAVE FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'")
check(hash_ana is not None and hash_ana.startswith("$argon2id$"), "clave guardada: %r" % hash_ana)
check(value("SELECT ROL FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'") == "liquidador", "rol de ana")

# A duplicate is refused before any password is read, and changes nothing.
r = usuario("agregar", "ana", "--rol", "administrador", stdin=secrets[3] + "\n")
refused(r, 11, "el usuario 'ana' ya existe", "agregar ana otra vez")
check(value("SELECT CLAVE FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'") == hash_ana,
      "el duplicado cambió la clave")
check(value("SELECT ROL FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'") == "liquidador",
      "el duplicado cambió el rol")

# Passwords refused: empty, no line at all, too short, two lines whose first is empty.
for stdin, reason, what in [("\n", "la clave está vacía", "clave vacía"),
                            ("", "no se recibió la clave", "sin entrada"),
                            (None, "no se recibió la clave", "entrada cerrada"),
                            (secrets[4] + "\n", "al menos 8 caracteres", "clave corta"),
                            ("\tcon-tabulador\n", "caracteres de control", "clave con control")]:
    r = usuario("agregar", "bea", "--rol", "consulta", stdin=stdin)
    refused(r, 2, reason, what)
check(value("SELECT COUNT(*) FROM KVPL3_USUARIOS WHERE NOMBRE = 'bea'") == "0",
      "una clave rechazada agregó a bea")

# Never from an option or an argument, and never repeated back.
for args, what in [(["--clave", secrets[5]], "--clave"), (["--clave=" + secrets[5]], "--clave="),
                   (["--password", secrets[5]], "--password"), ([secrets[6]], "argumento")]:
    r = usuario("agregar", "bea", "--rol", "consulta", *args, stdin=secrets[3] + "\n")
    refused(r, 2, "la clave nunca se da en la línea de comando", "clave en la línea: " + what)
check(value("SELECT COUNT(*) FROM KVPL3_USUARIOS WHERE NOMBRE = 'bea'") == "0",
      "la clave como opción agregó a bea")

# Roles, names and actions checked before anything is read.
for args, reason in [
        (["agregar", "bea", "--rol", "jefe"], "rol desconocido en --rol: 'jefe'"),
        (["agregar", "bea", "--rol", "Consulta"], "rol desconocido"),
        (["agregar", "bea"], "falta la opción obligatoria --rol"),
        (["quitar", "ana", "--rol", "consulta"], "--rol solo vale con agregar y cambiar-rol"),
        (["lista", "--etiqueta", "x"], "--etiqueta solo vale con token y revocar-tokens"),
        (["agregar", "a/b", "--rol", "consulta"], "caracteres no permitidos"),
        (["agregar", "..\\x", "--rol", "consulta"], "caracteres no permitidos"),
        (["agregar", "ana maria", "--rol", "consulta"], "caracteres no permitidos"),
        (["agregar", "x" * 31, "--rol", "consulta"], "más de 30 caracteres"),
        (["borrar", "ana"], "acción desconocida: 'borrar'"),
        ([], "falta la acción"),
        (["quitar"], "falta el nombre del usuario"),
        (["lista", "ana"], "no lleva nombre"),
        (["token", "ana", "--etiqueta", "x" * 101], "más de 100 caracteres"),
        (["agregar", "bea", "--rol", "consulta", "--otra"], "opción desconocida en kvpl3 usuario: --otra")]:
    r = usuario(*args, stdin=secrets[3] + "\n")
    refused(r, 2, reason, "usuario " + " ".join(args))
check(value("SELECT COUNT(*) FROM KVPL3_USUARIOS") == "1", "una línea rechazada cambió usuarios")

# Accented names are names.
r = usuario("agregar", "josé.núñez", "--rol", "consulta", stdin=secrets[3] + "\n")
check(r.returncode == 0, "agregar josé.núñez: " + r.stderr)

# Changing the password and the role; users that are not there.
r = usuario("cambiar-clave", "ana", stdin=secrets[1] + "\n")
check(r.returncode == 0 and r.stdout == "Clave cambiada: ana\n", "cambiar-clave: " + r.stderr)
new_hash = value("SELECT CLAVE FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'")
check(new_hash != hash_ana and new_hash.startswith("$argon2id$"), "la clave nueva no se guardó")
r = usuario("cambiar-clave", "ana", stdin="\n")
refused(r, 2, "la clave está vacía", "cambiar-clave vacía")
check(value("SELECT CLAVE FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'") == new_hash,
      "una clave vacía cambió la clave")
r = usuario("cambiar-rol", "ana", "--rol", "administrador")
check(r.returncode == 0 and "administrador" in r.stdout, "cambiar-rol: " + r.stderr)
check(value("SELECT ROL FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'") == "administrador", "rol nuevo")
for args in (["cambiar-clave", "nadie"], ["cambiar-rol", "nadie", "--rol", "consulta"],
             ["quitar", "nadie"], ["token", "nadie"]):
    r = usuario(*args, stdin=secrets[3] + "\n")
    refused(r, 11, "el usuario 'nadie' no existe", "usuario " + " ".join(args))

# An API token: printed once on stdout, stored only as its hash.
r = usuario("token", "ana", "--etiqueta", "integración")
token = r.stdout.strip()
check(r.returncode == 0 and re.fullmatch(r"[0-9a-f]{64}", token) and r.stdout == token + "\n",
      "token: %r %r" % (r.stdout, r.stderr))
check("no se vuelve a mostrar" in r.stderr, "token: falta el aviso: " + r.stderr)
check(value("SELECT COUNT(*) FROM KVPL3_TOKENS WHERE USUARIO = 'ana' AND ETIQUETA = 'integración'")
      == "1", "token no guardado")
check(value("SELECT COUNT(*) FROM KVPL3_TOKENS WHERE HASH = '%s'" % token) == "0",
      "el token quedó guardado tal cual")
second = usuario("token", "ana").stdout.strip()
check(second != token and re.fullmatch(r"[0-9a-f]{64}", second), "segundo token")

r = usuario("lista")
lines = r.stdout.splitlines()
check(r.returncode == 0 and lines[0].split() == ["NOMBRE", "ROL", "CREADO", "CAMBIADO", "TOKENS"],
      "lista: %r" % r.stdout)
ana_line = [l for l in lines if l.startswith("ana ")]
check(len(ana_line) == 1 and ana_line[0].split()[1] == "administrador" and
      ana_line[0].split()[-1] == "2", "lista: ana: %r" % r.stdout)

# A password typed on a terminal: asked twice, never echoed.
def on_terminal(args, typed):
    """Runs kvpl3 usuario ARGS on a new terminal, answering each password
    prompt with the next typed text; returns (status, everything the
    terminal showed)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([kvpl3, "usuario", *args, "--db", db.db], stdin=slave,
                               stdout=slave, stderr=slave, cwd=db.work)
    os.close(slave)
    screen = b""
    # Answered once the whole prompt is shown: the command writes it in
    # pieces, and a line typed earlier echoes its newline into it.
    prompts = [b"Clave nueva de " + args[1].encode() + b": ", b"Repita la clave: "]
    answered = 0
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            process.kill()
            break
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        screen += data
        while answered < len(typed) and prompts[answered] in screen:
            os.write(master, typed[answered].encode() + b"\n")
            answered += 1
    status = process.wait(timeout=30)
    os.close(master)
    text = screen.decode("utf-8", "replace")
    shown.append(text)
    return status, text


status, screen = on_terminal(["agregar", "bea", "--rol", "consulta"], [secrets[2], secrets[2]])
check(status == 0 and "Usuario agregado: bea (consulta)" in screen, "terminal: %d %r" % (status, screen))
check("Clave nueva de bea: " in screen and "Repita la clave: " in screen, "terminal: %r" % screen)
status, screen = on_terminal(["cambiar-clave", "bea"], [secrets[0], secrets[3]])
check(status == 2 and "las dos claves escritas no coinciden" in screen,
      "terminal, claves distintas: %d %r" % (status, screen))
hash_bea = value("SELECT CLAVE FROM KVPL3_USUARIOS WHERE NOMBRE = 'bea'")
check(hash_bea is not None and hash_bea.startswith("$argon2id$"), "bea: %r" % hash_bea)

# Revoking tokens by label, or all of them; then removing a user takes the
# tokens that are left along.
third = usuario("token", "ana", "--etiqueta", "integración").stdout.strip()
r = usuario("revocar-tokens", "ana", "--etiqueta", "integración")
check(r.returncode == 0 and r.stdout == "Tokens revocados de ana con la etiqueta 'integración': 2\n",
      "revocar-tokens --etiqueta: %r %r" % (r.stdout, r.stderr))
check(value("SELECT COUNT(*) FROM KVPL3_TOKENS WHERE USUARIO = 'ana'") == "1", "revocar por etiqueta")
r = usuario("revocar-tokens", "ana", "--etiqueta", "no-hay")
check(r.returncode == 0 and r.stdout.endswith(": 0\n"), "revocar-tokens sin tokens: %r" % r.stdout)
refused(usuario("revocar-tokens", "nadie"), 11, "el usuario 'nadie' no existe", "revocar de nadie")
usuario("token", "bea", "--etiqueta", "de bea")
r = usuario("quitar", "ana")
check(r.returncode == 0 and "1 token revocado" in r.stdout, "quitar: %r %r" % (r.stdout, r.stderr))
check(value("SELECT COUNT(*) FROM KVPL3_TOKENS WHERE USUARIO = 'bea'") == "1", "se fue el token de bea")
usuario("revocar-tokens", "bea")
check(value("SELECT COUNT(*) FROM KVPL3_TOKENS") == "0", "quedaron tokens de ana")
check(value("SELECT COUNT(*) FROM KVPL3_USUARIOS WHERE NOMBRE = 'ana'") == "0", "ana sigue")
refused(usuario("quitar", "ana"), 11, "el usuario 'ana' no existe", "quitar dos veces")

# The command's audit: who ran it, from the command line, what it did.
rows = db.query("SELECT USUARIO, DIRECCION, ACCION, DETALLE FROM KVPL3_AUDITORIA ORDER BY ID")
actions = [row[2] for row in rows]
check(actions == ["usuario agregado", "usuario agregado", "clave cambiada", "rol cambiado",
                  "token creado", "token creado", "usuario agregado", "token creado",
                  "tokens revocados", "tokens revocados", "token creado", "usuario quitado",
                  "tokens revocados"],
      "auditoría: %r" % actions)
check(all(row[0] == login and row[1] == "línea de comando" for row in rows),
      "auditoría: usuario o dirección: %r" % rows[:2])
check(rows[3][3] == "ana: liquidador a administrador", "auditoría del rol: %r" % rows[3])

# No password or token in the clear: not in the tables, not in the file,
# not in anything the command showed.
everything = "\n".join("|".join(v or "" for v in row) for table in
                       ("KVPL3_USUARIOS", "KVPL3_TOKENS", "KVPL3_AUDITORIA")
                       for row in db.query("SELECT * FROM " + table))
for secret in secrets + [token, second, third]:
    check(secret not in everything, "'%s' está en las tablas" % secret)
for secret in secrets:
    check(all(secret not in text for text in shown), "'%s' se mostró" % secret)
if engine == "sqlite":
    content = b""
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db.db + suffix):
            with open(db.db + suffix, "rb") as f:
                content += f.read()
    check(len(content) > 0, "no se leyó el archivo de la base")
    for secret in secrets + [token, second, third]:
        check(secret.encode() not in content, "'%s' está en el archivo de la base" % secret)
    # A database file that does not exist is not created.
    missing = os.path.join(db.work, "no-existe.db")
    r = subprocess.run([kvpl3, "usuario", "lista", "--db", missing], capture_output=True, text=True,
                       timeout=60)
    refused(r, 1, "no existe", "base que no existe")
    check(not os.path.exists(missing), "se creó la base que no existía")

r = subprocess.run([kvpl3, "usuario", "--help"], capture_output=True, text=True, timeout=60)
check(r.returncode == 0 and "Acciones:" in r.stdout and "Estado de salida de kvpl3 usuario" in r.stdout,
      "kvpl3 usuario --help")

db.close()
if failures:
    print("%d fallas" % len(failures))
    sys.exit(1)
print("kvpl3 usuario: todo en orden (%s)" % engine)
