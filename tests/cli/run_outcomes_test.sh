#!/usr/bin/env bash
# How runs of the demo payroll end: each outcome its own exit status and one
# Spanish line on stderr that names the cause, the outcome kept in the run
# register; and the checks made before anything runs, which leave no
# register row and no file behind.
#
#   run_outcomes_test.sh KVPL3
set -u
kvpl3=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

db=$work/demo.db
"$kvpl3" init --db "$db" --demo >/dev/null || { echo "init failed"; exit 1; }
mkdir -p "$work/inst"
period=(--concepto RF01 --desde 2025-12-01 --hasta 2026-11-30)
web=(run --web --db "$db" --instalacion "$work/inst/" --usuario prueba)

runs() { sqlite3 "$db" "SELECT COUNT(*) FROM CORRIDAS"; }
last_outcome() { sqlite3 "$db" "SELECT RESULTADO FROM CORRIDAS ORDER BY ID DESC LIMIT 1"; }

# Runs the command; checks the exit status, that stderr is one line holding
# the text (or empty for status 0), and the outcome of the new register row.
expect_run() {
  local status=$1 text=$2 outcome=$3
  shift 3
  local before err got lines
  before=$(runs)
  err=$("$@" </dev/null 2>&1 >/dev/null)
  got=$?
  lines=$(printf '%s' "$err" | grep -c '')
  if [ "$got" -ne "$status" ]; then fail "$* -> status $got, want $status (stderr: $err)"; return; fi
  if [ "$status" -eq 0 ] && [ -n "$err" ]; then fail "$* -> stderr not empty: $err"; return; fi
  if [ "$status" -ne 0 ] && { [[ "$err" != *"$text"* ]] || [ "$lines" -ne 1 ]; }; then
    fail "$* -> stderr: $err (want one line with: $text)"; return; fi
  if [ "$(runs)" -ne $((before + 1)) ]; then fail "$* -> no register row"; return; fi
  if [ "$(last_outcome)" != "$outcome" ]; then
    fail "$* -> register outcome '$(last_outcome)', want '$outcome'"; fi
}

# Refused before anything runs: status 2, one line, no register row, no file.
expect_refused() {
  local text=$1
  shift
  local before err got lines
  before=$(runs)
  err=$("$@" </dev/null 2>&1 >/dev/null)
  got=$?
  lines=$(printf '%s' "$err" | grep -c '')
  if [ "$got" -ne 2 ] || [[ "$err" != *"$text"* ]] || [ "$lines" -ne 1 ]; then
    fail "$* -> status $got, stderr: $err (want 2 and one line with: $text)"; return; fi
  if [ "$(runs)" -ne "$before" ]; then fail "$* -> a register row was written"; fi
  if [ -n "$(ls -A "$work/inst")" ]; then fail "$* -> files left: $(ls -A "$work/inst")"; fi
}

# ---- outcomes of runs that ran ----
expect_run 4 "fechas mal definidas: --desde '2026-02-30' no es un día real del calendario" \
  "FECHAS MAL DEFINIDAS" "$kvpl3" "${web[@]}" --concepto RF01 --desde 2026-02-30 --hasta 2026-11-30
expect_run 4 "falta la fecha --hasta" "FECHAS MAL DEFINIDAS" \
  "$kvpl3" "${web[@]}" --concepto RF01 --desde 2025-12-01 --hasta ""
expect_run 5 "no hay valor de UVT para el año 2027" "FECHAS MAL DEFINIDAS" \
  "$kvpl3" "${web[@]}" --concepto RF01 --desde 2026-12-01 --hasta 2027-11-30
expect_run 5 "no hay valor de UVT para el año 2019" "FECHAS MAL DEFINIDAS" \
  "$kvpl3" "${web[@]}" "${period[@]}" --ano 2019
expect_run 6 "filtro rechazado: " "SELECCION RECHAZADA" \
  "$kvpl3" "${web[@]}" "${period[@]}" --filtro "1 = 1; DELETE FROM EMP"
expect_run 7 "error en la consulta de empleados: " "SELECCION RECHAZADA" \
  "$kvpl3" "${web[@]}" "${period[@]}" --filtro "NO_EXISTE = 1"
expect_run 8 "no procesó ningún empleado" "SIN EMPLEADOS PROCESADOS" \
  "$kvpl3" "${web[@]}" "${period[@]}" --filtro "1 = 0"
