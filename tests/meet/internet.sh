#!/usr/bin/env bash
# A small internet of network namespaces, made for the run and taken down after it: an
# "internet" namespace holding the meeting server (vilppu-meet), home routers doing NAT
# with nftables, and homes behind them, each running one side of a match on the headless
# host (net_player). Every address lives on an interface of a namespace made here; no
# namespace has a route off the machine. The internet's addresses are public-looking
# (11.35.0.0/16) so that a router's UPnP daemon, which refuses private and reserved
# ranges, serves; they exist only inside these namespaces.
#
#   tests/meet/internet.sh BUILD_DIR        every case; one line each, and a summary
#
# Where namespaces cannot be made (not root, no nft), it says so in one line and ends
# with 0. Cases: a table of router pairs, each a whole match whose two last.vlr verify,
# with the way the host's bar says the partner came; a match watched by the watch code alone,
# its guest and watchers relayed at once; a wrong code through the server.
#
# INTERNET_DELAY_MS=MS puts a delay line of MS each way on every home's link (between the
# home and its router's bridge: vde_switch and wirefilter, Debian's vde2; this kernel's
# qdiscs may lack netem). INTERNET_SETUP_ONLY=1 builds the internet, prints "internet: set
# up as TAG" (the namespaces are TAG-NAME) and waits until it is ended (SIGTERM, Ctrl+C),
# then takes it down: the measuring programs of bench/meet run their matches in it.
set -uo pipefail

build="$(cd "${1:?usage: internet.sh BUILD_DIR}" && pwd)"
player="$build/tests/net_player"
meet="$build/tools/vilppu-meet/vilppu-meet"
game="$build/app/vilppu"
tag="v35$$"

if [[ $(id -u) -ne 0 ]] || ! command -v nft >/dev/null 2>&1 ||
  ! ip netns add "${tag}probe" 2>/dev/null; then
  echo "internet: skipped (needs root, ip netns and nft: apt-get install nftables)"
  exit 0
fi
ip netns del "${tag}probe"

work="$(mktemp -d)"
pids=()
namespaces=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  stop_delays
  for n in "${namespaces[@]}"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Started in the background with `ip netns exec` itself, not through this function, so
# that $! is the program (which the clean-up ends), not a subshell.
ns() { ip netns exec "$tag-$1" "${@:2}"; }
make_ns() {
  ip netns add "$tag-$1"
  namespaces+=("$tag-$1")
  ns "$1" ip link set lo up
}
# veth A_NS A_IF A_ADDR B_NS B_IF B_ADDR: a cable between two namespaces.
veth() {
  ip link add "$tag$2" type veth peer name "$tag$5"
  ip link set "$tag$2" netns "$tag-$1"
  ip link set "$tag$5" netns "$tag-$4"
  ns "$1" ip link set "$tag$2" name "$2"
  ns "$4" ip link set "$tag$5" name "$5"
  ns "$1" ip addr add "$3" dev "$2"
  ns "$4" ip addr add "$6" dev "$5"
  ns "$1" ip link set "$2" up
  ns "$4" ip link set "$5" up
}

# The internet: the meeting server at 11.35.0.1 and 11.35.0.2 (hosts ask at the one,
# guests at the other, as a server's name with two addresses would share them out), a /24
# to each router.
make_ns inet
ns inet ip addr add 11.35.0.1/32 dev lo
ns inet ip addr add 11.35.0.2/32 dev lo
ns inet sysctl -qw net.ipv4.ip_forward=1

