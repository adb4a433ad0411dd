#!/usr/bin/env bash
# Takes the README's and the guide's pictures of the main window, the signboard and the record
# shelf on 1920x1080 virtual screens:
#   bash docs/take_pictures.sh [seconds of collection before each signboard shot, default 330]
# Each level is a monitor polling its own simulator with the WBGT fixed in that level, all at once
# on their own virtual displays; more than five minutes of collection gives the trend arrow its
# ten-minute window's worth (five minutes at least). The shelf is a monitor whose record folder
# holds a simulated summer (orb-sim --write-day, June to September). The main window collects
# beside them from a hot afternoon, once with a sensor that falls silent half-way.
# A station that publishes shows its settings dialog. Writes docs/main_window.png,
# docs/main_window_silent.png, docs/settings_dialog.png, docs/signboard_*.png, docs/shelf.png and
# docs/report_page.png (the report of the day on the shelf picture).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup orb-monitor orb-sim
seconds="${1:-330}"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# A virtual screen of its own: Xvfb picks a free display number and says which (never one that
# another program already uses). Sets $screen to ":N".
start_display() {
  local said="$work/display.$RANDOM"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$said" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$said" ] && break; sleep 0.1; done
  [ -s "$said" ] || { echo "a virtual screen did not start" >&2; exit 1; }
  screen=":$(cat "$said")"
  for _ in $(seq 50); do DISPLAY="$screen" xdotool getdisplaygeometry >/dev/null 2>&1 && return; sleep 0.1; done
}

station() {  # folder -> the station name on the board and in the report
  printf '[Report]\r\nStation=第2体育館\r\n' > "$1/BaseSetpoint.ini"
}

# A station that collects on a virtual screen of its own, from its own simulator: a folder named
# NAME, the monitor started with MONITOR_OPTIONS (one word list) and the simulator with the rest.
# Sets $screen to the station's display.
collecting_station() {
  local name=$1 monitor_options=$2
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  cp build/bin/orb-monitor "$dir/"
  station "$dir"
  start_display
  build/bin/orb-sim --link "$dir/tty" "$@" > "$dir/sim.out" &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$dir/tty" ] && break; sleep 0.1; done
  printf '[ComPortM]\r\nPort=%s\r\n' "$dir/tty" > "$dir/Port0.ini"
  read -r -a options <<<"$monitor_options"
  DISPLAY="$screen" "$dir/orb-monitor" "${options[@]}" >/dev/null 2>&1 &
  pids+=($!)
}

# --- the signboard at each level --------------------------------------------------------------
# Name, WBGT, air temperature, humidity.
levels=(almost_safe:19.4:22.5:48 caution:23.2:26.1:55 warning:26.6:28.9:60 severe_warning:29.4:31.4:63
        danger:31.8:34.2:64)
screens=()
for entry in "${levels[@]}"; do
  IFS=: read -r name wbgt air humidity <<<"$entry"
  collecting_station "$name" "--start --signboard" --fixed "M21=$wbgt" --fixed "M01=$air" --fixed "M02=$humidity"
  screens+=("$screen")
done

# --- the main window: collecting on a hot afternoon, and with the sensor gone silent ---------
# Name, then the simulator's options. The silent one answers for the first half of the time, then
# no more, so its charts hold those minutes and its banner says the sensor is silent.
mains=("main_window:--scenario hot --start 14:00 --seed 3"
       "main_window_silent:--scenario hot --start 14:00 --seed 3 --silent-after $((seconds / 2)) --silent-for 100000")
main_screens=()
for entry in "${mains[@]}"; do
  read -r -a sim_options <<<"${entry#*:}"
  collecting_station "${entry%%:*}" "--start" "${sim_options[@]}"
  main_screens+=("$screen")
done

# --- the settings dialog of a station that publishes to the site's broker --------------------
settings="$work/settings"
mkdir -p "$settings"
cp build/bin/orb-monitor "$settings/"
printf '[Report]\r\nStation=第2体育館\r\n[Signboard]\r\nTitle=熱中症に注意 第2体育館\r\n[Publish]\r\nHost=office.example.lan\r\nPort=8883\r\nTls=1\r\nCaFile=site-ca.pem\r\nUser=gym-2\r\nPasswordFile=mqtt-password.txt\r\nStation=gym-2\r\n' \
  > "$settings/BaseSetpoint.ini"
start_display
settings_screen=$screen
DISPLAY="$settings_screen" "$settings/orb-monitor" >/dev/null 2>&1 &
pids+=($!)

