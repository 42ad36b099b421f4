#!/usr/bin/env bash
# `kvpl3 init --demo` and two web runs of the demo payroll through the
# command, once on a SQLite file and once on a PostgreSQL database: the
# export files, the logs and the stored results must be the same. The
# second run starts from the rows the first one updated.
#
#   compare_with_sqlite.sh KVPL3 URI_FILE PSQL
set -uo pipefail
kvpl3=$1
server=$(cat "$2")
psql=$3

database=kvpl3_cmp_$$
work=$(mktemp -d)
cleanup() {
  "$psql" -q "$server" -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

"$psql" -q "$server" -c "CREATE DATABASE $database" || { echo "CREATE DATABASE failed"; exit 1; }
pg_uri=${server/\/\/\/postgres/\/\/\/$database}

run_on() {  # name db
  local name=$1 db=$2
  mkdir -p "$work/$name"
  "$kvpl3" init --db "$db" --demo >/dev/null || { echo "$name: init failed"; return 1; }
  for round in 1 2; do
    mkdir -p "$work/$name/inst$round"
    (cd "$work" && "$kvpl3" run --db "$db" --web --instalacion "$work/$name/inst$round/" \
        --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026 --usuario ana) \
      >"$work/$name/stdout$round" 2>"$work/$name/stderr$round"
    echo "status $?" >>"$work/$name/status"
    # The export file's folder differs between the stores.
    "$kvpl3" log --db "$db" | sed "s|$work/$name/|@INST@/|g" >"$work/$name/log$round"
    cat "$work/$name/inst$round"/*.txt >"$work/$name/export$round"
  done
}

run_on sqlite "$work/demo.db" || exit 1
run_on postgres "$pg_uri" || exit 1

# What the runs stored: each employee's percentage (in hundredths) and
# procedure, and the employee variables.
emp_sql="SELECT EMPLEADO, PROCEDIMTO, round(PORC_RFTE * 100) FROM EMP ORDER BY EMPLEADO"
emv_sql="SELECT EMPLEADO, VARIABLE, VALOR, COD_NOM FROM EMV ORDER BY EMPLEADO, VARIABLE"
sqlite3 -separator '|' "$work/demo.db" "${emp_sql/round(PORC_RFTE \* 100)/CAST(round(PORC_RFTE * 100) AS INTEGER)}" >"$work/sqlite/emp"
sqlite3 -separator '|' "$work/demo.db" "$emv_sql" >"$work/sqlite/emv"
"$psql" -qAtX -F '|' "$pg_uri" -c "${emp_sql/round(PORC_RFTE \* 100)/round(PORC_RFTE * 100)::bigint}" >"$work/postgres/emp"
"$psql" -qAtX -F '|' "$pg_uri" -c "$emv_sql" >"$work/postgres/emv"

status=0
for part in status log1 log2 export1 export2 emp emv; do
  if ! diff -u "$work/sqlite/$part" "$work/postgres/$part"; then
    echo "differs: $part"
    status=1
  fi
done
lines=$(wc -l <"$work/postgres/log2")
if [ "$lines" -lt 100 ]; then echo "the log of the run is too short ($lines lines)"; status=1; fi
if [ ! -s "$work/postgres/export2" ]; then echo "no export file"; status=1; fi
grep -q "TERMINADA" "$work/postgres/stdout2" || { echo "the run did not end well"; cat "$work/postgres/stdout2" "$work/postgres/stderr2"; status=1; }
exit $status
