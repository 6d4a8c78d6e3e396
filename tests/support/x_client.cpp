/*
 * Inspects windows over an XCB connection and reads the screen, moves the pointer and injects
 * input over a separate Xlib connection to the same display. Both connections are opened by the
 * constructor and shared by the other methods, which use them unchecked, so ok() has to be true
 * before anything else is called. The server keeps order within one connection but not between the
 * two. That is why many methods that change something end in a round trip or XSync: once they
 * return, the change is visible to the other connection and to other clients. Reads about a
 * vanished window come back as empty replies and turn into neutral results such as 0, false or an
 * empty string.
 */
#include "tests/support/x_client.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

namespace test_support {
namespace {

// XCB hands out replies, events and errors as malloc'd blocks the caller owns, so they go back
// through free, not delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Moves one colour channel down to bit 0: pixel 0xF800 under mask 0xF800 has 11 trailing zeros and
// gives 31. The mask must have at least one bit set.
std::uint32_t field(unsigned long pixel, unsigned long mask) {
    return static_cast<std::uint32_t>((pixel & mask) >> std::countr_zero(mask));
}

}  // namespace

// XOpenDisplay reports failure as null, while xcb_connect returns an object that carries its
// error. Neither raises anything here; ok() tells the two apart.
XClient::XClient(const std::string& display)
    : d_(XOpenDisplay(display.c_str())), c_(xcb_connect(display.c_str(), nullptr)) {}

XClient::~XClient() {
    if (c_ != nullptr) xcb_disconnect(c_);
    if (d_ != nullptr) XCloseDisplay(d_);
}

bool XClient::ok() const { return d_ != nullptr && c_ != nullptr && xcb_connection_has_error(c_) == 0; }

// Passing 0 for only_if_exists makes the server create a missing atom, so 0 means that the request
// failed, not that the name was unknown. Each call costs a round trip.
std::uint32_t XClient::atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

XWindow XClient::root() const { return DefaultRootWindow(d_); }
// Sizes come from what Xlib stored when it connected, without asking the server, so a later change
// of the screen size does not show here.
int XClient::screen_w() const { return DisplayWidth(d_, DefaultScreen(d_)); }
int XClient::screen_h() const { return DisplayHeight(d_, DefaultScreen(d_)); }

// The length counts 4-byte units, so at most 4096 bytes are read and a longer value is cut. Any
// type is accepted, which lets STRING and UTF8_STRING titles both through.
std::string XClient::text_property(XWindow w, const char* name) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, static_cast<xcb_window_t>(w), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    // A missing property still gets a reply, with format 0, so this one test covers it along with
    // 16-bit and 32-bit properties.
    if (!reply || reply->format != 8) return "";
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool XClient::has_property(XWindow w, const char* name) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, static_cast<xcb_window_t>(w), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    // The type is None just when the property does not exist; one that exists with no data still
    // counts as present.
    return reply && reply->type != XCB_NONE;
}

void XClient::set_text_property(XWindow w, const char* name, const std::string& value) const {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w), atom(name), XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(c_);
    // A round trip, so the property is there before the caller goes on.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// The names are interned first, one round trip each. With format 32 the length below counts atoms,
// not bytes.
void XClient::set_atom_list(XWindow w, const char* name, const std::vector<const char*>& atom_names) const {
    std::vector<std::uint32_t> atoms;
    for (const char* n : atom_names) atoms.push_back(atom(n));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w), atom(name), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_flush(c_);
    // Waits until the server has handled the change, as set_text_property does.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

bool XClient::property_has_atom(XWindow w, const char* name, const char* atom_name) const {
    const std::uint32_t wanted = atom(atom_name);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, static_cast<xcb_window_t>(w), atom(name), XCB_ATOM_ATOM, 0, 64), nullptr));
    // A property of another type may also have format 32, but then the server sends no value, so
    // the count below is 0 and the answer is false.
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: three atoms give 12 / 4 = 3. The request reads no more than 64 of
    // them.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted) return true;
    }
    return false;
}

