#!/usr/bin/env bash
# Measures the ways a guest reaches a host through home routers, in the small internet of
# network namespaces of tests/meet/internet.sh (a meeting server, NAT routers, homes) with
# a delay line of MS (default 50) each way on every home's link, and prints:
#   - for each path (router mapping, punched through, relayed, on one local network): the
#     time from the guest's start until both screens show the menu (the guest's own menu,
#     and "Sulo has joined" on the host's), over TRIES tries, with the round trip the
#     host's bar gives;
#   - the input delay (a press to its own player's screen) over whole relayed matches,
#     with the host's chosen input delay and the path's round trip.
# Every program runs inside the namespaces; nothing leaves the machine. Needs root, nft,
# and vde2 (vde_switch, wirefilter).
#   bench/meet/measure_paths.sh [BUILD_DIR (default build)] [TRIES (default 5)] [MS (default 50)]
# MEASURE_MATCHES (default 3) is how many relayed matches the input delay is taken over;
# MEASURE_PATHS picks paths (default "router_mapping punched_through relayed local").
set -uo pipefail

tries="${2:-5}"
ms="${3:-50}"
matches="${MEASURE_MATCHES:-3}"
# shellcheck source=bench/net/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../net/common.sh" "${1:-}"
meet="$build/tools/vilppu-meet/vilppu-meet"
[[ -x $meet ]] || { echo "missing $meet: build the project first" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]] || ! command -v wirefilter >/dev/null 2>&1 ||
  ! command -v vde_switch >/dev/null 2>&1; then
  echo "measure_paths: needs root and vde2 (apt-get install vde2 nftables)" >&2
  exit 1
fi

# The internet, kept up until this script ends (its clean-up takes it down).
INTERNET_SETUP_ONLY=1 INTERNET_DELAY_MS="$ms" "$root/tests/meet/internet.sh" "$build" \
  >"$work/internet.out" 2>&1 &
pids+=($!)
tag="$(wait_line "$work/internet.out" "internet: set up as " 60)" || {
  echo "the test internet did not come up:" >&2
  cat "$work/internet.out" >&2
  exit 1
}
tag="${tag%%;*}"
ip netns exec "$tag-inet" "$meet" --port 7475 2>"$work/meet.log" &
pids+=($!)
sleep 0.3

# steady FILE WHAT: the steady-clock time of the first "steady WHAT" line of FILE.
steady() { awk -v w="$2" 'index($0, "steady " w) == 1 { print $NF; exit }' "$1"; }
# joined_ms FILE: the steady time of the host's "Sulo has joined" notice.
joined_ms() { awk '$1 == "steady" && $2 == "notice" && $4 == "Sulo" && $6 == "joined" { print $3; exit }' "$1"; }

# start_host HOME DIR [ENV...]: a host idle in its menu (or as ENV says) in HOME, its
# pid in host_pid, its code in host_code once the meeting server has had time to enrol it.
# Each host has a game port of its own (7400 and up): a router keeps a port's mapping for
# a while, and the server would take a new host at the last one's address for it.
host_port=7400
start_host() {
  local home=$1 dir=$2
  shift 2
  mkdir -p "$dir/host" "$dir/guest"
  ((++host_port))
  env NET_PLAYER_STEADY=1 NET_PLAYER_SIGNALS=1 VILPPU_MEET=11.35.0.1 NET_PLAYER_UPNP=1 "$@" \
    ip netns exec "$tag-$home" "$player" host "$host_port" "$dir/host" >"$dir/host.out" 2>"$dir/host.err" &
  host_pid=$!
  pids+=("$host_pid")
  host_code="$(wait_line "$dir/host.out" "code " 10)"
  # A guest types the code some seconds after it shows; the host has enrolled by then
  # (and the router's mapping is made).
  sleep 1.5
}

echo "=== time from the guest's start to the menu on both screens, $ms ms each way on every home's link ($tries tries a path)"
paths=("router_mapping hu hs" "punched_through ha hb" "relayed hs ht" "local ha hc")
n=0
for path in "${paths[@]}"; do
  read -r name h g <<<"$path"
  [[ " ${MEASURE_PATHS:-$name} " == *" $name "* ]] || continue
  if [[ $h == hu ]] && ! ip netns list | grep -q "^$tag-hu"; then
    echo "  $name: skipped (no miniupnpd: apt-get install miniupnpd-nftables)"
    continue
  fi
  times=()
  ways=()
  for ((try = 1; try <= tries; ++try)); do
    d="$work/$name-$((++n))"
    start_host "$h" "$d" NET_PLAYER_MENU_MS=100000000
    env NET_PLAYER_STEADY=1 VILPPU_MEET=11.35.0.1 \
      ip netns exec "$tag-$g" "$player" join "$host_code" "$d/guest" >"$d/guest.out" 2>"$d/guest.err" &
    guest_pid=$!
    pids+=("$guest_pid")
    took=""
    if wait_line "$d/guest.out" "steady phase menu" 15 >/dev/null &&
      wait_line "$d/host.out" "notice Sulo has joined" 5 >/dev/null; then
      start="$(steady "$d/guest.out" start)"
      menu="$(steady "$d/guest.out" "phase menu")"
      joined="$(joined_ms "$d/host.out")"
      took=$(((menu > joined ? menu : joined) - start))
      # The round trip shows on the bar a moment later.
      wait_line "$d/host.out" "notice Sulo has joined (.*, [0-9]* ms)" 3 >/dev/null
      ways+=("$(grep '^notice Sulo has joined' "$d/host.out" | tail -n 1 | sed 's/.*(\(.*\)).*/\1/')")
    fi
    times+=("${took:-999999}")
    # The host ends through the game's quit: it tells the server it has gone.
    kill "$guest_pid" "$host_pid" 2>/dev/null
    wait "$guest_pid" "$host_pid" 2>/dev/null
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v name="$name" -v ways="$(printf '%s; ' "${ways[@]}")" '
    { v[NR] = $1 }
    END {
      med = v[int((NR + 1) / 2)]; max = v[NR]
      printf "  %-16s median %s, largest %s (host'"'"'s bar: %s)\n", name,
        (med >= 999999 ? "not in" : med " ms"), (max >= 999999 ? "not in" : max " ms"), ways }'
done

# stats: median, 90th percentile and largest of the numbers on standard input.
stats() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    printf "median %d ms, 90th percentile %d ms, largest %d ms (%d presses)\n",
      v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.999)], v[NR], NR }'
}

echo "=== input delay through the relay (hs -> ht, both routers symmetric), $matches whole matches"
for ((m = 1; m <= matches; ++m)); do
  d="$work/match-$m"
  start_host hs "$d" NET_PLAYER_MENU_MS=7000 NET_PLAYER_QUIT_MS=120000
  timeout 150 env VILPPU_MEET=11.35.0.1 \
    ip netns exec "$tag-ht" "$player" join "$host_code" "$d/guest" >"$d/guest.out" 2>"$d/guest.err"
  wait "$host_pid" 2>/dev/null
  way="$(grep '^notice Sulo has joined' "$d/host.out" | tail -n 1 | sed 's/.*(\(.*\)).*/\1/')"
  echo "--- match $m: host's bar: ${way:-nothing}; $(grep -m1 -o 'input delay [0-9]* ms' "$d/host.out")"
  echo "  Vilppu (host's own keys): $(awk '$1 == "delay" && $2 == "vilppu" { print $3 }' "$d/host.out" | stats)"
  echo "  Sulo (guest's keys on the guest's screen): $(awk '$1 == "delay" && $2 == "sulo" { print $3 }' "$d/guest.out" | stats)"
done
