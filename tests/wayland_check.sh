#!/bin/sh
# The intro on a Wayland compositor with no X server of its own, headless,
# run as a user that is not root (sway refuses root): sway, KDE Plasma's KWin
# or GNOME's mutter. Natively (SDL's Wayland driver) and through Xwayland (the
# SDL back end, which takes it unasked where both are offered, and the X11
# back end) the intro starts full screen, Alt+Enter leaves full screen and
# takes it again, and Escape twice ends it with status 0; natively, the
# compositor going away ends it with status 1 and one line.
# What each compositor lets a test see and do:
# - sway: its tree (swaymsg) shows every window; keys come from a keyboard of
#   the check's own on the seat (wayland_keyboard).
# - KWin: a script run through its D-Bus scripting service prints every
#   window; keys go through its fake input (wayland_keyboard). Debian's
#   kwin_wayland carries a file capability that a sandbox may refuse to run,
#   so a copy without it runs, under the same file name (Qt's platform plugin
#   checks the name).
# - mutter: lists no windows to a client and offers no virtual keyboard. X
#   windows are seen through the window manager's own properties on
#   Xwayland's root; a native window through what mutter tells the intro
#   (its Wayland protocol log: the newest window's configured size and the
#   keyboard's focus). Keys go through its remote-desktop service
#   (mutter_keyboard.py).
# Through Xwayland, keys come from xdotool on all three, held 0.1 s as a
# person holds them (a press and release in one go can fall between two of
# the intro's reads of the keys).
# Usage: wayland_check.sh sway|kwin|mutter INTRO DATA_DIR WAYLAND_KEYBOARD.
# Exit 77 (skipped) without root, the compositor, Xwayland, xdotool, python3
# or the keyboard tool (built where the Wayland client library is; for mutter
# Python's GObject introspection).
set -eu
compositor=$1
intro=$2
data=$3
keyboard_tool=${4:-}
case $compositor in
  sway) programs="sway swaymsg" name=sway ;;
  kwin) programs="kwin_wayland dbus-run-session gdbus" name=kwin_wayland ;;
  mutter)
    programs="mutter dbus-run-session xprop xwininfo" name=mutter
    keyboard_tool="$(cd "$(dirname "$0")" && pwd)/support/mutter_keyboard.py"
    # The Python the compositor's user runs, not one of the caller's own.
    env PATH=/usr/bin:/bin python3 -c 'from gi.repository import Gio' 2>/dev/null ||
      { echo "skipped: Python's GObject introspection is not installed"; exit 77; }
    ;;
  *) echo "usage: $0 sway|kwin|mutter INTRO DATA_DIR WAYLAND_KEYBOARD" >&2; exit 2 ;;
esac
[ -x "$keyboard_tool" ] || { echo "skipped: no keyboard tool for $compositor"; exit 77; }
for program in $programs Xwayland xdotool setxkbmap runuser python3; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "skipped: a user for the compositor is made only by root"; exit 77; }

user=gfx-wayland-check
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
# What an earlier check left (its last processes take a moment to go after
# SIGKILL) would be taken for this compositor's.
pkill -KILL -u "$user" 2>/dev/null || true
for _ in $(seq 1 50); do
  pgrep -u "$user" >/dev/null || break
  sleep 0.1
done
run=$(mktemp -d /tmp/wayland_check.XXXXXX)
chown "$user" "$run"
chmod 700 "$run"
compositor_pid=
# The user is this check's own: everything it still runs (the compositor,
# Xwayland, the intro, the keyboard) ends with the check. runuser does not
# pass a signal on, so killing compositor_pid alone left a compositor behind
# each run.
cleanup() {
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null || true
  pkill -u "$user" 2>/dev/null || true
  sleep 0.5
  pkill -KILL -u "$user" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
# Every command below runs as the user, in the compositor's session, with a
# clean environment but the sanitizers' options (so a sanitized intro is
# judged as its test asks).
session=
as_user() {
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$run" HOME="$run" $session \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} ${TSAN_OPTIONS:+TSAN_OPTIONS="$TSAN_OPTIONS"} "$@"
}

# Starts the compositor, headless on one 1920x1080 output, with Xwayland.
# KWin and mutter run in a session bus of their own, whose address is written
# first; KWin's Xwayland display is read from Xwayland's own arguments once
# it runs; mutter hands its display and authority file to a command it runs
# once it is up.
case $compositor in
  sway)
    cat >"$run/config" <<EOF
