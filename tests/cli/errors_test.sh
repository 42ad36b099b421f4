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
expect 2 "subcomando desconocido: 'corre'" "$kvpl3" corre --db "$work/ok.db"
expect 2 "opción desconocida en kvpl3 run: --concept RF01" \
  "$kvpl3" run --web --db "$work/ok.db" --concept RF01 --desde 2025-12-01 --hasta 2026-11-30
expect 2 "argumento no esperado en kvpl3 log: extra" "$kvpl3" log --db "$work/ok.db" extra
expect 2 "falta la opción obligatoria --clave" "$kvpl3" set --db "$work/ok.db" --concepto RF01 --valor 1
expect 2 "falta la clave: --clave está vacía" "$kvpl3" set --db "$work/ok.db" --concepto RF01 --clave "" --valor 1
expect 2 "falta el concepto: --concepto está vacío" "$kvpl3" set --db "$work/ok.db" --concepto "" --clave RetDebug --valor 1
expect 2 "valor no válido en --corrida: '1x'" "$kvpl3" log --db "$work/ok.db" --corrida 1x
expect 2 "año no válido en --ano: '26'" "$kvpl3" check --db "$work/ok.db" --ano 26

# Help: Spanish throughout, the program named kvpl3, an example for every
# subcommand, value placeholders that show the format.
help=$("$kvpl3" --help)
for english in "Options:" "Subcommands:" "Usage:" "$kvpl3 "; do
  if [[ "$help" == *"$english"* ]]; then echo "FAIL: kvpl3 --help shows '$english'"; failures=$((failures + 1)); fi
done
[[ "$help" == *"Uso: kvpl3 "* ]] || { echo "FAIL: kvpl3 --help has no 'Uso: kvpl3'"; failures=$((failures + 1)); }
for sub in init run log check import set; do
  text=$("$kvpl3" "$sub" --help)
  if [[ "$text" != *"Ejemplo:"*"kvpl3 $sub "* ]] || [[ "$text" == *"Options:"* ]] ||
     [[ "$text" != *"Uso: kvpl3 $sub"* ]]; then
    echo "FAIL: kvpl3 $sub --help: $text"; failures=$((failures + 1)); fi
done
run_help=$("$kvpl3" run --help)
for wanted in "--desde AAAA-MM-DD" "--hasta AAAA-MM-DD" "--ano AAAA" "--copias N" \
              "Estado de salida" " 4  fechas mal definidas" " 8  ningún empleado procesado"; do
  [[ "$run_help" == *"$wanted"* ]] || { echo "FAIL: kvpl3 run --help lacks '$wanted'"; failures=$((failures + 1)); }
done

# check without --ano looks at the current year.
# The run history's commands and their usage errors.
expect 2 "falta la opción obligatoria --corrida" "$kvpl3" aplicar --db "$work/ok.db"
expect 2 "--corrida" "$kvpl3" revertir --db "$work/ok.db" --corrida cero
expect 2 "--desde no es una fecha del calendario" "$kvpl3" corridas --db "$work/ok.db" --desde 2026-02-30
expect 11 "la corrida 5 no existe" "$kvpl3" aplicar --db "$work/ok.db" --corrida 5
expect 11 "la corrida 5 no existe" "$kvpl3" revertir --db "$work/ok.db" --corrida 5
expect 1 "la corrida 5 no tiene resultados" "$kvpl3" resultados --db "$work/ok.db" --corrida 5
# A database made by an earlier kvpl3, without the run history's tables.
"$kvpl3" init --db "$work/old.db" >/dev/null
sqlite3 "$work/old.db" "DROP TABLE RESULTADOS; DROP TABLE CAMBIOS;"
expect 1 "es de una versión anterior de kvpl3: le faltan las tablas RESULTADOS, CAMBIOS; cree una base nueva" \
  "$kvpl3" "${run[@]}" --db "$work/old.db"
expect 1 "le faltan las tablas RESULTADOS, CAMBIOS" "$kvpl3" corridas --db "$work/old.db"
# One whose results rows kept fewer figures: refused before the run, the
# missing columns named, nothing computed or stored.
"$kvpl3" init --db "$work/older.db" >/dev/null
sqlite3 "$work/older.db" "ALTER TABLE RESULTADOS DROP COLUMN VALOR_UVT; ALTER TABLE RESULTADOS DROP COLUMN IMPUESTO_UVT;"
expect 1 "es de una versión anterior de kvpl3: le faltan las columnas RESULTADOS.VALOR_UVT, RESULTADOS.IMPUESTO_UVT; cree una base nueva" \
  "$kvpl3" "${run[@]}" --db "$work/older.db"
expect 1 "le faltan las columnas RESULTADOS.VALOR_UVT" "$kvpl3" explicar --db "$work/older.db" --corrida 1 --empleado E0002
[ "$(sqlite3 "$work/older.db" "SELECT COUNT(*) FROM CORRIDAS")" = 0 ] ||
  { echo "FAIL: a run was registered in a database refused for its columns"; failures=$((failures + 1)); }
year=$(date +%Y)
out=$("$kvpl3" check --db "$work/ok.db" 2>&1)
if [[ "$out" != *"para el año $year"* ]] || [[ "$out" == *"año ;"* ]] || [[ "$out" == *"año -1"* ]]; then
  echo "FAIL: check without --ano: $out"; failures=$((failures + 1)); fi

# A stored log line with control characters prints as one line, with the
# characters made visible.
sqlite3 "$work/ok.db" "INSERT INTO CORRIDAS (ID, RESULTADO) VALUES (7, 'TERMINADA');
  INSERT INTO RRU (CORRIDA, LINEA) VALUES (7, 'uno' || char(10) || '  iniciando falso' || char(13) || char(27) || '[2J');"
out=$("$kvpl3" log --db "$work/ok.db" --corrida 7)
if [ "$out" != 'uno\n  iniciando falso\r\x1B[2J' ]; then
  echo "FAIL: log with control characters printed: $(printf '%q' "$out")"; failures=$((failures + 1)); fi

if [ ! -e "$work/KVPL3../otro.txt" ] && [ -z "$(ls "$work" | grep -v '\.db')" ]; then :; else
  echo "FAIL: a refused run left files: $(ls "$work")"; failures=$((failures + 1)); fi
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "all command error cases passed"
