#!/usr/bin/env bash
# The filter's limits as the host sets them (KVPL3_FILTRO_SEGUNDOS,
# KVPL3_FILTRO_MEMORIA_MB): a filter that passes them is refused with a log
# line that says which limit, the run selects nobody and the next command
# finds the database free. A limit that is not a number is refused.
set -u
kvpl3=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

db=$work/demo.db
"$kvpl3" init --db "$db" --demo >/dev/null || { echo "init failed"; exit 1; }
run=(run --web --db "$db" --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --instalacion "$work/")

six_way="EXISTS (SELECT 1 FROM EMP a, EMP b, EMP c, EMP d, EMP e, EMP f WHERE a.EMPLEADO || b.EMPLEADO || c.EMPLEADO || d.EMPLEADO || e.EMPLEADO || f.EMPLEADO = 'x')"
growth="(SELECT length(group_concat(randomblob(100000))) FROM EMP a, EMP b) > 0"

expect_refused() {  # variable value filter text-in-log
  local variable=$1 value=$2 filter=$3 text=$4 out
  out=$(env "$variable=$value" "$kvpl3" "${run[@]}" --filtro "$filter" 2>"$work/err")
  [[ "$out" == *", 0 empleados procesados."* ]] || fail "$variable=$value: $out $(cat "$work/err")"
  "$kvpl3" log --db "$db" >"$work/log" 2>&1
  grep -q "Filtro rechazado $text; no se selecciona ningún empleado" "$work/log" ||
    fail "$variable=$value: no refusal in the log: $(head -3 "$work/log")"
}

expect_refused KVPL3_FILTRO_SEGUNDOS 0,3 "$six_way" "el filtro pasó el límite de tiempo de 0,3 s"
expect_refused KVPL3_FILTRO_MEMORIA_MB 8 "$growth" "el filtro pasó el límite de memoria de 8 MB"

# Within the limits the same kind of filter selects as ever.
out=$(KVPL3_FILTRO_SEGUNDOS=10 "$kvpl3" "${run[@]}" --filtro "EXISTS (SELECT 1 FROM EMP a WHERE a.EMPLEADO = EMP.EMPLEADO)" 2>&1)
[[ "$out" == *"TERMINADA, 32 empleados procesados."* ]] || fail "a filter within the limits: $out"

for bad in "KVPL3_FILTRO_SEGUNDOS=abc" "KVPL3_FILTRO_MEMORIA_MB=-1" "KVPL3_ESPERA_SEGUNDOS=0"; do
  err=$(env "$bad" "$kvpl3" "${run[@]}" 2>&1 >/dev/null)
  status=$?
  variable=${bad%%=*}
  if [ "$status" -ne 1 ] || [[ "$err" != *"$variable debe ser un número positivo"* ]] ||
     [ "$(printf '%s' "$err" | grep -c '')" -ne 1 ]; then
    fail "$bad: status $status, stderr: $err"
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "all filter limit cases passed"