# --- the shelf over a simulated summer (written meanwhile) ----------------------------------
summer="$work/summer"
mkdir -p "$summer"
cp build/bin/orb-monitor "$summer/"
station "$summer"
days=()
for month in 06 07 08 09; do
  last=30; [ "$month" = 07 ] || [ "$month" = 08 ] && last=31
  for d in $(seq -w 1 "$last"); do days+=("2025-$month-$d"); done
done
n=0
for day in "${days[@]}"; do
  # Mild days early and late in the summer, hot ones in its heart, a few spent indoors.
  scenario=outdoor
  case "$day" in 2025-07-2*|2025-07-3*|2025-08-0*|2025-08-1*) scenario=hot ;; esac
  [ $((n % 4)) -eq 0 ] && scenario=hot
  [ $((n % 7)) -eq 3 ] && scenario=indoor
  printf '%s %s %s\n' "$day" "$scenario" "$((n + 1))"
  n=$((n + 1))
done | xargs -P 2 -n 3 sh -c 'build/bin/orb-sim --write-day "$0" --day "$1" --scenario "$2" --seed "$3" >/dev/null' "$summer"

sleep_until=$((SECONDS + seconds))
start_display
DISPLAY="$screen" "$summer/orb-monitor" >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$screen"
for _ in $(seq 100); do xdotool search --name "ORB-series sensor monitor" >/dev/null 2>&1 && break; sleep 0.1; done
win=$(xdotool search --name "ORB-series sensor monitor" | head -n 1)
# The review button, counted from the window's right edge: settings 57, then review 53 (2 apart).
read -r x y < <(xdotool getwindowgeometry "$win" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
read -r w h < <(xdotool getwindowgeometry "$win" | awk '/Geometry/ { split($2, p, "x"); print p[1], p[2] }')
xdotool mousemove $((x + w - 4 - 57 - 2 - 26)) $((y + h - 19 - 24)) click 1
for _ in $(seq 100); do xdotool search --name "記録の振り返り" >/dev/null 2>&1 && break; sleep 0.1; done
review=$(xdotool search --name "記録の振り返り" | head -n 1)
# From the keyboard, as a person would: September closed, August opened, a hot day chosen.
sleep 3
xdotool windowfocus --sync "$review" 2>/dev/null || true
for key in Left Left Down Right Down Down Down Down; do xdotool key "$key"; sleep 0.3; done
sleep 2
import -window "$review" docs/shelf.png
echo docs/shelf.png
# Its report: Tab to "日報PDF..." (past the quantity and the chart), Space, and a file name typed
# into the dialog.
for key in Tab Tab Tab space; do xdotool key "$key"; sleep 0.3; done
for _ in $(seq 50); do xdotool search --name "日報PDF" >/dev/null 2>&1 && break; sleep 0.1; done
dialog=$(xdotool search --name "日報PDF" | tail -n 1)
xdotool windowfocus --sync "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 "$work/report.pdf"
xdotool key Return
for _ in $(seq 100); do [ -s "$work/report.pdf" ] && break; sleep 0.1; done
sleep 1
[ -s "$work/report.pdf" ] || { echo "the report was not written" >&2; exit 1; }
pdftoppm -png -r 80 -singlefile "$work/report.pdf" docs/report_page
echo docs/report_page.png
unset DISPLAY

# The settings button is the strip's last, at the window's right edge (57 wide, 4 of margin).
export DISPLAY="$settings_screen"
win=$(xdotool search --name "ORB-series sensor monitor" | head -n 1)
read -r x y < <(xdotool getwindowgeometry "$win" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
read -r w h < <(xdotool getwindowgeometry "$win" | awk '/Geometry/ { split($2, p, "x"); print p[1], p[2] }')
xdotool mousemove $((x + w - 4 - 28)) $((y + h - 19 - 24)) click 1
for _ in $(seq 50); do xdotool search --name "^設定$" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
import -window "$(xdotool search --name "^設定$" | head -n 1)" docs/settings_dialog.png
echo docs/settings_dialog.png
unset DISPLAY

while [ $SECONDS -lt $sleep_until ]; do sleep 5; done
i=0
for entry in "${mains[@]}"; do
  name=${entry%%:*}
  main=$(DISPLAY="${main_screens[$i]}" xdotool search --name "ORB-series sensor monitor" | head -n 1)
  DISPLAY="${main_screens[$i]}" import -window "$main" "docs/$name.png"
  echo "docs/$name.png"
  i=$((i + 1))
done
i=0
for entry in "${levels[@]}"; do
  name=${entry%%:*}
  DISPLAY="${screens[$i]}" import -window root "docs/signboard_$name.png"
  echo "docs/signboard_$name.png"
  i=$((i + 1))
done
