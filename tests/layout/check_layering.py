#!/usr/bin/env python3
"""Fails on any project include that breaks the layering table.

The table is read from docs/conventions.md (the rows between the markers
"<!-- layering -->" and "<!-- /layering -->"): each row names a folder and
the folders its files may include. A file belongs to the longest folder of
the table that holds it; an include belongs to the longest folder that holds
the included path. Folders not in the table are not checked.

Usage: check_layering.py SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    text = open(path, encoding='utf-8').read()
    start, end = text.find('<!-- layering -->'), text.find('<!-- /layering -->')
    if start < 0 or end < 0:
        raise SystemExit('%s: no layering table between the markers' % path)
    table = {}
    for line in text[start:end].splitlines():
        cells = [c.strip().strip('`') for c in line.strip().strip('|').split('|')]
        if len(cells) != 2 or cells[0] in ('folder', '') or set(cells[0]) <= set('-: '):
            continue
        table[cells[0]] = {c.strip().strip('`') for c in cells[1].split(',') if c.strip()}
    return table


def folder_of(path, folders):
    best = None
    for f in folders:
        if path == f or path.startswith(f + '/'):
            if best is None or len(f) > len(best):
                best = f
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    table = read_table(os.path.join(root, 'docs', 'conventions.md'))
    folders = list(table)
    problems = []
    checked = 0
    for top in folders:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                own = folder_of(path, folders)
                if own != top:
                    continue  # a deeper row of the table owns it
                checked += 1
                with open(os.path.join(root, path), encoding='utf-8') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = folder_of(m.group(1), folders)
                        if target is None or target == own or target in table[own]:
                            continue
                        problems.append('%s:%d: %s (in %s) includes %s (in %s)' %
                                        (path, number, path, own, m.group(1), target))
    for p in problems:
        print(p)
    if checked == 0:
        print('no file was checked: is the table right?')
        return 1
    print('%d files checked, %d includes against the layering' % (checked, len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
