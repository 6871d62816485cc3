#!/usr/bin/env bash
# Makes the Debian package in a built tree and checks it: lintian shows no errors or
# warnings, the programs are hardened (hardening-check) and carry no .comment section, the
# desktop entry, the AppStream metadata and the manual pages are clean, and the game
# unpacked into a scratch root (dpkg -x) finds its installed data when started from an
# empty folder. The game runs on SDL's dummy video driver until Ctrl+C (SIGINT) ends it,
# as it would end in a terminal; strace shows which data files it opened.
#
# Then the source package (debian/): debian/control's Build-Depends against
# scripts/packages.sh, and dpkg-buildpackage -b twice at once, on two copies of the source
# (its committed files and the changes not yet committed) in folders of different names.
# The two .deb files must be byte for byte the same, lintian must pass them and the source
# package, their programs must be hardened, and they must hold the same files as the
# package made by cpack. The tests are not built there (nocheck): the tree given has run
# them. VILPPU_PACKAGE_DEBIAN=0 leaves this part out.
#
# SOURCE_DATE_EPOCH, when not set, is the date of the source's last commit.
#
#   scripts/package_check.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: package_check.sh BUILD_DIR}
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$source_dir/scripts/packages.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "package check: $*" >&2
  failed=1
}

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)" && export SOURCE_DATE_EPOCH
fi

# lintian_check LABEL FILE...: lintian's tags printed, overridden ones too (O:, with the
# reason); errors and warnings fail.
lintian_check() {
  local label=$1
  shift
  lintian --tag-display-limit 0 --display-info --show-overrides "$@" >"$scratch/lintian.log" 2>/dev/null
  sed "s/^/  $label: /" "$scratch/lintian.log"
  [[ -s "$scratch/lintian.log" ]] || echo "  $label: lintian: no tags"
  if grep -qE '^(E|W):' "$scratch/lintian.log"; then fail "lintian reports errors or warnings ($label)"; fi
}

# hardened LABEL FILE...: the distribution's hardening (control-flow protection aside:
# Debian 12 does not ask for it) and no .comment section.
hardened() {
  local label=$1 f
  shift
  for f in "$@"; do
    hardening-check --nocfprotection "$f" >"$scratch/hardening.log" 2>&1 ||
      { cat "$scratch/hardening.log"; fail "$label: $(basename "$f") is not hardened"; }
    if readelf -S --wide "$f" | grep -q ' \.comment '; then
      fail "$label: $(basename "$f") has a .comment section"
    fi
  done
}

# listing ROOT: every path of an unpacked package with its mode, and the checksum of every
# file but the programs (compiled with other flags by the two ways).
listing() {
  (cd "$1" && find . -mindepth 1 -printf '%M %p\n' | sort &&
    find . -type f ! -path './usr/games/*' -exec md5sum {} + | sort -k 2)
}

rm -f "$build"/vilppu_*.deb
if ! (cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  fail "cpack failed"
  exit 1
fi
deb="$(ls "$build"/vilppu_*.deb)"
echo "package: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

lintian_check cpack "$deb"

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
hardened cpack "$root"/usr/games/*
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

# --- the source package ------------------------------------------------------------------
debian_checked=0
if [[ ${VILPPU_PACKAGE_DEBIAN:-1} != 0 ]]; then
  # debian/control's Build-Depends are what scripts/packages.sh installs to build and test
  # the game: every package of the build list (the compilers aside, which
  # build-essential brings anyway), nothing that neither list has.
  build_depends="$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source_dir/debian/control" |
    sed -e '1s/^Build-Depends://' -e '/^[A-Z]/d' | tr ',' '\n' |
    sed -e 's/[(<[].*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)"
  for p in "${vilppu_play_packages[@]}"; do
    [[ $p == build-essential ]] && continue
    grep -qx "$p" <<<"$build_depends" ||
      fail "debian/control: $p (scripts/packages.sh) is not in Build-Depends"
  done
  while read -r p; do
    [[ $p == debhelper-compat ]] && continue
    printf '%s\n' "${vilppu_play_packages[@]}" "${vilppu_test_packages[@]}" | grep -qx "$p" ||
      fail "debian/control: Build-Depends has $p, which scripts/packages.sh does not install"
  done <<<"$build_depends"

  # A copy of the source as a clean clone has it, with what is not yet committed.
  copy_source() {
    mkdir -p "$1"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done |
      tar --null --no-recursion -T - -cf -) | tar -xf - -C "$1"
  }
  if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    fail "the source package is checked in a git checkout only"
  else
    started=$SECONDS
    jobs=$(($(vilppu_jobs) / 2))
    ((jobs > 0)) || jobs=1
    one="$scratch/one" two="$scratch/second/folder"
    pids=()
    for at in "$one" "$two"; do
      copy_source "$at/vilppu"
      (cd "$at/vilppu" &&
        DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b >"$at/build.log" 2>&1) &
      pids+=($!)
    done
    # The source package, of a third copy that nothing has built in.
    copy_source "$scratch/source/vilppu"
    (cd "$scratch/source/vilppu" && dpkg-source -b . >"$scratch/source/log" 2>&1) ||
      { cat "$scratch/source/log"; fail "dpkg-source -b failed"; }
    built=1
    for i in 0 1; do
      if ! wait "${pids[$i]}"; then
        at=$([[ $i -eq 0 ]] && echo "$one" || echo "$two")
        tail -n 40 "$at/build.log"
        fail "dpkg-buildpackage failed in $at"
        built=0
      fi
    done
    if ((built)); then
      debian_checked=1
      # The game's package (vilppu-dbgsym beside it holds the debug symbols alone).
      deb_one="$(ls "$one"/vilppu_*.deb)"
      deb_two="$(ls "$two"/vilppu_*.deb)"
      echo "package (dpkg-buildpackage): $(basename "$deb_one"): $(dpkg-deb -f "$deb_one" Depends)"
      if cmp -s "$deb_one" "$deb_two"; then
        echo "package check: two builds in $one and $two gave the same .deb ($(sha256sum <"$deb_one" | cut -c1-16))"
      else
        fail "two builds of the same source in different folders gave different packages"
        diff <(dpkg-deb -c "$deb_one" | sort -k 6) <(dpkg-deb -c "$deb_two" | sort -k 6) | head -n 20
        diff <(dpkg-deb -I "$deb_one" md5sums) <(dpkg-deb -I "$deb_two" md5sums) | head -n 20
      fi
      lintian_check dpkg-buildpackage "$deb_one" "$scratch"/source/vilppu_*.dsc
      dpkg -x "$deb_one" "$scratch/debian-root"
      hardened dpkg-buildpackage "$scratch/debian-root"/usr/games/*
      diff <(listing "$root") <(listing "$scratch/debian-root") >"$scratch/trees.diff" ||
        { head -n 40 "$scratch/trees.diff"; fail "cpack and dpkg-buildpackage install different files"; }
      echo "package check: source package built twice in $((SECONDS - started)) s"
    fi
  fi
fi

if [[ $failed -eq 0 ]]; then
  what="lintian without errors or warnings; hardened programs without .comment"
  ((debian_checked)) && what+="; dpkg-buildpackage reproducible, same files as cpack"
  echo "package check: $what; the unpacked game read its installed data" \
    "from an empty folder and kept its settings in the per-user folder"
fi
exit $failed
