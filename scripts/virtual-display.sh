# Sourced by the scripts that run the real program in a virtual X display: makes a scratch folder
# ($work), starts Xvfb on a free display and exports DISPLAY. On exit it stops the program (whose
# process id the script keeps in $app), then Xvfb, and removes the folder.
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the fifo.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 60 number <"$work/display"
export DISPLAY=":$number"
