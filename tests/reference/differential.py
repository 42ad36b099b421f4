#!/usr/bin/env python3
"""Differential test: the kvpl3 command against the reference model.

usage: differential.py PATH_TO_KVPL3 [N] [SEED] [--known FILE] [--jobs J]

For each of N seeds starting at SEED it makes a fresh database with
`kvpl3 init` (run once, then copied), fills it with the seed's generated payroll, keeps a copy, makes
one web run with the command and one with the reference model on the copy, and
compares the log lines, the export file and the EMP and EMV rows. The first
difference of a seed is printed as a unified diff. Seeds listed in the known
file (suspected faults of the command, one seed per line with its reason) are
run and reported but do not fail the test. Exit status 0 when every other seed
agrees.
"""

import argparse
import atexit
import concurrent.futures
import difflib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import generate_payroll  # noqa: E402
import kvpl3_reference  # noqa: E402


def rows(db):
    con = sqlite3.connect(db)
    try:
        emp = ['%s|%r|%s' % r for r in con.execute(
            "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO")]
        emv = ['%s|%s|%s|%s' % r for r in con.execute(
            "SELECT EMPLEADO, VARIABLE, VALOR, COD_NOM FROM EMV ORDER BY EMPLEADO, VARIABLE")]
    finally:
        con.close()
    return emp, emv


def lines_of(text):
    parts = text.split('\n')
    if parts and parts[-1] == '':
        parts.pop()
    return parts


def run_command(kvpl3, db, inst, options):
    args = [kvpl3, 'run', '--web', '--db', db, '--instalacion', inst,
            '--usuario', options['usuario'], '--concepto', options['concepto'],
            '--desde', options['desde'], '--hasta', options['hasta']]
    if options.get('ano'):
        args += ['--ano', options['ano']]
    if options.get('filtro'):
        args += ['--filtro', options['filtro']]
    if options.get('version'):
        args += ['--version-texto', options['version']]
    run = subprocess.run(args, capture_output=True, text=True)
    log = subprocess.run([kvpl3, 'log', '--db', db], capture_output=True, text=True)
    export_path = inst + 'KVPL3' + options['usuario'] + '.txt'
    export = []
    if os.path.exists(export_path):
        with open(export_path, encoding='utf-8', newline='') as f:
            export = lines_of(f.read())
    return {'status': str(run.returncode), 'log': lines_of(log.stdout), 'export': export,
            'stderr': run.stderr}


_fresh_lock = threading.Lock()
_fresh = {}


def init_database(kvpl3, db):
    """Makes db the database `kvpl3 init` makes: the command runs once into a
    file of its own and each call copies that file, which spares the start of
    the command (slow under the sanitizers) for every seed; a new database is
    the same whichever `kvpl3 init` made it. Returns None, or the command's
    error text."""
    with _fresh_lock:
        if kvpl3 not in _fresh:
            folder = tempfile.mkdtemp(prefix='kvpl3init')
            atexit.register(shutil.rmtree, folder, True)
            path = os.path.join(folder, 'new.db')
            init = subprocess.run([kvpl3, 'init', '--db', path], capture_output=True, text=True)
            _fresh[kvpl3] = (path, None) if init.returncode == 0 else (None, init.stderr)
        path, error = _fresh[kvpl3]
    if error is None:
        shutil.copyfile(path, db)
    return error


def check_seed(kvpl3, seed):
    """Returns (seed, None) when both sides agree, else (seed, report text)."""
    work = tempfile.mkdtemp(prefix='kvpl3diff')
    try:
        db = os.path.join(work, 'cmd.db')
        ref_db = os.path.join(work, 'ref.db')
        inst = os.path.join(work, 'inst') + '/'
        os.mkdir(inst)
        error = init_database(kvpl3, db)
        if error is not None:
            return seed, 'init failed: ' + error
        options = generate_payroll.fill(db, seed)
        shutil.copyfile(db, ref_db)
        got = run_command(kvpl3, db, inst, options)
        ref = kvpl3_reference.run_reference(
            ref_db, options['concepto'], options['desde'], options['hasta'], options.get('ano'),
            options.get('filtro', ''), options['usuario'], inst, options.get('version', ''))
        got['emp'], got['emv'] = rows(db)
        want = {'status': str(ref.exit_status), 'log': ref.log, 'export': ref.export}
        want['emp'], want['emv'] = rows(ref_db)
        for part in ('status', 'log', 'export', 'emp', 'emv'):
            a = got[part] if isinstance(got[part], list) else [got[part]]
            b = want[part] if isinstance(want[part], list) else [want[part]]
            if a != b:
                diff = '\n'.join(difflib.unified_diff(b, a, 'reference.' + part,
                                                      'kvpl3.' + part, lineterm='', n=2))
                extra = ('\n--- stderr\n' + got['stderr']) if part == 'status' else ''
                return seed, 'options %r\n%s%s' % (options, diff, extra)
        return seed, None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_known(path):
    known = {}
    if path and os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            for line in f:
                line = line.split('#', 1)
                seed = line[0].strip()
                if seed:
                    known[int(seed)] = line[1].strip() if len(line) > 1 else ''
    return known


def run_seeds(check, a, known, where=''):
    """Checks the seeds a.seed .. a.seed + a.n - 1 with check(seed), which
    gives (seed, None) when both sides agree and (seed, report) otherwise;
    prints the reports and a summary and returns the exit status: 1 when a
    mismatch is not a known one."""
    seeds = list(range(a.seed, a.seed + a.n))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for seed, report in pool.map(check, seeds):
            results[seed] = report
    failed, known_hit, known_fixed = [], [], []
    for seed in seeds:
        report = results[seed]
        if report is None:
            if seed in known:
                known_fixed.append(seed)
            continue
        if seed in known:
            known_hit.append(seed)
            if a.quiet_known:
                continue
            print('=== seed %d (known: %s)' % (seed, known[seed]))
        else:
            failed.append(seed)
            print('=== seed %d' % seed)
        print(report)
    agreed = len(seeds) - len(failed) - len(known_hit)
    print('--- %d seeds%s: %d agree, %d known mismatches, %d new mismatches%s'
          % (len(seeds), where, agreed, len(known_hit), len(failed),
             (' (%s)' % ' '.join(map(str, failed))) if failed else ''))
    if known_fixed:
        print('--- known mismatches that now agree: %s' % ' '.join(map(str, known_fixed)))
    return 1 if failed else 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('kvpl3')
    ap.add_argument('n', nargs='?', type=int, default=50)
    ap.add_argument('seed', nargs='?', type=int, default=1)
    ap.add_argument('--known', default=os.path.join(HERE, 'known_mismatches.txt'))
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    ap.add_argument('--quiet-known', action='store_true',
                    help='do not print the diffs of known mismatches')
    a = ap.parse_args(argv)
    return run_seeds(lambda seed: check_seed(a.kvpl3, seed), a, read_known(a.known))


if __name__ == '__main__':
    sys.exit(main())
