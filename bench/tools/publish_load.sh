#!/usr/bin/env bash
# Publishing on against off, side by side over the same span: two copies of the monitor, each
# with its own simulated sensor and started with --start on one virtual display; the second
# publishes to a Mosquitto broker on a free loopback port, the first has no [Publish] section.
#   bench/tools/publish_load.sh SECONDS [MONITOR]
# Prints each copy's share of one core (from /proc/PID/stat after 15 s of warm-up), its mean and
# largest resident memory (VmRSS, sampled every 5 s), and for each minute row of the publishing
# copy the delay from the row reaching its day file (the file's modification time) to the
# minute message reaching a subscriber of the broker.
set -euo pipefail
seconds="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
program="${2:-$here/build/bin/orb-monitor}"
sim="$here/build/bin/orb-sim"
broker=$(command -v mosquitto || echo /usr/sbin/mosquitto)
display=":$((170 + RANDOM % 50))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
pids=($!)
root=$(mktemp -d)
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$root"' EXIT
export DISPLAY="$display"
sleep 1
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\nuser root\n' "$port" > "$root/mosquitto.conf"
"$broker" -c "$root/mosquitto.conf" >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
# The subscriber prints the arrival time of each minute message.
python3 -u - "$port" > "$root/arrivals" <<'PY' &
import signal, subprocess, sys, time
sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", sys.argv[1], "-t", "orb/+/minute", "-q", "1"],
                       stdout=subprocess.PIPE, bufsize=0)
# The script's end stops the subscriber too.
signal.signal(signal.SIGTERM, lambda *_: (sub.terminate(), sys.exit(0)))
for line in sub.stdout:
    print("%.6f %s" % (time.time(), line.decode().strip()[:40]))
PY
pids+=($!)
monitors=()
for name in off on; do
  work="$root/$name"
  mkdir -p "$work"
  cp "$program" "$work/"
  "$sim" --link "$work/tty" --seed 7 >/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
  printf '[ComPortM]\r\nPort=%s\r\n' "$work/tty" > "$work/Port0.ini"
  if [ "$name" = on ]; then
    printf '[Publish]\r\nHost=127.0.0.1\r\nPort=%s\r\nStation=bench\r\n' "$port" > "$work/BaseSetpoint.ini"
  fi
  "$work/$(basename "$program")" --start >/dev/null 2>&1 &
  pids+=($!)
  monitors+=($!)
done
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
declare -A before sum max
samples=0
# Row writes of the publishing copy, watched from the start: the day file's modification time
# whenever it changes. CPU and memory are taken after 15 s of warm-up.
last=""
start=$SECONDS
measuring=0
end=$((start + 15 + seconds))
next_rss=$((start + 15))
while [ $SECONDS -lt $end ]; do
  if [ $measuring -eq 0 ] && [ $SECONDS -ge $((start + 15)) ]; then
    for pid in "${monitors[@]}"; do before[$pid]=$(ticks "$pid"); sum[$pid]=0; max[$pid]=0; done
    measuring=1
  fi
  if [ $measuring -eq 1 ] && [ $SECONDS -ge $next_rss ]; then
    for pid in "${monitors[@]}"; do
      r=$(rss "$pid"); sum[$pid]=$((sum[$pid] + r)); [ "$r" -gt "${max[$pid]}" ] && max[$pid]=$r
    done
    samples=$((samples + 1)); next_rss=$((SECONDS + 5))
  fi
  f=$(ls "$root"/on/Record/RT_*.RCD 2>/dev/null | tail -1 || true)
  if [ -n "$f" ]; then
    m=$(stat -c %.Y "$f")
    [ "$m" != "$last" ] && { echo "$m" >> "$root/writes"; last=$m; }
  fi
  sleep 0.05
done
hz=$(getconf CLK_TCK)
i=0
for name in off on; do
  pid=${monitors[$i]}
  used=$(( $(ticks "$pid") - ${before[$pid]} ))
  awk -v u="$used" -v hz="$hz" -v s="$seconds" -v n="$name" -v a="${sum[$pid]}" -v c="$samples" -v m="${max[$pid]}" \
    'BEGIN { printf "publishing %-3s: %.2f%% of one core over %d s, VmRSS mean %.1f MiB, max %.1f MiB\n", n, 100 * u / hz / s, s, a / c / 1024, m / 1024 }'
  i=$((i + 1))
done
echo "minute rows written (day file mtime) and minute messages received:"
paste -d' ' <(cat "$root/writes" 2>/dev/null) <(cut -d' ' -f1 "$root/arrivals") |
  awk 'NF == 2 { d = ($2 - $1) * 1000; printf "  row %d: delivered %.0f ms after it was written\n", NR, d }'
echo "messages received: $(wc -l < "$root/arrivals")"
