#!/usr/bin/env bash
# Hostile data on one engine, through the command, checking what the user is
# left with (exit status, stderr, export file, EMP rows, the log):
#   - a 21-character employee code next to its 20-character twin, and a
#     21-character payroll code: the run skips them, naming the whole code,
#     and neither reads nor updates the twin;
#   - a '|' and a line break in a name: written as blanks in the export;
#   - imports that would store altered values (an amount beyond range, a NUL,
#     a code that does not fit, text after a closing quote) are refused whole
#     with their line and column;
#   - imports into the run register are refused, and the next run still
#     numbers its run.
#
#   hostile_data_test.sh KVPL3 sqlite COMMON_SQL
#   hostile_data_test.sh KVPL3 postgres COMMON_SQL URI_FILE PSQL
set -u
kvpl3=$1
engine=$2
common_sql=$3
work=$(mktemp -d)
failures=0

if [ "$engine" = postgres ]; then
  server=$(cat "$4")
  psql=$5
  database=kvpl3_hostile_$$
  trap '"$psql" -q "$server" -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" >/dev/null 2>&1; rm -rf "$work"' EXIT
  "$psql" -q "$server" -c "CREATE DATABASE $database" || { echo "CREATE DATABASE failed"; exit 1; }
  db=${server/\/\/\/postgres/\/\/\/$database}
  sql() { "$psql" -qAtX -v ON_ERROR_STOP=1 "$db" "$@"; }
else
  trap 'rm -rf "$work"' EXIT
  db=$work/hostile.db
  sql() { if [ "${1:-}" = -c ]; then sqlite3 -bail "$db" "$2"; else sqlite3 -bail "$db"; fi; }
fi

fail() {
  echo "FAIL ($engine): $*"
  failures=$((failures + 1))
}

# want_refused TABLE CSV_TEXT MESSAGE_PART: the import exits non-zero with one
# stderr line holding the part, and the table keeps its rows.
want_refused() {
  local table=$1 csv=$2 part=$3
  local before after err status
  before=$(sql -c "SELECT COUNT(*) FROM $table")
  printf '%b' "$csv" >"$work/import.csv"
  err=$("$kvpl3" import --db "$db" --tabla "$table" "$work/import.csv" 2>&1 >/dev/null)
  status=$?
  after=$(sql -c "SELECT COUNT(*) FROM $table")
  if [ $status -eq 0 ] || [[ "$err" != *"$part"* ]] || [ "$(printf '%s' "$err" | grep -c '')" -ne 1 ]; then
    fail "import into $table of $(printf '%q' "$csv"): status $status, stderr: $err (want: $part)"
  fi
  [ "$before" = "$after" ] || fail "refused import into $table changed it: $before rows, then $after"
}