# router NAME N KIND: a router with outside 11.35.N.1 and home network 192.168.N.0/24 on a
# bridge, doing masquerade (KIND "eim": keeps the source port, one outside port for every
# destination; "symmetric": masquerade random, a new port per destination).
router() {
  local name=$1 n=$2 kind=$3
  make_ns "$name"
  veth inet "wan$n" "11.35.$n.254/24" "$name" wan "11.35.$n.1/24"
  # (The route's own source would be 11.35.N.254: the server answers from the address it
  # was asked at, or the router's NAT, which lets in only answers from where its datagram
  # went, would drop it.)
  ns "$name" ip route add default via "11.35.$n.254"
  ns "$name" ip link add lan type bridge
  ns "$name" ip addr add "192.168.$n.1/24" dev lan
  ns "$name" ip link set lan up
  ns "$name" sysctl -qw net.ipv4.ip_forward=1
  local how="masquerade"
  [[ $kind == symmetric ]] && how="masquerade random"
  if [[ $kind == upnp ]]; then
    # Endpoint-independent, with Debian's miniupnpd answering UPnP IGD and NAT-PMP on the
    # home network and keeping its mappings in chains of its own.
    ns "$name" nft -f - <<EOF
table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; oifname "wan" masquerade; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
EOF
    cat >"$work/$name-miniupnpd.conf" <<EOF
ext_ifname=wan
listening_ip=lan
http_port=0
enable_natpmp=yes
enable_upnp=yes
secure_mode=yes
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 192.168.$n.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
EOF
    ip netns exec "$tag-$name" /usr/sbin/miniupnpd -d -f "$work/$name-miniupnpd.conf" -P "$work/$name-miniupnpd.pid" \
      >"$work/$name-miniupnpd.log" 2>&1 &
    pids+=($!)
    return
  fi
  ns "$name" nft -f - <<EOF
table ip nat {
  chain postrouting { type nat hook postrouting priority 100; oifname "wan" $how; }
}
EOF
}
# The delay lines' daemons (pid files), ended before their namespaces go.
delay_pidfiles=()
stop_delays() {
  local f
  for f in "${delay_pidfiles[@]}"; do
    [[ -s $f ]] && kill "$(cat "$f")" 2>/dev/null
  done
}
# delay_line HOME ROUTER MS: a namespace "wHOME" of its own between HOME and ROUTER that
# holds every frame MS in each direction: the home's cable ends on its bridge "near" (home()
# plugs it in), a cable from its bridge "far" to the router's "lan"; tap A on "near", tap B
# on "far", a hub (vde_switch) on A and wirefilter between the hub and B. (Kept out of the
# router: a router whose own bridge carried the frames would track them before its NAT saw
# them, where the bridge's netfilter hooks are on.)
delay_line() {
  local home=$1 r=$2 ms=$3 w="w$1" d="$work/delay-$1"
  mkdir -p "$d"
  make_ns "$w"
  local i
  for i in near far; do
    ns "$w" ip link add "$i" type bridge
    ns "$w" ip tuntap add dev "tap$i" mode tap
    ns "$w" ip link set "tap$i" master "$i"
    ns "$w" ip link set "tap$i" up
    ns "$w" ip link set "$i" up
  done
  ip link add "${tag}w$home" type veth peer name "${tag}v$home"
  ip link set "${tag}w$home" netns "$tag-$w"
  ip link set "${tag}v$home" netns "$tag-$r"
  ns "$w" ip link set "${tag}w$home" master far
  ns "$w" ip link set "${tag}w$home" up
  ns "$r" ip link set "${tag}v$home" master lan
  ns "$r" ip link set "${tag}v$home" up
  delay_pidfiles+=("$d/switch.pid" "$d/wire.pid")
  ns "$w" vde_switch --daemon --hub --tap tapnear --sock "$d/switch" --pidfile "$d/switch.pid" \
    </dev/null >"$d/switch.log" 2>&1
  for ((i = 0; i < 50; i++)); do
    [[ -S $d/switch/ctl ]] && break
    sleep 0.05
  done
  ns "$w" wirefilter --daemon --pidfile "$d/wire.pid" -v "$d/switch:tap://tapfar" -d "$ms" \
    </dev/null >"$d/wire.log" 2>&1
}

# delay_neighbours: fixed neighbour entries between each delayed home and its router (and
# the other homes behind it), so that no first datagram waits for an ARP question across
# the delay: the delay stands for the provider's network beyond the router, where a home's
# LAN has none.
delayed_homes=()
delay_neighbours() {
  local a b
  mac() { ns "$1" cat "/sys/class/net/$2/address"; }
  for a in "${delayed_homes[@]}"; do
    read -r name r addr <<<"$a"
    ns "$name" ip neigh replace "192.168.${addr%.*}.1" lladdr "$(mac "$r" lan)" dev eth0 nud permanent
    ns "$r" ip neigh replace "192.168.$addr" lladdr "$(mac "$name" eth0)" dev lan nud permanent
    for b in "${delayed_homes[@]}"; do
      read -r other r2 addr2 <<<"$b"
      [[ $other != "$name" && $r2 == "$r" ]] &&
        ns "$name" ip neigh replace "192.168.$addr2" lladdr "$(mac "$other" eth0)" dev eth0 nud permanent
    done
  done
}

