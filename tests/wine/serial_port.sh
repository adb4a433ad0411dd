#!/usr/bin/env bash
# The Windows serial port's tests under Wine on real COM ports: Wine maps COM5 to a simulator and
# COM6 to one that hangs up after 20 s, as an unplugged adapter does.
#   tests/wine/serial_port.sh
# Needs build/bin/orb-sim and build-windows/bin/link_win_serial_tests.exe (scripts/test --windows).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/wine/common.sh serial-port

start_sim com5 --scenario hot 2>/dev/null
make_prefix
map_com_port COM5 "$com5"
# The simulator that hangs up starts last, so that its 20 s are the test's.
start_sim com6 --scenario hot --hangup-after 20 2>/dev/null
map_com_port COM6 "$com6"
restart_server
ORB_TEST_COM_PORT=COM5 ORB_TEST_COM_PORT_HANGS_UP=COM6 $wine build-windows/bin/link_win_serial_tests.exe
