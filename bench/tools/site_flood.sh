#!/usr/bin/env bash
# orb-site while a flood of made-up station names arrives, with one registered station among them:
#   bench/tools/site_flood.sh [SECONDS (75)] [FAKES (10000)]
# A Mosquitto broker on a free loopback port (anonymous, as an open broker would be); orb-site
# (off screen) with Site.ini listing one station, real1, and AcceptUnregistered=0; build/bin/site_load
# playing FAKES stations with made-up names at the station's real rates (a live message each every
# second, a minute message each per minute), and a second site_load playing real1 (its rows kept
# with --record as the station would have written them). Over SECONDS from the start of the flood
# it measures orb-site's share of one core (utime + stime from /proc/PID/stat, all threads) and its
# resident memory (VmRSS every 5 s: mean and largest), then compares real1's archive in the office
# with the rows real1 wrote, counts the station folders the office made, and the log lines that
# turned names away. Needs build/bin/orb-site and build/bin/site_load
# (cmake --build build --target orb-site site_load).
set -euo pipefail
seconds="${1:-75}"
fakes="${2:-10000}"
source "$(dirname "$0")/site_bench.sh"

start_broker

mkdir -p "$root/office" "$root/real"
printf '[Broker]\r\nHost=127.0.0.1\r\nPort=%s\r\n[Stations]\r\nStation1=real1\r\nAcceptUnregistered=0\r\n' "$port" \
  > "$root/office/Site.ini"
QT_QPA_PLATFORM=offscreen "$site" --data-dir "$root/office" >/dev/null 2>"$root/site.err" &
site_pid=$!
pids+=($site_pid)
sleep 2

rss_start=$(rss "$site_pid")
start_ms=$(date +%s%3N)
before=$(ticks "$site_pid")
"$load" --port "$port" --stations "$fakes" >/dev/null 2>&1 &
fake_pid=$!
pids+=($fake_pid)
"$load" --port "$port" --names real1 --record "$root/real" >/dev/null 2>&1 &
real_pid=$!
pids+=($real_pid)

sum=0
max=0
samples=0
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  sleep 5
  r=$(rss "$site_pid"); sum=$((sum + r)); [ "$r" -gt "$max" ] && max=$r
  samples=$((samples + 1))
done
used=$(( $(ticks "$site_pid") - before ))
end_ms=$(date +%s%3N)
kill "$fake_pid" "$real_pid" 2>/dev/null || true
sleep 3  # the last minute on its way reaches the archive
span=$(awk -v a="$start_ms" -v b="$end_ms" 'BEGIN { printf "%.3f", (b - a) / 1000 }')
hz=$(getconf CLK_TCK)

rows() { cat "$@" 2>/dev/null | grep -c '^[0-9][0-9][0-9][0-9]/' || true; }
written=$(rows "$root"/real/real1/RT_*.RCD)
archived=$(rows "$root"/office/Site/real1/RT_*.RCD)
same="differ"
if cmp -s <(cat "$root"/real/real1/RT_*.RCD 2>/dev/null) <(cat "$root"/office/Site/real1/RT_*.RCD 2>/dev/null); then same="byte for byte"; fi
folders=$(find "$root/office/Site" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)

echo "orb-site, $fakes made-up stations at real rates plus registered real1, for $span s, $(nproc) cores"
awk -v u="$used" -v hz="$hz" -v s="$span" -v a="$sum" -v c="$samples" -v m="$max" -v r0="$rss_start" \
  'BEGIN { printf "orb-site CPU %.2f%% of one core; VmRSS before %.1f MiB, mean %.1f MiB, largest %.1f MiB\n", 100 * u / hz / s, r0 / 1024, a / c / 1024, m / 1024 }'
echo "real1 minutes: $written written by the station, $archived in the office's archive ($same)"
echo "station folders in the office's archive: $folders"
echo "log: $(grep -c 'を受け付けません' "$root/site.err" || true) names turned away by name, $(grep -c 'ほかにもあります' "$root/site.err" || true) line saying there are more"
