#!/usr/bin/env bash
# A password in a postgresql:// URI is never shown: not in the hint after a
# run, not in an error. The hint is quoted so that it can be pasted into a
# shell as it is (a URI holds '&' and '?').
#
#   password_hint_test.sh KVPL3 URI_FILE PSQL
set -uo pipefail
kvpl3=$1
server=$(cat "$2")
psql=$3

database=kvpl3_pw_$$
work=$(mktemp -d)
cleanup() {
  "$psql" -q "$server" -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$psql" -q "$server" -c "CREATE DATABASE $database" || { echo "CREATE DATABASE failed"; exit 1; }
# The test server trusts its socket: the password is accepted and ignored.
uri="${server/\/\/\/postgres/\/\/\/$database}&password=secreto"
"$kvpl3" init --db "$uri" --demo >"$work/init.out" 2>&1 || { cat "$work/init.out"; exit 1; }
mkdir -p "$work/inst"
"$kvpl3" run --web --db "$uri" --instalacion "$work/inst/" --usuario demo --concepto RF01 \
  --desde 2025-12-01 --hasta 2026-11-30 --filtro "EMPLEADO = 'E0002'" >"$work/run.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "run exit status $status: $(cat "$work/run.out")"
if grep -q secreto "$work/init.out" "$work/run.out"; then
  fail "the password is shown: $(cat "$work/init.out" "$work/run.out")"; fi
hint=$(sed -n 's/^Log de la corrida: //p' "$work/run.out")
case "$hint" in
  "kvpl3 log --db '"*"password=****"*"' --corrida 1") ;;
  *) fail "hint: $hint" ;;
esac
# Pasted into a shell, the hint shows the run's log.
pasted=$(bash -c "${hint/#kvpl3/\"\$0\"}" "$kvpl3" 2>&1)
[[ "$pasted" == *"iniciando KVPL3"* ]] || fail "the pasted hint did not show the log: $pasted"

# An error about the database names it without the password.
err=$("$kvpl3" init --db "$uri" 2>&1 >/dev/null)
[[ "$err" == *"ya tiene el esquema"* && "$err" != *secreto* ]] || fail "init error: $err"
bad="postgresql://kvpl3:secreto@/no_such_db?host=/nonexistent"
err=$("$kvpl3" log --db "$bad" 2>&1 >/dev/null)
[[ "$err" != *secreto* ]] || fail "connection error shows the password: $err"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "no password shown; the hint pastes"
