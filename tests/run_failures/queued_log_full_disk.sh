#!/usr/bin/env bash
# A web run on SQLite keeps its writes (the log lines, the EMP and EMV
# writes) and makes them on a writer thread of its own while it calculates.
# When the disk fills up under those writes, the attempt ends and the run is
# made again with every write made at once. What the user is left with
# (exit status, messages, the stored rows, the export folder) must be what a
# run that writes everything at once (KVPL3_ESCRITURAS_EN_COLA=no) leaves:
# on a disk that fills up early in the run, one that fills up late, and one
# with room enough. The payroll comes from the benchmark's generator: by
# default 2,000 employees with the trace on for everyone (the log fills the
# disk); with EMPLOYEES and TRACE off, the disk fills up under the writes of
# EMP and EMV, or at the commit, with the room given (in KiB beyond the
# database file).
#
#   queued_log_full_disk.sh KVPL3 KVPL3_BENCH [EMPLOYEES TRACE ROOM_EARLY ROOM_LATE]
set -uo pipefail
kvpl3=$1
bench=$2
employees=${3:-2000}
trace=${4:-on}
room_early=${5:-4600}
room_late=${6:-10600}

work=$(mktemp -d)
disk=$work/disk
mkdir -p "$disk"
cleanup() {
  umount "$disk" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! mount -t tmpfs -o size=4k tmpfs "$disk" 2>/dev/null; then
  echo "SKIP: cannot mount a small tmpfs here"
  exit 0
fi
umount "$disk"

"$bench" --employees "$employees" --trace off --dir "$work/gen" --keep >"$work/gen.out" 2>&1 ||
  { echo "FAIL: the payroll was not generated: $(cat "$work/gen.out")"; exit 1; }
db=$work/gen/payroll.db
if [ "$trace" = on ]; then
  sqlite3 "$db" "UPDATE POLITICA SET VALOR = '1' WHERE CONCEPTO = 'RF01' AND CLAVE = 'RetDebug'"
fi
db_kb=$(( $(stat -c %s "$db") / 1024 ))

# What one run leaves, on a disk of SIZE kilobytes.
outcome() {  # QUEUED(si|no) SIZE_KB
  mount -t tmpfs -o "size=$2k" tmpfs "$disk" || { echo "mount failed"; return; }
  cp "$db" "$disk/run.db"
  rm -rf "$work/out"
  mkdir -p "$work/out"
  KVPL3_ESCRITURAS_EN_COLA=$1 "$kvpl3" run --web --db "$disk/run.db" --instalacion "$work/out/" \
    --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --usuario ana \
    </dev/null >"$work/stdout" 2>"$work/stderr"
  echo "status $?"
  cat "$work/stdout" "$work/stderr"
  sqlite3 "$disk/run.db" \
    "SELECT ID, USUARIO, PROCESADOS, RESULTADO, GUARDADA FROM CORRIDAS;
     SELECT COUNT(*) FROM RESULTADOS;
     SELECT COUNT(*) || ' ' || COALESCE(MIN(ID), 0) || ' ' || COALESCE(MAX(ID), 0) FROM RRU;"
  for table in RRU EMP EMV CAMBIOS RESULTADOS_EMV; do
    echo "$table $(sqlite3 "$disk/run.db" "SELECT * FROM $table" | md5sum)"
  done
  (cd "$work/out" && ls -A && find . -type f -exec md5sum {} + | sort)
  umount "$disk"
}

failures=0
# Room for about half of the log, for most of it, and for all of it.
first=""
for size in $((db_kb + room_early)) $((db_kb + room_late)) $((db_kb * 5)); do
  one=$(outcome no "$size")
  queued=$(outcome si "$size")
  [ -n "$first" ] || first=$queued
  if [ "$one" != "$queued" ]; then
    echo "FAIL [disk of ${size} KiB]: the run with its lines kept differs:"
    diff <(echo "$one") <(echo "$queued") | head -20
    failures=$((failures + 1))
  fi
done
# The sizes do make the disk fill up: the run with its lines kept on the
# smallest disk is not stored.
[[ "$first" == "status 1"* ]] || { echo "FAIL: the smallest disk did not fill up: $first"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all rows passed"
exit "$failures"
