#!/usr/bin/env bash
# The payroll clerk's path through the command, on one engine: a setting
# typed wrong, a simulation that shows it, the fix, an apply refused because
# the settings changed since the simulation, a new simulation applied, the
# register, and a revert. Every command's output, error line and exit status
# is compared with the transcript tests/cli/clerk_path.expected (times and
# folders replaced), the same for every engine; the employees end as they
# started.
#
#   clerk_path_test.sh KVPL3 EXPECTED sqlite
#   clerk_path_test.sh KVPL3 EXPECTED postgres URI_FILE PSQL
# KVPL3_UPDATE_GOLDEN=1 rewrites the transcript (review the diff!).
set -uo pipefail
kvpl3=$1 expected=$2 engine=$3
work=$(mktemp -d)
cleanup() {
  if [ "$engine" = postgres ]; then
    "$psql" -q "$server" -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$engine" = postgres ]; then
  server=$(cat "$4") psql=$5 database=kvpl3_clerk_$$
  "$psql" -q "$server" -c "CREATE DATABASE $database" || { echo "CREATE DATABASE failed"; exit 1; }
  db=${server/\/\/\/postgres/\/\/\/$database}
  employees() { "$psql" -qAt "$db" -c "SELECT rtrim(EMPLEADO), PORC_RFTE, rtrim(PROCEDIMTO) FROM EMP ORDER BY 1"; }
  stored_export() { "$psql" -qAt "$db" -c "SELECT TEXTO FROM KVPL3_SALIDAS WHERE CORRIDA = $1 ORDER BY ORDEN"; }
else
  db=$work/nomina.db
  employees() { sqlite3 "$db" "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY 1"; }
  stored_export() { sqlite3 "$db" "SELECT TEXTO FROM KVPL3_SALIDAS WHERE CORRIDA = $1 ORDER BY ORDEN"; }
fi
mkdir -p "$work/inst"
transcript=$work/transcript
period=(--concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026 --usuario ana)

# One command: its line, its output and error (times, the database and
# the folder replaced), its exit status.
step() {
  (cd "$work" && "$kvpl3" "$@" --db "$db") >"$work/out" 2>"$work/err"
  local status=$?
  local text
  text=$(echo "\$ kvpl3 $*"; cat "$work/out" "$work/err")
  text=${text//"'$db'"/@DB@}
  text=${text//"$db"/@DB@}
  text=${text//"$work/"/@WORK@/}
  printf '%s\n' "$text" |
    sed -E " s/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/@HORA@/g; s/por [^ ]+$/por @LOGIN@/; s/(@HORA@ por )[^ ]+/\1@LOGIN@/g" \
      >>"$transcript"
  echo "(estado $status)" >>"$transcript"
}

step init --demo
start=$(employees)
# The Colombian way of writing the UVT value: a thousands point.
step set --concepto RF01 --clave RetVlrUVT --valor 52.374
step run --web --simular --instalacion "$work/inst/" "${period[@]}"
step resultados --corrida 1 --empleado E0002
step set --concepto RF01 --clave RetVlrUVT --valor 49799
step aplicar --corrida 1
step run --web --simular --instalacion "$work/inst/" "${period[@]}"
step resultados --corrida 2
step aplicar --corrida 2
step aplicar --corrida 2
step corridas
step corridas --usuario otro
step revertir --corrida 1
step revertir --corrida 2
step revertir --corrida 2

status=0
[ "$(employees)" = "$start" ] || { echo "the employees did not end as they started"; status=1; }
ls "$work/inst" >"$work/files"
[ "$(cat "$work/files")" = "KVPL3ana-simulacion.txt" ] ||
  { echo "export files: $(cat "$work/files")"; status=1; }
[ "$(stored_export 2)" = "$(cat "$work/inst/KVPL3ana-simulacion.txt")" ] ||
  { echo "the export stored with the simulation is not the file's content"; status=1; }
if [ "${KVPL3_UPDATE_GOLDEN:-0}" = 1 ]; then
  cp "$transcript" "$expected"
elif ! diff -u "$expected" "$transcript"; then
  status=1
fi
exit $status
