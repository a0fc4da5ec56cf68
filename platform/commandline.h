#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

// The program's command line, read once, before the toolkit starts, for all
// that the program decides from it: which of the toolkit's platforms to run
// on and what it was started for. The toolkit's own options are the
// toolkit's wherever they stand, before the mode, after it or between the
// mode and a window's handle, each with the argument after it where it takes
// a value (whatever that argument looks like; an option last on the line
// goes without). They are the options of Qt 5.15's core, GUI and widgets
// parts and of its X11 platform (-platform, -display, -style, -nograb,
// -qmljsdebugger=..., ...), in both the -option and the --option form, and
// the older X11 ones that the toolkit's manual pages still list (-fn, -bg,
// -im, -cmap, ...), which Qt 5 leaves on the command line but which are
// nobody's mode. The other arguments are the program's.
class CommandLine
{
public:
    enum Mode { Settings, FullScreen, Preview };

    // argv as main() has it, argv[0] the program.
    CommandLine(const int &argc, const char *const *argv);

    // By the first of the program's arguments, as the README's table of
    // command-line modes says: none, or one whose second character is c or
    // C, the settings dialog; /s or /S full screen; any other a preview.
    Mode mode() const;

    // The program's arguments in order, the toolkit's options and their
    // values left out, read as the toolkit reads arguments (in the locale's
    // encoding): the first names the mode, the second a preview's window.
    const QStringList &arguments() const { return m_arguments; }

    // The value given to the toolkit's option `name` ("platform" for
    // -platform), the last where it is given more than once; empty where it
    // is not given, or given without a value.
    QByteArray toolkitOption(const char *name) const;

private:
    QStringList m_arguments;
    QList<QPair<QByteArray, QByteArray>> m_toolkitOptions;
};

#endif // COMMANDLINE_H
