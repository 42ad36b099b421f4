#!/usr/bin/env bash
# Fault injection on one store engine. Each row of the tables below makes a
# run of the demo payroll go wrong in one way (an export file that cannot be
# made, a disk that fills up, a write the database refuses, a kill or a
# signal at the worst moment, two runs sharing a folder) and checks what the
# user is left with: the stored rows, the files in the export folder, the
# exit status and the message.
#
#   fault_injection.sh KVPL3 sqlite
#   fault_injection.sh KVPL3 postgres URI_FILE PSQL
#
# Rows that need a small file system of their own (a full disk, a read-only
# folder) mount a tmpfs; where that is not allowed they are skipped with a
# line that says so. The pauses come from the command's test hook
# KVPL3_TEST_PAUSE (see cli/run_interruption.h); every wait for one has a
# deadline, so a command that never pauses fails the row instead of
# hanging.
set -uo pipefail
# Job control: a command started in the background does not ignore SIGINT.
set -m
kvpl3=$1
engine=$2
uri_file=${3:-}
psql=${4:-psql}

work=$(mktemp -d)
mounts=()
extra_dirs=()
databases=()
children=()
failures=0
skipped=0
DEADLINE_STEPS=600  # 30 s in steps of 0.05 s

cleanup() {
  # A background job that a signal ends before it has started the command
  # runs this trap too: only the script itself cleans up.
  [ "$BASHPID" = "$$" ] || return 0
  for pid in "${children[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  if [ "$engine" = postgres ]; then
    for d in "${databases[@]}"; do
      "$psql" -qX "$server" -c "DROP DATABASE IF EXISTS $d WITH (FORCE)" >/dev/null 2>&1
    done
    "$psql" -qX "$server" -c "DROP TABLESPACE IF EXISTS kvpl3_faults_$$" >/dev/null 2>&1
  fi
  for d in "${extra_dirs[@]}"; do rmdir "$d" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$row]: $*"
  failures=$((failures + 1))
}

skip() {
  echo "SKIP [$row]: $*"
  skipped=$((skipped + 1))
}

# ---- the store ---------------------------------------------------------

sql() {  # DB SQL: the rows, '|' between columns
  if [ "$engine" = sqlite ]; then
    sqlite3 -separator '|' "$1" "$2"
  else
    "$psql" -qAtX -F '|' -v ON_ERROR_STOP=1 "$1" -c "$2"
  fi
}

if [ "$engine" = postgres ]; then
  server=$(cat "$uri_file") || { echo "no server URI in $uri_file"; exit 1; }
fi

# The demo payroll, made once; every row starts from a copy of it.
base_db() {
  if [ "$engine" = sqlite ]; then
    base=$work/base.db
  else
    databases+=("kvpl3_faults_$$")
    "$psql" -qX "$server" -c "CREATE DATABASE kvpl3_faults_$$" >/dev/null || exit 1
    base=${server/\/\/\/postgres/\/\/\/kvpl3_faults_$$}
  fi
  "$kvpl3" init --db "$base" --demo >/dev/null || { echo "init --demo failed"; exit 1; }
}

copies=0
new_db() {  # sets DB to a fresh copy of the demo payroll
  copies=$((copies + 1))
  if [ "$engine" = sqlite ]; then
    DB=$work/run$copies.db
    cp "$base" "$DB"
  else
    local name=kvpl3_faults_$$_$copies
    databases+=("$name")
    "$psql" -qX "$server" -c "CREATE DATABASE $name TEMPLATE kvpl3_faults_$$" >/dev/null || exit 1
    DB=${server/\/\/\/postgres/\/\/\/$name}
  fi
}

# What a run can change: the employees' percentages and procedures, the
# worker variables, and the results a stored run keeps.
data_of() {
  sql "$1" "SELECT EMPLEADO, PORC_RFTE, PROCEDIMTO FROM EMP ORDER BY EMPLEADO"
  sql "$1" "SELECT EMPLEADO, VARIABLE, VALOR FROM EMV ORDER BY EMPLEADO, VARIABLE"
  sql "$1" "SELECT CORRIDA, ORDEN, EMPLEADO, PORC_NUEVO FROM RESULTADOS ORDER BY CORRIDA, ORDEN"
  sql "$1" "SELECT CORRIDA, ORDEN, EMPLEADO, VALOR FROM RESULTADOS_EMV ORDER BY CORRIDA, ORDEN"
}
results_of() { sql "$1" "SELECT COUNT(*) FROM RESULTADOS WHERE CORRIDA = $2"; }

