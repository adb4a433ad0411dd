# Sourced by the site office's load tools (site_load.sh, site_flood.sh): the programs they drive,
# a folder of their own removed at exit with every process they started, a Mosquitto broker on a
# free loopback port, and the /proc readings they measure with.
here="$(cd "$(dirname "$0")/../.." && pwd)"
site="$here/build/bin/orb-site"
load="$here/build/bin/site_load"
broker=$(command -v mosquitto || echo /usr/sbin/mosquitto)
for f in "$site" "$load"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }; done
root=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

# The broker, anonymous as an open one is; its port goes to $port. The office's persistent session
# may hold a minute of every station while it is away.
start_broker() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  printf 'listener %s 127.0.0.1\nallow_anonymous true\nuser root\nmax_queued_messages 100000\n' "$port" > "$root/mosquitto.conf"
  "$broker" -c "$root/mosquitto.conf" >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
}

# CPU ticks (utime + stime, all threads) and resident memory (KiB) of a process.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
