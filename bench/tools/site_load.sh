#!/usr/bin/env bash
# orb-site following many stations at their real rates, against mosquitto_sub subscribed to the
# same topics, side by side over the same span:
#   bench/tools/site_load.sh [SECONDS (60)] [STATIONS (1000)]
# A Mosquitto broker on a free loopback port; orb-site with a data folder of its own on a virtual
# display (its table on screen), started with --trace-repaint; mosquitto_sub on orb/+/live,
# status, minute and alert (QoS 1, output thrown away); build/bin/site_load playing the stations
# (live once a second each, spread over the second, minute once a minute) with --publish-log.
# After 20 s of warm-up (every station heard, the table full) it measures for SECONDS:
#   - each subscriber's share of one core (utime + stime from /proc/PID/stat, all threads),
#   - its resident memory (VmRSS every 5 s: mean and largest),
#   - for orb-site, the delay from each live message's publication (taken by site_load just before
#     it hands the message to its connection) to the end of the table's repaint that first showed
#     it (the time orb-site writes after the paint): median, 99th percentile and largest, and how
#     many live messages a newer one of the same station replaced before a repaint (the table
#     shows each station's newest value),
# and the ratios orb-site / mosquitto_sub. Needs what scripts/setup installs, and build/bin/orb-site
# and build/bin/site_load (cmake --build build --target orb-site site_load).
set -euo pipefail
seconds="${1:-60}"
stations="${2:-1000}"
source "$(dirname "$0")/site_bench.sh"

display=":$((220 + RANDOM % 40))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1
start_broker

mkdir -p "$root/office"
printf '[Broker]\r\nHost=127.0.0.1\r\nPort=%s\r\n' "$port" > "$root/office/Site.ini"
"$site" --data-dir "$root/office" --trace-repaint "$root/repaints" >/dev/null 2>"$root/site.err" &
site_pid=$!
pids+=($site_pid)
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t 'orb/+/live' -t 'orb/+/status' -t 'orb/+/minute' -t 'orb/+/alert' \
  >/dev/null &
sub_pid=$!
pids+=($sub_pid)
sleep 2
"$load" --port "$port" --stations "$stations" --publish-log "$root/published" >/dev/null 2>&1 &
load_pid=$!
pids+=($load_pid)

sleep 20
start_ms=$(date +%s%3N)
declare -A before sum max
for pid in $site_pid $sub_pid $load_pid; do before[$pid]=$(ticks "$pid"); sum[$pid]=0; max[$pid]=0; done
samples=0
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  for pid in $site_pid $sub_pid; do
    r=$(rss "$pid"); sum[$pid]=$((sum[$pid] + r)); [ "$r" -gt "${max[$pid]}" ] && max[$pid]=$r
  done
  samples=$((samples + 1))
  sleep 5
done
end_ms=$(date +%s%3N)
declare -A used
for pid in $site_pid $sub_pid $load_pid; do used[$pid]=$(( $(ticks "$pid") - ${before[$pid]} )); done
span=$(awk -v a="$start_ms" -v b="$end_ms" 'BEGIN { printf "%.3f", (b - a) / 1000 }')
hz=$(getconf CLK_TCK)
sleep 2  # the last repaints of the span are written

echo "$stations stations at real rates for $span s (after 20 s of warm-up), $(nproc) cores"
printf '%-14s %8s %12s %12s\n' "" "CPU" "VmRSS mean" "VmRSS max"
for pair in "orb-site:$site_pid" "mosquitto_sub:$sub_pid"; do
  name=${pair%%:*}; pid=${pair##*:}
  awk -v n="$name" -v u="${used[$pid]}" -v hz="$hz" -v s="$span" -v a="${sum[$pid]}" -v c="$samples" -v m="${max[$pid]}" \
    'BEGIN { printf "%-14s %7.2f%% %9.1f MiB %9.1f MiB\n", n, 100 * u / hz / s, a / c / 1024, m / 1024 }'
done
awk -v u="${used[$load_pid]}" -v hz="$hz" -v s="$span" 'BEGIN { printf "(site_load itself: %.2f%% of one core)\n", 100 * u / hz / s }'
awk -v a="${used[$site_pid]}" -v b="${used[$sub_pid]}" -v ra="${sum[$site_pid]}" -v rb="${sum[$sub_pid]}" \
  'BEGIN { printf "ratio orb-site / mosquitto_sub: CPU %.1f, VmRSS mean %.1f\n", (b ? a / b : 0), (rb ? ra / rb : 0) }'
python3 "$here/bench/tools/message_delays.py" "$root/published" "$root/repaints" "$start_ms" "$end_ms" "its row repainted" "a repaint"
grep -v "propagateSizeHints\|XDG_RUNTIME" "$root/site.err" | head -5 || true
