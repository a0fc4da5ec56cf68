#include "commandline.h"

#include <cstddef>

namespace {

// The toolkit's options that take the next argument as their value.
const char *const valueOptions[] = {
    // Qt 5.15's core and GUI parts.
    "qmljsdebugger", "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowtitle", "qwindowicon", "session", "style",
    // Its widgets.
    "stylesheet",
    // Its X11 platform, and the GUI part where X11 is the platform.
    "display", "name", "visual", "geometry", "title", "icon",
    // The older X11 ones.
    "fn", "font", "bg", "background", "fg", "foreground", "btn", "button", "ncols", "im",
    "inputstyle",
};

// Those without a value.
const char *const flagOptions[] = {
    "reverse", "testability", "widgetcount", "qdevel", "qdebug", "nograb", "dograb",
    // The older X11 ones.
    "sync", "cmap", "noxim",
};

// Those that also take their value in the same argument, after an '='.
const char *const joinedOptions[] = { "qmljsdebugger", "style", "stylesheet" };

template <std::size_t count>
bool isOneOf(const QByteArray &name, const char *const (&names)[count])
{
    for (const char *candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

} // namespace

CommandLine::CommandLine(const int &argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!argument)
            continue;
        if (argument[0] != '-') {
            m_arguments.append(QString::fromLocal8Bit(argument));
            continue;
        }
        // As the toolkit reads them, --name is -name.
        const QByteArray name(argument + (argument[1] == '-' ? 2 : 1));
        if (isOneOf(name, flagOptions))
            continue;
        if (isOneOf(name, valueOptions)) {
            if (++i < argc && argv[i])
                m_toolkitOptions.append(qMakePair(name, QByteArray(argv[i])));
            continue;
        }
        const int equals = name.indexOf('=');
        if (equals > 0 && isOneOf(name.left(equals), joinedOptions)) {
            m_toolkitOptions.append(qMakePair(name.left(equals), name.mid(equals + 1)));
            continue;
        }
        m_arguments.append(QString::fromLocal8Bit(argument));
    }
}

CommandLine::Mode CommandLine::mode() const
{
    if (m_arguments.isEmpty())
        return Settings;
    const QString first = m_arguments.first().toLower();
    if (first == QLatin1String("/s"))
        return FullScreen;
    // Whatever follows the c is ignored.
    if (first.size() >= 2 && first.at(1) == QLatin1Char('c'))
        return Settings;
    return Preview;
}

QByteArray CommandLine::toolkitOption(const char *name) const
{
    for (int i = m_toolkitOptions.size() - 1; i >= 0; --i) {
        if (m_toolkitOptions.at(i).first == name)
            return m_toolkitOptions.at(i).second;
    }
    return QByteArray();
}
