#!/usr/bin/env bash
# Measures a network match of two scripted players (tests/net/player/net_player) on this
# machine and prints the figures of docs/PERFORMANCE.md's network section:
#   - each player's input delay (press to its own screen) over whole matches, for four
#     links: loopback, 100 ms round trip, 100 ms round trip with 5 % loss each way, 200 ms
#     round trip with 2 % loss each way (the
#     project's UDP relay, tests/net/player/lossy_relay, makes the delay and the loss);
#   - the traffic each way: the host idle in its menu with a partner, and in play at the
#     step delay of 10 ms (UDP payload, and with 28 bytes of IP and UDP header a datagram);
#   - what a stranger can make the host spend before it is refused: a silent connection,
#     connections of another version, a guest that sends nonsense of the largest size, a
#     partner's flood of presses; the host's peak memory and CPU meanwhile.
#   - how long after the link is cut in play each side's "Waiting for ..." notice shows.
# Only the loopback address is used. MEASURE_LINKS picks links (NAME or
# NAME:DELAY:JITTER:LOSS of the relay, one way), MEASURE_RUNS how many matches a link (5;
# each lossy run has its own seed), MEASURE_ONLY_LINKS=1 leaves out the rest.
#   bench/net/measure_net.sh [BUILD_DIR (default build)]
set -uo pipefail

# shellcheck source=bench/net/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "${1:-}"

# start_host NAME [ENV...]: the host in $work/NAME-host, its pid in host_pid, its port in
# host_port.
start_host() {
  local name=$1
  shift
  mkdir -p "$work/$name-host" "$work/$name-guest"
  env "$@" "$player" host 0 "$work/$name-host" >"$work/$name-host.out" 2>/dev/null &
  host_pid=$!
  pids+=("$host_pid")
  host_port="$(wait_line "$work/$name-host.out" "port " 10)"
  host_code="$(wait_line "$work/$name-host.out" "code " 10)"
}

# start_relay NAME DELAY JITTER LOSS [SEED [OUTAGE_AT_MS OUTAGE_MS]]: a relay in front of
# the host; its port in relay_port.
start_relay() {
  "$relay" "$host_port" "$2" "$3" "$4" "${5:-7}" "${@:6}" >"$work/$1-relay.out" 2>/dev/null &
  pids+=("$!")
  relay_port="$(wait_line "$work/$1-relay.out" "port " 10)"
}

# stats: median, 90th percentile and largest of the numbers on standard input.
stats() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    printf "median %d ms, 90th percentile %d ms, largest %d ms (%d presses)\n",
      v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.999)], v[NR], NR }'
}

# rate FILE FROM_MS TO_MS: bytes and datagrams a second each way from the "net" lines of one
# side's output between two of its times.
rate() {
  awk -v from="$2" -v to="$3" '$1 == "net" && $2 >= from && $2 <= to {
      if (!have) { t0 = $2; sb0 = $3; sp0 = $4; rb0 = $5; rp0 = $6; have = 1 }
      t1 = $2; sb1 = $3; sp1 = $4; rb1 = $5; rp1 = $6 }
    END {
      s = (t1 - t0) / 1000; if (s <= 0) { print "no figures"; exit }
      printf "sends %.0f datagrams/s, %.1f KB/s (%.1f KB/s with IP and UDP headers); receives %.0f datagrams/s, %.1f KB/s over %.1f s\n",
        (sp1 - sp0) / s, (sb1 - sb0) / s / 1000, ((sb1 - sb0) + 28 * (sp1 - sp0)) / s / 1000,
        (rp1 - rp0) / s, (rb1 - rb0) / s / 1000, s }' "$1"
}

# The first time of a phase in one side's output.
phase_ms() { awk -v p="$2" '$1 == "phase" && $2 == p { print $3; exit }' "$1"; }
# The time of the first phase after the first play.
after_play_ms() {
  awk '$1 == "phase" && $2 == "play" && !seen { seen = 1; next }
    seen && $1 == "phase" { print $3; exit }' "$1"
}