runs_of() { sql "$1" "SELECT ID || ':' || coalesce(RESULTADO, '') FROM CORRIDAS ORDER BY ID"; }
log_of() { "$kvpl3" log --db "$1" --corrida "$2" 2>/dev/null | sed "s|$3|@INST@/|g"; }

refusing_function() {  # DB (PostgreSQL): the function of the refusing triggers
  sql "$1" "CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql AS
            \$\$ BEGIN RAISE EXCEPTION 'escritura no permitida'; END \$\$" >/dev/null
}

# A trigger that refuses the write with the database's own error.
refuse() {  # DB NAME TIMING EVENT TABLE CONDITION [sqlite raise kind]
  local db=$1 name=$2 timing=$3 event=$4 table=$5 condition=$6 kind=${7:-ABORT}
  if [ "$engine" = sqlite ]; then
    sql "$db" "CREATE TRIGGER $name $timing $event ON $table WHEN $condition
               BEGIN SELECT RAISE($kind, 'escritura no permitida'); END" >/dev/null
  else
    refusing_function "$db"
    sql "$db" "CREATE TRIGGER $name $timing $event ON $table FOR EACH ROW
               WHEN ($condition) EXECUTE FUNCTION refuse_write()" >/dev/null
  fi
}

# ---- file systems ------------------------------------------------------

can_mount=no
probe=$work/probe
mkdir -p "$probe"
if mount -t tmpfs -o size=4k tmpfs "$probe" 2>/dev/null; then
  umount "$probe"
  can_mount=yes
fi

mount_tmpfs() {  # DIR OPTIONS
  mkdir -p "$1"
  mount -t tmpfs -o "$2" tmpfs "$1" || return 1
  mounts+=("$1")
}

# ---- running the command -----------------------------------------------

period=(--concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026)

