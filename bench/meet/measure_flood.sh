#!/usr/bin/env bash
# Measures what a flood of strangers' questions costs one vilppu-meet process, and whether
# a real host and guest still meet through it meanwhile. For each flood (bench/meet/
# flood_meet: enrolments from one address and from 2,000, lookups of unknown names, relay
# questions for names with no match, each at RATE datagrams a second for SECONDS), a real
# host (tests/net_player, enrolled before the flood) waits in its menu; after SECONDS - 4
# (past the 30 s in which an enrolment not kept alive ends) a real guest joins it by its
# code alone. Prints the server's CPU and memory during the flood and the guest's time to
# its menu. Only addresses of 127/8 are used.
#   bench/meet/measure_flood.sh [BUILD_DIR (default build)] [SECONDS (default 35)] [RATE (default 20000)]
set -uo pipefail

seconds="${2:-35}"
rate="${3:-20000}"
# shellcheck source=bench/net/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../net/common.sh" "${1:-}"
meet="$build/tools/vilppu-meet/vilppu-meet"
flood="$build/bench/meet/flood_meet"
for exe in "$meet" "$flood"; do
  [[ -x $exe ]] || { echo "missing $exe: build the project first" >&2; exit 1; }
done

port=$((20000 + $$ % 20000))
"$meet" --port "$port" 2>"$work/meet.log" &
meet_pid=$!
pids+=("$meet_pid")
wait_line "$work/meet.log" "vilppu-meet: listening" 5 >/dev/null || {
  echo "vilppu-meet did not start: $(cat "$work/meet.log")" >&2
  exit 1
}
steady() { awk -v w="$2" 'index($0, "steady " w) == 1 { print $NF; exit }' "$1"; }

echo "=== floods of $rate datagrams a second for $seconds s against one vilppu-meet (pid $meet_pid)"
echo "  idle: server memory $(awk '/VmRSS/ { print $2 }' "/proc/$meet_pid/status") KiB"
for mode in enrol_one enrol_many lookup relay; do
  d="$work/$mode"
  mkdir -p "$d/host" "$d/guest"
  NET_PLAYER_SIGNALS=1 NET_PLAYER_MENU_MS=100000000 VILPPU_MEET="127.0.0.1:$port" \
    "$player" host 0 "$d/host" >"$d/host.out" 2>"$d/host.err" &
  host_pid=$!
  pids+=("$host_pid")
  code="$(wait_line "$d/host.out" "code " 10)"
  sleep 1
  "$flood" "$port" "$meet_pid" "$mode" "$seconds" "$rate" >"$d/flood.out" 2>&1 &
  flood_pid=$!
  pids+=("$flood_pid")
  sleep "$((seconds - 4))"
  NET_PLAYER_STEADY=1 VILPPU_MEET="127.0.0.1:$port" \
    "$player" join "$code" "$d/guest" >"$d/guest.out" 2>"$d/guest.err" &
  guest_pid=$!
  pids+=("$guest_pid")
  if wait_line "$d/guest.out" "steady phase menu" 10 >/dev/null; then
    joined="the guest reached the host's menu $(($(steady "$d/guest.out" "phase menu") - $(steady "$d/guest.out" start))) ms after its start"
  else
    joined="the guest did not reach the host: $(tail -n 1 "$d/guest.err")"
  fi
  wait "$flood_pid"
  kill "$guest_pid" "$host_pid" 2>/dev/null
  wait "$guest_pid" "$host_pid" 2>/dev/null
  echo "--- $(cat "$d/flood.out")"
  echo "  $joined"
done
echo "=== the server's log: $(wc -l <"$work/meet.log") lines; its summaries"
grep -v -E 'enrolled as|expired|left \(|met host' "$work/meet.log" | sed 's/^/  /' | tail -n 30
