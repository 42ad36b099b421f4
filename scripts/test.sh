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

echo "== Compilación ci (advertencias como errores) y pruebas"
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci -j"$jobs"

echo "== Compilación dev (AddressSanitizer y UndefinedBehaviorSanitizer) y pruebas"
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j"$jobs"
