#!/usr/bin/env bash
# orb-site following many stations at their real rates with its page for phones on, first with no
# page open, then with PAGES pages open (their event streams read by build/bin/web_pages), over
# the same span each:
#   bench/tools/site_web_load.sh [SECONDS (60)] [STATIONS (1000)] [PAGES (200)]
# As site_load.sh: a Mosquitto broker on a free loopback port, orb-site on a virtual display with a
# data folder of its own (Site.ini [Web] on 127.0.0.1 with a token file), build/bin/site_load
# playing the stations with --publish-log. After 20 s of warm-up it measures orb-site's share of
# one core and its resident memory (VmRSS every 5 s) with no page open; then it opens the pages,
# waits 5 s, and measures again, with the delay from each live message's publication to the first
# page event that showed it (as read by the first page): median, 99th percentile and largest.
# Needs build/bin/orb-site, site_load and web_pages (cmake --build build --target orb-site site_load web_pages).
set -euo pipefail
seconds="${1:-60}"
stations="${2:-1000}"
pages="${3:-200}"
source "$(dirname "$0")/site_bench.sh"
webpages="$here/build/bin/web_pages"
[ -x "$webpages" ] || { echo "missing $webpages" >&2; exit 1; }

display=":$((260 + RANDOM % 40))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1
start_broker
web_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

mkdir -p "$root/office"
head -c 24 /dev/urandom | base64 | tr '+/' '-_' > "$root/office/web-token.txt"
chmod 600 "$root/office/web-token.txt"
printf '[Broker]\r\nHost=127.0.0.1\r\nPort=%s\r\n[Web]\r\nListen=127.0.0.1:%s\r\nTokenFile=web-token.txt\r\n' \
  "$port" "$web_port" > "$root/office/Site.ini"
"$site" --data-dir "$root/office" >/dev/null 2>"$root/site.err" &
site_pid=$!
pids+=($site_pid)
sleep 2
"$load" --port "$port" --stations "$stations" --publish-log "$root/published" >/dev/null 2>&1 &
load_pid=$!
pids+=($load_pid)
sleep 20

# One span: orb-site's CPU ticks, VmRSS mean and largest (KiB), and its start and end (ms).
measure() {
  local before sum=0 max=0 samples=0 end r
  span_start=$(date +%s%3N)
  before=$(ticks "$site_pid")
  end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    r=$(rss "$site_pid"); sum=$((sum + r)); [ "$r" -gt "$max" ] && max=$r
    samples=$((samples + 1))
    sleep 5
  done
  span_end=$(date +%s%3N)
  span_ticks=$(( $(ticks "$site_pid") - before ))
  span_rss_mean=$((sum / samples))
  span_rss_max=$max
  span_threads=$(awk '/^Threads/ {print $2}' "/proc/$site_pid/status")
}
hz=$(getconf CLK_TCK)
report() {
  awk -v n="$1" -v u="$span_ticks" -v hz="$hz" -v a="$span_start" -v b="$span_end" -v m="$span_rss_mean" \
    -v x="$span_rss_max" -v t="$span_threads" \
    'BEGIN { s = (b - a) / 1000; printf "%-22s %7.2f%% %9.1f MiB %9.1f MiB %8d\n", n, 100 * u / hz / s, m / 1024, x / 1024, t }'
}

measure
quiet=$(report "orb-site, no page")
pages_start_ms=$(date +%s%3N)
"$webpages" --port "$web_port" --token-file "$root/office/web-token.txt" --pages "$pages" --trace "$root/page-events" \
  > "$root/web_pages.out" 2>&1 &
pages_pid=$!
pids+=($pages_pid)
# Until every page is connected (they are opened one after the other), then 5 s more.
until grep -q '^connected' "$root/web_pages.out" 2>/dev/null; do sleep 0.2; done
connected_ms=$(date +%s%3N)
sleep 5
pages_before=$(ticks "$pages_pid")
measure
busy=$(report "orb-site, $pages pages")
pages_ticks=$(( $(ticks "$pages_pid") - pages_before ))
kill "$pages_pid"; wait "$pages_pid" 2>/dev/null || true

echo "$stations stations at real rates, ${seconds} s per span (after 20 s of warm-up), $(nproc) cores"
printf '%-22s %8s %13s %13s %8s\n' "" "CPU" "VmRSS mean" "VmRSS max" "threads"
echo "$quiet"
echo "$busy"
awk -v u="$pages_ticks" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "(web_pages reading the pages: %.2f%% of one core)\n", 100 * u / hz / s }'
awk -v a="$pages_start_ms" -v b="$connected_ms" 'BEGIN { printf "(opening the pages one after the other took %.1f s)\n", (b - a) / 1000 }'
grep -v '^connected' "$root/web_pages.out" || true
python3 "$here/bench/tools/message_delays.py" "$root/published" "$root/page-events" "$span_start" "$span_end" "the page's event showing it" "an event"
[ -z "${KEEP_DIR:-}" ] || cp "$root/published" "$root/page-events" "$KEEP_DIR/"
grep -v "propagateSizeHints\|XDG_RUNTIME" "$root/site.err" | head -5 || true
