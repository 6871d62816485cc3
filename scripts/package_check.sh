#!/usr/bin/env bash
# Makes the Debian package in a built tree and checks it: lintian shows no errors or
# warnings, the programs are hardened (hardening-check) and carry no .comment section, the
# desktop entry, the AppStream metadata and the manual pages are clean, and the game
# unpacked into a scratch root (dpkg -x) finds its installed data when started from an
# empty folder. The game runs on SDL's dummy video driver until Ctrl+C (SIGINT) ends it,
# as it would end in a terminal; strace shows which data files it opened.
#
# Then the source package (debian/): debian/control's Build-Depends against
# scripts/packages.sh, and debian/rules' nocheck both ways. The source as it stands (its
# committed files and the changes not yet committed) goes through scripts/source_package.sh
# (the upstream tarball by git archive, and the source tree unpacked from it), and is built
# as a sponsor builds it, `dpkg-buildpackage -us -uc -b` with its tests (the X11 ones
# included: none may skip), with JOBS jobs; once that is at its tests, once more with the
# nocheck profile in a folder of another name. The two .deb files must be byte for byte
# the same, lintian must pass them and the source package, their programs must be
# hardened, they must hold the same files as the package made by cpack, and the package's
# own tests (debian/tests) must pass on it unpacked. VILPPU_PACKAGE_DEBIAN=0 leaves this
# part out.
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
    find . -type f ! -path './usr/games/*' ! -path './usr/bin/*' -exec md5sum {} + | sort -k 2)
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
[[ -x $root/usr/bin/vilppu-dat ]] || fail "no vilppu-dat in /usr/bin"
hardened cpack "$root"/usr/games/* "$root"/usr/bin/*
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

  # debian/rules follows nocheck both ways: in DEB_BUILD_OPTIONS and as a build profile.
  for how in "" "DEB_BUILD_OPTIONS=nocheck" "DEB_BUILD_PROFILES=nocheck"; do
    want=OFF
    [[ -z $how ]] && want=ON
    line="$(cd "$source_dir" && env -u DEB_BUILD_OPTIONS -u DEB_BUILD_PROFILES $how \
      make -s -n -f debian/rules override_dh_auto_configure 2>&1)"
    grep -q -- "-DVILPPU_TESTS=$want" <<<"$line" ||
      fail "debian/rules with '${how:-no nocheck}' does not configure VILPPU_TESTS=$want"
  done

  if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    fail "the source package is checked in a git checkout only"
  else
    # The source as it stands (committed, changed and new files, not the ignored ones) as
    # a commit of its own on no branch, dated SOURCE_DATE_EPOCH, which the project's script
    # makes the upstream tarball and the builder's source tree of.
    index="$scratch/index"
    tree="$(cd "$source_dir" && GIT_INDEX_FILE="$index" git read-tree HEAD &&
      GIT_INDEX_FILE="$index" git add -A && GIT_INDEX_FILE="$index" git write-tree &&
      rm -f "$index")" || fail "cannot make a tree of the source"
    tree="$(cd "$source_dir" && export GIT_AUTHOR_NAME="package check" \
      GIT_AUTHOR_EMAIL="package-check@localhost" GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH +0000" &&
      GIT_COMMITTER_NAME=$GIT_AUTHOR_NAME GIT_COMMITTER_EMAIL=$GIT_AUTHOR_EMAIL \
      GIT_COMMITTER_DATE=$GIT_AUTHOR_DATE git commit-tree "$tree" -p HEAD \
      -m "The source as it stands, for the package check")" || fail "cannot make a commit of the source"
    started=$SECONDS
    jobs=$(vilppu_jobs)
    one="$scratch/one" two="$scratch/second/folder"
    # The archive's build as a sponsor runs it, with the tests, in a clean copy.
    sources=()
    for at in "$one" "$two" "$scratch/source"; do
      mkdir -p "$at"
      src="$("$source_dir/scripts/source_package.sh" "$at" "$tree" 2>"$at/source.log" | tail -n 1)" ||
        { cat "$at/source.log"; fail "scripts/source_package.sh failed"; exit 1; }
      sources+=("$src")
    done
    # The upstream tarball is the same for the same source; a builder's maintainer signs
    # the source tree, and one given in another form is refused.
    cmp -s "$one"/vilppu_*.orig.tar.xz "$two"/vilppu_*.orig.tar.xz ||
      fail "scripts/source_package.sh made two different tarballs of one tree"
    signed="$(VILPPU_MAINTAINER='Test Builder <builder@example.net>' \
      "$source_dir/scripts/source_package.sh" "$scratch/signed" "$tree" 2>&1 | tail -n 1)"
    grep -qx 'Maintainer: Test Builder <builder@example.net>' "$signed/debian/control" ||
      fail "VILPPU_MAINTAINER is not debian/control's Maintainer"
    [[ "$(dpkg-parsechangelog -l "$signed/debian/changelog" -S Maintainer)" == \
      'Test Builder <builder@example.net>' ]] || fail "VILPPU_MAINTAINER does not sign the changelog"
    if VILPPU_MAINTAINER='builder@example.net' "$source_dir/scripts/source_package.sh" \
      "$scratch/unsigned" "$tree" >/dev/null 2>&1; then
      fail "scripts/source_package.sh took a maintainer without a name"
    fi
    (cd "${sources[0]}" && env -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS="parallel=$jobs" \
      dpkg-buildpackage -us -uc -b >"$one/build.log" 2>&1) &
    tested=$!
    # The same with the nocheck profile, in a folder of another name, once the first is
    # at its tests (they mostly wait on sockets and clocks); its package must be the same
    # byte for byte.
    while kill -0 "$tested" 2>/dev/null && ! grep -q '^ *dh_auto_test' "$one/build.log"; do
      sleep 2
    done
    (cd "${sources[1]}" && env -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS="parallel=$jobs" \
      dpkg-buildpackage -us -uc -b -Pnocheck >"$two/build.log" 2>&1) &
    untested=$!
    # The source package, of a third copy that nothing has built in.
    (cd "$scratch/source" && dpkg-source -b "$(basename "${sources[2]}")" >"$scratch/source/log" 2>&1) ||
      { cat "$scratch/source/log"; fail "dpkg-source -b failed"; }
    built=1
    for pid in "$tested" "$untested"; do
      if ! wait "$pid"; then
        at=$([[ $pid == "$tested" ]] && echo "$one" || echo "$two")
        tail -n 60 "$at/build.log"
        fail "dpkg-buildpackage failed in $at"
        built=0
      fi
    done
    if ((built)); then
      debian_checked=1
      # The tests ran, the X server's among them, and the nocheck build ran none.
      last_test="$(ls "${sources[0]}"/obj-*/Testing/Temporary/LastTest.log 2>/dev/null | head -n 1)"
      if [[ -z $last_test ]]; then
        fail "the sponsor's build ran no tests"
      else
        grep -q '^\[ RUN      \] X11Window\.' "$last_test" || fail "the sponsor's build ran no X11 tests"
        if grep -q '^\[  SKIPPED \] X11Window\.' "$last_test"; then
          fail "the sponsor's build skipped the X11 tests"
        fi
        echo "package check: the sponsor's build ran $(grep -c '^[0-9]*/[0-9]* Testing:' "$last_test") tests"
      fi
      grep -q -- '-DVILPPU_TESTS=OFF' "$two/build.log" || fail "the nocheck build configured the tests"
      if ls "${sources[1]}"/obj-*/Testing >/dev/null 2>&1; then fail "the nocheck build ran the tests"; fi
      # The game's package (vilppu-dbgsym beside it holds the debug symbols alone).
      deb_one="$(ls "$one"/vilppu_*.deb)"
      deb_two="$(ls "$two"/vilppu_*.deb)"
      echo "package (dpkg-buildpackage): $(basename "$deb_one"): $(dpkg-deb -f "$deb_one" Depends)"
      if cmp -s "$deb_one" "$deb_two"; then
        echo "package check: the tested build in $one and the nocheck one in $two gave the same .deb ($(sha256sum <"$deb_one" | cut -c1-16))"
      else
        fail "the tested build and the nocheck build in another folder gave different packages"
        diff <(dpkg-deb -c "$deb_one" | sort -k 6) <(dpkg-deb -c "$deb_two" | sort -k 6) | head -n 20
        diff <(dpkg-deb -I "$deb_one" md5sums) <(dpkg-deb -I "$deb_two" md5sums) | head -n 20
      fi
      lintian_check dpkg-buildpackage "$deb_one" "$scratch"/source/vilppu_*.dsc
      dpkg -x "$deb_one" "$scratch/debian-root"
      hardened dpkg-buildpackage "$scratch/debian-root"/usr/games/* "$scratch/debian-root"/usr/bin/*
      diff <(listing "$root") <(listing "$scratch/debian-root") >"$scratch/trees.diff" ||
        { head -n 40 "$scratch/trees.diff"; fail "cpack and dpkg-buildpackage install different files"; }
      # The package's own tests (debian/tests, as autopkgtest runs them from the source
      # tree) against the unpacked package.
      for t in $(sed -n 's/^Tests: *//p' "${sources[0]}/debian/tests/control"); do
        mkdir -p "$scratch/autopkgtest/$t"
        if (cd "${sources[0]}" && VILPPU_ROOT="$scratch/debian-root" \
          AUTOPKGTEST_TMP="$scratch/autopkgtest/$t" sh "debian/tests/$t") >"$scratch/autopkgtest/$t.log" 2>&1; then
          echo "package check: debian/tests/$t passed on the unpacked package"
        else
          cat "$scratch/autopkgtest/$t.log"
          fail "debian/tests/$t failed on the unpacked package"
        fi
      done
      echo "package check: the sponsor's build with its tests and the nocheck build took" \
        "$((SECONDS - started)) s with parallel=$jobs on $(nproc) cores"
    fi
  fi
fi

if [[ $failed -eq 0 ]]; then
  what="lintian without errors or warnings; hardened programs without .comment"
  ((debian_checked)) && what+="; dpkg-buildpackage with its tests and with nocheck the same package, same files as cpack, debian/tests passed"
  echo "package check: $what; the unpacked game read its installed data" \
    "from an empty folder and kept its settings in the per-user folder"
fi
exit $failed
