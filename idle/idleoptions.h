#ifndef IDLEOPTIONS_H
#define IDLEOPTIONS_H

#include <string>
#include <vector>

// What the command line asks for. Reading it changes nothing, so a wrong
// command line is refused before anything starts.
class IdleOptions
{
public:
    enum Action { Watch, Install, Uninstall, Help };

    // Four minutes: the saver should show before GNOME blanks the screen,
    // which it does after five idle minutes unless the user changed that.
    static constexpr unsigned defaultAfterSeconds = 240;
    // A day: longer than any session stays idle on purpose, and far inside
    // the milliseconds the idle protocols carry in 32 bits.
    static constexpr unsigned maxAfterSeconds = 86400;

    // args without the program's own name. False where the command line is
    // wrong; error() then says why, in one line.
    bool parse(const std::vector<std::string> &args);

    Action action() const { return m_action; }
    unsigned afterSeconds() const { return m_afterSeconds; }
    const std::string &error() const { return m_error; }

    static std::string usage();

private:
    bool fail(const std::string &why);

    Action m_action = Watch;
    unsigned m_afterSeconds = defaultAfterSeconds;
    std::string m_error;
};

#endif // IDLEOPTIONS_H
