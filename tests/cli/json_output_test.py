#!/usr/bin/env python3
"""--json on kvpl3 calcular, corridas and resultados, on one engine: each
document parsed and checked against the register and the results rows in
the database, for a stored run, a simulation and a run refused at its filter;
no document for a command line refused before the run, and --json refused
on an interactive run.

Usage: json_output_test.py KVPL3 sqlite
       json_output_test.py KVPL3 postgres URI_FILE PSQL
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_database import CommandDatabase, check, failures  # noqa: E402
PERIOD = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30", "--ano", "2026",
          "--usuario", "ana"]
RUN_KEYS = ["corrida", "simulacion", "guardada", "resultado", "procesados", "con_resultados",
            "actualizados", "variables", "archivo_salida", "estado", "motivo"]

kvpl3, engine = sys.argv[1], sys.argv[2]
command_db = CommandDatabase(kvpl3, engine, sys.argv[3:5], "kvpl3_json", text=True)
db, work, psql = command_db.db, command_db.work, command_db.psql
query, kvpl3_run = command_db.query, command_db.run


def run_json(expected_status, *args):
    """kvpl3 calcular --web --json: the document, checked against the
    register row and the results rows of its run."""
    result = kvpl3_run("calcular", "--web", "--json", *PERIOD, *args)
    check(result.returncode == expected_status,
          "calcular %s: estado %d (%s)" % (" ".join(args), result.returncode, result.stderr))
    document = json.loads(result.stdout)
    check(list(document) == RUN_KEYS, "claves de calcular --json: %s" % list(document))
    check(document["estado"] == result.returncode, "estado en el json: %s" % document["estado"])
    if result.returncode == 0:
        check(document["motivo"] is None and result.stderr == "",
              "motivo de una corrida buena: %r %r" % (document["motivo"], result.stderr))
    else:
        check(result.stderr == "kvpl3: %s\n" % document["motivo"],
              "el motivo no es la línea de error: %r / %r" % (document["motivo"], result.stderr))
    run_id = document["corrida"]
    register = query("SELECT RESULTADO, PROCESADOS, SIMULACION, GUARDADA FROM CORRIDAS WHERE ID = %d"
                     % run_id)
    check(len(register) == 1, "la corrida %s no está en el registro" % run_id)
    if register:
        outcome, processed, simulation, stored = register[0]
        check(document["resultado"] == outcome and document["procesados"] == int(processed) and
              document["simulacion"] == (simulation == "1") and
              document["guardada"] == (stored == "1"),
              "calcular --json no dice lo del registro: %s / %s" % (document, register[0]))
    counts = query("SELECT COUNT(*), COALESCE(SUM(ACTUALIZADO), 0) FROM RESULTADOS WHERE CORRIDA = %d"
                   % run_id)[0]
    variables = query("SELECT COUNT(*) FROM RESULTADOS_EMV WHERE CORRIDA = %d" % run_id)[0][0]
    check((document["con_resultados"], document["actualizados"], document["variables"]) ==
          (int(counts[0]), int(counts[1]), int(variables)),
          "cuentas de calcular --json: %s / %s %s" % (document, counts, variables))
    return document


try:
    check(kvpl3_run("init", "--demo").returncode == 0, "kvpl3 init --demo falló")
    stored = run_json(0, "--instalacion", work + "/")
    check(stored["archivo_salida"] == work + "/KVPL3ana.txt" and
          os.path.isfile(stored["archivo_salida"]), "archivo de salida: %s" % stored)
    check(stored["con_resultados"] > 20 and stored["guardada"] and not stored["simulacion"],
          "corrida guardada: %s" % stored)
    simulation = run_json(0, "--simular", "--instalacion", work + "/")
    check(simulation["simulacion"] and simulation["archivo_salida"].endswith("-simulacion.txt"),
          "simulación: %s" % simulation)
    refused = run_json(7, "--filtro", "NO_EXISTE = 1", "--instalacion", work + "/")
    check(refused["procesados"] == 0 and refused["con_resultados"] == 0, "rechazada: %s" % refused)
    # Refused before any run: no document, the reason on standard error.
    result = kvpl3_run("calcular", "--web", "--json", *PERIOD, "--instalacion",
                       work + "/no/existe/")
    check(result.returncode == 2 and result.stdout == "" and "no existe" in result.stderr,
          "calcular --json con una carpeta que no existe: %d %r" % (result.returncode, result.stdout))

    result = kvpl3_run("calcular", "--json", "--si", *PERIOD)
    check(result.returncode == 2 and result.stdout == "" and
          result.stderr == "kvpl3: --json es solo para corridas web (--web)\n",
          "calcular --json interactiva: %d %r %r" % (result.returncode, result.stdout, result.stderr))

    result = kvpl3_run("corridas", "--json")
    check(result.returncode == 0, "corridas --json: %s" % result.stderr)
    runs = json.loads(result.stdout)
    register = query("SELECT ID, INICIO, USUARIO, CONCEPTO, PERIODO, MODO, SIMULACION, RESULTADO, "
                     "PROCESADOS FROM CORRIDAS ORDER BY ID DESC")
    check([r["corrida"] for r in runs] == [int(r[0]) for r in register],
          "corridas --json: %s" % [r["corrida"] for r in runs])
    for got, want in zip(runs, register):
        check((got["inicio"], got["usuario"], got["concepto"], got["periodo"], got["modo"],
               got["simulacion"], got["resultado"], got["procesados"]) ==
              (want[1][:19], want[2].rstrip(), want[3].rstrip(), want[4], want[5], want[6] == "1",
               want[7], int(want[8])), "corridas --json, corrida %s: %s / %s" %
              (want[0], got, want))
    result = kvpl3_run("corridas", "--json", "--usuario", "nadie")
    check(result.returncode == 0 and json.loads(result.stdout) == [],
          "corridas --json sin corridas: %r" % result.stdout)

    result = kvpl3_run("resultados", "--json", "--corrida", str(stored["corrida"]))
    check(result.returncode == 0, "resultados --json: %s" % result.stderr)
    document = json.loads(result.stdout)
    rows = query("SELECT EMPLEADO, NOMBRE, PROC_ANTES, PORC_ANTES, PROC_NUEVO, PORC_NUEVO, "
                 "ACTUALIZADO, BASE_UVT FROM RESULTADOS WHERE CORRIDA = %d ORDER BY ORDEN" %
                 stored["corrida"])
    check(document["corrida"] == stored["corrida"] and len(document["empleados"]) == len(rows),
          "resultados --json: %d empleados de %d" % (len(document["empleados"]), len(rows)))
    for got, want in zip(document["empleados"], rows):
        check((got["empleado"], got["nombre"], got["procedimiento_antes"],
               got["porcentaje_antes"], got["procedimiento_nuevo"], got["porcentaje_nuevo"],
               got["actualizado"], got["base_uvt"]) ==
              (want[0].rstrip(), want[1], want[2].rstrip(), float(want[3]), want[4].rstrip(),
               float(want[5]), want[6] == "1", float(want[7])),
              "resultados --json, %s: %s / %s" % (want[0], got, want))
    e0002 = [e for e in document["empleados"] if e["empleado"] == "E0002"]
    check(e0002 and e0002[0]["cambio"] == 2.93, "cambio de E0002: %s" % e0002)
    result = kvpl3_run("resultados", "--json", "--corrida", str(refused["corrida"]))
    check(result.returncode == 1 and result.stdout == "" and "no tiene resultados" in result.stderr,
          "resultados --json sin resultados: %d %r" % (result.returncode, result.stdout))
finally:
    command_db.close()

if failures:
    print("%d fallas" % len(failures))
    sys.exit(1)
print("--json de calcular, corridas y resultados igual al registro (%s)" % engine)