runs="${MEASURE_RUNS:-5}"
echo "=== input delays and traffic in play, $runs whole matches a link"
for link in ${MEASURE_LINKS:-loopback rtt100:50:0:0 rtt100_loss5:50:0:0.05 rtt200_loss2:100:0:0.02}; do
 for ((run = 1; run <= runs; ++run)); do
  # A fresh folder a run: the host's script changes a setting, which its file keeps.
  name="${link%%:*}"
  rm -rf "$work/$name-host" "$work/$name-guest"
  start_host "$name"
  port=$host_port
  if [[ $link == *:* ]]; then
    IFS=: read -r _ delay jitter loss <<<"$link"
    start_relay "$name" "$delay" "$jitter" "$loss" "$run"
    port=$relay_port
  fi
  timeout 180 "$player" join "127.0.0.1:$port/$host_code" "$work/$name-guest" >"$work/$name-guest.out" 2>/dev/null
  wait "$host_pid" 2>/dev/null
  h="$work/$name-host.out"
  g="$work/$name-guest.out"
  echo "--- $name"
  echo "host's input delay ($(grep -m1 -o 'input delay [0-9]* ms' "$h")):"
  echo "  Vilppu (host's own keys): $(awk '$1 == "delay" && $2 == "vilppu" { print $3 }' "$h" | stats)"
  echo "  Sulo (guest's keys on the guest's screen): $(awk '$1 == "delay" && $2 == "sulo" { print $3 }' "$g" | stats)"
  echo "  host in play: $(rate "$h" "$(phase_ms "$h" play)" "$(after_play_ms "$h")")"
  echo "  guest in play: $(rate "$g" "$(phase_ms "$g" play)" "$(after_play_ms "$g")")"
 done
done

echo "=== the notice after the link is cut in play ($runs cuts of 3 s)"
for ((run = 1; run <= runs; ++run)); do
  rm -rf "$work/cut-host" "$work/cut-guest"
  start_host cut
  start_relay cut 5 0 0 "$run" 7000 3000
  timeout 180 "$player" join "127.0.0.1:$relay_port/$host_code" "$work/cut-guest" >"$work/cut-guest.out" 2>/dev/null
  wait "$host_pid" 2>/dev/null
  echo "  host's \"Waiting for Sulo...\" after $(grep -m1 -A1 '^overlay Waiting' "$work/cut-host.out" | grep -o 'silent for [0-9]* ms' | grep -o '[0-9]* ms'), guest's \"Waiting for Vilppu...\" after $(grep -m1 -A1 '^overlay Waiting' "$work/cut-guest.out" | grep -o 'silent for [0-9]* ms' | grep -o '[0-9]* ms') of silence"
done

[[ -n ${MEASURE_ONLY_LINKS:-} ]] && exit 0
echo "=== traffic in the idle menu with a partner (10 s)"
start_host idle NET_PLAYER_MENU_MS=100000000 NET_PLAYER_QUIT_MS=14000
timeout 60 "$player" join "127.0.0.1:$host_port/$host_code" "$work/idle-guest" >"$work/idle-guest.out" 2>/dev/null
wait "$host_pid" 2>/dev/null
echo "  host: $(rate "$work/idle-host.out" 3000 13000)"
gm="$(phase_ms "$work/idle-guest.out" menu)"
echo "  guest: $(rate "$work/idle-guest.out" "$((gm + 2000))" "$((gm + 12000))")"

# host_figures PID: the host's peak memory and its CPU time so far.
host_figures() {
  local hwm ticks
  hwm="$(awk '/VmHWM/ { print $2 }' "/proc/$1/status")"
  ticks="$(awk '{ print $14 + $15 }' "/proc/$1/stat")"
  echo "$hwm $ticks"
}
tick_ms=$((1000 / $(getconf CLK_TCK)))

echo "=== what a stranger can make the host spend"
for attack in "silent 1" "refused 200" "garbage 64" "flood 0 32 1000"; do
  start_host stranger NET_PLAYER_MENU_MS=100000000 NET_PLAYER_QUIT_MS=40000
  sleep 1
  read -r hwm0 cpu0 <<<"$(host_figures "$host_pid")"
  set -- $attack
  mode=$1
  shift
  from=$(date +%s%N)
  if [[ $mode == flood ]]; then
    timeout 20 "$player" flood "127.0.0.1:$host_port/$host_code" "$@" >"$work/stranger.out" 2>/dev/null &
    sp=$!
    sleep 5
    kill "$sp" 2>/dev/null
    wait "$sp" 2>/dev/null
  else
    timeout 60 "$player" stranger "127.0.0.1:$host_port" "$mode" "$@" >"$work/stranger.out" 2>/dev/null
  fi
  took=$((($(date +%s%N) - from) / 1000000))
  read -r hwm1 cpu1 <<<"$(host_figures "$host_pid")"
  echo "--- $attack: $(grep -v '^status' "$work/stranger.out" | tr '\n' ' ')"
  echo "  took ${took} ms; host's peak memory $((hwm0 / 1024)) MB -> $((hwm1 / 1024)) MB (+$((hwm1 - hwm0)) KB); host's CPU $(((cpu1 - cpu0) * tick_ms)) ms meanwhile"
  kill "$host_pid" 2>/dev/null
  wait "$host_pid" 2>/dev/null
done
