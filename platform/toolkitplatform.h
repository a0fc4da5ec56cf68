#ifndef TOOLKITPLATFORM_H
#define TOOLKITPLATFORM_H

class CommandLine;
class QByteArray;
class QStringList;

// Which of the toolkit's platforms the program runs on, chosen before the
// application exists (and before the OpenGL probe's copy is forked, which
// starts the toolkit on the same platform), from the command line and the
// session around it.
namespace ToolkitPlatform {

struct Choice
{
    // The platform to hand the toolkit (as -platform), or null where its
    // own choice, or the user's, stands.
    const char *platform = nullptr;
    // Whether the full-screen saver's windows are to be layer surfaces
    // (WaylandSession::useLayerShell).
    bool layerShell = false;
    // False where the program cannot do what it was started for at all.
    bool runnable = true;
};

// On Linux: a user's -platform or QT_QPA_PLATFORM always stands, and so
// does -display, which names an X11 display. Otherwise the full-screen saver
// and the dialog run on Wayland in a Wayland session: one whose
// WAYLAND_DISPLAY answers (a compositor takes the connection and answers
// it), whatever XDG_SESSION_TYPE says (tty from a console login, or unset),
// unless it says x11; where WAYLAND_DISPLAY is unset, a session that says
// wayland and whose compositor answers at the usual socket. The toolkit on
// its own goes by XDG_SESSION_TYPE alone. On GNOME the dialog stays on
// XWayland, where the toolkit draws its window frame. The full-screen
// saver's windows become layer surfaces wherever it runs on Wayland (the
// user's wayland too; only xcb means XWayland) and the compositor offers
// them, unless the user names a shell integration of their own
// (QT_WAYLAND_SHELL_INTEGRATION). Where the toolkit's Wayland platform is
// not installed, the saver and the dialog run on XWayland instead. A preview draws inside an X11 window and
// so runs on X11; without an X11 display it cannot run. On Windows the
// toolkit's choice stands.
Choice choose(const CommandLine &commandLine);

// The platform the user names, with -platform or else QT_QPA_PLATFORM: the
// first of a list such as "wayland;xcb", without its options ("xcb:..."),
// which is the one the toolkit tries first; empty where none is named. Unix
// only.
QByteArray named(const CommandLine &commandLine);

// Whether one of these plugin folders holds the toolkit's Wayland platform
// (platforms/libqwayland-*.so). Unix only.
bool waylandPlatformIn(const QStringList &pluginFolders);

} // namespace ToolkitPlatform

#endif // TOOLKITPLATFORM_H