output HEADLESS-1 resolution 1920x1080
xwayland enable
exec sh -c 'echo \$DISPLAY >$run/display'
EOF
    chmod 644 "$run/config"
    as_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$run/config" \
      >"$run/compositor.log" 2>&1 &
    ;;
  kwin)
    mkdir "$run/bin"
    cp "$(command -v kwin_wayland)" "$run/bin/kwin_wayland"
    chown -R "$user" "$run/bin"
    as_user KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_LOGGING_RULES=kwin_scripting.debug=true \
      dbus-run-session -- sh -c "echo \"\$DBUS_SESSION_BUS_ADDRESS\" >$run/bus &&
        exec $run/bin/kwin_wayland --virtual --xwayland --width 1920 --height 1080" >"$run/compositor.log" 2>&1 &
    ;;
  mutter)
    # Xwayland's socket folder as a system makes it at start-up, which mutter
    # insists on: root's, and every user's to write in (1777). A compositor
    # run by this user before may have made it its own.
    mkdir -p /tmp/.X11-unix
    chown root:root /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
    as_user dbus-run-session -- sh -c "echo \"\$DBUS_SESSION_BUS_ADDRESS\" >$run/bus &&
        exec mutter --headless --wayland --virtual-monitor 1920x1080 -- \
          sh -c 'echo \"\$DISPLAY \$XAUTHORITY\" >$run/x.tmp && mv $run/x.tmp $run/display && exec sleep infinity'" \
      >"$run/compositor.log" 2>&1 &
    ;;
esac
compositor_pid=$!
xwayland_arguments() { pgrep -u "$user" -a Xwayland | head -1; }
for _ in $(seq 1 150); do
  case $compositor in
    sway) [ -s "$run/display" ] && ls "$run"/sway-ipc.*.sock >/dev/null 2>&1 && break ;;
    kwin) [ -s "$run/bus" ] && [ -n "$(xwayland_arguments)" ] && ls "$run"/wayland-? >/dev/null 2>&1 &&
            as_user DISPLAY="$(xwayland_arguments | grep -o ' :[0-9]*' | tr -d ' ')" xprop -root >/dev/null 2>&1 && break ;;
    mutter) [ -s "$run/display" ] && break ;;
  esac
  sleep 0.1
done
if [ "$compositor" = sway ]; then
  display=$(cat "$run/display" 2>/dev/null || true)
elif [ "$compositor" = mutter ]; then
  display=$(cut -d' ' -f1 "$run/display" 2>/dev/null || true)
  session="DBUS_SESSION_BUS_ADDRESS=$(cat "$run/bus") XAUTHORITY=$(cut -d' ' -f2 "$run/display" 2>/dev/null)"
else
  display=$(xwayland_arguments | grep -o ' :[0-9]*' | tr -d ' ' || true)
  session="DBUS_SESSION_BUS_ADDRESS=$(cat "$run/bus")"
  # Xwayland comes up before the compositor has finished starting.
  sleep 1
fi
[ -n "$display" ] || { echo "$compositor did not start:"; cat "$run/compositor.log"; exit 1; }
wayland=$(basename "$(ls "$run"/wayland-? | head -1)")

