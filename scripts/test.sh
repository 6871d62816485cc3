#!/usr/bin/env bash
# Checks the formatting; builds everything with warnings as errors and runs every test,
# then makes and checks the Debian package (cpack's of the tested tree, and the source
# package in debian/ built as a sponsor builds it, with its tests, and once more with
# nocheck: scripts/package_check.sh, with JOBS jobs); then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests once more.
# Exits non-zero when any step fails; the test summaries are repeated at the end.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
# Every test means the page too: its build and its browser come from Debian as well.
vilppu_install_missing "${vilppu_test_packages[@]}" "${vilppu_web_test_packages[@]}" || exit 1

jobs="$(vilppu_jobs)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
failed=0
summary=()

# Tests never need a display or a sound card.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# run_tests NAME BUILD_DIR CMAKE_ARGS...
run_tests() {
  local name=$1 build=$2
  shift 2
  echo "=== $name: configure and build ($build)"
  if ! cmake -S "$root" -B "$build" "$@" || ! cmake --build "$build" -j"$jobs"; then
    summary+=("$name: BUILD FAILED")
    failed=1
    return
  fi
  echo "=== $name: tests"
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 2>&1 |
    tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  local lines
  lines="$(grep -E 'tests passed|tests failed|The following tests|^[[:space:]]+[0-9]+ - |No tests were found' \
    "$logs/$name.log")"
  summary+=("$name:"$'\n'"$lines")
  if [[ $status -ne 0 ]]; then
    failed=1
  fi
}

# Formatting first: it takes seconds.
echo "=== format check"
if "$root/scripts/format_check.sh" 2>&1 | tee "$logs/format.log"; then
  summary+=("format: $(tail -n 1 "$logs/format.log")")
else
  summary+=("format: FAILED"$'\n'"$(grep '^  ' "$logs/format.log")")
  failed=1
fi

run_tests "tests" "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVILPPU_WERROR=ON

# The Debian package of the tested tree, and the unpacked game on its installed data.
echo "=== package: cpack, lintian, the unpacked game, dpkg-buildpackage with the tests and with nocheck"
if "$root/scripts/package_check.sh" "$root/build-test" 2>&1 | tee "$logs/package.log"; then
  summary+=("package: $(tail -n 1 "$logs/package.log")")
else
  summary+=("package: FAILED"$'\n'"$(grep '^package check:' "$logs/package.log")")
  failed=1
fi

# The small internet of network namespaces: whole matches through home routers and the
# meeting server (skipped with one line where namespaces cannot be made).
echo "=== internet: network namespaces"
if "$root/tests/meet/internet.sh" "$root/build-test" 2>&1 | tee "$logs/internet.log"; then
  summary+=("internet: $(tail -n 1 "$logs/internet.log")")
else
  summary+=("internet: FAILED"$'\n'"$(grep -E '^  ' "$logs/internet.log" | grep -v ': ok' | head -n 20)")
  failed=1
fi

run_tests "sanitized tests" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug \
  -DVILPPU_WERROR=ON -DVILPPU_SANITIZE=ON -DVILPPU_BENCH=OFF

# --- replays under clang ----------------------------------------------------------------
# The committed replays and the replay tests once more from clang's build: another
# compiler must give the very same runs.
clang_build="$root/build-clang"
echo "=== replays under clang: configure and build ($clang_build)"
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVILPPU_WERROR=ON -DVILPPU_BENCH=OFF ||
  ! cmake --build "$clang_build" -j"$jobs" --target vilppu test_replay; then
  summary+=("replays under clang: BUILD FAILED")
  failed=1
else
  ctest --test-dir "$clang_build" --output-on-failure -j"$jobs" --timeout 900 \
    -R '^(replay_verify_|Replay|InputStream|PacedHost)' 2>&1 | tee "$logs/clang.log"
  status=${PIPESTATUS[0]}
  summary+=("replays under clang:"$'\n'"$(grep -E 'tests passed|tests failed|^[[:space:]]+[0-9]+ - ' "$logs/clang.log")")
  if [[ $status -ne 0 ]]; then
    failed=1
  fi
