#!/usr/bin/env python3
"""Measures the watchers of a network match of the scripted players
(tests/net/player/net_player) on this machine, and prints the figures of
docs/PERFORMANCE.md's watchers section:

  - a watcher's lag behind the players: at every step of play, the time the watcher's
    program reached a position less the time the host's program reached it (one clock:
    the machine's), median and p99 over whole matches, on loopback and over a link of
    100 ms round trip (the project's UDP relay, tests/net/player/lossy_relay, one in front of
    the host for each watcher);
  - what each watcher adds to the host: its CPU time over a whole match and the bytes it
    sends a second, with 0, 4 and 16 watchers on loopback.

Only the loopback address is used.
    bench/net/measure_watch.py [BUILD_DIR (default build)] [RUNS (default 3)]
"""
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
PLAYER = os.path.join(BUILD, "tests", "net_player")
RELAY = os.path.join(BUILD, "tests", "lossy_relay")
for exe in (PLAYER, RELAY):
    if not os.access(exe, os.X_OK):
        sys.exit(f"missing {exe}: build the tests first")


def wait_line(path, prefix, seconds=10):
    """The rest of the first line of the file at path that starts with prefix."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(prefix):
                        return line[len(prefix):].strip()
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise RuntimeError(f"no '{prefix}' in {path}")


def positions(path):
    got = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"pos (\d+) (\d+)", line)
            if m:
                got.setdefault(int(m[1]), int(m[2]))
    return got


def cpu_seconds(path):
    """The user and system CPU of a program run under /usr/bin/time -f '%U %S'."""
    with open(path) as f:
        for line in f:
            m = re.match(r"cpu ([\d.]+) ([\d.]+)$", line.strip())
            if m:
                return float(m[1]) + float(m[2])
    raise RuntimeError(f"no CPU time in {path}")


def match(work, watchers, one_way_ms=0):
    """One whole match with `watchers` watchers; the host's and the watchers' outputs."""
    os.makedirs(work)
    env = dict(os.environ, NET_PLAYER_POSITIONS="1")
    procs = []
    try:
        host_dir = os.path.join(work, "host")
        os.makedirs(host_dir)
        host_out = os.path.join(work, "host.out")
        host = subprocess.Popen(
            ["/usr/bin/time", "-f", "cpu %U %S", "-o", os.path.join(work, "host.cpu"),
             PLAYER, "host", "0", host_dir],
            stdout=open(host_out, "w"), stderr=subprocess.DEVNULL, env=env,
            start_new_session=True)
        procs.append(host)
        port = wait_line(host_out, "port ")
        code = wait_line(host_out, "code ")
        outs = []
        for i in range(watchers):
            target = port
            if one_way_ms:
                relay_out = os.path.join(work, f"relay{i}.out")
                procs.append(subprocess.Popen(
                    [RELAY, port, str(one_way_ms), "0", "0", str(7 + i)],
                    stdout=open(relay_out, "w"), stderr=subprocess.DEVNULL))
                target = wait_line(relay_out, "port ")
            d = os.path.join(work, f"w{i}")
            os.makedirs(d)
            out = os.path.join(work, f"w{i}.out")
            procs.append(subprocess.Popen(
                [PLAYER, "watch", f"127.0.0.1:{target}/{code}", d],
                stdout=open(out, "w"), stderr=subprocess.DEVNULL, env=env))
            outs.append(out)
            # One after the other: the host keeps only a few connections from one address
            # greeting at once.
            wait_line(out, "phase menu", 20)
        guest_dir = os.path.join(work, "guest")
        os.makedirs(guest_dir)
        guest = subprocess.Popen(
            [PLAYER, "join", f"127.0.0.1:{port}/{code}", guest_dir],
            stdout=open(os.path.join(work, "guest.out"), "w"), stderr=subprocess.DEVNULL)
        procs.append(guest)
        guest.wait(timeout=120)
        host.wait(timeout=30)
        return host_out, outs, os.path.join(work, "host.cpu")
    finally:
        # The host runs under /usr/bin/time in a process group of its own: the group is
        # ended, not `time` alone, which would leave the player behind.
        for p in procs:
            if p.poll() is None:
                if p is host:
                    os.killpg(p.pid, signal.SIGKILL)
                else:
                    p.kill()
                p.wait()


def lags(host_out, watcher_outs):
    h = positions(host_out)
    v = []
    for out in watcher_outs:
        for at, ms in positions(out).items():
            if at in h:
                v.append(ms - h[at])
    return v


def quantile(v, q):
    v = sorted(v)
    return v[min(len(v) - 1, int(q * len(v)))]


def sent_rate(host_out):
    with open(host_out) as f:
        for line in f:
            m = re.match(r"sent (\d+) bytes in (\d+) ms", line)
            if m:
                return int(m[1]) * 1000.0 / int(m[2])
    raise RuntimeError(f"no traffic in {host_out}")


def main():
    work = tempfile.mkdtemp(prefix="measure-watch-")
    n = 0
    print(f"# watchers: {RUNS} whole matches each (bench/net/measure_watch.py)")
    for name, one_way in (("loopback", 0), ("rtt100", 50)):
        v = []
        for _ in range(RUNS):
            n += 1
            host_out, outs, _ = match(os.path.join(work, f"m{n}"), 2, one_way)
            v += lags(host_out, outs)
        print(f"watcher lag {name}: median {statistics.median(v):.0f} ms, "
              f"p99 {quantile(v, 0.99):.0f} ms, max {max(v):.0f} ms ({len(v)} positions)")
    base_cpu = base_rate = None
    for watchers in (0, 4, 16):
        cpu, rate = [], []
        for _ in range(RUNS):
            n += 1
            host_out, _, cpu_file = match(os.path.join(work, f"m{n}"), watchers)
            cpu.append(cpu_seconds(cpu_file))
            rate.append(sent_rate(host_out))
        c, r = statistics.median(cpu), statistics.median(rate)
        line = f"host with {watchers:2d} watchers: CPU {c:.2f} s a match, sends {r / 1024:.1f} KB/s"
        if watchers == 0:
            base_cpu, base_rate = c, r
        else:
            line += (f"; each watcher adds {(c - base_cpu) / watchers * 1000:.0f} ms CPU a match"
                     f" and {(r - base_rate) / watchers / 1024:.2f} KB/s")
        print(line)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
