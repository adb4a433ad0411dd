#!/usr/bin/env bash
# The Windows serial port's tests under Wine on real COM ports: Wine maps COM5 to a simulator and
# COM6 to one that hangs up after 20 s, as an unplugged adapter does.
#   tests/wine/serial_port.sh
# Needs build/bin/orb-sim and build-windows/bin/link_win_serial_tests.exe (scripts/test --windows).
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/orb-wine-serial.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build/bin/orb-sim --scenario hot >"$work/sim1.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim1.out" ] && break; sleep 0.1; done
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$(head -n 1 "$work/sim1.out")" /f >/dev/null 2>&1
# The simulator that hangs up starts last, so that its 20 s are the test's.
build/bin/orb-sim --scenario hot --hangup-after 20 >"$work/sim2.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim2.out" ] && break; sleep 0.1; done
/usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$(head -n 1 "$work/sim2.out")" /f >/dev/null 2>&1
# The ports are read when the server starts.
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w
ORB_TEST_COM_PORT=COM5 ORB_TEST_COM_PORT_HANGS_UP=COM6 \
  /usr/lib/wine/wine64 build-windows/bin/link_win_serial_tests.exe
