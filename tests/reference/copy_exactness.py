#!/usr/bin/env python3
"""The copy of differential_postgres.py keeps every value exact.

usage: copy_exactness.py PATH_TO_KVPL3 URI_FILE [--psql PSQL]

A SQLite file made by `kvpl3 init` gets rows whose values a careless copy
would change (doubles that need 17 digits, -0.0, the smallest subnormal, a
text that is empty next to a NULL, quotes, commas, line breaks, trailing
blanks); they are copied into a fresh PostgreSQL database and read back,
and must be the same values, bit for bit. A copy that prints doubles with
fewer digits, or that writes an empty text as NULL, is caught here.
"""

import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import differential_postgres as dp  # noqa: E402

PAYMENTS = [
    ('E1', 'SAL', '2026-01-31', 0.1 + 0.2),
    ('E1', 'SAL', '2026-02-28', -0.0),
    ('E1', 'BON', '', 5e-324),
    ('E1', 'BON', None, 1234567.8901234567),
    ('E1 ', 'B"2,\n', '2026-02-30', 1.7976931348623157e308),
    ('E2', 'SAL', '2026-03-31', None),
]
EMPLOYEES = [
    ('E1', 'PÉREZ  ', 'ANA', '', 1 / 3),
    ('E2', '', 'LUIS "EL" , X', ' ', 2.0 ** -1074 * 3),
]
VARIABLES = [
    ('E1', 'V1', '', None),
    ('E1', 'V2', None, ''),
    ('E2', 'V1', 'line\nbreak', 'N1'),
]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('kvpl3')
    ap.add_argument('uri_file')
    ap.add_argument('--psql', default='psql')
    a = ap.parse_args(argv)
    with open(a.uri_file, encoding='utf-8') as f:
        server = f.read().strip()
    work = tempfile.mkdtemp(prefix='kvpl3copy')
    name = 'kvpl3_copy_%d' % os.getpid()
    try:
        db = os.path.join(work, 'payroll.db')
        subprocess.run([a.kvpl3, 'init', '--db', db], check=True, capture_output=True)
        con = sqlite3.connect(db)
        con.executemany('INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, PROCEDIMTO, PORC_RFTE)'
                        ' VALUES (?,?,?,?,?)', EMPLOYEES)
        con.executemany('INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (?,?,?,?)',
                        PAYMENTS)
        con.executemany('INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, COD_NOM) VALUES (?,?,?,?)',
                        VARIABLES)
        con.commit()
        con.close()
        created = dp.create_database(a.psql, server, name)
        if created.returncode != 0:
            print('CREATE DATABASE failed: ' + created.stderr)
            return 1
        uri = dp.database_uri(server, name)
        subprocess.run([a.kvpl3, 'init', '--db', uri], check=True, capture_output=True)
        error = dp.copy_into(a.psql, uri, dp.export_tables(db, work))
        error = error or dp.verify_copy(a.psql, uri, db)
        if error:
            print(error)
            return 1
        print('copied %d employees, %d payments, %d variables exactly'
              % (len(EMPLOYEES), len(PAYMENTS), len(VARIABLES)))
        return 0
    finally:
        dp.drop_database(a.psql, server, name)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
