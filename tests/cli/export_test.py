#!/usr/bin/env python3
"""kvpl3 exportar on one engine: the workbook, the CSV text in both dialects
and the JSON document, each read back and checked cell by cell against the
run's results rows and its register row in the database; and the runs that
cannot be exported.

Usage: export_test.py KVPL3 sqlite
       export_test.py KVPL3 postgres URI_FILE PSQL
"""
import csv
import io
import json
import math
import os
import re
import sqlite3
import subprocess
import sys

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_database import DEADLINE_SECONDS, CommandDatabase, check, failures  # noqa: E402
PERIOD = ["--concepto", "RF01", "--desde", "2025-12-01", "--hasta", "2026-11-30", "--ano", "2026",
          "--usuario", "ana"]
COLUMNS = ["EMPLEADO", "NOMBRE", "PTO_ANTES", "PORC_ANTES", "PTO_NUEVO", "PORC_NUEVO", "DIFERENCIA",
           "ACTUALIZADO", "REVERTIDO", "BASE_TOTAL", "OTROS_ING", "PENSIONES", "VIVIENDA",
           "SALUD_PREP", "DEPENDIENTES", "BASE_SALUD", "RENTAS_EXENTAS", "BASE", "SAL_EXENTO",
           "BASE_GRAVABLE", "BASE_MES", "BASE_UVT", "DIVISOR", "F_ANTIGUEDAD"]
FIGURES = COLUMNS[9:23]
PERCENTS = {"PORC_ANTES", "PORC_NUEVO", "DIFERENCIA", "DIVISOR"}
TEXTS = {"EMPLEADO", "NOMBRE", "PTO_ANTES", "PTO_NUEVO"}
FLAGS = {"ACTUALIZADO", "REVERTIDO"}
# A name longer than the export line's 30 characters, with the CSV
# separator, a quote and a leading '=' that a spreadsheet would take for a
# formula.
HOSTILE_SURNAME = '=Peña; "Beltrán" de la Santísima Trinidad'

kvpl3, engine = sys.argv[1], sys.argv[2]
command_db = CommandDatabase(kvpl3, engine, sys.argv[3:5], "kvpl3_export", text=False)
db, work, psql = command_db.db, command_db.work, command_db.psql
query, kvpl3_run = command_db.query, command_db.run


def round_half_away(value):
    return math.copysign(math.floor(abs(value) + 0.5), value)


def expected_employees(run_id):
    """Per employee, the values of the file's columns from the database."""
    rows = query(
        "SELECT R.EMPLEADO, E.APELLIDOS, E.NOMBRES, R.PROC_ANTES, R.PORC_ANTES, R.PROC_NUEVO, "
        "R.PORC_NUEVO, R.ACTUALIZADO, R.REVERTIDO, " + ", ".join("R." + f for f in FIGURES) +
        ", E.F_ANTIGUEDAD FROM RESULTADOS R JOIN EMP E ON E.EMPLEADO = R.EMPLEADO "
        "WHERE R.CORRIDA = %d ORDER BY R.ORDEN" % run_id)
    employees = []
    for r in rows:
        before, after = float(r[4]), float(r[6])
        # A control character is written as a blank.
        name = re.sub("[\x00-\x1f\x7f-\x9f]", " ", r[1].strip() + " " + r[2].strip())
        values = {"EMPLEADO": r[0].rstrip(), "NOMBRE": name,
                  "PTO_ANTES": r[3].rstrip(), "PORC_ANTES": before, "PTO_NUEVO": r[5].rstrip(),
                  "PORC_NUEVO": after,
                  "DIFERENCIA": round_half_away((after - before) * 100) / 100,
                  "ACTUALIZADO": r[7] == "1", "REVERTIDO": r[8] == "1"}
        for i, figure in enumerate(FIGURES):
            values[figure] = float(r[9 + i])
        values["F_ANTIGUEDAD"] = r[23][:10]
        employees.append(values)
    return employees


def expected_run(run_id):
    r = query("SELECT ID, USUARIO, CONCEPTO, PERIODO, MODO, SIMULACION, RESULTADO, PROCESADOS, "
              "INICIO, FIN FROM CORRIDAS WHERE ID = %d" % run_id)[0]
    return {"corrida": int(r[0]), "usuario": r[1].rstrip(), "concepto": r[2].rstrip(),
            "periodo": r[3], "modo": r[4], "simulacion": r[5] == "1", "resultado": r[6],
            "procesados": int(r[7]), "inicio": r[8][:19], "fin": r[9][:19]}


