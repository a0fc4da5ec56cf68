#include "waylandsession.h"

#include <LayerShellQt/Shell>
#include <LayerShellQt/Window>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <wayland-client.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool readAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// One request on a connection of its own; the reply's payload, or an empty
// document where there is none.
QJsonDocument ipcRequest(std::uint32_t type, const QByteArray &payload)
{
    const QByteArray path = qgetenv("SWAYSOCK");
    sockaddr_un address = {};
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return QJsonDocument();
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QJsonDocument();
    QJsonDocument reply;
    char header[sizeof(ipcMagic) - 1 + 8];
    std::memcpy(header, ipcMagic, sizeof(ipcMagic) - 1);
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(header + sizeof(ipcMagic) - 1, &length, 4);
    std::memcpy(header + sizeof(ipcMagic) - 1 + 4, &type, 4);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && writeAll(fd, header, sizeof(header))
        && writeAll(fd, payload.constData(), static_cast<size_t>(payload.size()))
        && readAll(fd, header, sizeof(header))) {
        std::uint32_t replyLength = 0;
        std::memcpy(&replyLength, header + sizeof(ipcMagic) - 1, 4);
        QByteArray body(static_cast<int>(replyLength), Qt::Uninitialized);
        if (replyLength < (1u << 24) && readAll(fd, body.data(), replyLength))
            reply = QJsonDocument::fromJson(body);
    }
    ::close(fd);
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
    QString output;
    const QJsonArray outputs = ipcRequest(ipcGetOutputs, QByteArray()).array();
    for (const QJsonValue &value : outputs) {
        const QJsonObject rect = value.toObject().value(QLatin1String("rect")).toObject();
        const QRect area(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                         rect.value(QLatin1String("width")).toInt(),
                         rect.value(QLatin1String("height")).toInt());
        if (area == geometry)
            output = value.toObject().value(QLatin1String("name")).toString();
    }
    if (output.isEmpty())
        return false;
    const QString command = QStringLiteral("[id=%1] fullscreen disable, move container to output "
                                           "\"%2\", fullscreen enable")
                                .arg(window)
                                .arg(output);
    const QJsonArray results = ipcRequest(ipcRunCommand, command.toUtf8()).array();
    if (results.isEmpty())
        return false;
    for (const QJsonValue &result : results) {
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return false;
    }
    return true;
}
