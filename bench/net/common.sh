# shellcheck shell=bash
# Sourced by the measuring scripts that run the scripted network players: the build's
# players (tests/net_player, tests/lossy_relay), a work folder, and a clean-up at the end
# that ends every program whose pid is in `pids` and removes the folder (MEASURE_KEEP=1
# keeps it and says where).
#   source bench/net/common.sh [BUILD_DIR (default build)]
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
player="$build/tests/net_player"
relay="$build/tests/lossy_relay"
for exe in "$player" "$relay"; do
  [[ -x $exe ]] || { echo "missing $exe: build the tests first" >&2; exit 1; }
done
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  if [[ -n ${MEASURE_KEEP:-} ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# wait_line FILE PREFIX SECONDS: the rest of the first line of FILE that starts with PREFIX.
wait_line() {
  local i
  for ((i = 0; i < $3 * 20; ++i)); do
    local l
    l="$(grep -m1 "^$2" "$1" 2>/dev/null)" && { echo "${l#"$2"}"; return 0; }
    sleep 0.05
  done
  return 1
}