run_kvpl3() {  # ARGS...: sets status, out, err
  "$kvpl3" "$@" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

web_run() {  # DB FOLDER USER [ARGS...]
  local db=$1 folder=$2 user=$3
  shift 3
  run_kvpl3 run --web --db "$db" --instalacion "$folder" --usuario "$user" "${period[@]}" "$@"
}

# Starts the command in the background with a pause at POINT and waits
# until it is there; sets pid.
start_paused() {  # POINT ERRFILE ARGS...
  local point=$1 errfile=$2
  shift 2
  # Emptied here, not only by the job's own redirection: the job may not
  # have opened the file yet when it is first read, and the line of an
  # earlier row's pause must not be taken for this one.
  : >"$errfile"
  KVPL3_TEST_PAUSE=$point "$kvpl3" "$@" </dev/null >"$work/paused-out" 2>"$errfile" &
  pid=$!
  children+=("$pid")
  local step=0
  until grep -q "pausa de prueba en $point" "$errfile" 2>/dev/null; do
    step=$((step + 1))
    if [ $step -gt $DEADLINE_STEPS ] || ! kill -0 "$pid" 2>/dev/null; then
      fail "the command never paused at '$point'; stderr: $(cat "$errfile")"
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.05
  done
}

# Waits for the background command to end; sets status.
wait_for() {  # PID
  local step=0
  while kill -0 "$1" 2>/dev/null; do
    step=$((step + 1))
    if [ $step -gt $DEADLINE_STEPS ]; then
      fail "the command did not end"
      kill -KILL "$1" 2>/dev/null
      break
    fi
    sleep 0.05
  done
  wait "$1" 2>/dev/null
  status=$?
}

# ---- checks --------------------------------------------------------------

one_line_with() {  # TEXT: stderr is one line holding the text
  local lines
  lines=$(printf '%s' "$err" | grep -c '')
  if [ "$lines" -ne 1 ] || [[ "$err" != *"$1"* ]]; then
    fail "stderr should be one line with '$1'; it is: $err"
  fi
}

folder_holds() {  # FOLDER EXPECTED-LISTING
  local listing
  listing=$(ls -A "$1" 2>/dev/null | tr '\n' ' ')
  if [ "$listing" != "$2" ]; then fail "folder $1 holds '$listing', expected '$2'"; fi
}

# A run that must not count: not committed, its register row and the log
# lines it could write kept, nothing under the export's name.
expect_register_only() {  # DB DATA-BEFORE TEXT LOG-EXPECTED FOLDER [RUN-ID]
  local db=$1 before=$2 text=$3 log_expected=$4 folder=$5 id=${6:-1}
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "$text"
  [[ "$err" == *"no se guardó"* ]] || fail "stderr does not say the run was not stored: $err"
  [[ "$out" != *"Archivo de salida:"* ]] || fail "an export file was announced: $out"
  [ "$(data_of "$db")" = "$before" ] || fail "EMP, EMV or the results changed"
  local runs
  runs=$(runs_of "$db")
  [ "$(printf '%s' "$runs" | grep -c '')" -eq "$id" ] || fail "register rows: $runs"
  local last=${runs##*$'\n'}
  [[ "$last" == "$id:NO GUARDADA: "* ]] || fail "register rows: $runs"
  [[ "$last" == *"$text"* ]] || fail "the register's outcome does not say '$text': $last"
  local log
  log=$(log_of "$db" "$id" "$folder")
  [ "$log" = "$log_expected" ] || fail "log kept: $(printf '%s' "$log" | grep -c '') lines, expected $(printf '%s' "$log_expected" | grep -c '')"
}

# A web run whose installation folder cannot take the export is refused
# before it starts: a usage error, no register row, nothing written.
expect_refused_before_run() {  # DB DATA-BEFORE TEXT
  local db=$1 before=$2 text=$3
  [ "$status" -eq 2 ] || fail "exit status $status, expected 2"
  one_line_with "$text"
  [ "$(data_of "$db")" = "$before" ] || fail "EMP, EMV or the results changed"
  [ -z "$(runs_of "$db")" ] || fail "register rows: $(runs_of "$db")"
}

# ---- the rows ------------------------------------------------------------

base_db
# What the rules write in a good run, for comparison with what a failed
# one keeps.
new_db
mkdir -p "$work/reference"
web_run "$DB" "$work/reference/" ana
[ "$status" -eq 0 ] || { echo "the reference run failed: $err"; exit 1; }
reference_log=$(log_of "$DB" 1 "$work/reference/")
reference_export=$(cat "$work/reference/KVPL3ana.txt")
new_db
run_kvpl3 run --db "$DB" --si --destino Archivo --archivo "$work/reference/salida" "${period[@]}"
[ "$status" -eq 0 ] || { echo "the interactive reference run failed: $err"; exit 1; }
reference_interactive_log=$(log_of "$DB" 1 "$work/reference/")

long_user=$(printf 'u%.0s' {1..250})

# An export file that cannot be created, written or put in place. The first
# three are installation folders that a web run refuses before it starts.
# name | how the folder is prepared | user | text of the failure
export_rows=(
  "missing folder|missing|ana|la carpeta de instalación '@FOLDER@/' no existe"
  "folder that is a file|file|ana|la carpeta de instalación '@FOLDER@/' no es una carpeta"
  "read-only folder|readonly|ana|no se puede escribir en la carpeta de instalación '@FOLDER@/'"
  "user name too long for a file name|plain|$long_user|el nombre es demasiado largo"
  "final name that is a folder|final-is-folder|ana|ya hay una carpeta con ese nombre"
  "full disk|full|ana|no queda espacio en el disco"
)
for entry in "${export_rows[@]}"; do
  IFS='|' read -r row prepare user text <<<"$entry"
  new_db
  before=$(data_of "$DB")
  folder=$work/export$copies
  listing=""
  case $prepare in
    missing) ;;
    file) touch "$folder" ;;
    plain) mkdir -p "$folder" ;;
    final-is-folder) mkdir -p "$folder/KVPL3$user.txt"; listing="KVPL3$user.txt " ;;
    readonly)
      if [ "$(id -u)" != 0 ]; then mkdir -p "$folder"; chmod a-w "$folder"
      elif [ $can_mount = yes ]; then mount_tmpfs "$folder" size=64k,ro
      else skip "cannot mount a read-only tmpfs here, and root writes in any folder"; continue; fi ;;
    full)
      if [ $can_mount = no ]; then skip "cannot mount a small tmpfs here"; continue; fi
      mount_tmpfs "$folder" size=4k ;;
  esac
  web_run "$DB" "$folder/" "$user"
  case $prepare in
    missing|file|readonly)
      expect_refused_before_run "$DB" "$before" "${text//@FOLDER@/$folder}"
      [ "$prepare" != missing ] || [ ! -e "$folder" ] || fail "the missing folder was made"
      continue ;;
  esac
  expect_register_only "$DB" "$before" "$text" "$(sed "s|$work/reference/|@INST@/|g; s|KVPL3ana.txt|KVPL3$user.txt|" <<<"$reference_log")" "$folder/"
  [ "$prepare" = file ] || folder_holds "$folder" "$listing"
