#include "autostartentry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The key that marks the entry as the watcher's own.
const char ownKey[] = "X-zzVelmora-Idle=true";

bool makeFolders(const std::string &folder)
{
    for (size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

AutostartEntry::AutostartEntry(std::string folder)
    : m_folder(std::move(folder))
{
}

std::string AutostartEntry::path() const
{
    return m_folder + "/" + fileName;
}

std::string AutostartEntry::execArgument(const std::string &program)
{
    // The rules of freedesktop.org's desktop entries: an argument holding
    // a reserved character is quoted, and inside the quotes a backslash goes
    // before each ", `, $ and \ there. The key's value is a string, whose own
    // escapes double each backslash once more; a literal % is written %%.
    static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    bool quote = false;
    for (const char c : program) {
        if (strchr(reserved, c))
            quote = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return quote ? "\"" + quoted + "\"" : quoted;
}

std::string AutostartEntry::text(const std::string &program, const unsigned &afterSeconds)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=zzVelmora idle watcher\n"
           "Comment=Starts the zzVelmora screen saver when the session is idle\n"
           "Exec="
        + execArgument(program) + " --after " + std::to_string(afterSeconds)
        + "\n"
          "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n"
        + ownKey + "\n";
}

AutostartEntry::Result AutostartEntry::existing(std::string *error) const
{
    std::ifstream file(path());
    if (!file) {
        struct stat info;
        if (lstat(path().c_str(), &info) != 0 && errno == ENOENT)
            return NotThere;
        *error = path() + " cannot be read";
        return NotOurs;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line == ownKey)
            return Written;
    }
    *error = path() + " is not an entry of zzvelmora-idle's; it is left as it is";
    return NotOurs;
}

AutostartEntry::Result AutostartEntry::install(const std::string &program,
                                               const unsigned &afterSeconds, std::string *error)
{
    if (m_folder.empty()) {
        *error = "neither XDG_CONFIG_HOME nor HOME names a folder";
        return Failed;
    }
    if (existing(error) == NotOurs)
        return NotOurs;
    if (!makeFolders(m_folder)) {
        *error = "cannot make " + m_folder + ": " + strerror(errno);
        return Failed;
    }
    // Written beside it and renamed over it: a session that reads the
    // folder meanwhile sees the old entry or the new, never half of one.
    const std::string temporary = path() + ".new";
    const std::string content = text(program, afterSeconds);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          0644);
    bool ok = fd >= 0 && write(fd, content.data(), content.size()) == ssize_t(content.size());
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path().c_str()) != 0) {
        *error = "cannot write " + path() + ": " + strerror(errno);
        unlink(temporary.c_str());
        return Failed;
    }
    return Written;
}

AutostartEntry::Result AutostartEntry::uninstall(std::string *error)
{
    if (m_folder.empty()) {
        *error = "neither XDG_CONFIG_HOME nor HOME names a folder";
        return Failed;
    }
    const Result found = existing(error);
    if (found != Written)
        return found;
    if (unlink(path().c_str()) != 0) {
        *error = "cannot remove " + path() + ": " + strerror(errno);
        return Failed;
    }
    return Removed;
}
