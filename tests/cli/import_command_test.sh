#!/usr/bin/env bash
# kvpl3 importar, revisar and fijar through the command on one engine, with
# the Spanish subcommand names: what the user sees (exit status, stdout,
# stderr) and what the tables hold afterwards.
#
#   import_command_test.sh KVPL3 sqlite
#   import_command_test.sh KVPL3 postgres URI_FILE PSQL
set -u
kvpl3=$1
engine=$2
work=$(mktemp -d)
failures=0

if [ "$engine" = postgres ]; then
  server=$(cat "$3")
  psql=$4
  database=kvpl3_import_$$
  trap '"$psql" -q "$server" -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" >/dev/null 2>&1; rm -rf "$work"' EXIT
  "$psql" -q "$server" -c "CREATE DATABASE $database" || { echo "CREATE DATABASE failed"; exit 1; }
  db=${server/\/\/\/postgres/\/\/\/$database}
  sql() { "$psql" -qAtX -v ON_ERROR_STOP=1 "$db" -c "$1"; }
else
  trap 'rm -rf "$work"' EXIT
  db=$work/import.db
  sql() { sqlite3 -bail "$db" "$1"; }
fi

fail() {
  echo "FAIL ($engine): $*"
  failures=$((failures + 1))
}

# expect STATUS STDOUT_PART STDERR_PART COMMAND...: the status, and a part of
# each stream ("" for any).
expect() {
  local status=$1 out_part=$2 err_part=$3
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" -ne "$status" ] || [[ "$(cat "$work/out")" != *"$out_part"* ]] ||
     [[ "$(cat "$work/err")" != *"$err_part"* ]]; then
    fail "$* -> status $got (want $status), stdout: $(cat "$work/out"), stderr: $(cat "$work/err")"
  fi
}

payments() {
  sql "SELECT rtrim(EMPLEADO) || ':' || FECHA || ':' || CAST(CAST(ROUND(VALOR * 100) AS BIGINT) AS TEXT) FROM PAGOS ORDER BY EMPLEADO, FECHA, VALOR" | tr '\n' ' '
}

expect 0 "Base de datos creada" "" "$kvpl3" iniciar --db "$db"

# ---- a file saved by Excel with Colombian settings, from standard input
printf 'Código empleado;Concepto;Fecha;Valor\r\nE1;SAL;15/01/2026;$ 1.996.000,50\r\nE2;SAL;15/01/2026;2.500.000\r\n' >"$work/pagos.csv"
expect 0 "Revisión de la entrada estándar: sin problemas; 2 filas se pueden importar en PAGOS" "" \
  "$kvpl3" importar --db "$db" --tabla PAGOS --formato-fecha DD/MM/AAAA --revisar - <"$work/pagos.csv"
[ "$(sql "SELECT COUNT(*) FROM PAGOS")" = 0 ] || fail "--revisar stored rows"
expect 0 "Filas importadas en PAGOS: 2" "" \
  "$kvpl3" importar --db "$db" --tabla PAGOS --formato-fecha DD/MM/AAAA - <"$work/pagos.csv"
[ "$(payments)" = "E1:2026-01-15:199600050 E2:2026-01-15:250000000 " ] || fail "PAGOS after the import: $(payments)"

# ---- the same file again: refused, nothing doubled
expect 1 "" "la fila es idéntica a una que ya está en PAGOS" \
  "$kvpl3" import --db "$db" --tabla PAGOS --formato-fecha DD/MM/AAAA "$work/pagos.csv"
[ "$(grep -c '' "$work/err")" = 3 ] || fail "two repeated rows should give two lines and the reason: $(cat "$work/err")"
grep -qx "kvpl3: 2 problemas en '$work/pagos.csv'; no se importó ninguna fila en PAGOS" "$work/err" ||
  fail "reason of the refused import: $(cat "$work/err")"
[ "$(sql "SELECT COUNT(*) FROM PAGOS")" = 2 ] || fail "the refused import changed PAGOS"

# ---- replace the months of the file
printf 'EMPLEADO;CONCEPTO;FECHA;VALOR\nE1;SAL;2026-01-31;2.000.000\n' >"$work/enero.csv"
expect 0 "Filas importadas en PAGOS: 1; se quitaron 1 filas guardadas de los mismos empleados y meses" "" \
  "$kvpl3" importar --db "$db" --tabla PAGOS --reemplazar "$work/enero.csv"
[ "$(payments)" = "E1:2026-01-31:200000000 E2:2026-01-15:250000000 " ] || fail "PAGOS after the replace: $(payments)"

# ---- every problem of a file, with its line
printf 'EMPLEADO,CONCEPTO,FECHA,VALOR\nE3,SAL,2026-01-15,abc\n\nE4,SAL,2026-13-01,5\nE5,SAL\n' >"$work/malo.csv"
expect 1 "" "CSV línea 2, columna VALOR: \"abc\" no es un número" \
  "$kvpl3" importar --db "$db" --tabla PAGOS "$work/malo.csv"