# home NAME ROUTER N HOST_NUMBER: a home on the router's bridge at 192.168.N.HOST_NUMBER.
home() {
  local name=$1 r=$2 n=$3 h=$4
  make_ns "$name"
  # The home's cable ends on the router's bridge, or on a delay line's.
  local at=$r bridge=lan
  if [[ -n ${INTERNET_DELAY_MS:-} ]]; then
    delay_line "$name" "$r" "$INTERNET_DELAY_MS"
    delayed_homes+=("$name $r $n.$h")
    at="w$name" bridge=near
  fi
  ip link add "$tag$name" type veth peer name "${tag}p$name"
  ip link set "$tag$name" netns "$tag-$name"
  ip link set "${tag}p$name" netns "$tag-$at"
  ns "$name" ip link set "$tag$name" name eth0
  ns "$name" ip addr add "192.168.$n.$h/24" dev eth0
  ns "$name" ip link set eth0 up
  ns "$name" ip route add default via "192.168.$n.1"
  ns "$at" ip link set "${tag}p$name" master "$bridge"
  ns "$at" ip link set "${tag}p$name" up
}

router ra 1 eim
router rb 2 eim
router rs 3 symmetric
router rt 4 symmetric
home ha ra 1 2
home hc ra 1 3
home hb rb 2 2
home hs rs 3 2
home ht rt 4 2
if command -v /usr/sbin/miniupnpd >/dev/null 2>&1; then
  router ru 5 upnp
  home hu ru 5 2
fi

if [[ -n ${INTERNET_DELAY_MS:-} ]]; then delay_neighbours; fi

if [[ -n ${INTERNET_SETUP_ONLY:-} ]]; then
  trap 'exit 0' TERM INT
  echo "internet: set up as $tag; waiting (Ctrl+C takes it down)"
  sleep 100000 &
  pids+=($!)
  wait
  exit 0
fi

ip netns exec "$tag-inet" "$meet" --port 7475 2>"$work/meet.log" &
pids+=($!)
sleep 0.3

failed=0
lines=()

# match HOST_HOME GUEST_HOME EXPECTED_WAY: a whole match through the meeting server by the
# code alone; the host's bar must say EXPECTED_WAY, and both recordings must verify.
match() {
  local h=$1 g=$2 expected=$3 dir="$work/$1-$2"
  mkdir -p "$dir/host" "$dir/guest"
  NET_PLAYER_MENU_MS=7000 NET_PLAYER_QUIT_MS=90000 VILPPU_MEET=11.35.0.1 NET_PLAYER_UPNP=1 \
    ip netns exec "$tag-$h" "$player" host 7474 "$dir/host" >"$dir/host.out" 2>"$dir/host.err" &
  local hp=$!
  pids+=("$hp")
  local code="" i
  for ((i = 0; i < 100; i++)); do
    [[ -n $code ]] && break
    code="$(grep -m1 '^code ' "$dir/host.out" | cut -c6-)"
    [[ -z $code ]] && sleep 0.05
  done
  local started=$SECONDS
  VILPPU_MEET=11.35.0.2 ns "$g" "$player" join "$code" "$dir/guest" >"$dir/guest.out" \
    2>"$dir/guest.err"
  local gs=$?
  wait "$hp"
  local hs=$?
  local joined verdict="ok"
  joined="$(grep -m1 '^notice Sulo has joined' "$dir/host.out" | sed 's/^notice //')"
  [[ $gs -eq 0 && $hs -eq 0 ]] || verdict="status host $hs guest $gs"
  [[ $joined == *"($expected"* ]] || verdict="bar said '${joined:-nothing}', not ($expected"
  for side in host guest; do
    if ! (cd "$dir/$side" && "$game" --verify last.vlr >"$dir/$side.verify" 2>&1); then
      verdict="$side's last.vlr does not verify: $(head -c 200 "$dir/$side.verify")"
    fi
  done
  lines+=("  $h -> $g: $verdict: ${joined:-} in $((SECONDS - started)) s")
  echo "${lines[-1]}"
  if [[ $verdict != ok ]]; then
    failed=1
    tail -n 5 "$dir/host.err" "$dir/guest.err" "$dir/guest.out"
  fi
}

