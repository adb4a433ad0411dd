#!/usr/bin/env bash
# Share of one core that each monitor takes while it polls its own simulated sensor and draws
# both charts, all of them side by side on one virtual display over the same minute:
#   bench/tools/cpu_load.sh SECONDS MONITOR...
# Each monitor runs from a copy of itself in a temporary folder whose Port0.ini names its own
# simulator (built beside this script's project as build/bin/orb-sim). The start button is
# pressed as a person would; after 15 s of warm-up (the charts fill) the CPU time is read from
# /proc/PID/stat at the start and the end of the measured span.
set -euo pipefail
seconds="$1"; shift
here="$(cd "$(dirname "$0")/../.." && pwd)"
sim="$here/build/bin/orb-sim"
command -v xdotool >/dev/null || { export DEBIAN_FRONTEND=noninteractive; apt-get install -y -qq xdotool >/dev/null; }
display=":$((170 + RANDOM % 50))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
monitors=()
for program in "$@"; do
  work=$(mktemp -d)
  cp "$program" "$work/"
  "$sim" --link "$work/tty" --seed 7 >/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
  printf '[ComPortM]\r\nPort=%s\r\n' "$work/tty" > "$work/Port0.ini"
  # The program's window is the one that was not there before it started.
  known=" $( (xdotool search --onlyvisible --name "ORB" 2>/dev/null || true) | tr '\n' ' ') "
  "$work/$(basename "$program")" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  monitors+=($pid)
  win=""
  for _ in $(seq 200); do
    for w in $(xdotool search --onlyvisible --name "ORB" 2>/dev/null || true); do
      [[ "$known" == *" $w "* ]] || win=$w
    done
    [ -n "$win" ] && break
    sleep 0.05
  done
  sleep 0.5  # laid out and ready for input
  # Side by side, so that no window covers another's charts.
  x=$(( (${#monitors[@]} - 1) * 760 ))
  y=20
  xdotool windowmove "$win" "$x" "$y"
  sleep 0.5
  # The start button: fourth from the right in the button strip.
  xdotool mousemove $((x + 651 - 4 - 57 - 2 - 53 - 2 - 53 - 2 - 53 + 26)) $((y + 506 - 19 - 24)) click 1

done
sleep 15
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
declare -A before
for pid in "${monitors[@]}"; do before[$pid]=$(ticks "$pid"); done
sleep "$seconds"
hz=$(getconf CLK_TCK)
i=0
for program in "$@"; do
  pid=${monitors[$i]}
  used=$(( $(ticks "$pid") - ${before[$pid]} ))
  awk -v u="$used" -v hz="$hz" -v s="$seconds" -v p="$program" 'BEGIN { printf "%s: %.2f%% of one core over %d s\n", p, 100 * u / hz / s, s }'
  i=$((i + 1))
done
