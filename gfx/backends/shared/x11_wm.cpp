#include "gfx/backends/shared/x11_wm.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gfx/backends/backend.hpp"

namespace gfx::detail {
namespace {

Display* as_display(X11Display display) { return static_cast<Display*>(display); }

// Xlib's error handlers are one per process, but every update thread has
// its own connection: which connection is trapped and its last error are the
// thread's, so a screen opened again never shares them with a thread that a
// close left behind.
thread_local Display* t_trapped = nullptr;
thread_local int t_error_code = 0;
std::atomic<XErrorHandler> g_previous_error_handler{nullptr};
std::atomic<int> g_traps{0};

int on_x_error(Display* display, XErrorEvent* event) {
    if (display == t_trapped) {
        t_error_code = event->error_code;
        return 0;
    }
    const XErrorHandler previous = g_previous_error_handler.load();
    return previous != nullptr ? previous(display, event) : 0;
}

// The watched connections, each entered by the back end instance that
// watches it. Made on first use and never destroyed: a thread left in Xlib
// may look here while the process ends.
std::mutex& watch_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}
std::vector<const X11ServerWatch*>& watches() {
    static auto* const list = new std::vector<const X11ServerWatch*>;
    return *list;
}
std::atomic<XIOErrorHandler> g_previous_io_handler{nullptr};

int on_io_error(Display* display) {
    const int error = errno;
    std::string server;
    bool watched = false;
    {
        std::lock_guard hold(watch_mutex());
        for (const X11ServerWatch* w : watches()) {
            if (w->display() == display) {
                watched = true;
                server = w->server();
            }
        }
    }
    if (watched) {
        std::string why = "the connection to the X server \"" + server + "\" broke";
        // A server that simply went leaves errno at "try again" or "broken
        // pipe", which would only mislead; a reset or the like is worth naming.
        if (error != 0 && error != EAGAIN && error != EPIPE) why += std::string(": ") + std::strerror(error);
        display_lost(why);
    }
    // Xlib's default handler, at the least: it reports and exits.
    return g_previous_io_handler.load()(display);
}

// The Motif hints' fields and bits, which window managers still read for
// which buttons and actions a window offers.
enum : long {
    motif_functions = 1 << 0,
    motif_decorations = 1 << 1,
    function_resize = 1 << 1,
    function_move = 1 << 2,
    function_minimise = 1 << 3,
    function_maximise = 1 << 4,
    function_close = 1 << 5,
    decoration_border = 1 << 1,
    decoration_title = 1 << 3,
    decoration_menu = 1 << 4,
    decoration_minimise = 1 << 5,
    decoration_maximise = 1 << 6,
};

// The 32-bit items of a window's property of the given type; empty when it
// is missing or of another type or format. Xlib hands such items over as
// longs.
std::vector<long> read_property(Display* d, Window window, Atom property, Atom type, long max_items) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(d, window, property, 0, max_items, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 32) items.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        XFree(data);
    }
    return items;
}

// Larger than any screen, small enough for every window manager's arithmetic.
constexpr int unreachable_step = 1 << 15;

}  // namespace

void x11_hint_window(X11Display display, X11Window window, const X11WindowHints& hints) {
    Display* d = as_display(display);
    XSizeHints* size = XAllocSizeHints();
    if (size == nullptr) return;
    // User-specified position: window managers that place new windows
    // themselves leave such a position alone.
    size->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    size->x = hints.x;
    size->y = hints.y;
    size->width = hints.width;
    size->height = hints.height;
    size->win_gravity = StaticGravity;
    if (!hints.full_screen) {
        // Minimum = maximum is what every window manager understands as "not
        // resizable"; it also takes the maximise action away. Window managers
        // offer maximise only to a window they may resize, so a maximisable
        // one gets a step of resizing that no screen holds instead: dragging
        // its edges changes nothing, and a maximise still arrives.
        size->flags |= PMinSize;
        size->min_width = hints.width;
        size->min_height = hints.height;
        if (hints.maximisable) {
            size->flags |= PBaseSize | PResizeInc;
            size->base_width = hints.width;
            size->base_height = hints.height;
            size->width_inc = size->height_inc = unreachable_step;
        } else {
            size->flags |= PMaxSize;
            size->max_width = hints.width;
            size->max_height = hints.height;
        }
    }
    XSetWMNormalHints(d, window, size);
    XFree(size);

    // A maximisable window cannot carry equal minimum and maximum sizes, so
    // it is kept at its size by offering no resize function instead.
    long motif[5] = {motif_functions | motif_decorations, 0, 0, 0, 0};
    if (!hints.full_screen) {
        motif[1] = function_move | function_minimise | function_close;
        motif[2] = decoration_border | decoration_title | decoration_menu | decoration_minimise;
        if (hints.maximisable) {
            motif[1] |= function_resize | function_maximise;
            motif[2] |= decoration_maximise;
        }
    }
    const Atom motif_atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif_atom, motif_atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif),
                    5);

    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    if (hints.full_screen) {
        // Read by the window manager when the window is mapped.
        Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(d, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&full), 1);
    } else {
        XDeleteProperty(d, window, state);
    }
}

WindowManagerState x11_window_state(X11Display display, X11Window window) {
    Display* d = as_display(display);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom max_vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom max_horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    WindowManagerState result;
    for (const long item : read_property(d, window, state, XA_ATOM, 64)) {
        const auto atom = static_cast<Atom>(item);
        result.maximised = result.maximised || atom == max_vert || atom == max_horz;
        result.full_screen = result.full_screen || atom == full;
        result.hidden = result.hidden || atom == hidden;
    }
    return result;
}