def yes_no(flag):
    return "sí" if flag else "no"


def check_workbook(path, run_id, employees):
    book = openpyxl.load_workbook(path)
    check(book.sheetnames == ["Resultados", "Corrida"], "hojas del libro: %s" % book.sheetnames)
    sheet = book["Resultados"]
    rows = list(sheet.iter_rows(values_only=True))
    check(list(rows[0]) == COLUMNS, "encabezado del libro: %s" % (rows[0],))
    check(len(rows) == len(employees) + 1,
          "el libro tiene %d filas de empleados, no %d" % (len(rows) - 1, len(employees)))
    for n, (row, want) in enumerate(zip(rows[1:], employees), start=2):
        for c, name in enumerate(COLUMNS):
            got, cell = row[c], sheet.cell(row=n, column=c + 1)
            if name in TEXTS:
                ok = got == want[name]
            elif name in FLAGS:
                ok = got == yes_no(want[name])
            elif name == "F_ANTIGUEDAD":
                ok = got is not None and got.date().isoformat() == want[name] and \
                    cell.number_format == "yyyy-mm-dd"
            else:
                shape = "0.00" if name in PERCENTS else "#,##0.00"
                ok = isinstance(got, (int, float)) and not isinstance(got, bool) and \
                    got == want[name] and cell.number_format == shape
            check(ok, "libro, fila %d, %s: %r (%s), se esperaba %r" %
                  (n, name, got, cell.number_format, want[name]))
    check(sheet.freeze_panes == "A2", "la fila de encabezado no está fija: %s" % sheet.freeze_panes)
    check(sheet.auto_filter.ref == "A1:X%d" % (len(employees) + 1),
          "autofiltro: %s" % sheet.auto_filter.ref)
    for c, name in enumerate(COLUMNS):
        letter = openpyxl.utils.get_column_letter(c + 1)
        widest = max(len(str(v if not hasattr(v, "date") else v.date())) for v in
                     [name] + [r[c] for r in rows[1:]])
        width = sheet.column_dimensions[letter].width
        check(width is not None and widest <= width <= widest + 12,
              "ancho de la columna %s: %s para %d caracteres" % (name, width, widest))

    parameters = dict(list(book["Corrida"].iter_rows(values_only=True))[1:])
    run = expected_run(run_id)
    want = {"Corrida": run["corrida"], "Usuario": run["usuario"], "Concepto": run["concepto"],
            "Período": run["periodo"], "Modo": run["modo"],
            "Simulación": yes_no(run["simulacion"]), "Resultado": run["resultado"],
            "Empleados procesados": run["procesados"], "Inicio": run["inicio"],
            "Fin": run["fin"]}
    for label, value in want.items():
        check(parameters.get(label) == value,
              "hoja Corrida, %s: %r, se esperaba %r" % (label, parameters.get(label), value))


def csv_number(text, decimal_mark):
    check(all(ch in "0123456789-" + decimal_mark for ch in text),
          "número del csv con otros caracteres: %r" % text)
    return float(text.replace(decimal_mark, "."))


def check_csv(data, employees, separator, decimal_mark, label):
    check(data.startswith(b"\xef\xbb\xbf"), label + ": sin la marca BOM de UTF-8")
    text = data.decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=separator))
    check(rows[0] == COLUMNS, label + ": encabezado %s" % rows[0])
    check(len(rows) == len(employees) + 1, label + ": %d filas" % (len(rows) - 1))
    for n, (row, want) in enumerate(zip(rows[1:], employees), start=2):
        for c, name in enumerate(COLUMNS):
            got = row[c]
            if name in TEXTS:
                expected = want[name]
                if expected[:1] in ("=", "+", "-", "@"):
                    expected = "'" + expected
                ok = got == expected
            elif name in FLAGS:
                ok = got == yes_no(want[name])
            elif name == "F_ANTIGUEDAD":
                ok = got == want[name]
            else:
                ok = csv_number(got, decimal_mark) == want[name]
            check(ok, "%s, línea %d, %s: %r, se esperaba %r" % (label, n, name, got, want[name]))