std::optional<std::uint32_t> XClient::cardinal_property(XWindow w, const char* name) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, static_cast<xcb_window_t>(w), atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A property of another type can pass the format test while carrying no data; the length test
    // keeps the read below inside the reply.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The root's substructure events are selected before the message goes out. Both requests use one
// connection, so the server handles them in that order and a quick answer cannot slip by.
bool XClient::ping(XWindow w, int timeout_ms) const {
    const xcb_window_t root_window = static_cast<xcb_window_t>(root());
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_window, XCB_CW_EVENT_MASK, &mask);
    const std::uint32_t protocols = atom("WM_PROTOCOLS"), net_wm_ping = atom("_NET_WM_PING");
    // The low 16 bits vary from call to call, so a late answer to an earlier ping is unlikely to
    // pass for this one.
    const std::uint32_t stamp = 0x5EED0000u | static_cast<std::uint32_t>(std::rand() & 0xFFFF);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(w);
    e.type = protocols;
    e.data.data32[0] = net_wm_ping;
    e.data.data32[1] = stamp;
    e.data.data32[2] = static_cast<std::uint32_t>(w);
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(c_, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(c_));
        // Polling does not block, so the loop can watch the deadline; the short sleep keeps it
        // from spinning.
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The top bit marks events sent by another client and is masked off. Window events from
        // the root, and errors (type 0) such as one for a vanished window, are dropped here.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
        const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        answered = answer->window == root_window && answer->type == protocols && answer->data.data32[0] == net_wm_ping &&
                   answer->data.data32[1] == stamp && answer->data.data32[2] == static_cast<std::uint32_t>(w);
    }
    const std::uint32_t none = 0;
    // Deselects the root events again, so they do not pile up in a queue that only ping reads.
    xcb_change_window_attributes(c_, root_window, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c_);
    return answered;
}

XWindow XClient::find_window(const std::string& utf8_title) const { return find_below(root(), utf8_title); }

// Walks depth first, testing a child before its own children. Unviewable children are skipped with
// everything below them, since a window is viewable only if its ancestors are mapped. An empty
// title matches a window that lacks a title property.
XWindow XClient::find_below(XWindow parent, const std::string& title) const {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, static_cast<xcb_window_t>(parent)), nullptr));
    // The window may vanish between being listed and being queried; its branch then counts as
    // having no match.
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        if (!viewable(children[i])) continue;
        if (text_property(children[i], "_NET_WM_NAME") == title || text_property(children[i], "WM_NAME") == title) {
            return children[i];
        }
        if (const XWindow found = find_below(children[i], title); found != 0) return found;
    }
    return 0;
}

Rect XClient::window_rect(XWindow w) const {
    if (w == 0) return {};
    const auto window = static_cast<xcb_window_t>(w);
    // Only the size is taken from the geometry, because its position is relative to the parent,
    // which may be a window manager's frame. Translating the point (0, 0) gives the position on
    // the root.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window, static_cast<xcb_window_t>(root()), 0, 0), nullptr));
    if (!geometry || !at) return {};
    return {at->dst_x, at->dst_y, geometry->width, geometry->height};
}

std::vector<std::uint32_t> XClient::screenshot() const {
    const int w = screen_w(), h = screen_h();
    // Starts as zeros, so a failed capture returns a black picture of the full size rather than an
    // empty vector.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    XImage* image =
        XGetImage(d_, root(), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    const Visual* v = DefaultVisual(d_, DefaultScreen(d_));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // On a 5-6-5 screen white is 0xFFFF and is stored as 0x001F3F1F: 31, 63 and 31, not
            // stretched to 8 bits.
            out[static_cast<std::size_t>(y) * w + x] =
                (field(p, v->red_mask) << 16) | (field(p, v->green_mask) << 8) | field(p, v->blue_mask);
        }
    }
    XDestroyImage(image);
    return out;
}