void x11_withdraw_window(X11Display display, X11Window window) {
    Display* d = as_display(display);
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    // The window manager sets WM_STATE on the windows it manages, and
    // removes it (or sets it withdrawn) once it has let go of one.
    const auto managed = [&] {
        const std::vector<long> items = read_property(d, window, wm_state, wm_state, 2);
        return !items.empty() && items[0] != WithdrawnState;
    };
    if (!managed()) return;
    XWithdrawWindow(d, window, DefaultScreen(d));
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (managed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool x11_enter_held(X11Display display) {
    Display* d = as_display(display);
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (const KeySym sym : {KeySym{XK_Return}, KeySym{XK_KP_Enter}}) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code != 0 && ((keys[code / 8] >> (code % 8)) & 1) != 0) return true;
    }
    return false;
}

void x11_trap_errors(X11Display display) {
    t_trapped = as_display(display);
    t_error_code = 0;
    g_traps.fetch_add(1);
    // SDL may have put a handler of its own in since; ours is never its own previous.
    const XErrorHandler previous = XSetErrorHandler(on_x_error);
    if (previous != on_x_error) g_previous_error_handler = previous;
}

void x11_untrap_errors() {
    if (t_trapped == nullptr) return;
    t_trapped = nullptr;
    // The previous handler goes back once no thread is trapped, unless
    // someone replaced ours meanwhile.
    if (g_traps.fetch_sub(1) == 1) {
        const XErrorHandler current = XSetErrorHandler(g_previous_error_handler.load());
        if (current != on_x_error) XSetErrorHandler(current);
    }
}

int x11_take_error() { return std::exchange(t_error_code, 0); }

void X11ServerWatch::watch(X11Display display) {
    {
        std::lock_guard hold(watch_mutex());
        display_ = display;
        server_ = XDisplayString(as_display(display));
        auto& list = watches();
        if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
    }
    // Xlib hands back its default handler when none was set, so the previous
    // one is never null.
    const XIOErrorHandler previous = XSetIOErrorHandler(on_io_error);
    if (previous != on_io_error) g_previous_io_handler = previous;
}

void X11ServerWatch::unwatch() {
    std::lock_guard hold(watch_mutex());
    auto& list = watches();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    display_ = nullptr;
}

X11Monitor x11_main_monitor(X11Display display) {
    Display* d = as_display(display);
    const int screen = DefaultScreen(d);
    X11Monitor chosen{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), -1};
    bool found = false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, RootWindow(d, screen), True, &count);
        for (int i = 0; monitors != nullptr && i < count; ++i) {
            if (found && !monitors[i].primary) continue;
            chosen = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height, -1};
            found = true;
            if (monitors[i].primary) break;
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    // Window managers name monitors by their Xinerama index; where RandR
    // reported none, Xinerama's first screen is the monitor.
    int count = 0;
    XineramaScreenInfo* screens = XineramaIsActive(d) ? XineramaQueryScreens(d, &count) : nullptr;
    for (int i = 0; screens != nullptr && i < count; ++i) {
        const XineramaScreenInfo& s = screens[i];
        if (!found) {
            chosen = {s.x_org, s.y_org, s.width, s.height, -1};
            found = true;
        }
        if (s.x_org == chosen.x && s.y_org == chosen.y && s.width == chosen.width && s.height == chosen.height) {
            chosen.index = s.screen_number;
            break;
        }
    }
    if (screens != nullptr) XFree(screens);
    return chosen;
}

void x11_full_screen_monitor(X11Display display, X11Window window, const X11Monitor& monitor) {
    Display* d = as_display(display);
    if (monitor.index < 0) return;
    const Atom wanted = XInternAtom(d, "_NET_WM_FULLSCREEN_MONITORS", False);
    const std::vector<long> supported =
        read_property(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 1024);
    bool offered = false;
    for (const long atom : supported) offered = offered || static_cast<Atom>(atom) == wanted;
    if (!offered) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = wanted;
    e.xclient.format = 32;
    // Top, bottom, left and right edges all on the one monitor; from an application.
    for (int i = 0; i < 4; ++i) e.xclient.data.l[i] = monitor.index;
    e.xclient.data.l[4] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

unsigned long x11_default_visual_id() {
    const char* name = XDisplayName(nullptr);
    if (name == nullptr || *name == 0) return 0;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 0;
    const unsigned long id = XVisualIDFromVisual(DefaultVisual(d, DefaultScreen(d)));
    XCloseDisplay(d);
    return id;
}

std::int32_t x11_scale_factor(X11Display display) {
    // GDK_SCALE is a person's explicit choice for their programs; Xft.dpi is
    // what the desktop's scale setting writes (96 a step).
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk != nullptr && *gdk != 0) {
        char* end = nullptr;
        const long scale = std::strtol(gdk, &end, 10);
        if (end != gdk && *end == 0 && scale >= 1) return static_cast<std::int32_t>(std::min(scale, 8L));
    }
    const char* resources = XResourceManagerString(as_display(display));
    if (resources == nullptr) return 1;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 1;
    std::int32_t scale = 1;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const double dpi = std::strtod(value.addr, nullptr);
        if (dpi >= 96) scale = static_cast<std::int32_t>(std::min(dpi / 96, 8.0));
    }
    XrmDestroyDatabase(database);
    return scale;
}

}  // namespace gfx::detail
