#!/usr/bin/env bash
# kvpl3 on a payroll system's own database, as the user guide tells: kvpl3's
# tables in a schema of their own, PAGOS replaced by a view over the payroll
# system's payments table (other names, a date column, numeric amounts).
# The run must give the same export file and percentages as on the table.
#
#   payroll_views_test.sh KVPL3 URI_FILE PSQL
set -u
kvpl3=$1
server=$(cat "$2")
psql=$3
work=$(mktemp -d)
failures=0
base=kvpl3_views_$$
trap 'for d in ${base}_t ${base}_v; do "$psql" -q "$server" -c "DROP DATABASE IF EXISTS $d WITH (FORCE)" >/dev/null 2>&1; done; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# prepare NAME: a database with the payroll's schema and kvpl3's schema, the
# demo payroll in kvpl3's; prints kvpl3's URI.
prepare() {
  local name=$1
  "$psql" -q "$server" -c "CREATE DATABASE $name" >/dev/null || return 1
  local uri=${server/\/\/\/postgres/\/\/\/$name}
  "$psql" -qX -v ON_ERROR_STOP=1 "$uri" -c "CREATE SCHEMA nomina; CREATE SCHEMA kvpl3;
    CREATE TABLE nomina.movimientos (cod_empleado varchar(20), cod_concepto varchar(4), fecha date, valor numeric(18,2));" >/dev/null || return 1
  "$kvpl3" iniciar --db "$uri&options=-csearch_path%3Dkvpl3" --demo >/dev/null || return 1
  echo "$uri"
}

run_in() {
  local uri=$1 dir=$2
  mkdir -p "$dir"
  (cd "$dir" && "$kvpl3" calcular --web --db "$uri&options=-csearch_path%3Dkvpl3" --usuario demo \
     --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026 >stdout 2>stderr)
}

table_uri=$(prepare ${base}_t) || { echo "prepare failed"; exit 1; }
view_uri=$(prepare ${base}_v) || { echo "prepare failed"; exit 1; }
# The payments move to the payroll system's table; kvpl3 reads them through
# the view of the guide.
"$psql" -qX -v ON_ERROR_STOP=1 "$view_uri" -c "
  INSERT INTO nomina.movimientos
    SELECT rtrim(EMPLEADO), rtrim(CONCEPTO), CAST(FECHA AS date), VALOR FROM kvpl3.PAGOS;
  CREATE INDEX movimientos_empleado ON nomina.movimientos (cod_empleado, cod_concepto, fecha);
  DROP TABLE kvpl3.PAGOS;
  CREATE VIEW kvpl3.PAGOS AS
    SELECT CAST(m.cod_empleado AS bpchar) COLLATE \"C\" AS EMPLEADO,
           CAST(m.cod_concepto AS bpchar) COLLATE \"C\" AS CONCEPTO,
           to_char(m.fecha, 'YYYY-MM-DD') COLLATE \"C\" AS FECHA,
           CAST(m.valor AS double precision) AS VALOR
    FROM nomina.movimientos m;" >/dev/null || fail "the view could not be made"

run_in "$table_uri" "$work/table" || fail "run on the table: $(cat "$work/table/stderr")"
run_in "$view_uri" "$work/view" || fail "run on the view: $(cat "$work/view/stderr")"
grep -q "Corrida 1: TERMINADA, 32 empleados procesados" "$work/view/stdout" || fail "run on the view: $(cat "$work/view/stdout")"
cmp -s "$work/table/KVPL3demo.txt" "$work/view/KVPL3demo.txt" || fail "the export files differ"
percentages() {
  "$psql" -qAtX "$1" -c "SELECT EMPLEADO || ':' || PORC_RFTE || ':' || PROCEDIMTO FROM kvpl3.EMP ORDER BY EMPLEADO" | tr '\n' ' '
}
[ "$(percentages "$table_uri")" = "$(percentages "$view_uri")" ] || fail "the stored percentages differ"
"$kvpl3" revisar --db "$view_uri&options=-csearch_path%3Dkvpl3" --ano 2026 >"$work/check" 2>&1 ||
  fail "revisar on the view: $(cat "$work/check")"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "payroll views: the run on the view matches the run on the table"
