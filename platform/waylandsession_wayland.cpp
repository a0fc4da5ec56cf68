#include "waylandsession.h"

#include <LayerShellQt/Shell>
#include <LayerShellQt/Window>
#include <QByteArray>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <wayland-client.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

bool layerShellInUse = false;

void registryGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        *static_cast<bool *>(data) = true;
}

void registryGlobalRemove(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// sway's command socket speaks the i3 protocol: a magic string, the
// payload's length and the message's type, then the payload; the reply
// comes the same way.
const char ipcMagic[] = "i3-ipc";
const std::uint32_t ipcRunCommand = 0;
const std::uint32_t ipcGetOutputs = 3;

// The socket is asked on the GUI thread, at every settle tick while a window
// is out of place: a compositor that does not answer may hold the thread up
// this long, for all the requests of one move together, and only once (see
// silentSockets).
const std::chrono::milliseconds answerLimit(500);

// The command sockets that once did not answer within the limit: not asked
// again, so that a compositor that hangs costs the saver that wait once,
// not at every tick. GUI thread only.
QByteArrayList silentSockets;

using Clock = std::chrono::steady_clock;

enum class Transfer { Done, Failed, TimedOut };

// Waits until the non-blocking socket can go on with `events`, or the
// deadline has passed.
Transfer waitFor(int fd, short events, const Clock::time_point &deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return Transfer::TimedOut;
    pollfd ready = {fd, events, 0};
    const int count = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (count == 0)
        return Transfer::TimedOut;
    return count > 0 || errno == EINTR ? Transfer::Done : Transfer::Failed;
}

// MSG_NOSIGNAL: a compositor that closed the connection makes the send fail
// with EPIPE rather than raise SIGPIPE, which would end the saver with the
// running flag still up.
Transfer sendAll(int fd, const char *data, size_t size, const Clock::time_point &deadline)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            const Transfer waited = waitFor(fd, POLLOUT, deadline);
            if (waited != Transfer::Done)
                return waited;
        } else {
            return Transfer::Failed;
        }
    }
    return Transfer::Done;
}

Transfer receiveAll(int fd, char *data, size_t size, const Clock::time_point &deadline)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got > 0) {
            data += got;
            size -= static_cast<size_t>(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            const Transfer waited = waitFor(fd, POLLIN, deadline);
            if (waited != Transfer::Done)
                return waited;
        } else {
            // Closed before the whole reply came.
            return Transfer::Failed;
        }
    }
    return Transfer::Done;
}

// One request on a connection of its own, answered before the deadline; the
// reply's payload, or an empty document where there is none.
QJsonDocument ipcRequest(const QByteArray &path, std::uint32_t type, const QByteArray &payload,
                         const Clock::time_point &deadline, bool *timedOut)
{
    sockaddr_un address = {};
    if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return QJsonDocument();
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking, the connection too: a compositor whose queue of
    // connections is full would hold a blocking connect() for good. It then
    // fails at once (EAGAIN).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return QJsonDocument();
    QJsonDocument reply;
    char header[sizeof(ipcMagic) - 1 + 8];
    std::memcpy(header, ipcMagic, sizeof(ipcMagic) - 1);
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(header + sizeof(ipcMagic) - 1, &length, 4);
    std::memcpy(header + sizeof(ipcMagic) - 1 + 4, &type, 4);
    Transfer transfer = Transfer::Failed;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
        transfer = sendAll(fd, header, sizeof(header), deadline);
        if (transfer == Transfer::Done)
            transfer = sendAll(fd, payload.constData(), static_cast<size_t>(payload.size()),
                               deadline);
        if (transfer == Transfer::Done)
            transfer = receiveAll(fd, header, sizeof(header), deadline);
        std::uint32_t replyLength = 0;
        std::memcpy(&replyLength, header + sizeof(ipcMagic) - 1, 4);
        if (transfer == Transfer::Done && replyLength < (1u << 24)) {
            QByteArray body(static_cast<int>(replyLength), Qt::Uninitialized);
            transfer = receiveAll(fd, body.data(), replyLength, deadline);
            if (transfer == Transfer::Done)
                reply = QJsonDocument::fromJson(body);
        }
    }
    ::close(fd);
    *timedOut = transfer == Transfer::TimedOut;
    return reply;
}

} // namespace

WaylandSession::Compositor WaylandSession::probe()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return Compositor::None;
    bool layerShell = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &layerShell);
    // One round trip: the compositor announces every global it has in
    // answer to the registry request.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return Compositor::None;
    return layerShell ? Compositor::LayerShell : Compositor::Toplevels;
}

void WaylandSession::useLayerShell()
{
    LayerShellQt::Shell::useLayerShell();
    layerShellInUse = true;
}

bool WaylandSession::usesLayerShell()
{
    return layerShellInUse;
}

void WaylandSession::makeOverlay(QWindow *window, QScreen *screen)
{
    // The integration reads these when it makes the window's surface, as
    // the window is shown.
    LayerShellQt::Window *layer = LayerShellQt::Window::get(window);
    layer->setLayer(LayerShellQt::Window::LayerOverlay);
    layer->setAnchors(LayerShellQt::Window::Anchors(
        LayerShellQt::Window::AnchorTop | LayerShellQt::Window::AnchorBottom
        | LayerShellQt::Window::AnchorLeft | LayerShellQt::Window::AnchorRight));
    // -1: over panels and their reserved zones too, not beside them.
    layer->setExclusiveZone(-1);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityExclusive);
    layer->setDesiredOutput(screen);
    layer->setScope(QStringLiteral("zzvelmora"));
}

bool WaylandSession::showFullScreenOn(unsigned long window, const QRect &geometry)
{
    const QByteArray socket = qgetenv("SWAYSOCK");
    if (socket.isEmpty() || silentSockets.contains(socket))
        return false;
    const Clock::time_point deadline = Clock::now() + answerLimit;
    bool timedOut = false;
    QString output;
    const QJsonArray outputs =
        ipcRequest(socket, ipcGetOutputs, QByteArray(), deadline, &timedOut).array();
    for (const QJsonValue &value : outputs) {
        const QJsonObject rect = value.toObject().value(QLatin1String("rect")).toObject();
        const QRect area(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                         rect.value(QLatin1String("width")).toInt(),
                         rect.value(QLatin1String("height")).toInt());
        if (area == geometry)
            output = value.toObject().value(QLatin1String("name")).toString();
    }
    QJsonArray results;
    if (!output.isEmpty()) {
        const QString command = QStringLiteral("[id=%1] fullscreen disable, move container to "
                                               "output \"%2\", fullscreen enable")
                                    .arg(window)
                                    .arg(output);
        results = ipcRequest(socket, ipcRunCommand, command.toUtf8(), deadline, &timedOut).array();
    }
    if (timedOut)
        silentSockets.append(socket);
    if (results.isEmpty())
        return false;
    for (const QJsonValue &result : results) {
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return false;
    }
    return true;
}
