#!/usr/bin/env python3
"""kvpl3 bitacora --empleado and --json, and kvpl3 revisar --json, on one
engine: the demo run with RetDebugEmp tracing E0002, each document parsed
back and checked against the text output and the database; an employee's
lines are the ones between its start and the next employee's; an employee
without lines, an unknown one, and runs of a database from before the
employees of the log were kept.

Usage: log_and_check_test.py KVPL3 sqlite
       log_and_check_test.py KVPL3 postgres URI_FILE PSQL
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_database import CommandDatabase, check, failures  # noqa: E402
PERIOD = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30", "--ano", "2026",
          "--usuario", "ana"]
FINDING_KEYS = ["codigo", "gravedad", "tabla", "clave", "mensaje"]

kvpl3, engine = sys.argv[1], sys.argv[2]
command_db = CommandDatabase(kvpl3, engine, sys.argv[3:5], "kvpl3_bitacora", text=True)
query, kvpl3_run = command_db.query, command_db.run


def text_lines(*args):
    """kvpl3 bitacora's text lines, its status and its standard error."""
    result = kvpl3_run("bitacora", *args)
    return result.stdout.splitlines(), result.returncode, result.stderr


def json_document(*args):
    """kvpl3 bitacora --json: the document (None when nothing was written)."""
    result = kvpl3_run("bitacora", "--json", *args)
    return (json.loads(result.stdout) if result.stdout else None), result.returncode, result.stderr


def same_in_both(run_id, *args):
    """The lines, as text and as JSON, which must agree; the text's lines."""
    lines, status, error = text_lines("--corrida", str(run_id), *args)
    document, json_status, json_error = json_document("--corrida", str(run_id), *args)
    check(status == json_status == 0, "bitacora %s: %d/%d %s %s" %
          (" ".join(args), status, json_status, error, json_error))
    if document is not None:
        check(list(document) == ["corrida", "empleado", "lineas", "total"],
              "claves de bitacora --json: %s" % list(document))
        check(document["corrida"] == run_id and document["lineas"] == lines and
              document["total"] == len(lines),
              "bitacora --json %s no dice lo del texto: %s / %s" % (" ".join(args), document, lines))
    return lines


def refused(run_id, employee, reason):
    """The employee's lines refused in text and JSON with the one-line reason."""
    for args in (["bitacora"], ["bitacora", "--json"]):
        result = kvpl3_run(*args, "--corrida", str(run_id), "--empleado", employee)
        check(result.returncode == 1 and result.stdout == "" and
              result.stderr == "kvpl3: %s\n" % reason,
              "%s --empleado %s: %d %r %r" % (" ".join(args), employee, result.returncode,
                                              result.stdout, result.stderr))


