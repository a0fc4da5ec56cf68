#include "waylandsession.h"

#include <LayerShellQt/Shell>
#include <LayerShellQt/Window>
#include <QScreen>
#include <QWindow>

#include <wayland-client.h>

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
