#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a scratch
# folder with dpkg -x, and checks what a user gets from it: the files in
# their Debian places, dependencies on runtime packages only, and the
# installed program running the demo (init --demo, then a web run) with the
# same export file as the program of the build folder.
# Usage: deb_install_test.sh CPACK BUILD_DIR BUILT_KVPL3
set -euo pipefail
cpack=$1 build=$2 built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FALLA: $*" >&2; exit 1; }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack no generó el paquete"
fi
debs=("$work"/pkg/kvpl3_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no hay exactamente un kvpl3_*.deb: ${debs[*]}"
deb=${debs[0]}

# Dependencies: runtime packages, never a development package or a tool
# that only the build or the tests use.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libsqlite3-0 libpq5 libcairo2 libpango-1.0-0 libpangocairo-1.0-0 libuemf0 libxlsxwriter4 fonts-liberation; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "falta la dependencia $needed"
done
for word in $(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}'); do
  case "$word" in
    *-dev | cmake | ninja-build | googletest | postgresql | poppler-utils | libwmf-bin | python3)
      fail "dependencia que solo sirve para compilar o probar: $word" ;;
  esac
done

dpkg -x "$deb" "$work/root"
root=$work/root
[ -x "$root/usr/bin/kvpl3" ] || fail "falta usr/bin/kvpl3"
[ -f "$root/usr/share/man/man1/kvpl3.1.gz" ] || fail "falta usr/share/man/man1/kvpl3.1.gz"
[ -f "$root/usr/share/bash-completion/completions/kvpl3" ] || fail "falta la completación de bash"
bash -n "$root/usr/share/bash-completion/completions/kvpl3" || fail "la completación no es bash válido"
gzip -dc "$root/usr/share/man/man1/kvpl3.1.gz" >"$work/kvpl3.1"
grep -q '^\.TH KVPL3 1' "$work/kvpl3.1" || fail "la página de manual no empieza con .TH KVPL3 1"
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z -K utf8 "$work/kvpl3.1" 2>&1)
  [ -z "$warnings" ] || fail "groff advierte sobre la página de manual: $warnings"
fi

"$root/usr/bin/kvpl3" --version | grep -q '^kvpl3 ' || fail "kvpl3 --version no responde"

demo() {  # program folder
  local program=$1 dir=$2
  mkdir -p "$dir/out"
  "$program" init --db "$dir/demo.db" --demo >"$dir/init.out" || fail "init --demo falló con $program"
  "$program" run --web --db "$dir/demo.db" --instalacion "$dir/out/" --usuario demo \
    --concepto RF01 --desde 2025-12-01 --hasta 2026-11-30 --ano 2026 >"$dir/run.out" \
    || fail "la corrida de demostración falló con $program"
  [ -s "$dir/out/KVPL3demo.txt" ] || fail "la corrida de $program no dejó out/KVPL3demo.txt"
}
demo "$root/usr/bin/kvpl3" "$work/installed"
demo "$built" "$work/built"
grep -q '^Corrida 1: TERMINADA, 32 empleados procesados\.$' "$work/installed/run.out" \
  || fail "la corrida instalada no terminó con los 32 empleados: $(cat "$work/installed/run.out")"
cmp "$work/installed/out/KVPL3demo.txt" "$work/built/out/KVPL3demo.txt" \
  || fail "el programa instalado no da el mismo archivo de salida que el de la compilación"
echo "paquete $(basename "$deb"): instalado y con la corrida de demostración correcta"