try:
    check(kvpl3_run("init", "--demo").returncode == 0, "kvpl3 init --demo falló")
    check(kvpl3_run("fijar", "--concepto", "RF01", "--clave", "RetDebugEmp",
                    "--valor", "E0002").returncode == 0, "fijar RetDebugEmp falló")
    result = kvpl3_run("calcular", "--web", *PERIOD, "--instalacion", command_db.work + "/")
    check(result.returncode == 0, "calcular: %s" % result.stderr)
    run_id = int(query("SELECT MAX(ID) FROM CORRIDAS")[0][0])

    def check_trace(run):
        """E0002's lines: its trace begins after the lines E0001 wrote and
        ends where the next employee's calculation starts."""
        whole = same_in_both(run)
        start = next(i for i, line in enumerate(whole) if "Inicia Debug para" in line)
        end = next(i for i, line in enumerate(whole) if "INICIA CALCULO EMPLEADO E0003" in line)
        traced = same_in_both(run, "--empleado", "E0002")
        check(traced == whole[start:end] and len(traced) > 50,
              "las líneas de E0002 en la corrida %d no son las de su traza: %d líneas de %d a %d"
              % (run, len(traced), start, end))
        return whole, traced

    whole, traced = check_trace(run_id)
    check(len(whole) > 50, "el log de la corrida tiene %d líneas" % len(whole))
    check(same_in_both(run_id, "--empleado", "E0003")[0].startswith(
        " ------------------------------------INICIA CALCULO EMPLEADO E0003"),
          "las líneas de E0003 empiezan por su encabezado")
    # Every employee's lines, in the order of the selection, are the log
    # without the run's own first and last lines.
    employees = [row[0] for row in query(
        "SELECT EMPLEADO FROM KVPL3_BITACORA_EMP WHERE CORRIDA = %d AND EMPLEADO IS NOT NULL "
        "ORDER BY ORDEN" % run_id)]
    check(len(employees) > 30, "empleados de la corrida: %s" % employees)
    joined = []
    for employee in employees:
        document, status, _ = json_document("--corrida", str(run_id), "--empleado", employee)
        check(status == 0 and document["empleado"] == employee,
              "bitacora --json --empleado %s: %d" % (employee, status))
        joined += document["lineas"]
    first = int(query("SELECT PRIMERA_LINEA FROM KVPL3_BITACORA_EMP WHERE CORRIDA = %d AND "
                      "ORDEN = 1" % run_id)[0][0])
    check(joined == whole[first - 1:first - 1 + len(joined)] and len(joined) >= len(whole) - 10,
          "las líneas de todos los empleados no son las del log")

    # An employee of the run that wrote no line: no failure, said on stderr.
    silent = query("SELECT A.EMPLEADO FROM KVPL3_BITACORA_EMP A JOIN KVPL3_BITACORA_EMP B ON "
                   "B.CORRIDA = A.CORRIDA AND B.ORDEN = A.ORDEN + 1 WHERE A.CORRIDA = %d AND "
                   "A.EMPLEADO IS NOT NULL AND A.PRIMERA_LINEA = B.PRIMERA_LINEA ORDER BY A.ORDEN"
                   % run_id)
    check(silent, "la demostración tiene empleados sin líneas")
    if silent:
        employee = silent[0][0]
        lines, status, error = text_lines("--corrida", str(run_id), "--empleado", employee)
        check(status == 0 and lines == [] and error ==
              "El empleado %s está en la corrida %d, pero la corrida no escribió líneas en el log "
              "mientras lo procesaba.\n" % (employee, run_id),
              "empleado sin líneas: %d %r %r" % (status, lines, error))
        document, status, error = json_document("--corrida", str(run_id), "--empleado", employee)
        check(status == 0 and document == {"corrida": run_id, "empleado": employee, "lineas": [],
                                           "total": 0} and error == "",
              "empleado sin líneas en json: %d %s %r" % (status, document, error))
    refused(run_id, "X999", "el empleado X999 no está en la corrida %d (la corrida no lo "
            "seleccionó)" % run_id)
    refused(run_id + 5, "E0002", "la corrida %d no existe" % (run_id + 5))
    # The last run by default, as without --empleado.
    check(text_lines("--empleado", "E0002")[0] == traced, "sin --corrida: la última")

    # A database of an earlier kvpl3: no table of the log's employees. Its
    # runs are refused by name; the next run creates the table.
    query("DROP TABLE KVPL3_BITACORA_EMP")
    old = ("la corrida %d no guardó qué empleado escribió cada línea del log (es de una versión "
           "anterior de kvpl3); vea su log completo sin --empleado" % run_id)
    refused(run_id, "E0002", old)
    check(same_in_both(run_id) == whole, "el log completo de una corrida sin empleados")
    result = kvpl3_run("calcular", "--web", *PERIOD, "--instalacion", command_db.work + "/")
    check(result.returncode == 0, "calcular en la base anterior: %s" % result.stderr)
    check_trace(run_id + 1)
    refused(run_id, "E0002", old)

    # kvpl3 revisar --json: the same findings as the text, with codes.
    def check_both(expected_status, *args):
        text = kvpl3_run("revisar", "--ano", "2026", *args)
        result = kvpl3_run("revisar", "--ano", "2026", "--json", *args)
        check(text.returncode == result.returncode == expected_status,
              "revisar %s: %d/%d %s" % (" ".join(args), text.returncode, result.returncode,
                                        result.stderr))
        document = json.loads(result.stdout)
        check(list(document) == ["ano", "concepto", "desde", "hasta", "hallazgos", "problemas",
                                 "avisos"], "claves de revisar --json: %s" % list(document))
        lines = []
        for finding in document["hallazgos"]:
            check(list(finding) == FINDING_KEYS and finding["gravedad"] in ("problema", "aviso"),
                  "hallazgo: %s" % finding)
            lines.append(("aviso: " if finding["gravedad"] == "aviso" else "") + finding["mensaje"])
        problems = [f for f in document["hallazgos"] if f["gravedad"] == "problema"]
        expected = lines + (["Sin problemas encontrados."] if not problems else [])
        check(text.stdout.splitlines() == expected,
              "revisar --json no dice lo del texto: %r / %r" % (text.stdout, expected))
        check(document["problemas"] == len(problems) and
              document["avisos"] == len(document["hallazgos"]) - len(problems),
              "totales de revisar --json: %s" % document)
        return document

    sound = check_both(0)
    check(sound["problemas"] == 0 and sound["ano"] == "2026" and sound["concepto"] is None,
          "revisar --json de la demostración: %s" % sound)
    check(kvpl3_run("fijar", "--concepto", "RF01", "--clave", "RetSemBass", "--valor", "INGR",
                    "--forzar").returncode == 0, "fijar --forzar falló")
    query("INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES "
          "('Z0001', 'SAL', '2026-01-15', 1000)")
    broken = check_both(1, "--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30")
    codes = [(f["codigo"], f["gravedad"], f["tabla"], f["clave"]) for f in broken["hallazgos"]]
    for want in [("CLAVE_DESCONOCIDA", "problema", "POLITICA", "RF01 RetSemBass"),
                 ("PAGO_SIN_EMPLEADO", "problema", "PAGOS", "Z0001")]:
        check(want in codes, "revisar --json no tiene %s: %s" % (want, codes))
    check(broken["concepto"] == "RF01" and broken["desde"] == "2025-12-01" and
          broken["hasta"] == "2026-11-30", "lo revisado: %s" % broken)
finally:
    command_db.close()

if failures:
    print("%d fallas" % len(failures))
    sys.exit(1)
print("bitacora --empleado y --json, revisar --json iguales al texto (%s)" % engine)