done

row="interactive Archivo run to a missing folder"
new_db
before=$(data_of "$DB")
run_kvpl3 run --db "$DB" --si --destino Archivo --archivo "$work/nowhere/salida" "${period[@]}"
expect_register_only "$DB" "$before" "la carpeta no existe" "$reference_interactive_log" "$work/nowhere/"
[ ! -e "$work/nowhere" ] || fail "the missing folder was made"

# Writes the database refuses. The variables are changed (not added) on a
# payroll that was run once already. The log keeps what the rules wrote: all
# of it, with the line the rules add for a refused variable.
# name | table of the trigger | event | condition | log kept | text of the failure
write_rows=(
  "employee update refused|EMP|UPDATE|NEW.EMPLEADO = 'E0005'|all|la actualización del empleado E0005 en EMP"
  "every log line refused|RRU|INSERT|1 = 1|none|una línea del log en RRU"
  "new worker variable refused|EMV|INSERT|NEW.EMPLEADO = 'E0003'|all and en add ERROR|la variable nueva SALUD_OBL_PROM del empleado E0003 en EMV"
  "worker variable change refused|EMV|UPDATE|NEW.EMPLEADO = 'E0003'|all and en Put ERROR|el cambio de la variable SALUD_OBL_PROM del empleado E0003 en EMV"
)
if [ "$engine" = sqlite ]; then
  # A trigger that makes SQLite undo the whole transaction: every later write
  # would otherwise be stored at once, outside the run.
  write_rows+=("transaction undone by the database|EMP|UPDATE|NEW.EMPLEADO = 'E0005'|row only|la actualización del empleado E0005 en EMP")
