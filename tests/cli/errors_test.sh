#!/usr/bin/env bash
# Each case: the command, the exit status and a part of the one stderr line.
set -u
kvpl3=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
"$kvpl3" init --db "$work/ok.db" >/dev/null
touch "$work/empty.db"

expect() {
  local status=$1 text=$2
  shift 2
  local err
  err=$("$@" </dev/null 2>&1 >/dev/null)
  local got=$?
  local lines
  lines=$(printf '%s' "$err" | grep -c '')
  if [ "$got" -ne "$status" ] || [[ "$err" != *"$text"* ]] || [ "$lines" -ne 1 ]; then
    echo "FAIL: $* -> status $got (want $status), stderr: $err (want one line with: $text)"
    failures=$((failures + 1))
  fi
}

run=(run --web --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30)
expect 1 "el archivo no existe" "$kvpl3" "${run[@]}" --db "$work/missing.db"
expect 1 "no tiene el esquema" "$kvpl3" "${run[@]}" --db "$work/empty.db"
expect 2 "falta la opción obligatoria --desde" "$kvpl3" run --web --db "$work/ok.db" --concepto RF01 --hasta 2026-11-30
expect 2 "fecha ilegible en --hasta" "$kvpl3" run --web --db "$work/ok.db" --concepto RF01 --desde 2025-12-01 --hasta 30/11/2026
expect 2 "más de 4 caracteres" "$kvpl3" run --web --db "$work/ok.db" --concepto RF011 --desde 2025-12-01 --hasta 2026-11-30
expect 2 "separadores de carpeta" "$kvpl3" "${run[@]}" --db "$work/ok.db" --usuario ../otro
expect 2 "use --si" "$kvpl3" run --db "$work/ok.db" --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30
expect 1 "ya tiene el esquema" "$kvpl3" init --db "$work/ok.db"
expect 1 "no tiene corridas" "$kvpl3" log --db "$work/ok.db"
expect 2 "falta el subcomando" "$kvpl3"

if [ ! -e "$work/KVPL3../otro.txt" ] && [ -z "$(ls "$work" | grep -v '\.db')" ]; then :; else
  echo "FAIL: a refused run left files: $(ls "$work")"; failures=$((failures + 1)); fi
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "all command error cases passed"
