#!/usr/bin/env bash
# The real game in the X server of $DISPLAY, played by xdotool: start, the story and the
# title, the menu (5 s of waiting, F12), a two-player round at the default delay of 10 (2 s
# of play, F12), Esc back to the menu, Esc out through the exit pictures to the credits, which
# stay on view until a last key. Prints the game's CPU while the menu waits and during
# play, the OpenGL libraries it loaded (none without a GPU), its peak memory (VmHWM) and
# its exit status. Screenshots of each stage go to $SHOTS when that is set.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/sdl/game_run.sh build/app/vilppu
# Run it in a folder with the data files (vilppu.dat, tarina.dat); it writes vilppu.cfg.
set -euo pipefail
exe=$1
shots=${SHOTS:-}

"$exe" &
pid=$!
win=$(xdotool search --sync --onlyvisible --name "Vilppu vs. Sulo" | head -1)
xdotool windowfocus --sync "$win" 2>/dev/null || true
shot() { if [[ -n $shots ]]; then import -window root "$shots/$1.png"; fi; }
# CPU time of all the game's threads in nanoseconds (the scheduler's own count, finer
# than the clock ticks of /proc/<pid>/stat).
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
cpu_over() {  # cpu_over SECONDS: the game's share of a core meanwhile, in percent
  local c0 s0 c1 s1
  c0=$(cpu_ns); s0=$(date +%s%N)
  sleep "$1"
  c1=$(cpu_ns); s1=$(date +%s%N)
  awk -v c="$((c1 - c0))" -v ns="$((s1 - s0))" 'BEGIN { printf "%.2f%% of a core", 100 * c / ns }'
}

sleep 1.5; shot 1-story
xdotool key Return; sleep 1; shot 2-title
xdotool key Return; sleep 1; shot 3-menu
echo "CPU while the menu waits (5 s): $(cpu_over 5)"
xdotool key F12; sleep 0.3
# From "Game mode" up to "Start the game!" and Enter: a round of two players. (Taps of one
# key closer than 2 ms apart read as the desktop's repeat, which the window ignores.)
xdotool key --delay 150 Up Up Up Up; sleep 0.3; xdotool key Return
sleep 3.1  # "And now the game itself", the start positions and the 2 s pause
echo "CPU during play at delay 10 (2 s): $(cpu_over 2)"
shot 4-round
xdotool key F12; sleep 0.3
# Esc abandons the match, Esc at the menu leaves: the two exit pictures, then the credits.
xdotool key Escape; sleep 0.8; xdotool key Escape; sleep 0.8; shot 5-exit-picture
xdotool key Return; sleep 0.8
xdotool key Return; sleep 1.5; shot 6-credits
echo "still running on the credits: $(kill -0 "$pid" 2>/dev/null && echo yes || echo no)"
gl=$(awk '{print $6}' "/proc/$pid/maps" | grep -E 'lib(GL|EGL|GLX|LLVM)|_dri\.so' | sort -u | xargs -r -n1 basename | tr "\n" " " || true)
echo "OpenGL libraries loaded: ${gl:-none}"
echo "peak memory (VmHWM): $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
xdotool key space
status=0
wait "$pid" || status=$?
echo "exit status after the last key: $status"
