#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says.
#
#   format_check.sh SOURCE_DIR [CLANG_FORMAT]
set -uo pipefail
root=$1
clang_format=${2:-clang-format}
cd "$root" || exit 1
mapfile -t files < <(find bench calc cli denominators host platform run tests trace \
  \( -name '*.h' -o -name '*.cpp' \) -type f | sort)
if [ ${#files[@]} -eq 0 ]; then echo "no C++ file found under $root"; exit 1; fi
# One clang-format for every file (its start costs more than a file); only
# when it finds a fault is each file checked alone, to name the ones at fault.
bad=()
if ! "$clang_format" --dry-run --Werror "${files[@]}" >/dev/null 2>&1; then
  for f in "${files[@]}"; do
    if ! "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
  done
  [ ${#bad[@]} -ne 0 ] || bad=("(clang-format failed on the whole list but on no file alone)")
fi
if [ ${#bad[@]} -ne 0 ]; then
  echo "not formatted (run: clang-format -i FILE):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} files formatted"
