#!/usr/bin/env python3
"""A keyboard for GNOME's mutter running headless, which has none and offers
Wayland clients no virtual keyboard: keys go through its remote-desktop
service on the session bus, as evdev codes into the compositor's own
keyboard (its keymap and modifiers are the compositor's), and reach the
focused window whether it is a Wayland or an X client.

The same commands as wayland_keyboard, one a line on standard input until it
ends:
  down CODE | up CODE    press or release the key of evdev code CODE
  sync                   prints "done" once the compositor has taken all
                         before it
"ready" is printed once the seat has the keyboard. The remote-desktop
session lives as long as this process's bus connection, so the keyboard is
one process for the whole run, as wayland_keyboard is.

mutter makes the session's keyboard at the first key sent, and only then
tells the seat's clients that it has one: a press sent first would reach
nobody (a client asks for the keyboard only when told of it). So a Shift is
pressed and let go before "ready", and the check starts its windows after.

Usage: DBUS_SESSION_BUS_ADDRESS=... python3 mutter_keyboard.py
Exit status 1 with one line on standard error where the session bus or the
service is missing, or goes."""
import sys

try:
    from gi.repository import Gio, GLib
except ImportError as error:
    sys.exit(f"mutter_keyboard: no GObject introspection for Python ({error})")

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION = SERVICE + ".Session"
LEFT_SHIFT = 42


def main():
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def call(path, interface, method, arguments=None, reply=None):
            return bus.call_sync(SERVICE, path, interface, method, arguments,
                                 GLib.VariantType(reply) if reply else None,
                                 Gio.DBusCallFlags.NONE, -1, None)

        session = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession", None, "(o)")[0]
        call(session, SESSION, "Start")

        def key(code, down):
            call(session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))

        key(LEFT_SHIFT, True)
        key(LEFT_SHIFT, False)
        print("ready", flush=True)
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] in ("down", "up") and words[1].isdigit():
                key(int(words[1]), words[0] == "down")
            elif words == ["sync"]:
                print("done", flush=True)
            elif words:
                print(f"mutter_keyboard: not a command: {line.strip()}", file=sys.stderr, flush=True)
    except GLib.Error as error:  # no bus or service, or mutter gone
        sys.exit(f"mutter_keyboard: {error.message}")

main()
