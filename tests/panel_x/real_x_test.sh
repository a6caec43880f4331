#!/usr/bin/env bash
# The operator panel at a real X server (Xvfb, no window manager), driven with xdotool as an
# operator would: the window fits the screen without --resolution, a touch opens the keypad, typed
# digits and F10 save to the program file, EXIT asks and closes the panel, --fullscreen covers a
# screen larger than the layout, and a normal start prints no Qt warning.
#   real_x_test.sh PANEL
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -euo pipefail

panel=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
  echo "Xvfb or xdotool is not installed"
  exit 77
}

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
  echo "FAIL: $*"
  for f in "$work"/panel.out "$work"/*.err; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset XDG_RUNTIME_DIR WAYLAND_DISPLAY QT_QPA_PLATFORM

# The panel's own demo copy, as scripts/run gives it (it sets no resolution), made by a first
# run without a display; its operator works at level 3 while nobody is signed in.
export XDG_DATA_HOME="$work/data"
QT_QPA_PLATFORM=offscreen "$panel" --screenshot "$work/first.png" >"$work/first.out" 2>&1 ||
  fail "the first run made no demo copy"
line="$XDG_DATA_HOME/xtavolin/demo"
grep -q '^parameter<\.aufloesung>' "$line/runtime.ini" && fail "the demo copy sets a resolution"
sed -i 's/^signed_out_level = .*/signed_out_level = 3/' "$line/runtime.ini"

# Where the speed factor of machine 2 lies at 1024: the control's own dump, in twips.
printf 'dump\n' >"$work/dump.txt"
QT_QPA_PLATFORM=offscreen "$panel" --install "$line" --resolution 1024 \
  --script "$work/dump.txt" --screenshot "$work/shot.png" >"$work/dump.out" 2>"$work/dump.err"
read -r fx fy < <(python3 - "$work/dump.out" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    if line.startswith('{'):
        for e in json.loads(line)["elements"]:
            if e["name"] == "Sollwert" and e["index"] == 17:
                print((e["Left"] + e["Width"] / 2) // 15, (e["Top"] + e["Height"] / 2) // 15)
PY
)
[ -n "${fx:-}" ] || fail "no Sollwert(17) in the dump"

window_of() {
  # The panel's window once it is mapped; xdotool waits for it.
  timeout 20 xdotool search --sync --onlyvisible --name '^XTavolin$' | head -1
}

"$panel" >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids+=($panel_pid)
win=$(window_of) || fail "the panel's window did not appear"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ] || fail "window ${WIDTH}x$HEIGHT, not the screen's 1024x768"

xdotool mousemove --window "$win" "$fx" "$fy" click 1
xdotool type --window "$win" --delay 20 150
xdotool key --window "$win" Return F10
# Keys are taken in order: once EXIT's question is open, the save before it is done.
xdotool key --window "$win" F11
for _ in $(seq 100); do
  [ "$(xdotool search --onlyvisible --name '^XTavolin$' | wc -l)" -ge 2 ] && break
  sleep 0.1
done
[ "$(xdotool search --onlyvisible --name '^XTavolin$' | wc -l)" -ge 2 ] ||
  fail "EXIT did not ask before closing"
grep -A1 '^\[Machine2\]' "$line/Parameter/Program.ini" | grep -q '^SpeedFactor=150' ||
  fail "the typed speed factor was not saved"
# Return answers Yes and the panel ends. Without a window manager the focus may not have
# reached the question yet when the machine is slow: it is given to it before the key.
answered() {
  local question
  question=$(xdotool search --onlyvisible --name '^XTavolin$' 2>/dev/null |
    grep -vx "$win" | head -1)
  [ -n "$question" ] && timeout 5 xdotool windowfocus --sync "$question" 2>/dev/null
  xdotool key Return
  timeout 4 tail --pid="$panel_pid" -f /dev/null
}
for _ in 1 2 3 4 5; do answered && break; done
kill -0 "$panel_pid" 2>/dev/null && fail "EXIT did not close the panel"
wait "$panel_pid" || fail "the panel ended with status $?"
if grep -q 'QStandardPaths\|qt\.' "$work/panel.err"; then fail "Qt warned on a normal start"; fi
grep -q 'smaller than the layout' "$work/panel.err" && fail "a fitting layout was warned of"

# --fullscreen without a window manager covers the whole screen, also at a smaller layout.
"$panel" --install "$line" --resolution 800 --fullscreen >"$work/full.out" 2>"$work/full.err" &
full_pid=$!
pids+=($full_pid)
win=$(window_of) || fail "the full-screen window did not appear"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ] || fail "full screen is ${WIDTH}x$HEIGHT, not 1024x768"
kill "$full_pid"

# A layout larger than the screen (a panel PC's 1024 x 768 with the demo's 1280) is warned of,
# naming both sizes.
"$panel" --install "$line" --resolution 1280 --fullscreen >"$work/big.out" 2>"$work/big.err" &
big_pid=$!
pids+=($big_pid)
warning='^xtavolin-panel: warning: the screen (1024 x 768) is smaller than the layout (1280 x 1024)'
for _ in $(seq 100); do
  grep -q "$warning" "$work/big.err" && break
  sleep 0.1
done
kill "$big_pid"
grep -q "$warning" "$work/big.err" ||
  fail "no warning of the layout larger than the screen: $(cat "$work/big.err")"
echo "ok"
