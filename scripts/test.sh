#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice:
#  1. the release build with warnings as errors (the ci preset, in build/),
#     whose tests include building the Debian package and running the demo
#     with the program it installs;
#  2. the Debug build under AddressSanitizer and UndefinedBehaviorSanitizer
#     (the dev preset, in build-dev/), where any report fails the test.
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
phase "pruebas ci" ctest --preset ci -j"$jobs"

echo "== Compilación dev (AddressSanitizer y UndefinedBehaviorSanitizer) y pruebas"
cmake --preset dev >/dev/null
phase "compilación dev" cmake --build --preset dev
phase "pruebas dev" ctest --preset dev -j"$jobs"

echo "== Tiempo de cada fase ($jobs procesadores)"
printf '%s\n' "${phase_times[@]}"
