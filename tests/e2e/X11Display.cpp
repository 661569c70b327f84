/*
 * Starts a private Xvfb server, connects to it over XCB, and does the two things a window manager
 * would: finding a process's closable top-level window and sending it WM_DELETE_WINDOW. The
 * constructor sets FConnection only once the server has reported its display and the connection
 * works, so Started() can report on it, and both queries return 0 or false without it. The
 * destructor disconnects first, then ends the server.
 */
#include "X11Display.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {

// Generous: a server on a loaded machine starts slowly.
constexpr int StartDeadlineMs = 60000;

// XCB replies are malloc'd, so they are freed with std::free; a null reply gives an empty pointer.
template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
TReply<T> Reply(T* reply) {
    return TReply<T>(reply, &std::free);
}

}  // namespace

TX11Display::TX11Display() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        FWhyNot = "Xvfb is not installed";
        return;
    }
    // The server picks a free display and writes its number once it takes
    // connections: no guess, no race with another server.
    FServer.setProcessChannelMode(QProcess::SeparateChannels);
    // The server's own messages go nowhere; only the display number on standard output is read.
    FServer.setStandardErrorFile(QProcess::nullDevice());
    FServer.start(xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1280x1024x24")});
    if (!FServer.waitForStarted(StartDeadlineMs)) {
        FWhyNot = "Xvfb did not start: " + FServer.errorString().toStdString();
        return;
    }
    QByteArray number;
    const QDeadlineTimer deadline(StartDeadlineMs);
    // The number can arrive in pieces, so output is gathered in waits of 100 ms until a newline;
    // for example "99\n" gives ":99". The loop gives up when the deadline passes or the server
    // exits.
    while (!number.endsWith('\n')) {
        if (deadline.hasExpired() || FServer.state() == QProcess::NotRunning) {
            FWhyNot = "Xvfb gave no display";
            return;
        }
        FServer.waitForReadyRead(100);
        number += FServer.readAllStandardOutput();
    }
    FName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // xcb_connect returns a connection object even when it fails, so the failed one is
    // disconnected here and FConnection stays null.
    xcb_connection_t* connection = xcb_connect(FName.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        FWhyNot = "no connection to Xvfb on " + FName.toStdString();
        return;
    }
    FConnection = connection;
}

TX11Display::~TX11Display() {
    if (FConnection) xcb_disconnect(FConnection);
    if (FServer.state() != QProcess::NotRunning) {
        FServer.terminate();
        // After the polite end, the server gets up to 60 s before it is killed.
        if (!FServer.waitForFinished(StartDeadlineMs)) {
            FServer.kill();
            FServer.waitForFinished();
        }
    }
}

// only_if_exists is 0, so a missing atom is created; a failed request gives XCB_ATOM_NONE.
std::uint32_t TX11Display::Atom(const char* name) {
    auto reply = Reply(xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

std::uint32_t TX11Display::ClosableWindowOf(qint64 pid) {
    if (!FConnection) return 0;
    // Only the first screen's root and its direct children are searched: with no window manager,
    // no frame sits between them.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
    const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom("WM_DELETE_WINDOW");
    auto tree =
        Reply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, root), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        auto owner = Reply(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // A usable PID is exactly one 32-bit CARDINAL, compared with the low 32 bits of pid.
        if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
            *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) !=
                std::uint32_t(pid))
            continue;
        auto attributes = Reply(xcb_get_window_attributes_reply(
            FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
        // Skipping windows that are not viewable keeps the result 0 until the window is shown.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        auto taken = Reply(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, protocols, XCB_ATOM_ATOM, 0, 32),
            nullptr));
        if (!taken) continue;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(taken.get()));
        // The length is in bytes, so 4 bytes per atom; the request reads at most 32 atoms.
        const int count = xcb_get_property_value_length(taken.get()) / 4;
        for (int a = 0; a < count; ++a)
            if (atoms[a] == deleteWindow) return window;
    }
    return 0;
}

bool TX11Display::AskToClose(std::uint32_t window) {
    if (!FConnection || window == 0) return false;
    // As a window manager sends it: to the window itself, no event mask.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // propagate 0 with an empty event mask delivers the event to the client that created the
    // window.
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        FConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // The checked request waits for the server's answer; any error reply means the close was not
    // taken.
    auto error = Reply(xcb_request_check(FConnection, sent));
    return !error;
}
