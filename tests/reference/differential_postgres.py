#!/usr/bin/env python3
"""Differential test on the PostgreSQL store: kvpl3 against the reference model.

usage: differential_postgres.py PATH_TO_KVPL3 URI_FILE [N] [SEED]
                                [--psql PSQL] [--known FILE] [--jobs J]

URI_FILE holds the URI of a running server's maintenance database
(tests/postgres/pg_server.sh writes it). For each of N seeds starting at SEED
the seed's payroll is built in a SQLite file exactly as differential.py does,
a database of its own is created on the server and set up with `kvpl3 init`,
every table's rows are copied into it unchanged, and one web run of the
command on that database is compared with the reference model's run on the
SQLite file: the log lines, the export file and the EMP and EMV rows.

The copy keeps every value exact: the rows are read with Python's sqlite3
module, doubles are written with repr() (the shortest text that reads back as
the same double, which the server's float8 input reads back bit for bit),
NULL is an unquoted empty field and every text is quoted, so an empty text
stays an empty text. The rows are loaded with psql's \\copy in the order the
SQLite file holds them, which is the order the employees were added.

Seeds listed in the known file (faults of the PostgreSQL store, one seed per
line with its reason) are run and reported but do not fail the test.
"""

import argparse
import difflib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import differential  # noqa: E402
import generate_payroll  # noqa: E402
import kvpl3_reference  # noqa: E402

# Every table of the schema, parents before children.
TABLES = ('EMP', 'PRF', 'POLITICA', 'PAGOS', 'AGRUPACION', 'AUSENCIAS', 'VARTRAB',
          'PARAM_TRIB', 'TABLA_IMP', 'VSY', 'TNM', 'EMV', 'CORRIDAS', 'RRU')
# Tables whose ID column the database numbers itself.
NUMBERED = ('CORRIDAS', 'RRU')

_database_lock = threading.Lock()


def csv_field(value):
    if value is None:
        return ''
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, int):
        return str(value)
    if isinstance(value, bytes):
        raise ValueError('a BLOB value cannot be copied: %r' % value)
    return '"' + value.replace('"', '""') + '"'


def export_tables(sqlite_path, folder):
    """Writes one CSV file per non-empty table; returns [(table, columns, path)]."""
    out = []
    con = sqlite3.connect(sqlite_path)
    try:
        for table in TABLES:
            cur = con.execute('SELECT * FROM %s ORDER BY rowid' % table)
            columns = [d[0] for d in cur.description]
            data = cur.fetchall()
            if not data:
                continue
            path = os.path.join(folder, table + '.csv')
            with open(path, 'w', encoding='utf-8', newline='') as f:
                for row in data:
                    f.write(','.join(csv_field(v) for v in row) + '\n')
            out.append((table, columns, path))
    finally:
        con.close()
    return out


def database_uri(server, name):
    return server.replace('///postgres', '///' + name, 1)


def psql(psql_path, uri, *args, stdin=None):
    return subprocess.run([psql_path, '-qAtX', '-v', 'ON_ERROR_STOP=1', uri, *args],
                          input=stdin, capture_output=True, text=True)


def create_database(psql_path, server, name):
    # CREATE DATABASE copies template1, which two creations at the same
    # moment may find busy; one at a time.
    with _database_lock:
        return psql(psql_path, server, '-c', 'CREATE DATABASE %s' % name)


def drop_database(psql_path, server, name):
    psql(psql_path, server, '-c', 'DROP DATABASE IF EXISTS %s WITH (FORCE)' % name)


def copy_into(psql_path, uri, exported):
    """Loads the CSV files; returns None or an error text."""
    counts = psql(psql_path, uri, '-c', ' UNION ALL '.join(
        "SELECT '%s', count(*) FROM %s" % (t, t) for t in TABLES))
    if counts.returncode != 0:
        return 'counting rows failed: ' + counts.stderr
    busy = [line for line in counts.stdout.split('\n') if line and not line.endswith('|0')]
    if busy:
        return 'kvpl3 init left rows in: %s' % ', '.join(busy)
    script = ['BEGIN;']
    for table, columns, path in exported:
        script.append("\\copy %s (%s) FROM '%s' WITH (FORMAT csv)"
                      % (table, ', '.join(columns), path))
        if table in NUMBERED:
            script.append("SELECT setval(pg_get_serial_sequence('%s', 'id'), max(ID)) FROM %s;"
                          % (table.lower(), table))
    script.append('COMMIT;')
    load = psql(psql_path, uri, stdin='\n'.join(script) + '\n')
    if load.returncode != 0:
        return 'copying the rows failed: ' + load.stderr
    return None


def exact(value):
    # repr tells -0.0 from 0.0 and 1.0 from 1; None stays apart from ''.
    return (type(value).__name__, repr(value))


def served_value(value, kind):
    if value is None or kind not in ('REAL', 'INTEGER'):
        return value
    return float(value) if kind == 'REAL' else int(value)


