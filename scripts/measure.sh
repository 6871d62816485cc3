#!/usr/bin/env bash
# Builds a Release tree and prints every speed and memory figure of docs/PERFORMANCE.md:
# the step's cost, the surface's and a present's cost, the step period per delay in the real
# window, the CPU used while waiting and playing, the picture decode and start-up time, the
# real game's CPU, loaded libraries and peak memory through the menu and a round, the
# headless host's steps per second and the peak memory. The window's programs run in a
# virtual X server (no GPU there), so no display is needed.
#   scripts/measure.sh [soak seconds (default 20)]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
vilppu_install_missing "${vilppu_test_packages[@]}" xvfb xauth time xdotool vde2

soak_seconds=${1:-20}
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
jobs=$(vilppu_jobs)
cmake --build "$build" -j"$((jobs > 8 ? 8 : jobs))" >/dev/null

export SDL_AUDIODRIVER=dummy
x() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }
bench() { "$@" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median|^Benchmark|^-'; }

echo "=== step (nappain + pitet + the step's wait), headless"
bench "$build/bench/bench_step"
echo "=== graphics surface"
bench "$build/bench/bench_graphics"
echo "=== picture decode and start-up, headless (the program's own work)"
bench "$build/bench/picture/bench_picture"
echo "=== present, in a virtual X server"
(cd "$build/bench/sdl" && x ./bench_sdl_present --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark|^-')
echo "=== step period / delay, in a virtual X server"
(cd "$build/bench/sdl" && x ./measure_sdl_pacing)
echo "=== CPU while waiting and playing, in a virtual X server"
(cd "$build/bench/sdl" && x ./measure_sdl_idle)

echo "=== the real game in a virtual X server: start to a visible window"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build/data/vilppu.dat" "$root/data/tarina.dat" "$work/"
(cd "$work" && x bash -c '
  start=$(date +%s%N)
  "$0" &
  game=$!
  xdotool search --sync --onlyvisible --name "Vilppu vs. Sulo" >/dev/null
  end=$(date +%s%N)
  echo "start to a visible window: $(( (end - start) / 1000000 )) ms"
  sleep 1
  kill -INT "$game"
  wait "$game"
  echo "exit status after Ctrl+C: $?"
' "$build/app/vilppu")
echo "=== the real game through the menu and a round: CPU, OpenGL libraries, peak memory"
rm -f "$work/vilppu.cfg"
(cd "$work" && x "$root/bench/sdl/game_run.sh" "$build/app/vilppu")

echo "=== replays: size per minute of play, and checking speed (times real time)"
"$build/bench/replay/measure_replay"
echo "=== replays: the worst files' checking time, and the largest files' peak memory"
bounds="$(mktemp -d)"
"$build/bench/replay/measure_replay_bounds" "$bounds"
mkdir -p "$bounds/folder"
for f in quits_64mib clocks_64mib; do
  /usr/bin/time -f "$f: %e s, peak memory (max RSS) %M KiB" \
    "$build/app/vilppu" --dir "$bounds/folder" --verify "$bounds/$f.vlr" 2>&1 | tail -n 1
done
rm -rf "$bounds"
echo "=== network matches: input delays, traffic, what a stranger costs the host"
"$root/bench/net/measure_net.sh" "$build" || true
echo "=== through home routers (network namespaces, as root): join time per path, input delay relayed"
if [[ $(id -u) -eq 0 ]]; then
  "$root/bench/meet/measure_paths.sh" "$build" || true
else
  echo "skipped: network namespaces need root"
fi

echo "=== headless host: soak speed and peak memory (${soak_seconds} s)"
VILPPU_SOAK_SECONDS=$soak_seconds /usr/bin/time -f "peak memory (max RSS): %M KiB" \
  "$build/tests/test_soak" 2>&1 | grep -E 'steps|matches|peak|PASSED|FAILED' || true
