#!/bin/sh
# The intro on a Wayland compositor with no X server of its own: sway,
# headless, software-rendered, run as a user that is not root (sway refuses
# root). Natively (SDL's Wayland driver) the intro starts full screen and
# Escape twice ends it with status 0; through Xwayland, on the SDL and the X11
# back end, Alt+Enter also leaves full screen and comes back.
# Usage: sway_check.sh INTRO DATA_DIR. Exit 77 (skipped) without root, sway,
# Xwayland, xdotool, wtype or python3.
set -eu
intro=$1
data=$2
for program in sway swaymsg Xwayland xdotool wtype setxkbmap runuser python3; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "skipped: a user for sway is made only by root"; exit 77; }

user=gfx-sway-check
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
run=$(mktemp -d /tmp/sway_check.XXXXXX)
chown "$user" "$run"
chmod 700 "$run"
sway_pid=
# The user is this check's own: everything it still runs (sway, Xwayland, the
# intro, wtype) ends with the check. runuser does not pass a signal on to
# sway, so killing sway_pid alone left a compositor behind each run.
cleanup() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null || true
  pkill -u "$user" 2>/dev/null || true
  sleep 0.5
  pkill -KILL -u "$user" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
# Every command below runs as the user, in sway's session, with a clean
# environment but the sanitizers' options (so a sanitized intro is judged as
# its test asks).
as_user() {
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$run" HOME="$run" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} ${TSAN_OPTIONS:+TSAN_OPTIONS="$TSAN_OPTIONS"} "$@"
}

cat >"$run/config" <<EOF
output HEADLESS-1 resolution 1920x1080
xwayland enable
exec sh -c 'echo \$DISPLAY >$run/display'
EOF
chmod 644 "$run/config"
as_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$run/config" \
  >"$run/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 1 100); do
  [ -s "$run/display" ] && ls "$run"/sway-ipc.*.sock >/dev/null 2>&1 && break
  sleep 0.1
done
[ -s "$run/display" ] || { echo "sway did not start:"; cat "$run/sway.log"; exit 1; }
display=$(cat "$run/display")
ipc=$(ls "$run"/sway-ipc.*.sock)
wayland=$(basename "$(ls "$run"/wayland-* | grep -v lock | head -1)")

# The intro's windows as sway's tree has them, one a line:
# "<shell> <fullscreen_mode> <focused> <width>x<height>".
window() {
  SWAYSOCK="$ipc" swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(n):
    if n.get("pid") and (n.get("app_id") or n.get("window_properties")):
        print(n["shell"], n["fullscreen_mode"], "focused" if n["focused"] else "unfocused",
              "%dx%d" % (n["rect"]["width"], n["rect"]["height"]))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
# WHAT SHELL FULLSCREEN: waits up to 15 s for one window so, with the focus,
# and steady for half a second: a switch passes through states of its own
# (the old window still there, or full screen dropped before the new size),
# and a key sent in one of them can be lost.
expect_window() {
  steady=0
  for _ in $(seq 1 150); do
    seen=$(window)
    if [ "$(printf '%s\n' "$seen" | cut -d' ' -f1-3)" = "$2 $3 focused" ]; then
      steady=$((steady + 1))
      [ "$steady" -ge 5 ] && { echo "ok: $1 ($seen)"; return 0; }
    else
      steady=0
    fi
    sleep 0.1
  done
  echo "FAILED: $1: sway has \"$seen\", not one window \"$2 $3 focused ...\""
  failed=1
}
failed=0

# Waits up to 10 s for process PID to end and says whether it ended with 0.
expect_end() {  # WHAT PID LOG
  status=124
  for _ in $(seq 1 100); do
    kill -0 "$2" 2>/dev/null || { wait "$2" && status=0 || status=$?; break; }
    sleep 0.1
  done
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $1: Escape twice did not end the intro with 0 (status $status):"
    cat "$3"
    kill "$2" 2>/dev/null || true
    failed=1
  else
    echo "ok: $1: Escape twice ends it with status 0"
  fi
}

# Natively, through SDL's Wayland driver. Sway's seat has no keyboard here,
# and wtype makes a virtual one for each call, which a client binds only
# after the seat announces it: keys sent at once could be lost. One wtype
# that only waits keeps a keyboard on the seat for the whole run, as a real
# one is, and each call still waits a moment before its keys. wtype's own
# keymap numbers the keys of a call from evdev code 1 on, so only Escape
# (code 1 for real) reaches a program that reads physical keys as itself;
# Return would read as Escape, so Alt+Enter is checked through Xwayland only.
as_user WAYLAND_DISPLAY="$wayland" wtype -s 600000 >/dev/null 2>&1 &
keyboard=$!
sleep 0.5
as_user WAYLAND_DISPLAY="$wayland" SDL_VIDEODRIVER=wayland sh -c "cd '$data' && exec '$intro'" \
  >"$run/native.log" 2>&1 &
native=$!
type_keys() { as_user WAYLAND_DISPLAY="$wayland" wtype -s 1500 "$@" -s 300; }
expect_window "native Wayland, SDL: full screen at start" xdg_shell 1
type_keys -k Escape -s 1000 -k Escape
expect_end "native Wayland, SDL" "$native" "$run/native.log"
kill "$keyboard" 2>/dev/null || true
wait "$keyboard" 2>/dev/null || true

# Through Xwayland, on each Linux back end (SDL forced to refuse: X11).
as_user DISPLAY="$display" setxkbmap us 2>/dev/null || true
for backend in SDL X11; do
  driver=x11
  [ "$backend" = X11 ] && driver=dummy
  as_user DISPLAY="$display" SDL_VIDEODRIVER=$driver sh -c "cd '$data' && exec '$intro'" >"$run/x.log" 2>&1 &
  pid=$!
  expect_window "Xwayland, $backend: full screen at start" xwayland 1
  sleep 1
  as_user DISPLAY="$display" xdotool key alt+Return
  expect_window "Xwayland, $backend: Alt+Enter leaves full screen" xwayland 0
  sleep 1
  as_user DISPLAY="$display" xdotool key alt+Return
  expect_window "Xwayland, $backend: Alt+Enter again takes full screen" xwayland 1
  sleep 1
  as_user DISPLAY="$display" xdotool key Escape
  sleep 1
  as_user DISPLAY="$display" xdotool key Escape
  expect_end "Xwayland, $backend" "$pid" "$run/x.log"
done
exit $failed
