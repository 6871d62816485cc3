#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as the checked-in .clang-format
# says; lists the files that are not and fails. Generated tables (their heading says "Do
# not edit: run the converter again") are left as their generator writes them.
#
#   scripts/format_check.sh          check
#   scripts/format_check.sh --fix    format the files that are not
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null 2>&1; then
  echo "format check: $format is missing" >&2
  exit 1
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    [[ -f $f ]] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' f; do
    files+=("${f#./}")
  done < <(find . -path './build*' -prune -o -path './run' -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
fi

unformatted=()
for f in "${files[@]}"; do
  if head -n 6 "$f" | grep -q 'Do not edit: run the'; then continue; fi
  if ! "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done

if ((${#unformatted[@]} == 0)); then
  echo "format check: ${#files[@]} files, all formatted"
  exit 0
fi
if [[ ${1:-} == --fix ]]; then
  "$format" --style=file -i "${unformatted[@]}"
  printf 'formatted: %s\n' "${unformatted[@]}"
  exit 0
fi
echo "format check: not formatted as .clang-format says (scripts/format_check.sh --fix):"
printf '  %s\n' "${unformatted[@]}"
exit 1
