#!/usr/bin/env bash
# The Windows installer under Wine, as a user runs it:
#   tests/wine/installer.sh INSTALLER.exe
# installs silently (/S) into Program Files, checks the Start-menu entry, starts the installed
# program against a simulator on COM5 until a minute row is written in the user's own folder
# (%APPDATA%\orb-monitor), uninstalls silently, and checks that the program is gone and the
# records are still there. Needs build/bin/orb-sim and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
installer=$(realpath "$1")
source tests/wine/common.sh installer

# The installed program runs as a user runs it: on the windows platform, on a virtual display.
display=":$((50 + RANDOM % 19))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display

start_sim com5 2>/dev/null
make_prefix
map_com_port COM5 "$com5"
restart_server

$wine "$installer" /S
program_dir="$WINEPREFIX/drive_c/Program Files/ORB monitor"
for _ in $(seq 300); do [ -f "$program_dir/bin/orb-monitor.exe" ] && break; sleep 0.1; done
[ -f "$program_dir/bin/orb-monitor.exe" ] || fail "nothing installed in Program Files/ORB monitor"
[ -f "$program_dir/bin/platforms/qwindows.dll" ] || fail "the windows platform plugin is not installed"
[ -f "$program_dir/bin/translations/qtbase_ja.qm" ] || fail "Qt's Japanese texts are not installed"
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/ORB monitor/ORB monitor.lnk' | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu entry 'ORB monitor'"
echo "installed: $(cd "$program_dir" && find . -type f | wc -l) files; Start-menu entry ${shortcut#"$WINEPREFIX"/}"

# The user's own folder; the installed program must keep its files there, never beside itself.
user_dir=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | grep -v /Public/ | head -n 1)/orb-monitor
mkdir -p "$user_dir"
printf '[ComPortM]\r\nPort=COM5\r\n' >"$user_dir/Port0.ini"
$wine "$program_dir/bin/orb-monitor.exe" --start >"$work/monitor.out" 2>&1 &
monitor=$!
pids+=("$monitor")
rows=0
for _ in $(seq 1500); do
  rows=$(cat "$user_dir"/Record/RT_*.RCD 2>/dev/null | grep -c '^20[0-9][0-9]/' || true)
  [ "$rows" -gt 0 ] && break
  kill -0 "$monitor" 2>/dev/null || fail "the installed program ended: $(cat "$work/monitor.out")"
  sleep 0.1
done
[ "$rows" -gt 0 ] || fail "no minute row in $user_dir/Record within 150 s"
[ -z "$(find "$program_dir" -name 'RT_*' -o -name 'Port0.ini' -o -name 'BaseSetpoint.ini')" ] ||
  fail "the installed program wrote beside itself"
echo "the installed program recorded in the user's folder: $(ls "$user_dir/Record")"
kill "$monitor" 2>/dev/null || true
wait "$monitor" 2>/dev/null || true
/usr/lib/wine/wineserver -w

# The uninstaller copies itself away and runs from there: wait for the program to go.
$wine "$program_dir/Uninstall.exe" /S
for _ in $(seq 300); do [ -e "$program_dir/bin/orb-monitor.exe" ] || break; sleep 0.1; done
/usr/lib/wine/wineserver -w
[ ! -e "$program_dir/bin/orb-monitor.exe" ] || fail "the uninstaller left the program"
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/ORB monitor*' | head -n 1)" ] ||
  fail "the uninstaller left the Start-menu entry"
kept=$(cat "$user_dir"/Record/RT_*.RCD 2>/dev/null | grep -c '^20[0-9][0-9]/' || true)
[ "$kept" -ge "$rows" ] || fail "the records are gone after uninstalling"
echo "uninstalled; the records are kept: $kept minute rows; Record holds $(ls "$user_dir/Record" | tr '\n' ' ')"
