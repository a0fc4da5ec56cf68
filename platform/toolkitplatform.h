#ifndef TOOLKITPLATFORM_H
#define TOOLKITPLATFORM_H

// Which of the toolkit's platforms the program runs on, chosen before the
// application exists, from what the program is started for, its command
// line and the session around it.
namespace ToolkitPlatform {

enum class Use { FullScreen, Dialog, Preview };

struct Choice
{
    // The platform to hand the toolkit (as -platform), or null where its
    // own choice, or the user's, stands.
    const char *platform = nullptr;
    // False where the program cannot do what it was started for at all.
    bool runnable = true;
};

// On Linux: a user's -platform or QT_QPA_PLATFORM always stands, and so
// does -display, which names an X11 display. Otherwise the full-screen saver
// and the dialog run on Wayland wherever a compositor answers and the
// session is not an X11 one (the toolkit on its own goes by
// XDG_SESSION_TYPE alone, which not every session sets); on GNOME the
// dialog stays on XWayland, where the toolkit draws its window frame. The
// full-screen saver's windows become layer surfaces where the compositor
// offers those. A preview draws inside an X11 window and so runs on X11;
// without an X11 display it cannot run. On Windows the toolkit's choice
// stands.
Choice choose(Use use, int argc, char **argv);

// The value of the toolkit's option `name` (-name or --name) on the command
// line, or null where it is not given with one. Unix only.
const char *optionValue(int argc, char **argv, const char *name);

} // namespace ToolkitPlatform

#endif // TOOLKITPLATFORM_H