for line in 'CSV línea 4, columna FECHA: "2026-13-01" no es una fecha real AAAA-MM-DD' \
            'CSV línea 5: se esperaban 4 campos y hay 2' \
            "kvpl3: 3 problemas en '$work/malo.csv'; no se importó ninguna fila en PAGOS"; do
  grep -qxF "$line" "$work/err" || fail "missing problem line: $line (stderr: $(cat "$work/err"))"
done
expect 1 "" "... y 2 problemas más (vea --max-errores)" \
  "$kvpl3" importar --db "$db" --tabla PAGOS --max-errores 1 "$work/malo.csv"

# ---- keys: an employee already stored, then updated
printf 'EMPLEADO,APELLIDOS\nE1,ROJAS\n' >"$work/emp1.csv"
expect 0 "Filas importadas en EMP: 1" "" "$kvpl3" importar --db "$db" --tabla EMP "$work/emp1.csv"
printf 'EMPLEADO,APELLIDOS\nE1,ROJAS PAZ\nE2,GIL\n' >"$work/emp2.csv"
expect 1 "" "CSV línea 2: ya hay una fila de EMP con la clave (EMPLEADO E1); use --actualizar para cambiarla" \
  "$kvpl3" importar --db "$db" --tabla EMP "$work/emp2.csv"
if grep -q "UNIQUE\|duplicate key" "$work/err"; then fail "the database's own text reached the user: $(cat "$work/err")"; fi
expect 0 "Filas importadas en EMP: 2 (1 nuevas, 1 actualizadas)" "" \
  "$kvpl3" importar --db "$db" --tabla EMP --actualizar "$work/emp2.csv"
[ "$(sql "SELECT rtrim(EMPLEADO) || ':' || APELLIDOS FROM EMP ORDER BY EMPLEADO" | tr '\n' ' ')" = "E1:ROJAS PAZ E2:GIL " ] ||
  fail "EMP after the update"
expect 2 "" "--actualizar es para tablas con clave" \
  "$kvpl3" importar --db "$db" --tabla PAGOS --actualizar "$work/pagos.csv"

# ---- a Latin-1 file: refused with a hint, read with --codificacion
printf 'EMPLEADO,APELLIDOS\nE3,Pe\xf1a\n' >"$work/latin1.csv"
expect 1 "" "guarde el archivo como CSV UTF-8 o importe con --codificacion windows-1252" \
  "$kvpl3" importar --db "$db" --tabla EMP "$work/latin1.csv"
expect 0 "Filas importadas en EMP: 1" "" \
  "$kvpl3" importar --db "$db" --tabla EMP --codificacion latin1 "$work/latin1.csv"
[ "$(sql "SELECT APELLIDOS FROM EMP WHERE EMPLEADO = 'E3'")" = "Peña" ] || fail "E3 is not Peña"

# ---- fijar: a misspelt key is refused, --forzar stores it
expect 2 "" "la clave 'RetSemBass' no es una política que kvpl3 lea; ¿quiso decir RetSemBas? (use --forzar para guardarla igual)" \
  "$kvpl3" fijar --db "$db" --concepto RF01 --clave RetSemBass --valor INGR
[ "$(sql "SELECT COUNT(*) FROM POLITICA")" = 0 ] || fail "the refused key was stored"
expect 0 "Política RetSemBas del concepto RF01" "" "$kvpl3" set --db "$db" --concepto RF01 --clave RetSemBas --valor INGR
expect 0 "Política NotaInterna" "" "$kvpl3" fijar --db "$db" --concepto RF01 --clave NotaInterna --valor x --forzar

# ---- revisar: the run to come
expect 1 "POLITICA: el concepto RF09 no tiene políticas" "" \
  "$kvpl3" revisar --db "$db" --concepto RF09 --desde 2025-12-01 --hasta 2026-11-30
grep -q "aviso: EMP E3: no tiene pagos en PAGOS entre 2025-12-01 y 2026-11-30" "$work/out" || fail "revisar: $(cat "$work/out")"
grep -q "aviso: POLITICA RF01 NotaInterna: kvpl3 no lee esa clave" "$work/out" || fail "revisar: no warning for NotaInterna"
expect 2 "" "--desde y --hasta van juntas" "$kvpl3" revisar --db "$db" --desde 2025-12-01

# ---- the Spanish names, and the English ones as aliases, in the help
help=$("$kvpl3" --help)
for name in iniciar calcular bitacora revisar importar fijar; do
  [[ "$help" == *"$name"* ]] || fail "kvpl3 --help does not list $name"
  text=$("$kvpl3" "$name" --help)
  [[ "$text" == *"Uso: kvpl3 $name"* && "$text" == *"Ejemplo:"*"kvpl3 $name "* ]] || fail "kvpl3 $name --help: $text"
done
for alias in "iniciar, init" "calcular, run" "bitacora, log" "revisar, check" "importar, import" "fijar, set"; do
  [[ "$help" == *"$alias"* ]] || fail "kvpl3 --help does not show '$alias'"
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "import command on $engine: all cases passed"
