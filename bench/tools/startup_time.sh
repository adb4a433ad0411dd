#!/usr/bin/env bash
# Start-up to the first window mapped, for several programs measured alternately on one virtual
# display, so that a busy machine slows all of them alike:
#   bench/tools/startup_time.sh ROUNDS PROGRAM...
# Each program runs from a fresh copy of itself in a temporary folder (no settings files). Prints
# the median and the range in milliseconds per program.
set -euo pipefail
rounds="$1"; shift
command -v xdotool >/dev/null || { export DEBIAN_FRONTEND=noninteractive; apt-get install -y -qq xdotool >/dev/null; }
display=":$((120 + RANDOM % 50))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
declare -A times
for _ in $(seq "$rounds"); do
  for program in "$@"; do
    work=$(mktemp -d)
    cp "$program" "$work/"
    start=$(date +%s%N)
    "$work/$(basename "$program")" >/dev/null 2>&1 &
    pid=$!
    mapped=0
    for _ in $(seq 2000); do
      xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && { mapped=1; break; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.002
    done
    end=$(date +%s%N)
    # A program that ended by itself before the kill is reported, not a reason to stop measuring.
    if ! kill "$pid" 2>/dev/null; then
      status=0; wait "$pid" 2>/dev/null || status=$?
      echo "$program: ended by itself (status $status) after $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
    else
      wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    if [ "$mapped" = 1 ]; then times[$program]+="$(( (end - start) / 1000000 )) "; else echo "$program: no window (run skipped)" >&2; fi
  done
done
for program in "$@"; do
  echo "$program: $(echo ${times[$program]} | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {printf "median %d ms, range %d-%d ms over %d runs", a[int((NR+1)/2)], a[1], a[NR], NR}')"
done