fi
for entry in "${write_rows[@]}"; do
  IFS='|' read -r row table event condition kept text <<<"$entry"
  new_db
  folder=$work/export$copies
  mkdir -p "$folder"
  id=1
  if [ "$event" = UPDATE ] && [ "$table" = EMV ]; then
    web_run "$DB" "$folder/" ana
    [ "$status" -eq 0 ] || fail "the first run failed: $err"
    first_log=$(log_of "$DB" 1 "$folder/")
    rm -f "$folder"/*
    id=2
  fi
  kind=ABORT
  [ "$kept" = "row only" ] && kind=ROLLBACK
  refuse "$DB" refused_write BEFORE "$event" "$table" "$condition" "$kind"
  before=$(data_of "$DB")
  web_run "$DB" "$folder/" ana
  expected_log=$(sed "s|$work/reference/|@INST@/|g" <<<"$reference_log")
  case $kept in
    "all and "*)
      # The rules' own line about the refused write, and otherwise the log
      # of a good run (the second run of a payroll shows other figures).
      extra=${kept#all and }
      log=$(log_of "$DB" "$id" "$folder/")
      [ "$(grep -c -- "$extra" <<<"$log")" -eq 1 ] || fail "the log has no line '$extra'"
      if [ "$id" -eq 2 ]; then
        [ "$(grep -v -- "$extra" <<<"$log" | grep -c '')" -eq "$(grep -c '' <<<"$first_log")" ] ||
          fail "the log kept is not the whole log"
      else
        [ "$(grep -v -- "$extra" <<<"$log")" = "$expected_log" ] || fail "the log kept is not the whole log"
      fi
      expected_log=$log ;;
    none | "row only") expected_log="" ;;
  esac
  expect_register_only "$DB" "$before" "$text" "$expected_log" "$folder/" "$id"
  folder_holds "$folder" ""
done

row="interactive run: a refused log line, continued, ends unstored"
new_db
refuse "$DB" refused_log BEFORE INSERT RRU "NEW.LINEA LIKE 'DEVENGADOS AL FINAL 166675208%'"
before=$(data_of "$DB")
run_kvpl3 run --db "$DB" --si --destino Archivo --archivo "$work/interactive$copies" "${period[@]}"
[[ "$out" == *"la corrida continúa"* ]] || fail "the stop dialog was not shown: $out"
expect_register_only "$DB" "$before" "una línea del log en RRU" \
  "$(grep -v '^DEVENGADOS AL FINAL 166675208' <<<"$reference_interactive_log")" "$work/"
[ ! -e "$work/interactive$copies.syt" ] || fail "the export of the unstored run is there"

# A full disk under the database.
row="full disk for the database"
if [ $can_mount = no ]; then
  skip "cannot mount a small tmpfs here"
elif [ "$engine" = sqlite ]; then
  # Room for the file and its index of shared memory, not for the run's
  # changes: the commit fails.
  new_db
  disk=$work/dbdisk$copies
  mount_tmpfs "$disk" "size=$(( ($(stat -c %s "$DB") / 4096 + 1) * 4 + 36 ))k"
  cp "$DB" "$disk/run.db"
  before=$(data_of "$disk/run.db")
  folder=$work/export$copies
  mkdir -p "$folder"
  web_run "$disk/run.db" "$folder/" ana
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "database or disk is full"
  [[ "$out" != *"Archivo de salida:"* ]] || fail "an export file was announced: $out"
  folder_holds "$folder" ""
  [ "$(data_of "$disk/run.db")" = "$before" ] || fail "EMP, EMV or the results changed"
  [ -z "$(runs_of "$disk/run.db")" ] || fail "a run was registered: $(runs_of "$disk/run.db")"
else
  # The log and the worker variables on a tablespace with almost no room.
  new_db
  # The server's own user must reach the folder: not inside $work.
  space=$(mktemp -d /tmp/kvpl3_tablespace.XXXXXX)
  extra_dirs+=("$space")
  owner=$(id -u)
  [ "$owner" = 0 ] && owner=$(id -u postgres)
  mount_tmpfs "$space" "size=40k,uid=$owner,mode=0700"
  sql "$server" "CREATE TABLESPACE kvpl3_faults_$$ LOCATION '$space'" >/dev/null
  sql "$DB" "ALTER TABLE RRU SET TABLESPACE kvpl3_faults_$$" >/dev/null
  sql "$DB" "ALTER TABLE EMV SET TABLESPACE kvpl3_faults_$$" >/dev/null
  before=$(data_of "$DB")
  folder=$work/export$copies
  mkdir -p "$folder"
  web_run "$DB" "$folder/" ana
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "Disco lleno"
  [[ "$out" != *"Archivo de salida:"* ]] || fail "an export file was announced: $out"
  folder_holds "$folder" ""
  [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
  runs=$(runs_of "$DB")
  [[ "$runs" == "1:NO GUARDADA: la base de datos rechazó "*"Disco lleno"* ]] || fail "register rows: $runs"
  sql "$DB" "DROP TABLE RRU; DROP TABLE EMV" >/dev/null
  sql "$server" "DROP TABLESPACE kvpl3_faults_$$" >/dev/null
fi

if [ "$engine" = postgres ]; then
  # A check that the server makes only at the commit refuses it.
  row="commit refused by the database"
  new_db
  refusing_function "$DB"
  sql "$DB" "CREATE CONSTRAINT TRIGGER refused_commit AFTER UPDATE ON CORRIDAS
             DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_write()" >/dev/null
  before=$(data_of "$DB")
  folder=$work/export$copies
  mkdir -p "$folder"
  web_run "$DB" "$folder/" ana
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "escritura no permitida"
  [[ "$err" == *"no se guardó"* ]] || fail "stderr does not say the run was not stored: $err"
  [[ "$out" != *"Archivo de salida:"* ]] || fail "an export file was announced: $out"
  folder_holds "$folder" ""
  [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
  [ -z "$(runs_of "$DB")" ] || fail "a run was registered: $(runs_of "$DB")"
fi

# The results are written when the run is stored: a results row the
# database refuses keeps the whole run from being stored, for a run and for
# a simulation alike.
for mode in run simulation; do
  row="results row refused ($mode)"
  new_db
  refuse "$DB" refused_result BEFORE INSERT RESULTADOS "NEW.EMPLEADO = 'E0005'"
  before=$(data_of "$DB")
  folder=$work/export$copies
  mkdir -p "$folder"
  if [ "$mode" = run ]; then web_run "$DB" "$folder/" ana; else web_run "$DB" "$folder/" ana --simular; fi
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "escritura no permitida"
  [[ "$err" == *"no se guardó"* ]] || fail "stderr does not say the run was not stored: $err"
  [[ "$out" != *"Archivo de salida:"* ]] || fail "an export file was announced: $out"
  folder_holds "$folder" ""
  [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
  [ -z "$(runs_of "$DB")" ] || fail "a run was registered: $(runs_of "$DB")"
done

if [ "$engine" = postgres ]; then
  # The results go as COPY batches when the run is stored: a disk that
  # fills up in the middle of one keeps the whole run from being stored,
  # as a refused results row does.
  row="full disk under the results when the run is stored"
  if [ $can_mount = no ]; then
    skip "cannot mount a small tmpfs here"
  else
    new_db
    space=$(mktemp -d /tmp/kvpl3_tablespace.XXXXXX)
    extra_dirs+=("$space")
    owner=$(id -u)
    [ "$owner" = 0 ] && owner=$(id -u postgres)
    # Room for one page of RESULTADOS, not for the demo payroll's rows.
    mount_tmpfs "$space" "size=8k,uid=$owner,mode=0700"
    sql "$server" "CREATE TABLESPACE kvpl3_faults_$$ LOCATION '$space'" >/dev/null
    sql "$DB" "ALTER TABLE RESULTADOS SET TABLESPACE kvpl3_faults_$$" >/dev/null
    before=$(data_of "$DB")
    folder=$work/export$copies
    mkdir -p "$folder"
    web_run "$DB" "$folder/" ana
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    one_line_with "No space left on device"
    [[ "$err" == *"no se guardó"* ]] || fail "stderr does not say the run was not stored: $err"
    [[ "$out" != *"Archivo de salida:"* ]] || fail "an export file was announced: $out"
    folder_holds "$folder" ""
    [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
    [ -z "$(runs_of "$DB")" ] || fail "a run was registered: $(runs_of "$DB")"
    sql "$DB" "DROP TABLE RESULTADOS CASCADE" >/dev/null
    sql "$server" "DROP TABLESPACE kvpl3_faults_$$" >/dev/null
  fi
fi

# Kills and signals while the run is complete and about to be stored
# (commit) or stored and its export not yet in place (rename).
# name | signal | pause point | exit status | run stored | folder after it
signal_rows=(
  "kill at the commit|KILL|commit|137|no|-"
  "kill at the rename|KILL|rename|137|yes|-"
  "SIGTERM before the commit|TERM|commit|143|no|"
  "SIGINT before the commit|INT|commit|130|no|"
  "SIGTERM while the run is stored waits for it|TERM|rename|143|yes|KVPL3ana.txt "
)
for entry in "${signal_rows[@]}"; do
  IFS='|' read -r row signal point expected_status stored listing <<<"$entry"
  new_db
  before=$(data_of "$DB")
  folder=$work/export$copies
  mkdir -p "$folder"
  start_paused "$point" "$work/err" run --web --db "$DB" --instalacion "$folder/" --usuario ana \
    "${period[@]}" || continue
  kill -"$signal" "$pid"
  wait_for "$pid"
  err=$(grep -v "pausa de prueba" "$work/err")
  [ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
  [ -e "$folder/KVPL3ana.txt" ] && [ "$listing" != "KVPL3ana.txt " ] &&
    fail "the export stands under its name: $(ls "$folder")"
  # A killed process cannot remove its temporary file; any other leaves
  # exactly what the row says.
  [ "$listing" = "-" ] || folder_holds "$folder" "$listing"
  if [ "$signal" != KILL ]; then one_line_with "corrida interrumpida"; fi
  if [ "$stored" = yes ]; then
    [ "$(runs_of "$DB")" = "1:TERMINADA" ] || fail "the run was not stored: $(runs_of "$DB")"
    [ "$(results_of "$DB" 1)" = 32 ] || fail "the stored run keeps $(results_of "$DB" 1) results rows"
  else
    [ -z "$(runs_of "$DB")" ] || fail "a run was registered: $(runs_of "$DB")"
    [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
  fi
  if [ "$listing" = "KVPL3ana.txt " ] && [ "$(cat "$folder/KVPL3ana.txt")" != "$reference_export" ]; then
    fail "the export in place is not the run's"
  fi
  # The database is whole and takes the next run (no lock left behind).
  web_run "$DB" "$folder/" otra
  [ "$status" -eq 0 ] || fail "the next run failed: $err"
done

# A simulation killed or interrupted before it is stored leaves nothing
# either: no register row, no results, no file under its own name.
# name | signal | exit status
simulation_rows=(
  "simulation killed at the commit|KILL|137"
  "SIGTERM before a simulation's commit|TERM|143"
)
for entry in "${simulation_rows[@]}"; do
  IFS='|' read -r row signal expected_status <<<"$entry"
  new_db
  before=$(data_of "$DB")
  folder=$work/export$copies
  mkdir -p "$folder"
  start_paused commit "$work/err" run --web --simular --db "$DB" --instalacion "$folder/" \
    --usuario ana "${period[@]}" || continue
  kill -"$signal" "$pid"
  wait_for "$pid"
  [ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
  [ -e "$folder/KVPL3ana-simulacion.txt" ] && fail "the simulation's export stands under its name"
  [ -e "$folder/KVPL3ana.txt" ] && fail "the simulation wrote a real run's export"
  [ -z "$(runs_of "$DB")" ] || fail "a run was registered: $(runs_of "$DB")"
  [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
done

# The run is stored, and then its export cannot take its name (a folder
# appeared there): the complete export stays under its temporary name, and
# the message says where.
row="export name taken after the commit"
new_db
folder=$work/export$copies
mkdir -p "$folder"
resume=$work/resume$copies
if KVPL3_TEST_RESUME=$resume start_paused rename "$work/err" run --web --db "$DB" \
    --instalacion "$folder/" --usuario ana "${period[@]}"; then
  mkdir "$folder/KVPL3ana.txt"
  touch "$resume"
  wait_for "$pid"
  err=$(grep -v "pausa de prueba" "$work/err")
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "la corrida 1 se guardó, pero no se pudo poner en su lugar el archivo $folder/KVPL3ana.txt: ya hay una carpeta con ese nombre"
  [[ "$(cat "$work/paused-out")" != *"Archivo de salida:"* ]] || fail "the export was announced"
  [ "$(runs_of "$DB")" = "1:TERMINADA" ] || fail "the run was not stored: $(runs_of "$DB")"
  temp=$(ls "$folder" | grep '\.parcial$')
  [[ "$err" == *"el archivo completo quedó como $folder/$temp" ]] || fail "the message does not name $temp"
  [ "$(cat "$folder/$temp")" = "$reference_export" ] || fail "the file left is not the run's export"
fi

# The export file is read back when the run is stored, to keep its content
# with the run: a file that is gone or cannot be read whole then makes the
# run fail, naming the file, and nothing is stored, as for a failed commit.
# name | what happens to the file at the commit | text of the failure
reread_rows=(
  "export removed before the commit|remove|el archivo ya no existe"
  "export cut short before the commit|truncate|es más corto de lo que la corrida escribió"
  "export grown before the commit|append|es más largo de lo que la corrida escribió"
  "export that cannot be read at the commit|folder|error del sistema"
)
for entry in "${reread_rows[@]}"; do
  IFS='|' read -r row change text <<<"$entry"
  new_db
  before=$(data_of "$DB")
  folder=$work/export$copies
  mkdir -p "$folder"
  resume=$work/resume$copies
  KVPL3_TEST_RESUME=$resume start_paused commit "$work/err" run --web --db "$DB" \
    --instalacion "$folder/" --usuario ana "${period[@]}" || continue
  temp=$folder/$(ls "$folder" | grep '\.parcial$')
  case $change in
    remove) rm "$temp" ;;
    truncate) truncate -s 100 "$temp" ;;
    append) echo "una línea más" >>"$temp" ;;
    folder) rm "$temp"; mkdir "$temp" ;;
  esac
  touch "$resume"
  wait_for "$pid"
  err=$(grep -v "pausa de prueba" "$work/err")
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  one_line_with "la corrida 1 no se guardó: no se pudo leer el archivo de salida $folder/KVPL3ana.txt para guardarlo con la corrida: $text"
  [[ "$(cat "$work/paused-out")" != *"Archivo de salida:"* ]] || fail "the export was announced"
  [ -z "$(runs_of "$DB")" ] || fail "a run was registered: $(runs_of "$DB")"
  [ "$(data_of "$DB")" = "$before" ] || fail "EMP, EMV or the results changed"
  [ ! -e "$folder/KVPL3ana.txt" ] || fail "the export stands under its name"
  [ "$change" != folder ] || rmdir "$temp"
  folder_holds "$folder" ""
  # The database takes the next run, which stores its export whole.
  web_run "$DB" "$folder/" ana
  [ "$status" -eq 0 ] || fail "the next run failed: $err"
  # (Its only register row: on PostgreSQL the failed run used up ID 1.)
  # (Its pieces, in order, are its export; the row keeps no content.)
  [ "$(sql "$DB" "SELECT TEXTO FROM KVPL3_SALIDAS ORDER BY ORDEN")" = "$reference_export" ] ||
    fail "the next run's stored export is not its export"
  [ "$(sql "$DB" "SELECT COUNT(*) FROM CORRIDAS WHERE CONTENIDO IS NULL")" = 1 ] ||
    fail "the register row keeps the content too"
done

# Two web runs with one user and one installation folder, each on a
# database of its own: each writes under a temporary name of its own, and
# the file under the name is the whole export of the run that was stored.
row="two databases, one user, one folder"
new_db
first=$DB
new_db
second=$DB
folder=$work/shared
mkdir -p "$folder"
if start_paused commit "$work/err" run --web --db "$first" --instalacion "$folder/" --usuario ana \
    "${period[@]}" --filtro "EMPLEADO <= 'E0010'"; then
  web_run "$second" "$folder/" ana
  [ "$status" -eq 0 ] || fail "the second run failed: $err"
  [ "$(cat "$folder/KVPL3ana.txt")" = "$reference_export" ] || fail "the export in place is not the second run's"
  files=$(ls -A "$folder" | grep -c '')
  [ "$files" -eq 2 ] || fail "the paused run's temporary file is not its own: $(ls -A "$folder")"
  kill -TERM "$pid"
  wait_for "$pid"
  [ "$status" -eq 143 ] || fail "the paused run's exit status $status, expected 143"
  folder_holds "$folder" "KVPL3ana.txt "
  [ "$(cat "$folder/KVPL3ana.txt")" = "$reference_export" ] || fail "the export in place changed"
fi

echo "$engine: fault injection done, $failures failure(s), $skipped row(s) skipped"
[ "$failures" -eq 0 ]