"$kvpl3" init --db "$db" >/dev/null || { echo "init failed"; exit 1; }
{
  cat "$common_sql"
  cat <<'SQL'
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES ('RF01', 'RetSemDenB', '12');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('GEMELO-0000000000001', 'SIERRA', 'ELSA', '2010-03-01', 'Q1', 'N1', '01', '2', 2.5, 0),
  ('GEMELO-0000000000001X', 'TORO', 'IVAN', '2010-03-01', 'Q1', 'N1', '01', '2', 1.5, 0),
  ('C1', 'URIBE', 'OLGA', '2010-03-01', 'Q1', 'NOMINA-0000000000001X', '01', '2', 3.5, 0),
  ('B1', 'ROJAS|PAZ', 'ANA
LUZ', '2010-03-01', 'Q1', 'N1', '01', '2', 4.5, 0);
SQL
  for month in 2025-12 2026-01 2026-02 2026-03 2026-04 2026-05 2026-06 2026-07 2026-08 2026-09 2026-10 2026-11; do
    echo "INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES"
    echo "  ('GEMELO-0000000000001', 'SAL', '$month-15', 12000000),"
    echo "  ('GEMELO-0000000000001X', 'SAL', '$month-15', 2000000),"
    echo "  ('C1', 'SAL', '$month-15', 2000000), ('B1', 'SAL', '$month-15', 12000000);"
  done
} | sql >/dev/null || { echo "setup failed"; exit 1; }

run_web() {  # round
  mkdir -p "$work/inst$1"
  (cd "$work" && "$kvpl3" run --db "$db" --web --instalacion "$work/inst$1/" --usuario ana \
      --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30) >"$work/stdout$1" 2>"$work/stderr$1"
}

# ---- the long codes and the breaking characters in a run
run_web 1 || fail "run 1 exited $?: $(cat "$work/stderr1")"
grep -q "Corrida 1: TERMINADA, 2 empleados procesados" "$work/stdout1" || fail "run 1: $(cat "$work/stdout1")"
export_file=$work/inst1/KVPL3ana.txt
[ "$(grep -c '^GEMELO-0000000000001|SIERRA ELSA|2|2| 2.50| 9.38|' "$export_file")" = 1 ] ||
  fail "the twin's export line: $(grep GEMELO "$export_file")"
grep -q '^GEMELO-0000000000001X\|^C1|' "$export_file" && fail "a skipped employee is in the export"
grep -q '^B1|ROJAS PAZ ANA LUZ|2|2| 4.50| 9.38|' "$export_file" || fail "B1's export line: $(grep B1 "$export_file")"
[ "$(wc -l <"$export_file")" = 3 ] || fail "the export has $(wc -l <"$export_file") lines, want 3"
"$kvpl3" log --db "$db" >"$work/log1" || fail "log of run 1"
for line in \
  'Empleado omitido: EMP:EMPLEADO "GEMELO-0000000000001X" tiene 21 caracteres y el campo admite 20' \
  'Empleado omitido: EMP:COD_NOM "NOMINA-0000000000001X" del empleado C1 tiene 21 caracteres y el campo admite 20' \
  'Empleado B1: en el campo NOMBRE del archivo de salida se reemplazaron 2 caracteres no permitidos por blancos'; do
  grep -qxF "$line" "$work/log1" || fail "log line missing: $line"
done
emp=$(sql -c "SELECT EMPLEADO || ':' || PORC_RFTE || ':' || PROCEDIMTO FROM EMP ORDER BY EMPLEADO" | tr '\n' ' ')
[ "$emp" = "B1:9.38:2 C1:3.5:2 GEMELO-0000000000001:9.38:2 GEMELO-0000000000001X:1.5:2 " ] ||
  fail "EMP after the run: $emp"

# ---- imports that would store altered values
want_refused PAGOS "EMPLEADO,CONCEPTO,FECHA,VALOR\nE9,SAL,2026-01-15,5\nE9,SAL,2026-02-15,1$(printf '%0309d' 0)\n" \
  "CSV línea 3, columna VALOR:"
want_refused EMP "EMPLEADO,APELLIDOS\nE9,ROJAS\nE8,RO\\0000JAS\n" "CSV línea 3, columna APELLIDOS:"
want_refused EMP "EMPLEADO,APELLIDOS\nGEMELO-0000000000001Y,ROJAS\n" "tiene 21 caracteres y el campo admite 20"
want_refused EMP "EMPLEADO,APELLIDOS\nE9,\"RO\"JAS\n" "CSV línea 2, campo 2:"
want_refused EMP "EMPLEADO,NOMBRES\nE9,\"ANA\nLUZ\"\n" "contiene un salto de línea"

# ---- the run register is not imported into
want_refused CORRIDAS "ID,USUARIO,RESULTADO\n2,ana,TERMINADA\n3,ana,TERMINADA\n" "La tabla CORRIDAS la escribe kvpl3"
want_refused RRU "ID,CORRIDA,LINEA\n500,2,una linea\n" "La tabla RRU la escribe kvpl3"
run_web 2 || fail "run 2 after the refused imports exited $?: $(cat "$work/stderr2")"
grep -q "Corrida 2: TERMINADA" "$work/stdout2" || fail "run 2: $(cat "$work/stdout2")"
[ "$(sql -c "SELECT COUNT(*) FROM CORRIDAS")" = 2 ] || fail "CORRIDAS does not hold the two runs"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "hostile data on $engine: all cases passed"
