#!/usr/bin/env bash
# A web run on PostgreSQL queues its writes and is answered before the
# server has; when the server then refuses one of them (or changes no row
# where one was reported changed), the run is done again from its start
# with every write answered at once. Whatever happens, the user must be
# left with exactly what a run answered write by write
# (KVPL3_ESCRITURAS_EN_COLA=no) leaves: exit status, messages, export
# folder, log, register, EMP, EMV and the results.
#
#   queued_writes_test.sh KVPL3 URI_FILE PSQL
set -u
kvpl3=$1
server=$(cat "$2")
psql=$3
work=$(mktemp -d)
failures=0
base=kvpl3_queued_$$
databases=()
trap 'for d in "${databases[@]}"; do "$psql" -q "$server" -c "DROP DATABASE IF EXISTS $d WITH (FORCE)" >/dev/null 2>&1; done; rm -rf "$work"' EXIT
period=(--concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026)

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

sql() { "$psql" -qAtX -v ON_ERROR_STOP=1 "$1" -c "$2"; }

# new_db [once]: a database with the demo payroll, with "once" run once
# already (so that the run changes worker variables instead of adding
# them); sets DB to its URI.
copies=0
new_db() {
  copies=$((copies + 1))
  local name=${base}_$copies
  databases+=("$name")
  "$psql" -q "$server" -c "CREATE DATABASE $name" >/dev/null || return 1
  local uri=${server/\/\/\/postgres/\/\/\/$name}
  "$kvpl3" iniciar --db "$uri" --demo >/dev/null || return 1
  # With 800 employees (the demo's 32 and 24 copies of each with their
  # payments) and the trace on, a window of employees writes more than a
  # batch holds: batches go while the run goes on.
  if [[ "${1:-}" == *many* ]]; then
    # Traced, 96 employees (2 copies) with about a hundred lines each.
    local copies_of=24
    [[ "${1:-}" == *traced* ]] && copies_of=2
    sql "$uri" "INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM,
                  REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST, ESTADO, IND_P_LIQ)
                SELECT rtrim(EMPLEADO) || '-' || g, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM,
                  COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST, ESTADO, IND_P_LIQ
                FROM EMP, generate_series(1, $copies_of) AS g ORDER BY g, EMPLEADO;
                INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR)
                SELECT rtrim(EMPLEADO) || '-' || g, CONCEPTO, FECHA, VALOR
                FROM PAGOS, generate_series(1, $copies_of) AS g" >/dev/null || return 1
    "$kvpl3" fijar --db "$uri" --concepto RF01 --clave RetDebug --valor 1 >/dev/null || return 1
    # "traced": the trace for every employee, not for the demo's one: the
    # lines fill several batches, each sent as several statements.
    if [[ "${1:-}" == *traced* ]]; then
      sql "$uri" "DELETE FROM POLITICA WHERE CLAVE = 'RetDebugEmp'" >/dev/null || return 1
    fi
  fi
  if [[ "${1:-}" == *once* ]]; then
    rm -rf "$work/first"
    mkdir -p "$work/first"
    "$kvpl3" calcular --web --db "$uri" --instalacion "$work/first/" --usuario ana \
      "${period[@]}" >/dev/null 2>&1 || return 1
  fi
  DB=$uri
  DB_NAME=$name
}

# copy_db NAME: a new database made by the server as a copy of NAME, the
# same rows and sequences (the two sides of a case start from the same
# database without preparing it twice); sets DB to its URI.
copy_db() {
  copies=$((copies + 1))
  local name=${base}_$copies
  databases+=("$name")
  "$psql" -q "$server" -c "CREATE DATABASE $name TEMPLATE $1" >/dev/null || return 1
  DB=${server/\/\/\/postgres/\/\/\/$name}
}

# What the user is left with after a run: everything but the times of the
# register and the numbering of the log's rows.
state_of() {
  local uri=$1
  for table in EMP EMV RESULTADOS RESULTADOS_EMV CAMBIOS CORRIDAS_CAMBIOS KVPL3_BITACORA_EMP; do
    echo "== $table"
    sql "$uri" "SELECT to_jsonb(t)::text FROM $table t ORDER BY 1"
  done
  echo "== CORRIDAS"
  sql "$uri" "SELECT (to_jsonb(c) - 'inicio' - 'fin')::text FROM CORRIDAS c ORDER BY ID"
  echo "== RRU"
  sql "$uri" "SELECT (to_jsonb(r) - 'id')::text FROM RRU r ORDER BY ID"
}

# run_case QUEUED URI FOLDER [ARGS...]: a web run into FOLDER; the outcome
# with the folder's path written @F@.
run_case() {
  local queued=$1 uri=$2 folder=$3
  shift 3
  mkdir -p "$folder"
  local status=0
  KVPL3_ESCRITURAS_EN_COLA=$queued "$kvpl3" calcular --web --db "$uri" --instalacion "$folder/" \
    --usuario ana "${period[@]}" "$@" >"$folder.out" 2>"$folder.err" || status=$?
  {
    echo "status $status"
    cat "$folder.out" "$folder.err"
    echo "== files"
    for f in "$folder"/*; do
      [ -e "$f" ] || continue
      echo "-- ${f##*/}"
      cat "$f"
    done
    echo "== log"
    "$kvpl3" log --db "$uri" 2>&1
    state_of "$uri"
  } | sed "s|$folder|@F@|g; s|$uri|@DB@|g"
}

