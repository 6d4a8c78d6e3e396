/* A keyboard for a Wayland compositor that has none (sway, KWin headless),
 * made as a real one is: one device on the seat for as long as this runs, the
 * standard evdev keymap (US layout), evdev key codes, and the modifier state
 * that follows from the keys held. Tools that build a keymap of their own for
 * each call number the keys from code 1 on, so a program that reads physical
 * keys sees Escape for Return; this one sends what a keyboard sends.
 * Where the compositor offers no virtual keyboard but KWin's fake input, the
 * keys go through that: evdev codes into the compositor's own keyboard, whose
 * keymap and modifiers are the compositor's (KWin lets a client use it only
 * when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1).
 *
 * Usage: WAYLAND_DISPLAY=... wayland_keyboard
 * Prints "ready" once the compositor has the keyboard, then reads one command
 * a line from standard input until it ends:
 *   down CODE | up CODE    press or release the key of evdev code CODE
 *   sync                   prints "done" once the compositor has handled all
 *                          before it
 * Exit status 1 with one line on standard error where the compositor lacks a
 * seat or both interfaces. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#ifdef WITH_FAKE_INPUT
#include "fake-input-client-protocol.h"
#endif

static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* manager;
#ifdef WITH_FAKE_INPUT
static struct org_kde_kwin_fake_input* fake_input;
#endif

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
    (void)data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
#ifdef WITH_FAKE_INPUT
    /* keyboard_key came with the fourth version. */
    else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
#endif
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static int fail(const char* why) {
    fprintf(stderr, "wayland_keyboard: %s\n", why);
    return 1;
}

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000u + t.tv_nsec / 1000000);
}

/* Reads the commands until standard input ends; send_key(code, down) sends one
   key. */
static int read_commands(struct wl_display* display, void (*send_key)(unsigned code, int down)) {
    char line[64];
    while (fgets(line, sizeof line, stdin) != NULL) {
        unsigned code;
        if (strcmp(line, "sync\n") == 0) {
            if (wl_display_roundtrip(display) < 0) return fail("the compositor went away");
            printf("done\n");
            fflush(stdout);
            continue;
        }
        int down = sscanf(line, "down %u", &code) == 1;
        if (!down && sscanf(line, "up %u", &code) != 1) {
            fprintf(stderr, "wayland_keyboard: not a command: %s", line);
            continue;
        }
        send_key(code, down);
        if (wl_display_flush(display) < 0) return fail("the compositor went away");
    }
    return 0;
}

static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_state* state;

/* The compositor does not derive modifiers from the keys of a virtual
   keyboard; they are sent as a keyboard's own state has them. */
static void send_virtual_key(unsigned code, int down) {
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    /* xkb numbers keys 8 above evdev. */
    if (xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0)
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

#ifdef WITH_FAKE_INPUT
static void send_fake_key(unsigned code, int down) {
    org_kde_kwin_fake_input_keyboard_key(fake_input, code,
                                         down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

static int use_fake_input(struct wl_display* display) {
    org_kde_kwin_fake_input_authenticate(fake_input, "wayland_keyboard", "keys for a test");
    if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the fake input");
    printf("ready\n");
    fflush(stdout);
    int status = read_commands(display, send_fake_key);
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
#endif

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) return fail("cannot connect to the Wayland display");
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (seat == NULL) return fail("the compositor has no seat");
#ifdef WITH_FAKE_INPUT
    if (manager == NULL && fake_input != NULL) return use_fake_input(display);
#endif
    if (manager == NULL) return fail("the compositor offers no virtual keyboard");

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    struct xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (keymap == NULL) return fail("cannot compile the US keymap (is xkb-data installed?)");
    state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1; /* the compositor reads a terminated string */
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) return fail("cannot hand over the keymap");
    free(text);

    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the keyboard");
    close(fd);
    printf("ready\n");
    fflush(stdout);

    int status = read_commands(display, send_virtual_key);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return status;
}
