#!/usr/bin/env bash
# Installs what is missing, builds the command (only the command: no tests,
# no benchmark), creates the demo payroll and runs the web calculation on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kvpl3
mkdir -p out
rm -f out/demo.db out/KVPL3demo.txt
./build/cli/kvpl3 init --db out/demo.db --demo
./build/cli/kvpl3 run --web --db out/demo.db --instalacion out/ --usuario demo \
  --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026
echo "Para ver el log: ./build/cli/kvpl3 log --db out/demo.db"
