#!/usr/bin/env bash
# The Windows program in a live session under Wine, against the simulated sensor:
#   tests/wine/live_session.sh [seconds, default 125]
# Wine maps a COM port to orb-sim's pseudo-terminal; orb-monitor.exe runs with --start on the
# windows platform on a virtual display, and the Linux program runs beside it against a second
# simulator with the same pinned values. Checked: the requests on the sensor's side (order and
# period), the minute and second day files byte for byte against the Linux program's (the rows of
# the minutes and seconds both recorded), the history export (CP932, CR LF), and a clean exit.
# Needs build/ (orb-monitor, orb-sim) and build-windows/ (orb-monitor.exe); scripts/test --windows
# builds both. ORB_SESSION_SHOT=FILE keeps a screenshot of the Windows program's window;
# ORB_WINE_KEEP=1 keeps the session's folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-125}

source tests/wine/common.sh live-session
[ -x build/bin/orb-sim ] && [ -x build/bin/orb-monitor ] || fail "build/bin/orb-sim and build/bin/orb-monitor are needed"
[ -f build-windows/bin/orb-monitor.exe ] || fail "build-windows/bin/orb-monitor.exe is needed"

display=":$((70 + RANDOM % 19))"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# Every item the monitor records pinned, so that two programs polling two simulators record the
# same values whatever the moment of each request.
pins=()
for pair in M01=21.50 M02=45.20 M05=30.25 M11=18.40 M12=11.30 M21=24.75 M22=23.50 M31=7.25 M32=9.50 M33=12.00 \
            C11=3.30 C12=12.0 C16=21.50 C17=21.40 C21=30.25 C22=30.10 C32=1.00 C50=3.30 C51=2.50 C52=0.10 \
            S00=1 S01=0 S11=5.5 S12=0 S13=2; do
  pins+=(--fixed "$pair")
done
start_sim tty_win --verbose "${pins[@]}" 2>"$work/sim-win.log"
start_sim tty_lin "${pins[@]}" 2>/dev/null

# The Wine prefix, with COM5 on the first simulator's terminal.
make_prefix
map_com_port COM5 "$tty_win"
# Japanese windows need a Japanese face: Wine's own UI face and Qt's default map to Noto CJK.
$wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d 'Noto Sans CJK JP' /f >/dev/null 2>&1
$wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'Noto Sans CJK JP' /f >/dev/null 2>&1
$wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Yu Gothic UI' /d 'Noto Sans CJK JP' /f >/dev/null 2>&1
restart_server

# Each program in a portable folder of its own: its files beside it, second rows on.
mkdir -p "$work/win" "$work/lin"
cp -r build-windows/bin/orb-monitor.exe build-windows/bin/*.dll build-windows/bin/platforms build-windows/bin/styles "$work/win/"
[ -d build-windows/bin/translations ] && cp -r build-windows/bin/translations "$work/win/"
cp build/bin/orb-monitor "$work/lin/"
printf '[ComPortM]\r\nPort=COM5\r\n' >"$work/win/Port0.ini"
printf '[ComPortM]\r\nPort=%s\r\n' "$tty_lin" >"$work/lin/Port0.ini"
for folder in win lin; do printf '[Record]\r\nSecRec=1\r\n' >"$work/$folder/BaseSetpoint.ini"; done

DISPLAY="$display" $wine "$work/win/orb-monitor.exe" --start \
  >"$work/win.out" 2>&1 &
win_pid=$!
pids+=("$win_pid")
QT_QPA_PLATFORM=offscreen "$work/lin/orb-monitor" --start >"$work/lin.out" 2>&1 &
lin_pid=$!
pids+=("$lin_pid")
started=$(date +%s)

title="ORB-series sensor monitor"
window=""
for _ in $(seq 300); do
  window=$(DISPLAY="$display" xdotool search --name "$title" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the Windows program's window did not appear: $(cat "$work/win.out")"

sleep $((seconds - ($(date +%s) - started)))
if [ -n "${ORB_SESSION_SHOT:-}" ]; then
  DISPLAY="$display" import -window root "$ORB_SESSION_SHOT"
fi

# The history export, as a person makes it: the save button, then the file name in the dialog.
export_win='Z:'$(tr / '\\' <<<"$work/export.csv")
read -r wx wy < <(DISPLAY="$display" xdotool getwindowgeometry "$window" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
read -r ww wh < <(DISPLAY="$display" xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, p, "x"); print p[1], p[2] }')
date +%H:%M:%S.%N >"$work/export-began"
# Buttons right to left: settings 57, review, save 53 each, 2 apart, 4 of margin.
DISPLAY="$display" xdotool mousemove $((wx + ww - 4 - 57 - 2 - 53 - 2 - 53 + 26)) $((wy + wh - 19 - 24)) click 1
# The system's save dialog opens with the focus in its file name (Wine's has no title to find it
# by); what is typed goes there.
sleep 4
DISPLAY="$display" xdotool key ctrl+a
DISPLAY="$display" xdotool type --delay 20 "$export_win"
DISPLAY="$display" xdotool key Return
for _ in $(seq 100); do [ -s "$work/export.csv" ] && break; sleep 0.1; done
[ -s "$work/export.csv" ] || fail "the history export was not written"
date +%H:%M:%S.%N >"$work/export-ended"

# A clean end: the window closed as a person closes it, the program's exit code 0.
# No window manager here: the focus is given directly, and Alt+F4 goes to the focused window.
DISPLAY="$display" xdotool windowfocus "$window" 2>/dev/null || true
DISPLAY="$display" xdotool key alt+F4
kill -TERM "$lin_pid"
status=0
for _ in $(seq 300); do kill -0 "$win_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$win_pid" 2>/dev/null && fail "the Windows program did not end after its window was closed"
wait "$win_pid" || status=$?
[ "$status" -eq 0 ] || fail "the Windows program ended with exit code $status: $(cat "$work/win.out")"
wait "$lin_pid" || true

python3 tests/wine/check_session.py "$work" "$seconds"
