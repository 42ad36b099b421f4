"""The HTTP API of kvpl3 servir over real HTTP on loopback, on either
engine: each operation against what the command itself shows for the same
run, each error status, each role's refusals, the CSRF token, API tokens,
session expiry and the sign-in limits.

    api_test.py KVPL3 sqlite
    api_test.py KVPL3 postgres URI_FILE PSQL
"""
import json
import os
import signal
import subprocess
import sys
import time

from web_support import (DEMO_RUN, Client, Server, WebDatabase, check, finish)

kvpl3, engine = sys.argv[1], sys.argv[2]
db = WebDatabase(kvpl3, engine, sys.argv[3:], "kvpl3_web_api")
server = Server(kvpl3, db)
try:
    anon = Client(server.port)

    # The description and the page need no session.
    status, api = anon.get("/api/openapi.json")
    check(status == 200 and api.get("openapi", "").startswith("3."), "GET /api/openapi.json: OpenAPI 3")
    for path in ["/api/sesion", "/api/tokens", "/api/conceptos", "/api/trabajos", "/api/trabajos/{id}",
                 "/api/trabajos/{id}/eventos", "/api/corridas", "/api/corridas/{n}/resultados",
                 "/api/corridas/{n}/empleados/{codigo}", "/api/corridas/{n}/bitacora",
                 "/api/corridas/{n}/exportacion", "/api/corridas/{n}/aplicar",
                 "/api/corridas/{n}/revertir", "/api/revision"]:
        check(path in api.get("paths", {}), "la descripción OpenAPI tiene " + path)
    status, page, headers = anon.request("GET", "/")
    check(status == 200 and headers.get("content-type", "").startswith("text/html"), "GET / es la página")
    for name, value in [("x-content-type-options", "nosniff"), ("x-frame-options", "DENY"),
                        ("cache-control", "no-store")]:
        check(headers.get(name) == value, "la página lleva %s: %s" % (name, value))
    check("frame-ancestors 'none'" in headers.get("content-security-policy", ""), "la página lleva su CSP")

    # Not signed in.
    for path in ["/api/corridas", "/api/trabajos", "/api/conceptos", "/api/sesion"]:
        status, body = anon.get(path)
        check(status == 401 and "error" in body, "%s sin sesión: 401 (%s)" % (path, status))
    forged = Client(server.port)
    forged.cookie = "0" * 64
    status, body = forged.get("/api/corridas")
    check(status == 401 and "sesión" in body["error"], "una cookie inventada: 401 %s" % body)
    status, body = anon.sign_in("ana", "no-es-la-clave")
    check(status == 401 and body["error"], "clave equivocada: 401")
    status, body = anon.post("/api/sesion", raw=b"{no es json")
    check(status == 400, "ingreso con un cuerpo que no es JSON: 400 (%s)" % status)

    # Signed in as the liquidador.
    ana = Client(server.port)
    status, body = ana.sign_in("ana")
    check(status == 200 and body["usuario"] == "ana" and body["rol"] == "liquidador" and body["csrf"],
          "ingreso de ana: %s %s" % (status, body))
    attributes = [a.strip() for a in ana.set_cookie.split(";")]
    for wanted in ["HttpOnly", "SameSite=Strict", "Path=/"]:
        check(wanted in attributes, "la cookie tiene " + wanted)
    check("Secure" not in attributes, "sin TLS la cookie no es Secure")
    status, body = ana.get("/api/sesion")
    check(status == 200 and body == {"usuario": "ana", "rol": "liquidador", "csrf": ana.csrf},
          "GET /api/sesion: %s" % body)
    status, body = ana.get("/api/conceptos")
    check(status == 200 and [c["codigo"] for c in body] == ["RF01"], "conceptos: %s" % body)

    # CSRF on a request that changes something.
    status, body = ana.post("/api/trabajos", {"concepto": "RF01"}, csrf=False)
    check(status == 403 and "X-CSRF-Token" in body["error"], "sin X-CSRF-Token: 403 %s" % body)
    status, body = ana.post("/api/trabajos", {"concepto": "RF01"}, headers={"X-CSRF-Token": "1" * 64})
    check(status == 403 and "X-CSRF-Token" in body["error"], "X-CSRF-Token equivocado: 403 %s" % body)

    # What kvpl3 run refuses with status 2 is a 400 with its message.
    for parameters, words in [({"desde": "ayer"}, "fecha ilegible"),
                              ({"concepto": "RF999"}, "más de 4 caracteres"),
                              ({"concepto": "ZZ"}, "no tiene políticas"),
                              ({"desde": "2026-12-01"}, "posterior"),
                              ({"ano": "26"}, "año no válido"),
                              ({"mes": "1\n2"}, "carácter de control"),
                              ({"simular": "sí"}, "true o false"),
                              ({"color": "azul"}, "parámetro desconocido")]:
        status, body = ana.submit(**parameters)
        check(status == 400 and words in body.get("error", ""),
              "trabajo %s: 400 con '%s' (%s %s)" % (parameters, words, status, body))
    status, body = ana.post("/api/trabajos", raw=b"[1, 2")
    check(status == 400, "un trabajo que no es JSON: 400")

    # A simulation, followed to its end.
    status, body = ana.submit(simular=True)
    check(status == 202 and body["estado"] in ("en_cola", "en_curso") and isinstance(body["lugar"], int),
          "simulación pedida: 202 %s" % body)
    job = ana.wait_job(body["trabajo"])
    check(job["estado"] == "terminado" and job["estado_salida"] == 0 and job["motivo"] == "",
          "la simulación termina: %s" % job)
    check(job["usuario"] == "ana" and job["simular"] is True and job["resultado"] == "TERMINADA",
          "el trabajo dice quién y qué: %s" % job)
    check(job["seleccionados"] > 0 and job["hechos"] == job["seleccionados"] and job["lugar"] == 0,
          "el avance llega al final: %s" % job)
    run = job["corrida"]
    check(isinstance(run, int) and run > 0, "el trabajo tiene su corrida")
    status, jobs = ana.get("/api/trabajos")
    check(status == 200 and jobs and jobs[0]["trabajo"] == job["trabajo"], "la lista de trabajos")
    # The events of a job: the same object at each change, up to its end.
    status, events, headers = ana.request("GET", "/api/trabajos/%d/eventos" % job["trabajo"])
    check(status == 200 and headers.get("content-type", "").startswith("text/event-stream"),
          "eventos: text/event-stream")
    last = [json.loads(line[6:]) for line in events.splitlines() if line.startswith("data: ")][-1]
    check(last["estado"] == "terminado" and last["corrida"] == job["corrida"], "el último evento: %s" % last)
    status, body = ana.get("/api/trabajos/999999")
    check(status == 404, "un trabajo que no existe: 404")

    def command_json(*args):
        return json.loads(db.run(*args, "--json").stdout)

    status, runs = ana.get("/api/corridas")
    check(status == 200 and runs == command_json("corridas"), "corridas como kvpl3 corridas --json")
    check(runs[0]["usuario"] == "ana" and runs[0]["modo"] == "web",
          "la corrida es web y de ana: %s" % runs[0])
    status, results = ana.get("/api/corridas/%d/resultados" % run)
    check(status == 200 and results == command_json("resultados", "--corrida", str(run)),
          "resultados como kvpl3 resultados --json")
    status, page_of = ana.get("/api/corridas/%d/resultados?desde=1&limite=2" % run)
    check(status == 200 and page_of["empleados"] == results["empleados"][1:3], "resultados por páginas")
    for query in ["limite=dos", "desde=-1"]:
        status, body = ana.get("/api/corridas/%d/resultados?%s" % (run, query))
        check(status == 400, "resultados con %s: 400 (%s)" % (query, status))
    status, body = ana.get("/api/corridas/999999/resultados")
    check(status == 404, "resultados de una corrida que no existe: 404")

    status, e2 = ana.get("/api/corridas/%d/empleados/E0002" % run)
    explained = db.run("explicar", "--corrida", str(run), "--empleado", "E0002").stdout
    check(status == 200 and e2["explicacion"] == command_json("explicar", "--corrida", str(run),
                                                              "--empleado", "E0002"),
          "la explicación como kvpl3 explicar --json")
    check(e2["texto"] == explained, "el texto como kvpl3 explicar")
    check(e2["explicacion"]["porcentaje"] == 10.43, "E0002 queda en 10.43 %")
    check(e2["traza"] == [], "E0002 no se trazó: %s" % e2["traza"][:3])
    status, e7 = ana.get("/api/corridas/%d/empleados/E0007" % run)
    traced = db.run("bitacora", "--corrida", str(run), "--empleado", "E0007").stdout.splitlines()
    check(status == 200 and e7["traza"] and e7["traza"] == traced,
          "la traza de E0007 es su parte del log (%d líneas)" % len(e7["traza"]))
    status, body = ana.get("/api/corridas/%d/empleados/E9999" % run)
    check(status == 404 and "E9999" in body["error"], "un empleado que no está: 404")

    status, log = ana.get("/api/corridas/%d/bitacora" % run)
    check(status == 200 and log == db.run("bitacora", "--corrida", str(run)).stdout,
          "la bitácora como kvpl3 bitacora")
    status, body = ana.get("/api/corridas/999999/bitacora")
    check(status == 404, "la bitácora de una corrida que no existe: 404")

    # Downloads by run number only.
    status, text, headers = ana.request("GET", "/api/corridas/%d/exportacion?formato=txt" % run)
    with open(os.path.join(db.install, "KVPL3ana-simulacion.txt")) as f:
        written = f.read()
    check(status == 200 and text == written, "el archivo '|' tal como la corrida lo escribió")
    check(headers.get("content-disposition") == 'attachment; filename="KVPL3ana-simulacion.txt"',
          "el archivo lleva su nombre: %s" % headers.get("content-disposition"))
    status, csv, _ = ana.request("GET", "/api/corridas/%d/exportacion?formato=csv" % run)
    exported = subprocess.run([kvpl3, "exportar", "--db", db.db, "--corrida", str(run), "--formato", "csv",
                               "--archivo", "-"], capture_output=True, timeout=60).stdout
    check(status == 200 and csv.encode() == exported, "csv como kvpl3 exportar")
    status, document = ana.get("/api/corridas/%d/exportacion?formato=json" % run)
    check(status == 200 and document == json.loads(db.run("exportar", "--corrida", str(run), "--formato",
                                                          "json", "--archivo", "-").stdout),
          "json como kvpl3 exportar")
    status, book, headers = ana.request("GET", "/api/corridas/%d/exportacion?formato=xlsx" % run)
    check(status == 200 and isinstance(book, bytes) and book.startswith(b"PK"), "el libro xlsx")
    for query in ["formato=pdf", "formato=../../etc/passwd"]:
        status, body = ana.get("/api/corridas/%d/exportacion?%s" % (run, query))
        check(status == 400, "exportación con %s: 400" % query)
    status, body = ana.get("/api/corridas/999999/exportacion?formato=txt")
    check(status == 404, "exportación de una corrida que no existe: 404")
    status, body = ana.get("/api/corridas/%d/exportacion/../../../etc/passwd" % run)
    check(status in (400, 404), "ningún nombre de archivo sale de la petición (%s)" % status)

    # The consulta role only looks.
    carlos = Client(server.port)
    carlos.sign_in("carlos")
    for method, path, body in [("POST", "/api/trabajos", {"concepto": "RF01"}),
                               ("POST", "/api/corridas/%d/aplicar" % run, {}),
                               ("POST", "/api/corridas/%d/revertir" % run, {}),
                               ("POST", "/api/tokens", {"etiqueta": "x"})]:
        status, answer, _ = carlos.request(method, path, body=body)
        check(status == 403 and "consulta" in answer["error"], "consulta: %s %s es 403" % (method, path))
    status, body = carlos.get("/api/corridas/%d/resultados" % run)
    check(status == 200, "consulta mira los resultados")

    # Apply and revert, with the refusals of the run history.
    status, body = ana.post("/api/corridas/%d/aplicar" % run, {})
    check(status == 200 and body["aplicada"] is True and body["corrida"] == run, "aplicar: %s" % body)
    check(db.query("SELECT PORC_RFTE FROM EMP WHERE EMPLEADO = 'E0002'")[0][0].startswith("10.43"),
          "aplicar escribe el porcentaje en EMP")
    status, body = ana.post("/api/corridas/%d/aplicar" % run, {})
    check(status == 409 and "ya se aplicó" in body["error"], "aplicar dos veces: 409 %s" % body)
    status, body = ana.post("/api/corridas/999999/aplicar", {})
    check(status == 404, "aplicar una corrida que no existe: 404")
    status, body = ana.post("/api/corridas/%d/revertir" % run, {"forzar": "no"})
    check(status == 400, "forzar que no es booleano: 400")
    status, body = ana.post("/api/corridas/%d/revertir" % run, {"forzar": False})
    check(status == 200 and body["revertida"] is True and body["en_parte"] is False, "revertir: %s" % body)
    status, body = ana.post("/api/corridas/%d/revertir" % run, {})
    check(status == 409, "revertir dos veces: 409")
    runs = command_json("corridas")
    check(runs[0]["aplicada"] and runs[0]["revertida"], "el registro dice aplicada y revertida")
    audit = db.query("SELECT USUARIO, ACCION FROM KVPL3_AUDITORIA ORDER BY ID")
    for action in ["simulacion pedida", "aplicar", "revertir", "descarga"]:
        check(["ana", action] in audit, "la auditoría guarda '%s' de ana" % action)

    # The check's findings.
    status, body = ana.get("/api/revision?ano=2026")
    check(status == 200 and body["ano"] == "2026" and body["problemas"] == [], "revisión: %s" % body)
    status, body = ana.get("/api/revision?ano=26")
    check(status == 400, "revisión con un año de dos cifras: 400")

    # API tokens: no cookie, no CSRF.
    status, body = ana.post("/api/tokens", {"etiqueta": "integración"})
    check(status == 201 and body["token"], "token creado: 201")
    program = Client(server.port)
    program.token = body["token"]
    status, body = program.get("/api/corridas")
    check(status == 200, "con el token se mira")
    status, body = program.submit(simular=True, filtro="EMP.EMPLEADO = 'E0002'")
    check(status == 202, "con el token se pide una simulación sin CSRF: %s" % status)
    check(program.wait_job(body["trabajo"])["estado"] == "terminado", "la simulación del token termina")
    program.token = "x" * 40
    status, body = program.get("/api/corridas")
    check(status == 401, "un token que no existe: 401")

    # A filter goes through the store's guard: a write is refused, nobody selected.
    status, body = ana.submit(simular=True, filtro="1=1; DELETE FROM EMP")
    job = ana.wait_job(body["trabajo"])
    check(job["estado"] == "fallido" and job["estado_salida"] == 6 and job["motivo"],
          "un filtro que escribe se rechaza: %s" % job)
    check(db.query("SELECT COUNT(*) FROM EMP")[0][0] == "36", "EMP sigue entero")

    # Limits of a request, and paths that do not exist.
    status, body, _ = ana.request("POST", "/api/trabajos", raw=b"{" + b" " * (2 << 20) + b"}",
                                  headers={"Content-Type": "application/json"})
    check(status == 413 and "grande" in body["error"], "una petición de 2 MB: 413 %s" % status)
    status, body = ana.get("/api/no-existe")
    check(status == 404 and body["error"], "una dirección que no existe: 404")

    # Signing out ends the session.
    status, _, headers = ana.request("DELETE", "/api/sesion")
    check(status == 204 and "Max-Age=0" in headers.get("set-cookie", ""), "salir: 204 y la cookie borrada")
    status, body = ana.get("/api/sesion")
    check(status == 401, "tras salir la sesión ya no sirve")

    # Sign-in limits: five failures, then even the right password waits.
    limited = Client(server.port)
    for attempt in range(5):
        status, body = limited.sign_in("carlos", "equivocada-%d" % attempt)
        check(status == 401, "intento fallido %d: 401" % (attempt + 1))
    status, body = limited.sign_in("carlos")
    check(status == 429 and body["error"], "el sexto intento: 429 %s" % body)