fi

# --- fuzz smoke step -------------------------------------------------------------------
# Each libFuzzer target (clang, address and undefined-behaviour sanitizers) runs for a few
# seconds from its seed corpus; new inputs go to a scratch folder, so the checked-in
# corpus stays as it is. A crashing input is kept in build-fuzz/artifacts/.
fuzz_seconds="${VILPPU_FUZZ_SECONDS:-10}"
fuzz_build="$root/build-fuzz"
echo "=== fuzz smoke: configure and build ($fuzz_build)"
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVILPPU_WERROR=ON -DVILPPU_FUZZ=ON -DVILPPU_SDL=OFF -DVILPPU_TESTS=OFF -DVILPPU_BENCH=OFF ||
  ! cmake --build "$fuzz_build" -j"$jobs"; then
  summary+=("fuzz smoke: BUILD FAILED")
  failed=1
else
  mkdir -p "$fuzz_build/artifacts"
  fuzz_lines=""
  for corpus in "$root"/fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    echo "=== fuzz smoke: fuzz_$name for $fuzz_seconds s"
    mkdir -p "$logs/corpus-$name"
    if "$fuzz_build/fuzz/fuzz_$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$fuzz_build/artifacts/$name-" "$logs/corpus-$name" "$corpus" \
      >"$logs/fuzz-$name.log" 2>&1; then
      runs="$(grep -o 'number_of_executed_units: *[0-9]*' "$logs/fuzz-$name.log" | grep -o '[0-9]*$')"
      fuzz_lines+="  fuzz_$name: ${runs:-?} runs, no findings"$'\n'
    else
      tail -n 40 "$logs/fuzz-$name.log"
      fuzz_lines+="  fuzz_$name: FAILED (input in $fuzz_build/artifacts/)"$'\n'
      failed=1
    fi
  done
  summary+=("fuzz smoke:"$'\n'"${fuzz_lines%$'\n'}")
fi
# ---------------------------------------------------------------------------------------

# --- web page step ----------------------------------------------------------------------
# The page built with Emscripten and tried in Debian's chromium (headless, through
# puppeteer-core), where both are installed.
browser="${VILPPU_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if command -v emcc >/dev/null 2>&1 && command -v node >/dev/null 2>&1 && [[ -n $browser ]] &&
  command -v python3 >/dev/null 2>&1; then
  echo "=== web page: build (build-web/page) and tests in $browser"
  if ! "$root/scripts/web.sh" >"$logs/web-build.log" 2>&1; then
    tail -n 40 "$logs/web-build.log"
    summary+=("web page: BUILD FAILED")
    failed=1
  elif ! (cd "$root/tests/web" && { [[ -d node_modules/puppeteer-core ]] ||
    npm ci --no-audit --no-fund >/dev/null; }); then
    summary+=("web page: could not install puppeteer-core (npm ci in tests/web)")
    failed=1
  else
    (cd "$root/tests/web" && VILPPU_CHROMIUM="$browser" node --test) 2>&1 | tee "$logs/web.log"
    web_status=${PIPESTATUS[0]}
    summary+=("web page:"$'\n'"$(grep -E '^# (pass|fail)' "$logs/web.log" | sed 's/^#/ /')")
    if [[ $web_status -ne 0 ]]; then
      failed=1
    fi
  fi
else
  summary+=("web page: skipped (needs emcc, node, chromium and python3: apt-get install ${vilppu_web_test_packages[*]})")
fi
# ---------------------------------------------------------------------------------------

echo
echo "=== summary"
for s in "${summary[@]}"; do
  echo "$s"
done
if [[ $failed -ne 0 ]]; then
  echo "FAILED"
  exit 1
fi
echo "all passed"
