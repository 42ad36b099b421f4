#!/usr/bin/env python3
"""A simulation followed by `kvpl3 aplicar` against a plain run.

usage: simulate_apply.py PATH_TO_KVPL3 [N] [SEED] [--postgres URI_FILE --psql PSQL]

For each of N seeds starting at SEED the seed's payroll is generated (as
differential.py does) into two databases of one engine: SQLite files, or,
with --postgres, two databases of their own on the running test server,
filled with a copy of the rows as differential_postgres.py makes it. One
database gets a plain web run; the other a web run with --simular, then
`kvpl3 aplicar` of that simulation. Both must end the same: the exit status,
the log lines, the export file's content (the simulation's under its
"-simulacion" name) and the export kept with the run, the EMP and EMV rows,
and the results rows of the run.
"""

import argparse
import difflib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import differential  # noqa: E402
import differential_postgres  # noqa: E402
import generate_payroll  # noqa: E402

# What both databases must hold in the end, one text line per row.
QUERIES = {
    'emp': "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO",
    'emv': "SELECT EMPLEADO, VARIABLE, VALOR, COD_NOM FROM EMV ORDER BY EMPLEADO, VARIABLE",
    'results': "SELECT CORRIDA, ORDEN, EMPLEADO, NOMBRE, PROC_ANTES, PORC_ANTES, PROC_MOSTRADO, "
               "PORC_MOSTRADO, PROC_NUEVO, PORC_NUEVO, ACTUALIZADO, BASE_TOTAL, OTROS_ING, "
               "PENSIONES, VIVIENDA, SALUD_PREP, DEPENDIENTES, BASE_SALUD, RENTAS_EXENTAS, BASE, "
               "SAL_EXENTO, BASE_GRAVABLE, BASE_MES, BASE_UVT, DIVISOR FROM RESULTADOS "
               "ORDER BY CORRIDA, ORDEN",
    'variables': "SELECT CORRIDA, ORDEN, EMPLEADO, VARIABLE, NUEVA, VALOR_ANTES, VALOR, COD_NOM "
                 "FROM RESULTADOS_EMV ORDER BY CORRIDA, ORDEN",
    'kept_export': "SELECT ID, PROCESADOS, RESULTADO, GUARDADA, CONTENIDO FROM CORRIDAS ORDER BY ID",
    # The export itself, kept in pieces by the first run that has one.
    'kept_pieces': "SELECT CORRIDA, ORDEN, BYTES, TEXTO FROM KVPL3_SALIDAS ORDER BY CORRIDA, ORDEN",
}


def sqlite_rows(db, query):
    con = sqlite3.connect(db)
    try:
        return ['|'.join(repr(v) for v in row) for row in con.execute(query)]
    finally:
        con.close()


def pg_rows(psql_path, uri, query):
    got = differential_postgres.psql(psql_path, uri, '-F', '\x1f', '-R', '\x1e', '-c', query)
    if got.returncode != 0:
        raise RuntimeError('reading failed: ' + got.stderr)
    return [r for r in got.stdout.rstrip('\n').split('\x1e') if r]


def run(kvpl3, db, inst, options, simulate):
    args = [kvpl3, 'run', '--web', '--db', db, '--instalacion', inst,
            '--usuario', options['usuario'], '--concepto', options['concepto'],
            '--desde', options['desde'], '--hasta', options['hasta']]
    for option, key in (('--ano', 'ano'), ('--filtro', 'filtro'), ('--version-texto', 'version')):
        if options.get(key):
            args += [option, options[key]]
    if simulate:
        args.append('--simular')
    done = subprocess.run(args, capture_output=True, text=True)
    log = subprocess.run([kvpl3, 'log', '--db', db], capture_output=True, text=True)
    name = 'KVPL3' + options['usuario'] + ('-simulacion' if simulate else '') + '.txt'
    export = None
    if os.path.exists(inst + name):
        with open(inst + name, encoding='utf-8', newline='') as f:
            export = differential.lines_of(f.read())
    # The log names the export folder, which differs between the two.
    lines = [line.replace(inst, '@INST@/') for line in differential.lines_of(log.stdout)]
    return {'status': str(done.returncode), 'log': lines, 'export': export,
            'stderr': done.stderr}


