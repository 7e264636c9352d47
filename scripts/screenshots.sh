#!/usr/bin/env bash
# Takes the README's two screenshots of the real program in a virtual X display: the converter
# page with MODULE opened and its first pattern converted, and the Misc Tools page.
# Usage: screenshots.sh PATH-TO-vantrel MODULE [OUT-FOLDER]   (OUT-FOLDER: docs by default)
set -euo pipefail
program=$1
module=$2
out=${3:-docs}

. "$(dirname "$0")/virtual-display.sh"

QT_QPA_PLATFORM=xcb "$program" "$module" >"$work/app.log" 2>&1 &
app=$!

# Waits for `condition` (a shell command), up to 60 s, never a fixed time.
wait_for() {
  for _ in $(seq 600); do
    eval "$1" && return 0
    kill -0 "$app" 2>/dev/null || { echo "the program ended"; cat "$work/app.log"; exit 1; }
    sleep 0.1
  done
  echo "timed out waiting for: $1"
  exit 1
}

windows() { xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | wc -l; }

# The window and, over it, the message about the module's first pattern: two windows named Vantrel.
wait_for '[ "$(windows)" -ge 2 ]'
window=""
for id in $(xdotool search --onlyvisible --name '^Vantrel$'); do
  [ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" = "1153x772" ] && window=$id || box=$id
done
[ -n "$window" ] || { echo "no window of the designed size"; exit 1; }
xdotool windowfocus --sync "$box" key Return
wait_for '[ "$(windows)" -eq 1 ]'

shoot() { import -window "$window" "$1"; }
pixel() { convert "$1" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' -crop "1x1+$2" info:; }
press() { xdotool windowfocus --sync "$window" mousemove --sync --window "$window" "$1" "$2" click 1; }
# The first track memo, empty until Convert writes the track into it.
tracks() { convert "$1" -crop 590x100+471+99 -format '%[fx:int(1000*mean)]' info:; }

# Convert (pressed until the track memo changes), then the converter page.
wait_for 'shoot "$work/before.png"; [ "$(pixel "$work/before.png" 480+110)" = "255,255,255" ]'
wait_for 'press 1006 661; shoot "$work/converter.png"; [ "$(tracks "$work/converter.png")" != "$(tracks "$work/before.png")" ]'
cp "$work/converter.png" "$out/screenshot-converter.png"

# The Misc Tools tab (clicked until it shows), then its page once its sample picture (black at
# 60,400) is painted.
wait_for 'press 50 13; shoot "$work/misc.png"; [ "$(pixel "$work/misc.png" 60+400)" = "0,0,0" ]'
cp "$work/misc.png" "$out/screenshot-misc-tools.png"
echo "wrote $out/screenshot-converter.png and $out/screenshot-misc-tools.png"