# The intro's windows as the compositor has them, one a line:
# "<way in> <full screen 0|1> <focused|unfocused> <width>x<height>", the way
# in being xdg_shell (natively) or xwayland.
sway_windows() {
  SWAYSOCK="$(ls "$run"/sway-ipc.*.sock)" swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(n):
    if n.get("pid") and (n.get("app_id") or n.get("window_properties")):
        print(n["shell"], n["fullscreen_mode"], "focused" if n["focused"] else "unfocused",
              "%dx%d" % (n["rect"]["width"], n["rect"]["height"]))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
# A script a call: KWin prints what the script prints to its log, marked with
# the time of the call so that an earlier answer is never read for this one.
kwin_windows() {
  mark="window-list-$(date +%s%N)"
  cat >"$run/$mark.js" <<EOF
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
  var c = clients[i];
  if (c.pid > 0 && c.normalWindow)
    print("$mark", "windowId" in c ? "xwayland" : "xdg_shell", c.fullScreen ? 1 : 0,
          c.active ? "focused" : "unfocused", c.width + "x" + c.height);
}
print("$mark", "end");
EOF
  chmod 644 "$run/$mark.js"
  id=$(as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting \
         --method org.kde.kwin.Scripting.loadScript "$run/$mark.js" "$mark" 2>/dev/null | tr -dc 0-9)
  as_user gdbus call --session --dest org.kde.KWin --object-path "/$id" \
    --method org.kde.kwin.Script.run >/dev/null 2>&1 || true
  for _ in $(seq 1 20); do
    grep -q "js: $mark end" "$run/compositor.log" && break
    sleep 0.05
  done
  as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "$mark" >/dev/null 2>&1 || true
  rm -f "$run/$mark.js"
  grep -a "js: $mark " "$run/compositor.log" | grep -v ' end$' | sed "s/.*js: $mark //"
}
# X windows from the window manager's properties on Xwayland's root; the
# native intro (one at a time here) from its protocol log, while it runs with
# one: its newest window's last configured size (the output's whole size is
# full screen; a window's first configure, 0x0, leaves the size to it) and
# whether the keyboard last entered or left it.
protocol_log=
mutter_windows() {
  if [ -n "$protocol_log" ]; then
    size=$(grep -a -E '^\[ *[0-9.]+\] xdg_toplevel@[0-9]+\.configure\([1-9]' "$protocol_log" | tail -1 |
             sed -E 's/.*configure\(([0-9]+), ([0-9]+),.*/\1x\2/')
    focus=$(grep -a -E '^\[ *[0-9.]+\] wl_keyboard@[0-9]+\.(enter|leave)\(' "$protocol_log" | tail -1 |
              sed -E 's/.*\.(enter|leave)\(.*/\1/')
    [ -n "$size" ] && echo "xdg_shell $([ "$size" = 1920x1080 ] && echo 1 || echo 0)" \
      "$([ "$focus" = enter ] && echo focused || echo unfocused) $size"
  fi
  x() { as_user DISPLAY="$display" "$@" 2>/dev/null; }
  active=$(x xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' || true)
  for id in $(x xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
    full=0
    x xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN && full=1
    size=$(x xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
    echo "xwayland $full $([ "$((id))" = "$((${active:-0}))" ] && echo focused || echo unfocused) $size"
  done
}
window() { "${compositor}_windows"; }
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
  echo "FAILED: $1: $compositor has \"$seen\", not one window \"$2 $3 focused ...\""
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
    grep -av '^\[' "$3"  # not the protocol log's lines
    # runuser passes no signal on: the intro itself is ended, so that the
    # next check has the compositor to itself.
    pkill -KILL -u "$user" -x "$(basename "$intro")" 2>/dev/null || true
    failed=1
  else
    echo "ok: $1: Escape twice ends it with status 0"
  fi
}

# Natively, through SDL's Wayland driver. The compositor's seat has no
# keyboard here: wayland_keyboard (mutter_keyboard.py) gives it one for the
# whole run, with the standard keymap and evdev codes, as a real one is. Keys
# are held 0.1 s, as a person's are.
mkfifo "$run/keys"
as_user WAYLAND_DISPLAY="$wayland" "$keyboard_tool" <"$run/keys" >"$run/keyboard.log" 2>&1 &
exec 3>"$run/keys"
for _ in $(seq 1 50); do
  grep -q ready "$run/keyboard.log" && break
  sleep 0.1
done
grep -q ready "$run/keyboard.log" || { echo "FAILED: no keyboard on $compositor's seat:"; cat "$run/keyboard.log"; exit 1; }
escape=1 enter=28 left_alt=56
tap() { echo "down $1" >&3; sleep "${2:-0.1}"; echo "up $1" >&3; }
alt_enter() {  # [SECONDS that Enter is held]
  echo "down $left_alt" >&3; sleep 0.1
  tap $enter "${1:-0.1}"; sleep 0.1
  echo "up $left_alt" >&3
}
# Under mutter the native intro keeps a protocol log (see mutter_windows).
native_intro() {  # LOG
  debug=
  if [ "$compositor" = mutter ]; then
    debug=WAYLAND_DEBUG=client
    protocol_log=$1
  fi
  as_user WAYLAND_DISPLAY="$wayland" SDL_VIDEODRIVER=wayland $debug sh -c "cd '$data' && exec '$intro'" >"$1" 2>&1 &
}
native_intro "$run/native.log"
native=$!
expect_window "native Wayland, SDL: full screen at start" xdg_shell 1
sleep 1
# Held past the key repeat's delay, through the switch: one switch still.
alt_enter 1.5
expect_window "native Wayland, SDL: Alt+Enter leaves full screen" xdg_shell 0
sleep 1
alt_enter
expect_window "native Wayland, SDL: Alt+Enter again takes full screen" xdg_shell 1
sleep 1
tap $escape
sleep 1
tap $escape
expect_end "native Wayland, SDL" "$native" "$run/native.log"
protocol_log=

# Through Xwayland, on each Linux back end. SDL is left to choose, as on a
# desktop that offers both, and must take Xwayland: its own Wayland driver
# (2.26) can crash on keys from a keyboard with a keymap of its own (README,
# Known limits). For X11, SDL is forced to refuse.
as_user DISPLAY="$display" setxkbmap us >/dev/null 2>&1 || true
x_press() { as_user DISPLAY="$display" xdotool keydown "$1"; sleep 0.1; as_user DISPLAY="$display" xdotool keyup "$1"; }
for backend in SDL X11; do
  choice="WAYLAND_DISPLAY=$wayland"
  [ "$backend" = X11 ] && choice=SDL_VIDEODRIVER=dummy
  as_user DISPLAY="$display" "$choice" sh -c "cd '$data' && exec '$intro'" >"$run/x.log" 2>&1 &
  pid=$!
  expect_window "Xwayland, $backend: full screen at start" xwayland 1
  sleep 1
  x_press alt+Return
  expect_window "Xwayland, $backend: Alt+Enter leaves full screen" xwayland 0
  sleep 1
  x_press alt+Return
  expect_window "Xwayland, $backend: Alt+Enter again takes full screen" xwayland 1
  sleep 1
  x_press Escape
  sleep 1
  x_press Escape
  expect_end "Xwayland, $backend" "$pid" "$run/x.log"
done

# Natively again, the keyboard still on the seat (mutter's goes with its
# tool), and then the compositor goes away (a crash, a log-out): the intro
# ends at once with status 1 and one line, as on X when the server goes,
# rather than running on with no window. Last: the compositor is gone after
# it.
native_intro "$run/gone.log"
gone=$!
expect_window "native Wayland, SDL: running before $compositor goes" xdg_shell 1
sleep 1
pkill -KILL -u "$user" -x "$name"
status=124
for _ in $(seq 1 100); do
  kill -0 "$gone" 2>/dev/null || { wait "$gone" && status=0 || status=$?; break; }
  sleep 0.1
done
lines=$(grep -avc '^\[' "$run/gone.log" || true)
if [ "$status" -eq 1 ] && [ "$lines" -eq 1 ] && grep -aq '^[^ []*: the display went away (' "$run/gone.log"; then
  echo "ok: native Wayland, SDL: $compositor gone ends the intro with status 1 and one line"
else
  echo "FAILED: native Wayland, SDL: $compositor gone: status $status (not 1), $lines lines (not one):"
  grep -av '^\[' "$run/gone.log"
  failed=1
fi
exec 3>&-
exit $failed