def check_json(data, run_id, employees):
    document = json.loads(data)
    check(list(document) == ["corrida", "empleados"], "json: claves %s" % list(document))
    # Written a piece at a time, laid out as one document: two blanks a level.
    text = data.decode("utf-8") if isinstance(data, bytes) else data
    check(text == json.dumps(document, indent=2, ensure_ascii=False) + "\n",
          "json: el documento no tiene la forma de uno solo con dos espacios por nivel")
    run = expected_run(run_id)
    for key, value in run.items():
        got = document["corrida"].get(key)
        check(got == value and type(got) == type(value),
              "json, corrida.%s: %r, se esperaba %r" % (key, got, value))
    got_employees = document["empleados"]
    check(len(got_employees) == len(employees), "json: %d empleados" % len(got_employees))
    for got, want in zip(got_employees, employees):
        check(list(got) == COLUMNS, "json: claves del empleado %s" % list(got))
        for name in COLUMNS:
            value = got.get(name)
            ok = value == want[name] and (isinstance(value, bool) == (name in FLAGS))
            check(ok, "json, %s.%s: %r, se esperaba %r" % (want["EMPLEADO"], name, value, want[name]))


def expect_refused(status, words, *args):
    result = kvpl3_run("exportar", *args)
    err = result.stderr.decode()
    check(result.returncode == status and words in err and err.count("\n") == 1,
          "kvpl3 exportar %s: estado %d, %r (se esperaba %d y %r)" %
          (" ".join(args), result.returncode, err, status, words))