# name | the trigger on both databases (event table:condition; SKIP leaves
# the row alone) | the database: run once before, trace on | extra run
# option | whether the queued attempt is undone (the log's numbering shows
# it)
cases=(
  "no write refused||once||no"
  "no write refused, first run||||no"
  "new worker variable refused|INSERT EMV:NEW.EMPLEADO = 'E0003'|||yes"
  "worker variable change refused|UPDATE EMV:NEW.EMPLEADO = 'E0003'|once||yes"
  "employee update refused|UPDATE EMP:NEW.EMPLEADO = 'E0005'|once||yes"
  "one log line refused|INSERT RRU:NEW.LINEA LIKE 'DEVENGADOS AL FINAL%'|once||yes"
  "employee update that changes no row|SKIP EMP:NEW.EMPLEADO = 'E0007'|once||yes"
  "simulation with a refused variable|UPDATE EMV:NEW.EMPLEADO = 'E0003'|once|--simular|yes"
  "800 employees, no write refused||many||no"
  "800 employees, a new variable refused early|INSERT EMV:NEW.EMPLEADO = 'E0003-2'|many||yes"
  "800 employees, an update refused late|UPDATE EMP:NEW.EMPLEADO = 'E0005-23'|many||yes"
  "800 employees run before, a variable change refused|UPDATE EMV:NEW.EMPLEADO = 'E0010-12'|many once||yes"
  "96 employees traced, no write refused||many traced||no"
  "96 employees traced, a log line refused early|INSERT RRU:NEW.LINEA LIKE '%EMPLEADO E0003-1 %'|many traced||yes"
  "96 employees traced, a log line refused late|INSERT RRU:NEW.LINEA LIKE '%EMPLEADO E0005-2 %'|many traced||yes"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name trigger before options undone <<<"$entry"
  new_db "$before" || { fail "$name: the database could not be prepared"; continue; }
  strict=$DB
  copy_db "$DB_NAME" || { fail "$name: the database could not be copied"; continue; }
  queued=$DB
  if [ -n "$trigger" ]; then
    what=${trigger%%:*}
    condition=${trigger#*:}
    event=${what% *}
    table=${what#* }
    for uri in "$strict" "$queued"; do
      if [ "$event" = SKIP ]; then
        # The server leaves the row as it is and reports no row changed.
        sql "$uri" "CREATE FUNCTION skip_write() RETURNS trigger LANGUAGE plpgsql AS
                    \$\$ BEGIN RETURN NULL; END \$\$;
                    CREATE TRIGGER skipped BEFORE UPDATE ON $table FOR EACH ROW
                    WHEN ($condition) EXECUTE FUNCTION skip_write()" >/dev/null
      else
        sql "$uri" "CREATE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql AS
                    \$\$ BEGIN RAISE EXCEPTION 'escritura no permitida'; END \$\$;
                    CREATE TRIGGER refused BEFORE $event ON $table FOR EACH ROW
                    WHEN ($condition) EXECUTE FUNCTION refuse_write()" >/dev/null
      fi
    done
  fi
  extra=()
  [ -z "$options" ] || extra=("$options")
  strict_before=$(sql "$strict" "SELECT last_value FROM rru_id_seq")
  queued_before=$(sql "$queued" "SELECT last_value FROM rru_id_seq")
  run_case no "$strict" "$work/strict$copies" "${extra[@]}" >"$work/strict$copies.state"
  run_case yes "$queued" "$work/queued$copies" "${extra[@]}" >"$work/queued$copies.state"
  if ! cmp -s "$work/strict$copies.state" "$work/queued$copies.state"; then
    fail "$name: the queued run left something else than the run answered write by write"
    diff "$work/strict$copies.state" "$work/queued$copies.state" | head -20
  fi
  grep -q "escritura no permitida\|Corrida [12]: TERMINADA\|Simulación 2: TERMINADA\|no hay empleado" "$work/queued$copies.state" ||
    fail "$name: the run did not go as the case means: $(head -5 "$work/queued$copies.state")"
  # The case did what it is about: the undone attempt drew log numbers
  # that the run answered write by write did not draw.
  strict_drawn=$(( $(sql "$strict" "SELECT last_value FROM rru_id_seq") - strict_before ))
  queued_drawn=$(( $(sql "$queued" "SELECT last_value FROM rru_id_seq") - queued_before ))
  if [ "$undone" = yes ]; then
    [ "$queued_drawn" -gt "$strict_drawn" ] ||
      fail "$name: no queued attempt was undone ($queued_drawn log numbers against $strict_drawn)"
  else
    [ "$queued_drawn" -eq "$strict_drawn" ] ||
      fail "$name: the run was done twice ($queued_drawn log numbers against $strict_drawn)"
  fi
  # The next run gets the same number after either.
  for uri in "$strict" "$queued"; do
    mkdir -p "$work/next$copies"
    "$kvpl3" calcular --web --db "$uri" --instalacion "$work/next$copies/" --usuario ana \
      "${period[@]}" >/dev/null 2>&1
    runs_before=0
    [[ "$before" == *once* ]] && runs_before=1
    [ "$(sql "$uri" "SELECT max(ID) FROM CORRIDAS")" = "$((runs_before + 2))" ] ||
      fail "$name: the next run's number: $(sql "$uri" "SELECT ID FROM CORRIDAS")"
    rm -rf "$work/next$copies"
  done
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "queued writes: every outcome equals the run answered write by write"
