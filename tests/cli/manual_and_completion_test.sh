#!/usr/bin/env bash
# The manual page and the bash completion against the command's own help:
# every subcommand and every option that `kvpl3 SUBCOMMAND --help` shows is
# described in the manual page and offered by the completion, and the
# completion gives the expected words in a few typed lines.
# Usage: manual_and_completion_test.sh KVPL3 MANUAL_PAGE COMPLETION_SCRIPT
set -uo pipefail
kvpl3=$1 manual=$2 completion=$3
failures=0
fail() { echo "FALLA: $*" >&2; failures=$((failures + 1)); }

if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion no está instalado (scripts/install-deps.sh lo instala): se omite la prueba"
  exit 0
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

# The words the completion offers for the typed line (the cursor at its end).
complete_line() {
  local line=$1
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _kvpl3 kvpl3 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# Each subcommand line lists its Spanish name and its English alias.
subcommands=$("$kvpl3" --help | sed -n '/^Subcomandos:/,/^$/p' | sed -n -E 's/^  ([a-z]+(, [a-z]+)*)  .*/\1/p' |
  tr ',' ' ')
[ -n "$subcommands" ] || fail "kvpl3 --help no lista subcomandos"
offered=$(complete_line "kvpl3 ")
for sub in $subcommands; do
  grep -q -E "^\.SS \"([a-z]+, )*$sub[ ,]" "$manual" || fail "la página de manual no tiene la sección del subcomando $sub"
  [[ " $offered " == *" $sub "* ]] || fail "la completación no ofrece el subcomando $sub"
  options=$("$kvpl3" "$sub" --help | grep -oE '^ +(-h,)?--[a-z-]+' | sed 's/^ *-h,//; s/^ *//' | sort -u)
  [ -n "$options" ] || fail "kvpl3 $sub --help no muestra opciones"
  sub_offered=$(complete_line "kvpl3 $sub --")
  for option in $options; do
    escaped=${option//-/\\\\-}
    [[ " $sub_offered " == *" $option "* ]] || fail "la completación de $sub no ofrece $option"
    [ "$option" = --help ] && continue
    grep -q -- "$escaped" "$manual" || fail "la página de manual no describe $option de $sub"
  done
done

# Typed lines and what the completion must answer, exactly.
while IFS='|' read -r line expected; do
  got=$(complete_line "$line")
  [ "$got" = "$expected" ] || fail "'$line': se esperaba '$expected' y se obtuvo '$got'"
done <<'CASES'
kvpl3 |--help --version -h aplicar bitacora calcular check corridas explicar exportar fijar import importar iniciar init log resultados revertir revisar run serve servir set usuario
kvpl3 usuario |agregar cambiar-clave cambiar-rol lista quitar revocar-tokens token
kvpl3 usuario agregar ana --rol |administrador consulta liquidador
kvpl3 usuario --|--db --etiqueta --help --rol
kvpl3 r|resultados revertir revisar run
kvpl3 calcular --des|--desde --destino
kvpl3 ru|run
kvpl3 revertir --|--corrida --db --forzar --help
kvpl3 log --|--corrida --db --empleado --help --json
kvpl3 run --destino |Archivo Disco Impresora MetaFile Pantalla
kvpl3 run --destino M|MetaFile
kvpl3 import --tabla PA|PAGOS PARAM_TRIB
kvpl3 set --concepto |
kvpl3 exportar --formato |csv json xlsx
kvpl3 exportar --separador |, ;
CASES

if [ "$failures" -ne 0 ]; then
  echo "$failures fallas" >&2
  exit 1
fi
echo "página de manual y completación de acuerdo con kvpl3 --help"
