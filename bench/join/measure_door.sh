#!/usr/bin/env bash
# Measures what a stranger must send to keep a guest with the right join code out of a
# host: for each rate of connection requests that are never answered (`net_player noise`,
# a stranger whose sender address may be made up), the time from the guest's start until
# it runs the host's menu, over a link of 100 ms round trip (the project's relay), five
# tries a rate. A try that takes longer than 15 s counts as kept out. Prints one line a
# rate: the rate, the bytes a second it takes, and the median and largest join time.
# Only the loopback address is used.
#   bench/join/measure_door.sh [BUILD_DIR (default build)] [RATES (default "0 1000 5000 20000 50000")]
set -uo pipefail

rates="${2:-0 1000 5000 20000 50000}"
# shellcheck source=bench/net/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../net/common.sh" "${1:-}"

now_ms() { date +%s%3N; }

for rate in $rates; do
  times=()
  bytes=0
  for try in 1 2 3 4 5; do
    d="$work/$rate-$try"
    mkdir -p "$d/host" "$d/guest"
    NET_PLAYER_MENU_MS=100000000 "$player" host 0 "$d/host" >"$d/host.out" 2>/dev/null &
    host_pid=$!
    pids+=("$host_pid")
    port="$(wait_line "$d/host.out" "port " 10)"
    code="$(wait_line "$d/host.out" "code " 10)"
    "$relay" "$port" 50 0 0 7 >"$d/relay.out" 2>/dev/null &
    relay_pid=$!
    pids+=("$relay_pid")
    relay_port="$(wait_line "$d/relay.out" "port " 10)"
    noise_pid=""
    if ((rate > 0)); then
      "$player" noise "127.0.0.1:$port" "$rate" 20 >"$d/noise.out" 2>/dev/null &
      noise_pid=$!
      pids+=("$noise_pid")
      sleep 3  # the host's places are as full as the stranger can make them
    fi
    from="$(now_ms)"
    "$player" join "127.0.0.1:$relay_port/$code" "$d/guest" >"$d/guest.out" 2>/dev/null &
    guest_pid=$!
    pids+=("$guest_pid")
    if wait_line "$d/guest.out" "phase menu" 15 >/dev/null; then
      times+=("$(($(now_ms) - from))")
    else
      times+=(999999)
    fi
    kill "$guest_pid" "$host_pid" "$relay_pid" 2>/dev/null
    if [[ -n $noise_pid ]]; then
      wait "$noise_pid" 2>/dev/null
      b="$(grep -o '[0-9]* bytes' "$d/noise.out" | grep -o '[0-9]*')"
      bytes=$((bytes + ${b:-0} / 20))
    fi
    wait "$guest_pid" "$host_pid" "$relay_pid" 2>/dev/null
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v rate="$rate" -v bps="$((bytes / 5))" '
    { v[NR] = $1 }
    END {
      med = v[int((NR + 1) / 2)]; max = v[NR]
      printf "%6d requests/s (%5.0f KB/s of UDP payload): guest in after median %s, largest %s\n",
        rate, bps / 1000, (med >= 999999 ? "kept out" : med " ms"), (max >= 999999 ? "kept out" : max " ms") }'
done
