#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests once more.
# Exits non-zero when any step fails; the test summaries are repeated at the end.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
vilppu_install_missing || exit 1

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

run_tests "tests" "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVILPPU_WERROR=ON

run_tests "sanitized tests" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug \
  -DVILPPU_WERROR=ON -DVILPPU_SANITIZE=ON -DVILPPU_BENCH=OFF

# --- fuzz smoke step -------------------------------------------------------------------
# (to come: a short run of each libFuzzer target, built with clang and -DVILPPU_FUZZ=ON)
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
