#!/usr/bin/env python3
"""The README's demo, run as written, prints and writes what the README shows.

usage: readme_demo_test.py PATH_TO_KVPL3 README DEMO_SCRIPT

The expected text is read from the README itself, so it cannot drift from
what the command does:
- the commands of the "Running a calculation" section run one after the
  other in an empty folder, with `kvpl3` on the PATH; every one must end with
  status 0, the run must print the first summary line shown and write the
  export file that the README shows the start of;
- the commands of the demo script (all but installing and building) run in
  another empty folder, with the built command where the script expects it;
  the demo run must print exactly the lines shown after "The demo run prints"
  and write the export file whose first lines are the block that starts with
  the "EMPLEADO|" header;
- then the README's trace commands (the block that sets `RetDebugEmp`) run on
  the demo's database and the log must hold the trace of that employee.

In the line "Log de la corrida: ..." single quotes are ignored on both sides,
so the hint may quote its database argument for the shell.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message)


def indented_blocks(lines):
    """The indented blocks of a Markdown text: (index of the line before the
    block, lines of the block without their indentation)."""
    blocks, current, start = [], [], None
    for i, line in enumerate(lines + ['']):
        if line.startswith('    ') and line.strip():
            if not current:
                start = i
            current.append(line[4:])
        elif current:
            blocks.append((start - 1, current))
            current = []
    return blocks


def section(lines, heading):
    """The lines of the section with this level-2 heading, up to the next."""
    try:
        first = lines.index('## ' + heading)
    except ValueError:
        return None
    rest = lines[first + 1:]
    end = next((i for i, line in enumerate(rest) if line.startswith('## ')), len(rest))
    return rest[:end]


def block_after(lines, phrase):
    """The first indented block that follows the first line containing phrase."""
    at = next((i for i, line in enumerate(lines) if phrase in line), None)
    if at is None:
        return None
    return next((block for before, block in indented_blocks(lines) if before >= at), None)


def commands(lines):
    """Shell command lines with their continuations joined."""
    joined, pending = [], ''
    for line in lines:
        if line.rstrip().endswith('\\'):
            pending += line.rstrip()[:-1] + ' '
            continue
        joined.append(pending + line)
        pending = ''
    if pending:
        joined.append(pending)
    return [c for c in joined if c.strip() and not c.lstrip().startswith('#')]


def shell(command, cwd, path):
    env = dict(os.environ, PATH=path + os.pathsep + os.environ.get('PATH', ''))
    return subprocess.run(['bash', '-c', 'set -euo pipefail\n' + command], cwd=cwd, env=env,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)


def run_all(lines, cwd, path, what):
    """Runs each command; returns {command: completed process} or None when one failed."""
    results = {}
    for command in lines:
        result = shell(command, cwd, path)
        results[command] = result
        if result.returncode != 0:
            fail('%s: `%s` ended with status %d: %s' % (what, command.strip(), result.returncode,
                                                          result.stderr.strip()))
            return None
    return results


def without_quotes_in_log_hint(line):
    return line.replace("'", '') if line.startswith('Log de la corrida:') else line


def compare_lines(what, want, got):
    want = [without_quotes_in_log_hint(line) for line in want]
    got = [without_quotes_in_log_hint(line) for line in got]
    if want != got:
        fail('%s differs from the README\n  README:\n%s\n  command:\n%s'
             % (what, '\n'.join('    ' + line for line in want),
                '\n'.join('    ' + line for line in got)))


def export_start(cwd, summary, count, what):
    """The first count lines of the export file that the summary names."""
    named = [line.split(':', 1)[1].strip() for line in summary
             if line.startswith('Archivo de salida:')]
    if len(named) != 1:
        fail('%s: the run names no export file: %r' % (what, summary))
        return None
    path = os.path.join(cwd, named[0])
    if not os.path.isfile(path):
        fail('%s: the export file %s is missing' % (what, path))
        return None
    with open(path, encoding='utf-8', newline='') as f:
        return f.read().split('\n')[:count]


def the_run(results, what):
    runs = [(c, r) for c, r in results.items() if re.search(r'\bkvpl3 run\b', c)]
    if len(runs) != 1:
        fail('%s: expected one `kvpl3 run` command, found %d' % (what, len(runs)))
        return None
    return runs[0][1].stdout.split('\n')[:-1]


def main(argv):
    kvpl3, readme_path, demo_path = (os.path.abspath(a) for a in argv[1:4])
    with open(readme_path, encoding='utf-8') as f:
        readme = f.read().split('\n')
    with open(demo_path, encoding='utf-8') as f:
        demo = f.read().split('\n')

    running = section(readme, 'Running a calculation')
    summary = block_after(readme, 'The demo run prints')
    export = next((block for _, block in indented_blocks(readme)
                   if block[0].startswith('EMPLEADO|')), None)
    trace = next((block for _, block in indented_blocks(readme)
                  if any('RetDebugEmp' in line for line in block)), None)
    for name, found in (('the section "Running a calculation"', running),
                        ('the block after "The demo run prints"', summary),
                        ('the export block', export), ('the trace commands', trace)):
        if not found:
            print('FAIL: the README has no %s' % name)
            return 1
    readme_commands = next((commands(block) for _, block in indented_blocks(running)
                            if any(re.search(r'\bkvpl3 run\b', line) for line in block)), None)
    if not readme_commands:
        print('FAIL: the section "Running a calculation" shows no `kvpl3 run` command')
        return 1

    work = tempfile.mkdtemp(prefix='kvpl3readme')
    try:
        bin_dir = os.path.join(work, 'bin')
        os.mkdir(bin_dir)
        os.symlink(kvpl3, os.path.join(bin_dir, 'kvpl3'))
        # The pager of the README's log command shows the whole text.
        with open(os.path.join(bin_dir, 'less'), 'w') as f:
            f.write('#!/bin/sh\nexec cat "$@"\n')
        os.chmod(os.path.join(bin_dir, 'less'), 0o755)

        # The commands of "Running a calculation".
        folder = os.path.join(work, 'readme')
        os.mkdir(folder)
        results = run_all(readme_commands, folder, bin_dir, 'README')
        if results is not None:
            printed = the_run(results, 'README')
            if printed is not None:
                compare_lines('the first line printed by the README run', summary[:1],
                              printed[:1])
                got = export_start(folder, printed, len(export), 'README run')
                if got is not None:
                    compare_lines('the export file of the README run', export, got)

        # The demo script, without installing and building.
        folder = os.path.join(work, 'demo')
        os.makedirs(os.path.join(folder, 'build', 'cli'))
        os.symlink(kvpl3, os.path.join(folder, 'build', 'cli', 'kvpl3'))
        script = [c for c in commands(demo)
                  if not re.match(r'\s*(bash scripts/|cmake |cd |set )', c)]
        results = run_all(script, folder, bin_dir, 'demo script')
        if results is not None:
            printed = the_run(results, 'demo script')
            if printed is not None:
                compare_lines('what the demo run prints', summary, printed)
                got = export_start(folder, printed, len(export), 'demo run')
                if got is not None:
                    compare_lines('the export file of the demo run', export, got)
            # The trace of one employee, on the demo's database.
            traced = run_all(commands(trace), folder, bin_dir, 'trace commands')
            if traced is not None:
                code = next(shlex.split(c)[shlex.split(c).index('--valor') + 1]
                            for c in traced if '--valor' in c)
                rows = [line.split('|') for line in export if line.startswith(code + '|')]
                log = next(r.stdout for c, r in traced.items() if re.search(r'\bkvpl3 log\b', c))
                if not rows:
                    fail('the README traces %s, which its export block does not show' % code)
                elif 'Inicia Debug para ' + rows[0][1] not in log:
                    fail('the log of the traced run holds no trace of %s (%s)'
                         % (code, rows[0][1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        return 1
    print('the README demo prints and writes what the README shows')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