try:
    check(kvpl3_run("init", "--demo").returncode == 0, "kvpl3 init --demo falló")
    query_update = "UPDATE EMP SET APELLIDOS = '%s' WHERE EMPLEADO = 'E0003'" % \
        HOSTILE_SURNAME.replace("'", "''")
    if engine == "postgres":
        subprocess.run([psql, "-q", db, "-c", query_update], check=True, timeout=DEADLINE_SECONDS)
    else:
        with sqlite3.connect(db) as connection:
            connection.execute(query_update)
            # SQLite keeps the bytes of a Latin-1 name that reached it
            # unconverted: 'Peña' with ñ as the byte 0xF1.
            connection.execute("UPDATE EMP SET APELLIDOS = CAST(X'5065F161' AS TEXT), "
                               "NOMBRES = 'Luis' || char(9) || 'Alberto' WHERE EMPLEADO = 'E0004'")
    result = kvpl3_run("calcular", "--web", "--instalacion", work + "/", *PERIOD)
    check(result.returncode == 0, "la corrida falló: %s" % result.stderr.decode())
    employees = expected_employees(1)
    check(len(employees) > 20, "la corrida guardó %d resultados" % len(employees))
    e0002 = [e for e in employees if e["EMPLEADO"] == "E0002"]
    check(e0002 and (e0002[0]["PORC_ANTES"], e0002[0]["PORC_NUEVO"], e0002[0]["DIFERENCIA"]) ==
          (7.5, 10.43, 2.93), "E0002: %s" % e0002)
    if engine == "sqlite":
        e0004 = [e for e in employees if e["EMPLEADO"] == "E0004"]
        check(e0004 and e0004[0]["NOMBRE"] == "Pe\ufffda Luis Alberto", "E0004: %s" % e0004)
    e0003 = [e for e in employees if e["EMPLEADO"] == "E0003"]
    check(e0003 and e0003[0]["NOMBRE"].startswith(HOSTILE_SURNAME + " "), "E0003: %s" % e0003)

    result = kvpl3_run("exportar", "--corrida", "1", "--formato", "xlsx")
    check(result.returncode == 0 and result.stdout.decode() ==
          "Corrida 1 exportada a corrida-1.xlsx: %d empleados.\n" % len(employees),
          "exportar xlsx: %d %r %r" % (result.returncode, result.stdout, result.stderr))
    check_workbook(os.path.join(work, "corrida-1.xlsx"), 1, employees)

    check(kvpl3_run("exportar", "--corrida", "1", "--formato", "csv", "--archivo",
                    "r.csv").returncode == 0, "exportar csv falló")
    with open(os.path.join(work, "r.csv"), "rb") as f:
        check_csv(f.read(), employees, ";", ",", "csv con ;")
    result = kvpl3_run("exportar", "--corrida", "1", "--formato", "csv", "--separador", ",",
                       "--archivo", "-")
    check(result.returncode == 0, "exportar csv con , falló")
    check_csv(result.stdout, employees, ",", ".", "csv con ,")

    result = kvpl3_run("exportar", "--corrida", "1", "--formato", "json", "--archivo", "-")
    check(result.returncode == 0, "exportar json falló")
    check_json(result.stdout, 1, employees)

    # A simulation applied: its register row says so in the second sheet.
    check(kvpl3_run("calcular", "--web", "--simular", "--instalacion", work + "/",
                    *PERIOD).returncode == 0, "la simulación falló")
    check(kvpl3_run("exportar", "--corrida", "2", "--formato", "xlsx", "--archivo",
                    "sim.xlsx").returncode == 0, "exportar la simulación falló")
    check_workbook(os.path.join(work, "sim.xlsx"), 2, expected_employees(2))

    # An employee no longer in EMP: the name the run's line wrote, no date.
    gone = "DELETE FROM EMP WHERE EMPLEADO = 'E0005'"
    if engine == "postgres":
        subprocess.run([psql, "-q", db, "-c", gone], check=True, timeout=DEADLINE_SECONDS)
    else:
        with sqlite3.connect(db) as connection:
            connection.execute(gone)
    recorded = query("SELECT NOMBRE FROM RESULTADOS WHERE CORRIDA = 1 AND EMPLEADO = 'E0005'")
    result = kvpl3_run("exportar", "--corrida", "1", "--formato", "json", "--archivo", "-")
    left = [e for e in json.loads(result.stdout)["empleados"] if e["EMPLEADO"] == "E0005"]
    check(recorded and left and left[0]["NOMBRE"] == recorded[0][0] and
          left[0]["F_ANTIGUEDAD"] is None, "E0005 sin fila en EMP: %s / %s" % (left, recorded))

    # A run refused at its filter keeps its register row and no results.
    failed = kvpl3_run("calcular", "--web", "--instalacion", work + "/", *PERIOD, "--filtro",
                       "NO_EXISTE = 1")
    check(failed.returncode != 0, "la corrida con el filtro malo no falló")
    failed_id = int(query("SELECT MAX(ID) FROM CORRIDAS")[0][0])
    before = sorted(os.listdir(work))
    expect_refused(11, "la corrida %d no tiene resultados" % failed_id, "--corrida",
                   str(failed_id), "--formato", "csv")
    expect_refused(11, "la corrida 99 no existe", "--corrida", "99", "--formato", "json")
    expect_refused(2, "--formato no es xlsx, csv ni json: 'pdf'", "--corrida", "1", "--formato",
                   "pdf")
    expect_refused(2, "--separador es solo para --formato csv", "--corrida", "1", "--formato",
                   "json", "--separador", ",")
    expect_refused(2, "--separador no es ; ni ,", "--corrida", "1", "--formato", "csv",
                   "--separador", "tab")
    expect_refused(2, "salida estándar", "--corrida", "1", "--formato", "xlsx", "--archivo", "-")
    expect_refused(2, "falta la opción obligatoria --formato", "--corrida", "1")
    check(sorted(os.listdir(work)) == before, "un exportar rechazado dejó archivos: %s" %
          sorted(set(os.listdir(work)) - set(before)))
    # A folder that does not exist: the reason, and no file left.
    expect_refused(1, "no se pudo", "--corrida", "1", "--formato", "xlsx", "--archivo",
                   "no/existe.xlsx")
    expect_refused(1, "no se pudo", "--corrida", "1", "--formato", "csv", "--archivo",
                   "no/existe.csv")
    # A disk that fills up while the file is written: one Spanish line that
    # says so, and no file, whole or partial, left behind.
    if engine == "sqlite":
        full = os.path.join(work, "lleno")
        os.mkdir(full)
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", full],
                              capture_output=True, text=True) if os.geteuid() == 0 else None
        if made is None or made.returncode != 0:
            print("SE OMITE el disco lleno: no se puede montar un tmpfs (%s)" %
                  ("no es root" if made is None else made.stderr.strip()))
        else:
            try:
                for kind in ("xlsx", "json"):
                    target = os.path.join(full, "r." + kind)
                    expect_refused(1, "no se pudo escribir el %s '%s': no queda espacio en el disco"
                                   % ("libro" if kind == "xlsx" else "archivo", target),
                                   "--corrida", "1", "--formato", kind, "--archivo", target)
                    check(os.listdir(full) == [], "el disco lleno quedó con %s" % os.listdir(full))
            finally:
                subprocess.run(["umount", full])
finally:
    command_db.close()

if failures:
    print("%d fallas" % len(failures))
    sys.exit(1)
print("exportar: libro, csv y json iguales a los resultados guardados (%s)" % engine)
