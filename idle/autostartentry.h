#ifndef AUTOSTARTENTRY_H
#define AUTOSTARTENTRY_H

#include <string>

// The desktop entry that starts the watcher at every login of one user
// (the XDG autostart folder, which GNOME, Plasma, Xfce, MATE, LXQt and
// Cinnamon read). It carries a key of its own, so that only the entry the
// watcher wrote is ever replaced or removed: a file of the user's own by
// the same name stays as it is.
class AutostartEntry
{
public:
    enum Result { Written, Removed, NotThere, NotOurs, Failed };

    static constexpr const char *fileName = "zzvelmora-idle.desktop";

    explicit AutostartEntry(std::string folder);

    std::string path() const;

    // The entry's text, running program with --after afterSeconds.
    static std::string text(const std::string &program, const unsigned &afterSeconds);
    // program written as one argument of a desktop entry's Exec key.
    static std::string execArgument(const std::string &program);

    // Writes the entry (the folder made where missing), replacing an
    // earlier one of ours. error says why for NotOurs and Failed.
    Result install(const std::string &program, const unsigned &afterSeconds, std::string *error);
    Result uninstall(std::string *error);

private:
    // NotThere, NotOurs, or Written for an entry of ours.
    Result existing(std::string *error) const;

    std::string m_folder;
};

#endif // AUTOSTARTENTRY_H