std::uint32_t XClient::reduce(std::uint32_t argb) const {
    const Visual* v = DefaultVisual(d_, DefaultScreen(d_));
    const auto channel = [](std::uint32_t value, unsigned long mask) {
        // Keeps the upper bits, as many as the mask has: 0xFF becomes 31 for 5 bits and 63 for 6.
        // A mask of 8 bits or more leaves the value alone.
        return value >> (8 - std::min(8, std::popcount(mask)));
    };
    return (channel((argb >> 16) & 0xFF, v->red_mask) << 16) | (channel((argb >> 8) & 0xFF, v->green_mask) << 8) |
           channel(argb & 0xFF, v->blue_mask);
}

void XClient::key(unsigned keycode, bool press) const {
    // Takes a hardware keycode, not a keysym. The flush sends the event without waiting until the
    // server has handled it.
    XTestFakeKeyEvent(d_, keycode, press ? True : False, CurrentTime);
    XFlush(d_);
}

void XClient::tap(unsigned keycode) const {
    XTestFakeKeyEvent(d_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(d_, keycode, False, CurrentTime);
    XFlush(d_);
}

void XClient::move_pointer(int x, int y) const {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
    // Waits for the server, so a query on the XCB connection that follows already finds the
    // pointer moved.
    XSync(d_, False);
}

void XClient::button(unsigned number, bool press) const {
    XTestFakeButtonEvent(d_, number, press ? True : False, CurrentTime);
    XSync(d_, False);
}

std::pair<int, int> XClient::pointer() const {
    Window r = None, c = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Xlib fills every output, so each needs a place, though just the root coordinates are
    // returned.
    XQueryPointer(d_, root(), &r, &c, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

bool XClient::pointer_invisible() const {
    XFixesCursorImage* image = XFixesGetCursorImage(d_);
    if (image == nullptr) return false;
    bool invisible = true;
    const unsigned long count = static_cast<unsigned long>(image->width) * image->height;
    for (unsigned long i = 0; i < count; ++i) {
        // Each pixel is a 32-bit ARGB value held in an unsigned long, so the mask picks out alpha.
        // One pixel that is not fully transparent settles the answer.
        if ((image->pixels[i] & 0xFF000000ul) != 0) invisible = false;
    }
    XFree(image);
    return invisible;
}

// Only asks: the client that created the window receives the message and decides whether to close.
void XClient::send_delete_window(XWindow w) const {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(w);
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip: sent
}

// The id is chosen on the client side and the requests are merely flushed, so the window may not
// be mapped yet on return. It belongs to this connection and goes away with the XClient.
XWindow XClient::create_window() const {
    const xcb_window_t w = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
}

bool XClient::viewable(XWindow w) const {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
        c_, xcb_get_window_attributes(c_, static_cast<xcb_window_t>(w)), nullptr));
    // Viewable is more than mapped: a mapped window inside an unmapped parent fails this test.
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::uint32_t XClient::window_visual(XWindow w) const {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
        c_, xcb_get_window_attributes(c_, static_cast<xcb_window_t>(w)), nullptr));
    return a ? a->visual : 0;
}

std::uint32_t XClient::default_visual() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root_visual; }

void XClient::focus(XWindow w) const {
    // The checked form waits for the server and hands back any error, which is freed unread.
    // Focusing a window that is not viewable thus leaves no error in the event queue that ping
    // reads.
    std::free(xcb_request_check(c_, xcb_set_input_focus_checked(c_, XCB_INPUT_FOCUS_PARENT,
                                                                 static_cast<xcb_window_t>(w), XCB_CURRENT_TIME)));
}

void XClient::destroy_window(XWindow w) const {
    // Destroying a window that is already gone is harmless for the same reason as in focus().
    std::free(xcb_request_check(c_, xcb_destroy_window_checked(c_, static_cast<xcb_window_t>(w))));
}

}  // namespace test_support