def verify_copy(psql_path, uri, sqlite_path):
    """Reads every table back from the server; returns None when each holds
    the same rows as the SQLite file, value for value, else the difference."""
    query = 'SELECT json_build_object(%s)' % ', '.join(
        "'%s', (SELECT coalesce(json_agg(t), '[]') FROM %s t)" % (t, t) for t in TABLES)
    got = psql(psql_path, uri, '-c', query)
    if got.returncode != 0:
        return 'reading the copy back failed: ' + got.stderr
    # Numbers stay texts here and are read by their column's type: JSON
    # writes the double 100 as 100 and -0 as -0.
    served = json.loads(got.stdout, parse_int=str, parse_float=str)
    con = sqlite3.connect(sqlite_path)
    try:
        for table in TABLES:
            kinds = {c[1]: c[2].upper() for c in con.execute('PRAGMA table_info(%s)' % table)}
            cur = con.execute('SELECT * FROM %s' % table)
            columns = [d[0] for d in cur.description]
            want = sorted(tuple(exact(v) for v in row) for row in cur.fetchall())
            have = sorted(tuple(exact(served_value(row[c.lower()], kinds[c])) for c in columns)
                          for row in served[table])
            if want != have:
                diff = '\n'.join(difflib.unified_diff(
                    [repr(r) for r in want], [repr(r) for r in have],
                    'sqlite.' + table, 'postgres.' + table, lineterm='', n=1))
                return 'the copy of %s differs:\n%s' % (table, diff)
    finally:
        con.close()
    return None


def pg_rows(psql_path, uri):
    """EMP and EMV rows in the same lines as differential.rows() gives."""
    query = ("SELECT json_build_object("
             "'emp', (SELECT coalesce(json_agg(json_build_array(EMPLEADO, PORC_RFTE, PROCEDIMTO)"
             " ORDER BY EMPLEADO), '[]') FROM EMP),"
             "'emv', (SELECT coalesce(json_agg(json_build_array(EMPLEADO, VARIABLE, VALOR, COD_NOM)"
             " ORDER BY EMPLEADO, VARIABLE), '[]') FROM EMV))")
    got = psql(psql_path, uri, '-c', query)
    if got.returncode != 0:
        raise RuntimeError('reading EMP and EMV failed: ' + got.stderr)
    data = json.loads(got.stdout)
    emp = ['%s|%r|%s' % tuple(float(v) if i == 1 and v is not None else v
                              for i, v in enumerate(r)) for r in data['emp']]
    emv = ['%s|%s|%s|%s' % tuple(r) for r in data['emv']]
    return emp, emv


def check_seed(kvpl3, psql_path, server, seed):
    """Returns (seed, None) when both sides agree, else (seed, report text)."""
    work = tempfile.mkdtemp(prefix='kvpl3pgdiff')
    name = 'kvpl3_ref_%d_%d' % (os.getpid(), seed)
    try:
        # The server's user reads the CSV files only through psql, so the
        # folder needs no wider rights.
        ref_db = os.path.join(work, 'ref.db')
        inst = os.path.join(work, 'inst') + '/'
        os.mkdir(inst)
        error = differential.init_database(kvpl3, ref_db)
        if error is not None:
            return seed, 'init failed: ' + error
        options = generate_payroll.fill(ref_db, seed)
        exported = export_tables(ref_db, work)
        created = create_database(psql_path, server, name)
        if created.returncode != 0:
            return seed, 'CREATE DATABASE failed: ' + created.stderr
        uri = database_uri(server, name)
        init = subprocess.run([kvpl3, 'init', '--db', uri], capture_output=True, text=True)
        if init.returncode != 0:
            return seed, 'init on PostgreSQL failed: ' + init.stderr
        error = copy_into(psql_path, uri, exported) or verify_copy(psql_path, uri, ref_db)
        if error:
            return seed, error
        got = differential.run_command(kvpl3, uri, inst, options)
        got['emp'], got['emv'] = pg_rows(psql_path, uri)
        ref = kvpl3_reference.run_reference(
            ref_db, options['concepto'], options['desde'], options['hasta'], options.get('ano'),
            options.get('filtro', ''), options['usuario'], inst, options.get('version', ''))
        want = {'status': str(ref.exit_status), 'log': ref.log, 'export': ref.export}
        want['emp'], want['emv'] = differential.rows(ref_db)
        for part in ('status', 'log', 'export', 'emp', 'emv'):
            a = got[part] if isinstance(got[part], list) else [got[part]]
            b = want[part] if isinstance(want[part], list) else [want[part]]
            if a != b:
                diff = '\n'.join(difflib.unified_diff(b, a, 'reference.' + part,
                                                      'kvpl3-postgres.' + part, lineterm='', n=2))
                extra = ('\n--- stderr\n' + got['stderr']) if part == 'status' else ''
                return seed, 'options %r\n%s%s' % (options, diff, extra)
        return seed, None
    finally:
        drop_database(psql_path, server, name)
        shutil.rmtree(work, ignore_errors=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('kvpl3')
    ap.add_argument('uri_file')
    ap.add_argument('n', nargs='?', type=int, default=50)
    ap.add_argument('seed', nargs='?', type=int, default=1)
    ap.add_argument('--psql', default='psql')
    ap.add_argument('--known', default=os.path.join(HERE, 'known_mismatches_postgres.txt'))
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    ap.add_argument('--quiet-known', action='store_true',
                    help='do not print the diffs of known mismatches')
    a = ap.parse_args(argv)
    with open(a.uri_file, encoding='utf-8') as f:
        server = f.read().strip()
    return differential.run_seeds(lambda seed: check_seed(a.kvpl3, a.psql, server, seed), a,
                                  differential.read_known(a.known), ' on PostgreSQL')


if __name__ == '__main__':
    sys.exit(main())
