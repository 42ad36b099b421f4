#!/usr/bin/env bash
# kvpl3 check: warnings ("aviso:") are printed but leave the exit status at 0
# and the closing "Sin problemas encontrados."; a problem still exits 1.
set -u
kvpl3=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

db=$work/nomina.db
"$kvpl3" init --db "$db" --demo >/dev/null || { echo "init failed"; exit 1; }
# A second concept with its tax unit but without the current-law caps.
"$kvpl3" set --db "$db" --concepto RF09 --clave RetVlrUVT --valor 52374 >/dev/null

out=$("$kvpl3" check --db "$db" --ano 2026 2>&1); status=$?
[ "$status" -eq 0 ] || fail "warnings only: status $status, want 0: $out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "Sin problemas encontrados." ] ||
  fail "warnings only: the last line is not the all-clear: $out"
printf '%s\n' "$out" | grep -qx "aviso: POLITICA RF09: el año 2026 se rige por la Ley 2277 de 2022 y faltan RetTopExnUVT (790), RetTopGlbPor (40), RetTopGlbUVT (1340); se calcula sin esos topes" ||
  fail "the warning of RF09 is missing: $out"

# With the caps set the concept has nothing to warn about.
for setting in RetTopExnUVT:790 RetTopGlbPor:40 RetTopGlbUVT:1340; do
  "$kvpl3" set --db "$db" --concepto RF09 --clave "${setting%%:*}" --valor "${setting#*:}" >/dev/null
done
out=$("$kvpl3" check --db "$db" --ano 2026 2>&1)
if printf '%s\n' "$out" | grep -q "RF09"; then fail "RF09 still warned about: $out"; fi
# For a year before the law they are a warning again.
out=$("$kvpl3" check --db "$db" --ano 2022 2>&1)
printf '%s\n' "$out" | grep -qx "aviso: POLITICA RF09 RetTopGlbPor: es un tope de la Ley 2277 de 2022, que rige desde 2023, y el año es 2022; la corrida lo aplica igual" ||
  fail "the warning for 2022 is missing: $out"

# A real problem next to the warnings still fails the check.
"$kvpl3" set --db "$db" --concepto RF09 --clave RetTopGlbUVT --valor mil >/dev/null
out=$("$kvpl3" check --db "$db" --ano 2026 2>&1); status=$?
[ "$status" -eq 1 ] || fail "a problem: status $status, want 1: $out"
printf '%s\n' "$out" | grep -q "Sin problemas" && fail "a problem reported as none: $out"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "check warnings passed"
