/*
 * Reads the idle watcher's command line into an action and a delay, and holds the usage text.
 * parse() resets the object, then walks the arguments from left to right and stops at the first
 * error, whose text fail() stores. A delay goes through readSeconds(), which writes it only when
 * it is acceptable, so a refused one leaves the earlier value in place.
 */
#include "idleoptions.h"

namespace {

// Whole seconds in decimal digits only: "10s", "+5", " 5" and "1e3" are
// refused rather than read as something the user may not have meant.
bool readSeconds(const std::string &text, unsigned *seconds)
{
    // Nine digits reach 999999999 at most, so the sum below cannot overflow even a 32-bit unsigned
    // long. Leading zeros count as digits too.
    if (text.empty() || text.size() > 9)
        return false;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < 1 || value > IdleOptions::maxAfterSeconds)
        return false;
    *seconds = static_cast<unsigned>(value);
    return true;
}

} // namespace

bool IdleOptions::parse(const std::vector<std::string> &args)
{
    *this = IdleOptions();
    bool afterGiven = false;
    bool actionGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Help wins over whatever follows it, but not over an error before it: "--help --bogus"
        // succeeds, "--bogus --help" fails.
        if (arg == "--help" || arg == "-h") {
            m_action = Help;
            return true;
        }
        if (arg == "--install" || arg == "--uninstall") {
            const Action action = arg == "--install" ? Install : Uninstall;
            // Only the opposite action is refused; the same one given twice is accepted.
            if (actionGiven && action != m_action)
                return fail("--install and --uninstall exclude each other");
            m_action = action;
            actionGiven = true;
            continue;
        }
        if (arg == "--after" || arg.compare(0, 8, "--after=") == 0) {
            std::string value;
            if (arg == "--after") {
                if (i + 1 == args.size())
                    return fail("--after needs a number of seconds");
                // Steps past the value so that the loop does not read it as an argument. In
                // "--after --install" the second word is taken as the value and refused.
                value = args[++i];
            } else {
                value = arg.substr(8);
            }
            if (afterGiven)
                return fail("--after is given twice");
            if (!readSeconds(value, &m_afterSeconds))
                return fail("--after takes whole seconds from 1 to " + std::to_string(maxAfterSeconds)
                            + ", not '" + value + "'");
            afterGiven = true;
            continue;
        }
        if (arg.compare(0, 1, "-") == 0)
            return fail("unknown option '" + arg + "'");
        // An empty argument ends up here as well, as it does not begin with a dash.
        return fail("unexpected argument '" + arg + "'");
    }
    // Checked after the loop because --after may stand on either side of --uninstall.
    if (m_action == Uninstall && afterGiven)
        return fail("--after has no meaning with --uninstall");
    return true;
}

bool IdleOptions::fail(const std::string &why)
{
    m_error = why;
    return false;
}

// The limit and the default come from the class's constants, and parse() checks against the same
// limit, so text and check agree.
std::string IdleOptions::usage()
{
    return "Usage: zzvelmora-idle [--after SECONDS]\n"
           "       zzvelmora-idle --install [--after SECONDS]\n"
           "       zzvelmora-idle --uninstall\n"
           "\n"
           "Starts the zzVelmora screen saver (zzVelmora.scr /s) once the session has been\n"
           "idle for SECONDS, and again after each later idle period. The session tells\n"
           "when it is idle: GNOME's idle monitor, the Wayland compositor's idle protocol,\n"
           "or the X server's idle time. What keeps the session awake (a video playing)\n"
           "keeps the saver away where the session says so.\n"
           "\n"
           "  --after SECONDS  idle time before the saver starts, 1 to "
        + std::to_string(maxAfterSeconds) + " (default "
        + std::to_string(defaultAfterSeconds) + ")\n"
           "  --install        start the watcher at every login of this user (an\n"
           "                   autostart entry in ~/.config/autostart), with --after\n"
           "  --uninstall      remove that autostart entry\n"
           "  --help           show this text\n"
           "\n"
           "It runs the zzVelmora.scr beside it, else the first on the PATH. It refuses to\n"
           "run where XScreenSaver's daemon, MATE's or Xfce's screen saver, or another\n"
           "zzvelmora-idle watches the session. SIGTERM or SIGINT ends the saver it started\n"
           "and then the watcher.\n";
}
