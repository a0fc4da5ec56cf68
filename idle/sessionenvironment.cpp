/*
 * Answers questions about the session from environment variables, read through the injected
 * m_lookup. Nothing is cached, so the answers follow the environment as it is at the call.
 * sources() and sessionKey() both build on isWayland(), so they agree on the kind of session.
 */
#include "sessionenvironment.h"

#include <utility>

namespace {

std::string fileNameSafe(const std::string &text)
{
    std::string safe;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    return safe;
}

} // namespace

SessionEnvironment::SessionEnvironment(Lookup lookup)
    : m_lookup(std::move(lookup))
{
}

// Turns a null answer into an empty string, so callers treat an unset variable and an empty one
// alike.
std::string SessionEnvironment::value(const char *name) const
{
    const char *text = m_lookup(name);
    return text ? std::string(text) : std::string();
}

bool SessionEnvironment::isWayland() const
{
    return !value("WAYLAND_DISPLAY").empty() && value("XDG_SESSION_TYPE") != "x11";
}

bool SessionEnvironment::hasX11Display() const
{
    return !value("DISPLAY").empty();
}

std::vector<SessionEnvironment::Source> SessionEnvironment::sources() const
{
    std::vector<Source> sources;
    if (isWayland())
        sources.push_back(WaylandProtocol);
    if (isWayland() || hasX11Display())
        sources.push_back(MutterMonitor);
    if (hasX11Display())
        sources.push_back(X11Server);
    return sources;
}

std::string SessionEnvironment::sessionKey() const
{
    if (isWayland()) {
        // isWayland() has made sure the name is not empty. With /run/user/1000 as runtime
        // directory, "wayland-0" becomes wayland_run_user_1000_wayland-0.
        std::string socket = value("WAYLAND_DISPLAY");
        // A relative name lives in XDG_RUNTIME_DIR: the same socket either way.
        if (socket[0] != '/')
            socket = runtimeDir() + "/" + socket;
        return "wayland" + fileNameSafe(socket);
    }
    std::string display = value("DISPLAY");
    if (display.empty())
        return std::string();
    // host:number.screen; a local display may be written "unix:N" or ":N".
    const size_t colon = display.rfind(':');
    // ":1.0" splits into an empty host and "1.0", which is cut to "1" and gives x11_1. "unix:1"
    // gives the same once its host is cleared, while "box:1" gives x11box_1.
    std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
    std::string number = colon == std::string::npos ? display : display.substr(colon + 1);
    // Without a dot find() returns npos, and substr() then keeps the whole number.
    number = number.substr(0, number.find('.'));
    if (host == "unix")
        host.clear();
    return "x11" + fileNameSafe(host + "_" + number);
}

std::string SessionEnvironment::runtimeDir() const
{
    const std::string dir = value("XDG_RUNTIME_DIR");
    return !dir.empty() && dir[0] == '/' ? dir : std::string();
}

std::string SessionEnvironment::autostartFolder() const
{
    const std::string config = value("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/')
        return config + "/autostart";
    const std::string home = value("HOME");
    if (!home.empty() && home[0] == '/')
        return home + "/.config/autostart";
    return std::string();
}
