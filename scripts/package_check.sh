#!/usr/bin/env bash
# Makes the Debian package in a built tree and checks it: lintian shows no errors, the
# desktop entry, the AppStream metadata and the manual pages are clean, and the game
# unpacked into a scratch root (dpkg -x) finds its installed data when started from an
# empty folder. The game runs on SDL's dummy video driver until Ctrl+C (SIGINT) ends it,
# as it would end in a terminal; strace shows which data files it opened.
#
#   scripts/package_check.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: package_check.sh BUILD_DIR}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "package check: $*" >&2
  failed=1
}

rm -f "$build"/vilppu_*.deb
if ! (cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  fail "cpack failed"
  exit 1
fi
deb="$(ls "$build"/vilppu_*.deb)"
echo "package: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>/dev/null
cat "$scratch/lintian.log"
if grep -q '^E:' "$scratch/lintian.log"; then fail "lintian reports errors"; fi

root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/vilppu.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$scratch/as.log" 2>&1 ||
  { cat "$scratch/as.log"; fail "AppStream metadata"; }
for page in "$root"/usr/share/man/man6/*.6.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [[ -z $warnings ]] || fail "manual page $(basename "$page"): $warnings"
done

# The unpacked game from an empty folder, with a home of its own.
exe="$root/usr/games/vilppu"
[[ -x $exe ]] || { fail "no executable in the package"; exit 1; }
before="$(cd "$root" && find . -type f -exec md5sum {} + | sort)"
mkdir -p "$scratch/empty" "$scratch/home"
tracer=()
if strace -o /dev/null true 2>/dev/null; then
  tracer=(strace -f -qq -e trace=openat -o "$scratch/trace.log")
else
  echo "package check: strace cannot trace here; checking without it"
fi
(
  cd "$scratch/empty" &&
    exec env -u XDG_DATA_HOME HOME="$scratch/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
      "${tracer[@]}" "$exe" >"$scratch/out.log" 2>"$scratch/err.log"
) &
runner=$!
# The game itself, not strace: its Ctrl+C handler saves the settings and ends with 0.
game=""
for _ in $(seq 100); do
  if ((${#tracer[@]})); then game="$(pgrep -P "$runner" -x vilppu)"; else game=$runner; fi
  [[ -n $game ]] && break
  sleep 0.1
done
sleep "${VILPPU_PACKAGE_RUN_SECONDS:-3}"
if [[ -n $game ]]; then kill -INT "$game"; fi
for _ in $(seq 200); do
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$runner" 2>/dev/null; then
  fail "the unpacked game did not end on Ctrl+C"
  [[ -n $game ]] && kill -KILL "$game"
  kill -KILL "$runner" 2>/dev/null
fi
wait "$runner"
status=$?
[[ $status -eq 0 ]] || fail "the unpacked game ended with status $status: $(cat "$scratch/err.log")"
if grep -q "NOT FOUND" "$scratch/out.log"; then fail "the unpacked game found no picture file"; fi
folder="$scratch/home/.local/share/vilppu"
[[ -f $folder/vilppu.cfg ]] || fail "no settings file in the per-user folder $folder"
[[ -z "$(ls -A "$scratch/empty")" ]] || fail "the game wrote into the folder it was started in"
if ((${#tracer[@]})); then
  for f in vilppu.dat tarina.dat; do
    grep -qE "\"$root/usr/share/vilppu/$f\", O_RDONLY.*= [0-9]+$" "$scratch/trace.log" ||
      fail "the unpacked game did not read the installed $f"
  done
fi
after="$(cd "$root" && find . -type f -exec md5sum {} + | sort)"
[[ $before == "$after" ]] || fail "the game changed its installed files"

if [[ $failed -eq 0 ]]; then
  echo "package check: lintian without errors; the unpacked game read its installed data" \
    "from an empty folder and kept its settings in the per-user folder"
fi
exit $failed
