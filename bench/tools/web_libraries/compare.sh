#!/usr/bin/env bash
# The three HTTP server libraries Debian offers, side by side, on the work the office's page does:
# each serves a 1 KiB page and an event stream (12 KB once a second); load_client opens STREAMS
# streams, then asks for the page from 8 keep-alive connections for SECONDS. Prints page
# requests/s, the server's VmRSS and threads with the streams open, and its CPU over the run.
#   bench/tools/web_libraries/compare.sh [STREAMS (200)] [SECONDS (10)]
# Needs libcpp-httplib-dev, libcivetweb-dev and qt6-httpserver-dev (not in scripts/setup: only
# cpp-httplib is used by the office).
set -euo pipefail
streams="${1:-200}"
seconds="${2:-10}"
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -o "$out/httplib" "$here/httplib_server.cpp" $(pkg-config --cflags --libs cpp-httplib) -pthread
g++ -std=c++20 -O2 -o "$out/civetweb" "$here/civetweb_server.cpp" -lcivetweb -pthread
g++ -std=c++20 -O2 -fPIC -o "$out/qt" "$here/qt_server.cpp" -I/usr/include/x86_64-linux-gnu/qt6 -I/usr/include/x86_64-linux-gnu/qt6/QtCore -I/usr/include/x86_64-linux-gnu/qt6/QtNetwork -I/usr/include/x86_64-linux-gnu/qt6/QtHttpServer -lQt6HttpServer -lQt6Network -lQt6Core -pthread
g++ -std=c++20 -O2 -o "$out/client" "$here/load_client.cpp" -pthread
port=$((20000 + RANDOM % 20000))
for server in httplib civetweb qt; do
  port=$((port + 1))
  "$out/$server" "$port" &
  pid=$!
  sleep 1
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  "$out/client" "$port" "$streams" "$seconds" > "$out/result" &
  client=$!
  sleep $((seconds / 2 + 3))
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  threads=$(awk '/Threads/ {print $2}' "/proc/$pid/status")
  wait $client
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  printf '%-9s %s; VmRSS %d KiB, %d threads, CPU %.1f%% of one core\n' "$server" "$(cat "$out/result")" "$rss" \
    "$threads" "$(echo "($t1 - $t0) * 100 / $(getconf CLK_TCK) / ($seconds + 3)" | bc -l)"
  kill $pid
  wait $pid 2>/dev/null || true
done
