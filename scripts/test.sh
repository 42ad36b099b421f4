#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice:
#  1. the release build with warnings as errors (the ci preset, in build/),
#     whose tests include building the Debian package and running the demo
#     with the program it installs;
#  2. the Debug build under AddressSanitizer and UndefinedBehaviorSanitizer
#     (the dev preset, in build-dev/), where any report fails the test; it
#     is built while the tests of the first run, at the lowest priority.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# The time of each phase, printed at the end: the whole must stay under 20
# minutes on a 2-core machine (docs/ci.md).
phase_times=()
phase() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  phase_times+=("$(printf '%-22s %4d s' "$name" $((SECONDS - start)))")
}

echo "== Compilación ci (advertencias como errores) y pruebas"
cmake --preset ci >/dev/null
phase "compilación ci" cmake --build --preset ci

# The ci tests leave the processors partly idle (servers starting, commands
# waiting for PostgreSQL, pages rendered by other programs): the dev build
# runs beside them at the lowest priority, so that it takes only the time
# they leave, and its output is shown once they are done. It has a process
# group of its own (job control on for that one job), stopped if the script
# ends early; it stays in the script's session, since a session of its own
# would be an autogroup of its own that the scheduler gives an equal share
# whatever its nice value.
cmake --preset dev >/dev/null
dev_log=build-dev/compilacion.log
set -m
nice -n 19 cmake --build --preset dev >"$dev_log" 2>&1 &
dev_build=$!
set +m
trap 'kill -- -"$dev_build" 2>/dev/null || true' EXIT
phase "pruebas ci" ctest --preset ci -j"$jobs"

echo "== Compilación dev (AddressSanitizer y UndefinedBehaviorSanitizer) y pruebas"
start=$SECONDS
status=0
wait "$dev_build" || status=$?
trap - EXIT
cat "$dev_log"
if [ "$status" -ne 0 ]; then
  echo "La compilación dev falló (estado $status)" >&2
  exit "$status"
fi
phase_times+=("$(printf '%-22s %4d s' "compilación dev" $((SECONDS - start))) (el resto, tras las pruebas ci)")
phase "pruebas dev" ctest --preset dev -j"$jobs"

echo "== Tiempo de cada fase ($jobs procesadores)"
printf '%s\n' "${phase_times[@]}"
