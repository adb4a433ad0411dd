# Sourced by the Wine test scripts (after `cd` to the project): a folder of their own holding a
# Wine prefix, the processes they start ended and the folder removed at exit (kept when
# ORB_WINE_KEEP is set), and COM ports mapped to devices. $1 names the script in messages.
name=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orb-wine-$name.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
wine=/usr/lib/wine/wine64
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  wait 2>/dev/null || true
  if [ -n "${ORB_WINE_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "$name: $*" >&2
  exit 1
}

# The prefix, made once.
make_prefix() { $wine wineboot --init >/dev/null 2>&1; }

# COM port NAME on DEVICE (a pseudo-terminal): read by the prefix's server when it starts, so the
# server is ended after the last one (restart_server).
map_com_port() { $wine reg add 'HKLM\Software\Wine\Ports' /v "$1" /d "$2" /f >/dev/null 2>&1; }
restart_server() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  # Started here, so that what the server prints when it ends (a dump of its objects) goes nowhere;
  # it stays 10 s after its last program, as the next one starts within that.
  /usr/lib/wine/wineserver -p10 >/dev/null 2>&1
}

# Starts orb-sim with the options given; its terminal's path goes to the named variable.
start_sim() {
  local var=$1 out
  shift
  out=$(mktemp "$work/sim.XXXXXX")
  build/bin/orb-sim "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
  [ -s "$out" ] || fail "orb-sim did not start"
  printf -v "$var" '%s' "$(head -n 1 "$out")"
}
