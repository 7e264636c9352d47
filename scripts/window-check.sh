#!/usr/bin/env bash
# Starts the real program in a virtual X display, waits for its window, takes a screenshot and
# checks that the window came up at its designed size with the converter page shown.
# Usage: window-check.sh PATH-TO-vantrel [SCREENSHOT.png]
set -euo pipefail
program=$1
shot=${2:-$(mktemp --suffix=.png)}

. "$(dirname "$0")/virtual-display.sh"

QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app=$!

window=""
# Waits for what it expects, up to 60 s each, never a fixed time: a busy machine only makes it slower.
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { echo "the program ended before its window appeared"; cat "$work/app.log"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no window appeared within 60 s"; exit 1; }

# Screenshots until the first frames are painted: inside the first channel memo of the converter
# page (white); the same point of the Misc Tools page lies on the black sample picture.
for _ in $(seq 300); do
  import -window "$window" "$shot"
  size=$(identify -format '%wx%h' "$shot")
  pixel=$(convert "$shot" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' -crop 1x1+60+400 info:)
  [ "$size" = "1153x772" ] && [ "$pixel" = "255,255,255" ] && break
  sleep 0.2
done
echo "window $window, screenshot $size in $shot; pixel at 60,400: $pixel"
[ "$size" = "1153x772" ] || { echo "expected a 1153x772 window"; exit 1; }
[ "$pixel" = "255,255,255" ] || { echo "the converter page is not shown"; exit 1; }

kill "$app"
wait "$app" 2>/dev/null || true
app=""
echo "real window check passed"