def compare(seed, options, plain, simulated):
    for part in sorted(plain):
        if plain[part] != simulated[part]:
            a = plain[part] if isinstance(plain[part], list) else [repr(plain[part])]
            b = simulated[part] if isinstance(simulated[part], list) else [repr(simulated[part])]
            diff = '\n'.join(difflib.unified_diff(a, b, 'run.' + part, 'simulated+applied.' + part,
                                                  lineterm='', n=2))
            return seed, 'options %r\n%s' % (options, diff)
    return seed, None


def check_seed(kvpl3, seed, pg):
    work = tempfile.mkdtemp(prefix='kvpl3sim')
    names = []
    try:
        base = os.path.join(work, 'base.db')
        error = differential.init_database(kvpl3, base)
        if error is not None:
            return seed, 'init failed: ' + error
        options = generate_payroll.fill(base, seed)
        dbs = []
        if pg:
            psql_path, server = pg
            exported = differential_postgres.export_tables(base, work)
            for side in ('run', 'sim'):
                name = 'kvpl3_sim_%d_%d_%s' % (os.getpid(), seed, side)
                created = differential_postgres.create_database(psql_path, server, name)
                if created.returncode != 0:
                    return seed, 'CREATE DATABASE failed: ' + created.stderr
                names.append(name)
                uri = differential_postgres.database_uri(server, name)
                init = subprocess.run([kvpl3, 'init', '--db', uri], capture_output=True, text=True)
                if init.returncode != 0:
                    return seed, 'init on PostgreSQL failed: ' + init.stderr
                error = differential_postgres.copy_into(psql_path, uri, exported)
                if error:
                    return seed, error
                dbs.append(uri)
            rows = lambda db, query: pg_rows(psql_path, db, query)  # noqa: E731
        else:
            for side in ('run', 'sim'):
                path = os.path.join(work, side + '.db')
                shutil.copyfile(base, path)
                dbs.append(path)
            rows = sqlite_rows
        sides = []
        for db, simulate in zip(dbs, (False, True)):
            inst = os.path.join(work, 'inst_' + ('sim' if simulate else 'run')) + '/'
            os.mkdir(inst)
            got = run(kvpl3, db, inst, options, simulate)
            if simulate and got['status'] != '1':
                applied = subprocess.run([kvpl3, 'aplicar', '--db', db, '--corrida', '1'],
                                         capture_output=True, text=True)
                if applied.returncode != 0:
                    return seed, 'options %r\naplicar failed (%d): %s' % (
                        options, applied.returncode, applied.stderr)
            for part, query in QUERIES.items():
                try:
                    got[part] = rows(db, query)
                except (sqlite3.Error, RuntimeError):
                    if part != 'kept_pieces':
                        raise
                    got[part] = ['(no export kept)']
            got.pop('stderr')
            sides.append(got)
        return compare(seed, options, sides[0], sides[1])
    finally:
        if pg:
            for name in names:
                differential_postgres.drop_database(pg[0], pg[1], name)
        shutil.rmtree(work, ignore_errors=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('kvpl3')
    ap.add_argument('n', nargs='?', type=int, default=20)
    ap.add_argument('seed', nargs='?', type=int, default=1)
    ap.add_argument('--postgres', metavar='URI_FILE')
    ap.add_argument('--psql', default='psql')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    a = ap.parse_args(argv)
    a.quiet_known = False
    pg = None
    if a.postgres:
        with open(a.postgres, encoding='utf-8') as f:
            pg = (a.psql, f.read().strip())
    return differential.run_seeds(lambda seed: check_seed(a.kvpl3, seed, pg), a, {},
                                  ' on PostgreSQL' if pg else ' on SQLite')


if __name__ == '__main__':
    sys.exit(main())