finally:
    status = server.stop()
check(status == 0, "SIGTERM detiene el servidor con 0 (%s)" % status)

# A session unused longer than --sesion-inactiva ends.
server = Server(kvpl3, db, "--sesion-inactiva", "1")
try:
    ana = Client(server.port)
    ana.sign_in("ana")
    status, body = ana.get("/api/sesion")
    check(status == 200, "la sesión recién abierta sirve")
    time.sleep(2.2)
    status, body = ana.get("/api/sesion")
    check(status == 401 and "terminó" in body["error"], "la sesión sin uso termina: %s %s" % (status, body))
finally:
    server.stop()

# Anywhere but loopback without TLS the server warns; TLS options go together.
done = subprocess.run([kvpl3, "servir", "--db", db.db, "--certificado", "/no/existe.pem"],
                      capture_output=True, text=True, timeout=60)
check(done.returncode == 2 and "van juntas" in done.stderr, "--certificado sin --clave-privada: 2")
done = subprocess.run([kvpl3, "servir", "--db", db.db, "--escuchar", "127.0.0.1:99999"],
                      capture_output=True, text=True, timeout=60)
check(done.returncode == 2 and "--escuchar" in done.stderr, "un puerto fuera de rango: 2")
# TLS: the same API over https, the cookie Secure.
key, cert = os.path.join(db.work, "clave.pem"), os.path.join(db.work, "cert.pem")
made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                       cert, "-days", "2", "-subj", "/CN=127.0.0.1"], capture_output=True, timeout=60)
if made.returncode == 0:
    import http.client
    import ssl
    secure = subprocess.Popen([kvpl3, "servir", "--db", db.db, "--escuchar", "127.0.0.1:0", "--certificado",
                               cert, "--clave-privada", key, "--instalacion", db.install],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = secure.stdout.readline()
    check(line.startswith("Escuchando en https://127.0.0.1:"), "con TLS escucha en https: %r" % line)
    port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))
    context = ssl.create_default_context(cafile=cert)
    context.check_hostname = False
    connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=60)
    connection.request("POST", "/api/sesion", body=json.dumps({"usuario": "admin", "clave": "clave-de-prueba-1"}),
                       headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    response.read()
    cookie = response.getheader("Set-Cookie") or ""
    check(response.status == 200 and "Secure" in [a.strip() for a in cookie.split(";")],
          "con TLS la cookie es Secure: %s %s" % (response.status, cookie))
    connection.close()
    secure.send_signal(signal.SIGTERM)
    check(secure.wait(timeout=60) == 0, "el servidor TLS se detiene con 0")
    secure.stdout.close()
    secure.stderr.close()
else:
    print("sin openssl: no se probó TLS")
done = subprocess.run([kvpl3, "servir", "--db", db.db, "--certificado", cert, "--clave-privada", cert],
                      capture_output=True, text=True, timeout=60)
if made.returncode == 0:
    check(done.returncode == 1 and "certificado" in done.stderr, "un certificado sin su clave: 1 %s" % done.stderr)

# Anywhere but loopback, without TLS, it warns.
wide = subprocess.Popen([kvpl3, "servir", "--db", db.db, "--escuchar", "0.0.0.0:0", "--instalacion", db.install],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
line = wide.stdout.readline()
wide.send_signal(signal.SIGTERM)
wide.wait(timeout=60)
warning = wide.stderr.read()
wide.stdout.close()
wide.stderr.close()
check(line.startswith("Escuchando en http://0.0.0.0:") and "sin TLS" in warning,
      "fuera de la interfaz local sin TLS avisa: %r %r" % (line, warning))

# One server per database; a port another program holds.
server = Server(kvpl3, db)
second = subprocess.run([kvpl3, "servir", "--db", db.db, "--escuchar", "127.0.0.1:0"],
                        capture_output=True, text=True, timeout=60)
check(second.returncode == 1 and "otro kvpl3 servir" in second.stderr,
      "un segundo servidor de la misma base: 1 (%s)" % second.stderr)
server.stop()
import socket
holder = socket.socket()
holder.bind(("127.0.0.1", 0))
holder.listen(1)
blocked = subprocess.run([kvpl3, "servir", "--db", db.db, "--escuchar",
                          "127.0.0.1:%d" % holder.getsockname()[1]], capture_output=True, text=True, timeout=60)
holder.close()
check(blocked.returncode == 1 and "ocupado" in blocked.stderr, "un puerto ocupado: 1 (%s)" % blocked.stderr)

# (Last: the runs written here by hand stand after every other.)
server = Server(kvpl3, db)
try:
    reader = Client(server.port)
    reader.sign_in("ana")
    # An export of several pieces is sent whole and in order, and a range
    # across a piece's end is cut from the two pieces; a run an earlier
    # kvpl3 stored keeps its export whole in its register row.
    many, old, empty = 900001, 900002, 900003
    pieces = [("repeat('x', 1048574) || 'ñ'" if engine == "postgres"
               else "replace(hex(zeroblob(524287)), '0', 'x') || 'ñ'", "x" * 1048574 + "ñ"),
              ("'€' || repeat('y', 1000)" if engine == "postgres"
               else "'€' || replace(hex(zeroblob(500)), '0', 'y')", "€" + "y" * 1000),
              ("'fin\n'", "fin\n")]
    for number, export in [(many, None), (old, "E001;Peña;7.50\n"), (empty, None)]:
        db.query("INSERT INTO CORRIDAS (ID, INICIO, USUARIO, CONCEPTO, GUARDADA, PROCESADOS, ARCHIVO, "
                 "CONTENIDO) VALUES (%d, '2026-01-01 00:00:00', 'ana', 'RF01', 1, 1, 'KVPL3otra.txt', %s)"
                 % (number, "NULL" if export is None else "'%s'" % export))
    for order, (made, text) in enumerate(pieces, 1):
        db.query("INSERT INTO KVPL3_SALIDAS (CORRIDA, ORDEN, BYTES, TEXTO) VALUES (%d, %d, %d, %s)"
                 % (many, order, len(text.encode()), made))
    whole = "".join(text for _, text in pieces)
    status, text, headers = reader.request("GET", "/api/corridas/%d/exportacion?formato=txt" % many)
    check(status == 200 and text == whole and headers.get("content-length") == str(len(whole.encode())),
          "un archivo de varias partes llega entero y en orden (%s, %s)"
          % (status, headers.get("content-length")))
    status, text, _ = reader.request("GET", "/api/corridas/%d/exportacion?formato=txt" % many,
                                  headers={"Range": "bytes=1048572-1048580"})
    check(status in (200, 206) and text == "xxñ€yy", "un rango entre dos partes: %s %r" % (status, text[:20]))
    status, text, _ = reader.request("GET", "/api/corridas/%d/exportacion?formato=txt" % old)
    check(status == 200 and text == "E001;Peña;7.50\n", "una corrida guardada entera en su fila")
    status, text, headers = reader.request("GET", "/api/corridas/%d/exportacion?formato=txt" % empty)
    check(status == 200 and text == "" and headers.get("content-length") == "0",
          "un archivo vacío, sin partes: %s %r %s" % (status, text[:20], headers.get("content-length")))
finally:
    server.stop()
db.close()
finish()
