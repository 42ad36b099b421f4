#!/usr/bin/env bash
# Runs one golden scenario: a fresh database, the scenario's data, one web
# run, then compares the exit status and reason, the log, the export file
# and the stored rows. With a third argument "simulate" the run is a
# simulation followed by `kvpl3 aplicar`, which must leave exactly the same
# (the export under its "-simulacion" name, which the file listing is
# compared without).
set -uo pipefail
kvpl3=$1
scenario=$2
mode=${3:-run}
update=${KVPL3_UPDATE_GOLDEN:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/run.db

"$kvpl3" init --db "$db" >/dev/null || { echo "init failed"; exit 1; }
if [ -f "$scenario/setup.sql" ]; then
  (cd "$scenario" && sqlite3 -bail "$db" < setup.sql) || { echo "setup.sql failed"; exit 1; }
fi

mapfile -t args < "$scenario/args"
mkdir -p "$work/inst"
simulate=()
[ "$mode" = simulate ] && simulate=(--simular)
(cd "$work" && "$kvpl3" run --db "$db" --web --instalacion "$work/inst/" "${simulate[@]}" "${args[@]}") \
  >"$work/stdout" 2>"$work/stderr"
status=$?
echo "$status" > "$work/actual.status"
if [ "$mode" = simulate ] && [ "$status" -ne 1 ] && [ "$status" -ne 2 ]; then
  "$kvpl3" aplicar --db "$db" --corrida 1 >"$work/apply.out" 2>"$work/apply.err" ||
    { echo "aplicar failed: $(cat "$work/apply.err")"; exit 1; }
fi
# The reason a failed run gives (kept only when there is one).
if [ -s "$work/stderr" ]; then sed "s|$work|@WORK@|g" "$work/stderr" > "$work/actual.stderr"; fi

# The temporary folder differs from run to run.
"$kvpl3" log --db "$db" 2>/dev/null | sed "s|$work|@WORK@|g" > "$work/actual.log" || true
exports=("$work"/inst/*.txt)
if [ -e "${exports[0]}" ]; then cat "${exports[@]}" > "$work/actual.export"; fi
sqlite3 -separator '|' "$db" \
  "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO" > "$work/actual.emp"
sqlite3 -separator '|' "$db" \
  "SELECT EMPLEADO, VARIABLE, VALOR, COD_NOM FROM EMV ORDER BY EMPLEADO, VARIABLE" > "$work/actual.emv"
ls "$work/inst" | sed 's/-simulacion\././' > "$work/actual.files"

status=0
for part in status stderr log export emp emv files; do
  actual="$work/actual.$part"
  expected="$scenario/expected.$part"
  if [ "$update" = "1" ] && [ "$mode" = run ]; then
    if [ -f "$actual" ]; then cp "$actual" "$expected"; else rm -f "$expected"; fi
    continue
  fi
  if [ ! -f "$expected" ] && [ ! -f "$actual" ]; then continue; fi
  if [ ! -f "$expected" ]; then echo "unexpected output: $part"; cat "$actual"; status=1; continue; fi
  if [ ! -f "$actual" ]; then echo "missing output: $part"; status=1; continue; fi
  if ! diff -u "$expected" "$actual"; then status=1; fi
done
if [ $status -ne 0 ]; then
  echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"
fi
exit $status