# watched HOST_HOME GUEST_HOME WATCHER_HOME...: a whole match through the meeting server, the
# host with a watch code, the guest by the join code and each watcher by the watch code
# alone. Behind a router that gives a new port to every destination, all of them are
# relayed at once, each pair on a server port of its own: every recording verifies, and the
# server relayed as many pairs at once.
watched() {
  local h=$1 g=$2 dir="$work/watched-$1-$2"
  shift 2
  local watchers=("$@")
  mkdir -p "$dir/host" "$dir/guest"
  NET_PLAYER_WATCH_CODE=1 NET_PLAYER_MENU_MS=9000 NET_PLAYER_QUIT_MS=90000 \
    VILPPU_MEET=11.35.0.1 NET_PLAYER_UPNP=1 \
    ip netns exec "$tag-$h" "$player" host 7474 "$dir/host" >"$dir/host.out" 2>"$dir/host.err" &
  local hp=$!
  pids+=("$hp")
  local code="" watch="" i
  for ((i = 0; i < 100; i++)); do
    [[ -n $code && -n $watch ]] && break
    code="$(grep -m1 '^code ' "$dir/host.out" | cut -c6-)"
    watch="$(grep -m1 '^watch code ' "$dir/host.out" | cut -c12-)"
    sleep 0.05
  done
  local started=$SECONDS w wps=()
  for w in "${watchers[@]}"; do
    mkdir -p "$dir/$w"
    VILPPU_MEET=11.35.0.1 ip netns exec "$tag-$w" "$player" watch "$watch" "$dir/$w" \
      >"$dir/$w.out" 2>"$dir/$w.err" &
    wps+=($!)
    pids+=($!)
  done
  VILPPU_MEET=11.35.0.2 ns "$g" "$player" join "$code" "$dir/guest" >"$dir/guest.out" \
    2>"$dir/guest.err"
  local gs=$? verdict="ok" k
  wait "$hp"
  local hs=$?
  [[ $gs -eq 0 && $hs -eq 0 ]] || verdict="status host $hs guest $gs"
  for k in "${!wps[@]}"; do
    wait "${wps[$k]}" || verdict="watcher ${watchers[$k]}'s status $?"
  done
  [[ -n $watch ]] || verdict="the host showed no watch code"
  for w in host guest "${watchers[@]}"; do
    if ! (cd "$dir/$w" && "$game" --verify last.vlr >"$dir/$w.verify" 2>&1); then
      verdict="$w's last.vlr does not verify: $(head -c 200 "$dir/$w.verify")"
    fi
  done
  local pairs=$((1 + ${#watchers[@]}))
  # (The watch code is an enrolment of its own: the line counts pairs in all.)
  grep -q "relaying between host .* ($pairs pairs, " "$work/meet.log" ||
    verdict="the server never relayed $pairs pairs at once"
  lines+=("  $h -> $g, watched from ${watchers[*]} by the watch code: $verdict in $((SECONDS - started)) s")
  echo "${lines[-1]}"
  if [[ $verdict != ok ]]; then
    failed=1
    tail -n 5 "$dir/host.err" "$dir/guest.err" "$dir/${watchers[0]}.err" "$dir/${watchers[0]}.out"
  fi
}

match ha hb "punched through"  # endpoint-independent both
match ha hs "relayed"          # endpoint-independent host, symmetric guest
match hs ha "relayed"          # symmetric host
match hs ht "relayed"          # symmetric both
match ha hc "direct"           # both behind one router: the host's local address
watched hs ht ha hb            # a symmetric host: its guest and two watchers relayed
if [[ -d /proc/$(cat "$work/ru-miniupnpd.pid" 2>/dev/null || echo none) ]]; then
  match hu hs "router mapping"  # the host's router forwards the port (UPnP, NAT-PMP)
  if ns ru nft list chain inet filter prerouting_miniupnpd | grep -q 7474; then
    lines+=("  hu's mapping: still there after the host ended")
    failed=1
  else
    lines+=("  hu's mapping: removed when the host ended")
  fi
else
  lines+=("  miniupnpd: did not start ($(tail -n 1 "$work/ru-miniupnpd.log" 2>/dev/null))")
  failed=1
fi

# A wrong code through the meeting server: the guest is told in one line, with status 69.
dir="$work/wrong"
mkdir -p "$dir/host" "$dir/guest"
NET_PLAYER_MENU_MS=7000 NET_PLAYER_QUIT_MS=6000 VILPPU_MEET=11.35.0.1 \
  ip netns exec "$tag-ha" "$player" host 7474 "$dir/host" >"$dir/host.out" 2>&1 &
pids+=($!)
sleep 0.5
VILPPU_MEET=11.35.0.1 ns hb "$player" join ABCD-EFGH "$dir/guest" >"$dir/guest.out" 2>&1
status=$?
said="$(grep -m1 '^said ' "$dir/guest.out" | cut -c6-)"
if [[ $status -eq 69 && $said == "no host with this code at the meeting server"* ]]; then
  lines+=("  wrong code: ok: $said")
else
  lines+=("  wrong code: status $status, said '$said'")
  failed=1
fi

echo "internet:"
printf '%s\n' "${lines[@]}"
echo "meeting server's log:"
sed 's/^/  /' "$work/meet.log" | tail -n 30
if [[ $failed -ne 0 ]]; then
  echo "internet: FAILED"
  exit 1
fi
echo "internet: all passed"