expect_run 0 "" "TERMINADA" "$kvpl3" "${web[@]}" "${period[@]}" --filtro "EMPLEADO = 'E0001'"
rm -f "$work"/inst/*

# ---- refused before the run ----
expect_refused "la carpeta de instalación '$work/no-existe/' no existe" \
  "$kvpl3" run --web --db "$db" --instalacion "$work/no-existe/" "${period[@]}"
touch "$work/archivo"
expect_refused "no es una carpeta" \
  "$kvpl3" run --web --db "$db" --instalacion "$work/archivo/" "${period[@]}"
expect_refused "destino desconocido en --destino: 'Correo'" \
  "$kvpl3" run --si --db "$db" "${period[@]}" --destino Correo
expect_refused "--desde (2026-11-30) es posterior a --hasta (2025-12-01)" \
  "$kvpl3" "${web[@]}" --concepto RF01 --desde 2026-11-30 --hasta 2025-12-01
expect_refused "el concepto 'XX01' no tiene políticas en POLITICA; los conceptos con políticas son: RF01" \
  "$kvpl3" "${web[@]}" --concepto XX01 --desde 2025-12-01 --hasta 2026-11-30
expect_refused "año no válido en --ano: '2026x'" "$kvpl3" "${web[@]}" "${period[@]}" --ano 2026x
expect_refused "valor fuera de rango en --copias: -1" \
  "$kvpl3" run --si --db "$db" "${period[@]}" --copias -1
expect_refused "valor fuera de rango en --copias: 2147483647" \
  "$kvpl3" run --si --db "$db" "${period[@]}" --copias 2147483647
expect_refused "la opción --version-texto contiene un carácter de control" \
  "$kvpl3" "${web[@]}" "${period[@]}" --version-texto $'V1\n  iniciando KVPL3 falso'
expect_refused "la opción --filtro contiene un carácter de control" \
  "$kvpl3" "${web[@]}" "${period[@]}" --filtro $'1 = 1\r'

# The printing system is asked about the printer (a stand-in lpstat that
# knows only "Oficina"); a printer it does not know is refused before the run.
bin=$work/bin
mkdir -p "$bin"
cat > "$bin/lpstat" <<'EOF'
#!/bin/sh
if [ "$1" = "-p" ] && [ "$2" = "Oficina" ]; then echo "printer Oficina is idle."; exit 0; fi
if [ "$1" = "-d" ]; then echo "system default destination: Oficina"; exit 0; fi
echo "lpstat: Invalid destination name in list \"$2\"." >&2
exit 1
EOF
cat > "$bin/lp" <<'EOF'
#!/bin/sh
echo "lp: Error - The printer or class does not exist." >&2
exit 1
EOF
chmod +x "$bin/lpstat" "$bin/lp"
interactive=(run --si --db "$db" "${period[@]}" --filtro "EMPLEADO = 'E0001'")
PATH=$bin:$PATH expect_refused "el sistema de impresión no conoce la impresora 'Bodega'" \
  "$kvpl3" "${interactive[@]}" --destino Impresora --impresora Bodega
# A printer that exists but refuses the job: the results are stored, the
# run says the print failed.
PATH=$bin:$PATH TMPDIR=$work expect_run 10 "el reporte falló: Reporte: la impresora Oficina no aceptó el trabajo" \
  "TERMINADA" "$kvpl3" "${interactive[@]}" --destino Impresora --impresora Oficina
# A destination in another letter case is accepted ("disco" prints the
# report to the file).
PATH=$bin:$PATH TMPDIR=$work expect_run 0 "" "TERMINADA" \
  "$kvpl3" "${interactive[@]}" --destino disco --archivo "$work/reporte.pdf"
[ -s "$work/reporte.pdf" ] || fail "the Disco run wrote no report file"
# A simulation's report printed to a file takes its own name.
rm -f "$work/reporte.pdf"
PATH=$bin:$PATH TMPDIR=$work expect_run 0 "" "TERMINADA" \
  "$kvpl3" "${interactive[@]}" --destino Disco --archivo "$work/reporte.pdf" --simular
[ -s "$work/reporte-simulacion.pdf" ] || fail "the simulation's Disco run wrote no report-simulacion.pdf"
[ -e "$work/reporte.pdf" ] && fail "the simulation wrote the report under a real run's name"

# ---- the hint after a run can be pasted into a shell ----
odd="$work/nómina & co's.db"
cp "$db" "$odd"
out=$("$kvpl3" run --web --db "$odd" --instalacion "$work/inst/" --usuario prueba "${period[@]}" \
  --filtro "EMPLEADO = 'E0001'" 2>&1)
hint=$(printf '%s\n' "$out" | sed -n 's/^Log de la corrida: //p')
if [[ "$hint" != "kvpl3 log --db "* ]]; then fail "hint: $hint"; else
  pasted=$(bash -c "${hint/#kvpl3/\"\$0\"}" "$kvpl3" 2>&1)
  if [[ "$pasted" != *"INICIA"* && "$pasted" != *"iniciando"* ]]; then
    fail "the pasted hint '$hint' did not show the log: $pasted"; fi
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "all run outcome cases passed"
