/*
 * Asks an X11 window manager to activate a window by writing client messages directly through xcb.
 * activateWindow first decides between Qt's own activation and the X11 route. On the X11 route it
 * labels the window with the launch identity, sends the activation request and then ends the
 * launcher's feedback, looking up atoms and building events through the small helpers above it.
 */
#include "tray-qt/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quenmire::tray_qt {

namespace {

// Waits for a round trip to the X server. The 0 makes the server create a name it does not know
// yet, so XCB_ATOM_NONE comes back when the request itself fails. The reply is malloc memory that
// the caller of xcb must free, and free accepts null.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// The braces zero the whole event, so data fields a caller leaves alone go out as 0. Format 32
// suits the activation request; sendStartupMessage changes it to 8 for text.
xcb_client_message_event_t message(xcb_window_t window, xcb_atom_t type) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    return event;
}

// Sends a startup-notification message: its text, nul-terminated, in
// pieces of 20 bytes, the first of type _NET_STARTUP_INFO_BEGIN.
void sendStartupMessage(xcb_connection_t* connection, xcb_window_t root, xcb_window_t from,
                        const std::string& text) {
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // The nul is counted because it marks the end of the message for the receiver. With a text of
    // exactly 20 characters, total is 21: the first event carries the text and a second one
    // carries just the nul.
    const std::size_t total = text.size() + 1;
    for (std::size_t at = 0; at < total; at += 20) {
        xcb_client_message_event_t event = message(from, at == 0 ? begin : more);
        event.format = 8;
        // The last piece is cut to what remains, so the copy stops at the string's nul; the rest
        // of the 20 bytes stay zero.
        std::memcpy(event.data.data8, text.c_str() + at, std::min<std::size_t>(20, total - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

} // namespace

void activateWindow(QWidget& window, const tray::StartupIdentity& asked) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    const std::optional<std::uint32_t> time = asked.time();
    const bool managed =
        window.windowType() != Qt::Popup && !(window.windowFlags() & Qt::X11BypassWindowManagerHint);
    // The identity's time is tested here because it is dereferenced below, and the window handle
    // because winId() would otherwise create a native window.
    if (!x11 || !time || !managed || !window.windowHandle()) {
        window.activateWindow();
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        window.activateWindow();
        return;
    }
    // Window managers that match a window to its launch read the identity
    // from the window.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_STARTUP_ID"),
                        atom(connection, "UTF8_STRING"), 8, static_cast<std::uint32_t>(asked.text.size()),
                        asked.text.data());
    xcb_client_message_event_t activate = message(id, atom(connection, "_NET_ACTIVE_WINDOW"));
    activate.data.data32[0] = 1; // from an application
    activate.data.data32[1] = *time;
    // The request goes to the root window with the substructure masks because that is where a
    // window manager listens for it; sent to the window itself it would not arrive there.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&activate));
    // The launcher shows that the program is starting until a window of
    // the launch says it has come.
    sendStartupMessage(connection, screen->root, id, "remove: ID=" + asked.text);
    // xcb buffers requests, so without the flush the last messages could wait until something else
    // writes to the connection.
    xcb_flush(connection);
}

} // namespace quenmire::tray_qt
