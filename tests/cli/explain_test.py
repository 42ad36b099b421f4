#!/usr/bin/env python3
"""kvpl3 explicar on one engine: the demo's E0002 told step by step, compared
with the text tests/cli/explain_E0002.expected; --json for every employee of
the run checked against that employee's results row; a run or an employee
without results refused with its reason.

Usage: explain_test.py KVPL3 EXPECTED sqlite
       explain_test.py KVPL3 EXPECTED postgres URI_FILE PSQL
KVPL3_UPDATE_GOLDEN=1 rewrites EXPECTED (review the diff!).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_database import CommandDatabase, check, failures  # noqa: E402
PERIOD = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30", "--ano", "2026",
          "--usuario", "ana"]
# The JSON keys and the results column each one comes from.
COLUMNS = [
    ("porcentaje_anterior", "PORC_ANTES"), ("porcentaje_mostrado", "PORC_MOSTRADO"),
    ("porcentaje", "PORC_NUEVO"),
    ("ingresos", "BASE_TOTAL"), ("divisor", "DIVISOR"), ("deduccion_bonos", "DED_BONOS"),
    ("otros_ingresos", "OTROS_ING"), ("aportes_pension", "PENSIONES"),
    ("tope_aportes_pension", "TOPE_OBLIG"), ("aportes_salud", "BASE_SALUD"),
    ("vivienda", "VIVIENDA"), ("tope_vivienda", "TOPE_VIVIENDA"),
    ("salud_prepagada", "SALUD_PREP"), ("tope_salud_prepagada", "TOPE_SALUD"),
    ("dependientes", "DEPENDIENTES"), ("tope_dependientes", "TOPE_DEPEND"), ("base", "BASE"),
    ("renta_exenta", "SAL_EXENTO"), ("tope_renta_exenta", "TOPE_EXENTAS"),
    ("base_gravable", "BASE_GRAVABLE"), ("base_mensual", "BASE_MES"), ("valor_uvt", "VALOR_UVT"),
    ("base_uvt", "BASE_UVT"), ("impuesto_uvt", "IMPUESTO_UVT")]

kvpl3, expected_path, engine = sys.argv[1], sys.argv[2], sys.argv[3]
command_db = CommandDatabase(kvpl3, engine, sys.argv[4:6], "kvpl3_explain", text=True)
db, work, psql = command_db.db, command_db.work, command_db.psql
query, kvpl3_run = command_db.query, command_db.run


def close(a, b):
    return abs(a - b) <= 1e-6 * max(1.0, abs(a), abs(b))


try:
    check(kvpl3_run("init", "--demo").returncode == 0, "kvpl3 init --demo falló")
    run = kvpl3_run("calcular", "--web", *PERIOD, "--instalacion", work + "/")
    check(run.returncode == 0, "la corrida falló: %s" % run.stderr)

    text = kvpl3_run("explicar", "--corrida", "1", "--empleado", "E0002")
    check(text.returncode == 0 and text.stderr == "",
          "explicar E0002: estado %d (%s)" % (text.returncode, text.stderr))
    if os.environ.get("KVPL3_UPDATE_GOLDEN") == "1":
        with open(expected_path, "w") as f:
            f.write(text.stdout)
    with open(expected_path) as f:
        expected = f.read()
    check(text.stdout == expected, "explicar E0002 no es el texto esperado:\n" + text.stdout)

    names = ", ".join(column for _, column in COLUMNS)
    rows = query("SELECT EMPLEADO, FILA_TABLA, TASA, RESTA_UVT, SUMA_UVT, %s FROM RESULTADOS "
                 "WHERE CORRIDA = 1 ORDER BY ORDEN" % names)
    check(len(rows) > 20, "la corrida guardó %d filas de resultados" % len(rows))
    with_row = 0
    for row in rows:
        employee = row[0].strip()
        result = kvpl3_run("explicar", "--corrida", "1", "--empleado", employee, "--json")
        check(result.returncode == 0, "explicar %s --json: estado %d (%s)"
              % (employee, result.returncode, result.stderr))
        if result.returncode != 0:
            continue
        document = json.loads(result.stdout)
        check(document["corrida"] == 1 and document["empleado"] == employee,
              "explicar %s --json: %s" % (employee, document))
        for (key, column), value in zip(COLUMNS, row[5:]):
            check(close(document[key], float(value)),
                  "%s: %s = %s, en RESULTADOS %s = %s" % (employee, key, document[key], column,
                                                          value))
        if row[1] == "1":
            with_row += 1
            table_row = {"tasa": float(row[2]), "resta_uvt": float(row[3]),
                         "suma_uvt": float(row[4])}
            check(document["fila_tabla"] == table_row,
                  "%s: fila %s, en RESULTADOS %s" % (employee, document["fila_tabla"], table_row))
        else:
            check(document["fila_tabla"] is None,
                  "%s: fila %s sin fila en RESULTADOS" % (employee, document["fila_tabla"]))
        # The text tells the same run, and every employee's has its last step.
        told = kvpl3_run("explicar", "--corrida", "1", "--empleado", employee)
        check(told.returncode == 0 and "%.2f %%." % document["porcentaje"] in
              told.stdout.replace(",", ".").splitlines()[-1],
              "explicar %s: %s" % (employee, told.stdout + told.stderr))
    check(with_row > 0,
          "ningún empleado cayó en una fila de la tabla")

    # Not written back: the table still gives 10.43 %, the employee keeps
    # what it had (the 10.43 % of the first run).
    check(kvpl3_run("fijar", "--concepto", "RF01", "--clave", "RetSinActEMP", "--valor",
                    "S").returncode == 0, "kvpl3 fijar RetSinActEMP falló")
    kept = kvpl3_run("calcular", "--web", "--simular", *PERIOD, "--instalacion", work + "/")
    check(kept.returncode == 0, "la simulación falló: %s" % kept.stderr)
    told = kvpl3_run("explicar", "--corrida", "2", "--empleado", "E0002")
    lines = told.stdout.splitlines()
    check(told.returncode == 0 and lines[0].startswith("Corrida 2 (simulación)") and
          lines[-2] == "15. Porcentaje de la tabla: 19,00 / 182,15 × 100 = 10,43 %." and
          lines[-1] == "16. El empleado no se actualizaría: quedaría con 10,43 %.",
          "explicar de la simulación sin actualizar: %s" % (told.stdout + told.stderr))
    document = json.loads(kvpl3_run("explicar", "--corrida", "2", "--empleado", "E0002",
                                    "--json").stdout)
    check(document["simulacion"] is True and document["actualizado"] is False and
          document["porcentaje_mostrado"] == 10.43,
          "explicar --json de la simulación sin actualizar: %s" % document)

    for args, reason in [
            (["--corrida", "1", "--empleado", "NO_EXISTE"],
             "kvpl3: la corrida 1 no tiene resultados del empleado NO_EXISTE\n"),
            (["--corrida", "99", "--empleado", "E0002"], "kvpl3: la corrida 99 no existe\n")]:
        refused = kvpl3_run("explicar", *args)
        check(refused.returncode == 11 and refused.stdout == "" and refused.stderr == reason,
              "explicar %s: estado %d, %r" % (" ".join(args), refused.returncode,
                                               refused.stderr))
finally:
    command_db.close()

if failures:
    print("%d fallas" % len(failures))
    sys.exit(1)
print("explicar: bien")
