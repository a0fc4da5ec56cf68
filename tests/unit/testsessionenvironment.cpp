/*
 * Checks what SessionEnvironment derives from environment variables: an ordered list of sources, a
 * session key and two folders. Each data row writes its variables as one string, which
 * environment() parses into a map and serves through a lookup callback, so a row's outcome does
 * not hang on variables set in the test process. The callback holds a bare pointer to the map, so
 * the map must outlive the SessionEnvironment built on it.
 */
#include "idle/sessionenvironment.h"

#include <QtTest>

#include <map>
#include <string>

namespace {

// "NAME=value;NAME=value" as an environment.
SessionEnvironment environment(const QString &text, std::map<std::string, std::string> *store)
{
    for (const QString &item : text.split(';')) {
        // Splitting an empty text still gives one empty item; without this check the "nothing"
        // rows would store a variable with an empty name.
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        (*store)[item.left(equals).toStdString()] = item.mid(equals + 1).toStdString();
    }
    // Answers as getenv() does: null for a name that is not stored, but a pointer to an empty
    // string for "DISPLAY=". The pointer stays good only while the map's entry is left unchanged.
    return SessionEnvironment([store](const char *name) -> const char * {
        const auto found = store->find(name);
        return found == store->end() ? nullptr : found->second.c_str();
    });
}

// Keeps the order of the list, so comparing the joined text checks the order of the sources as
// well as which ones are there.
QString sourceNames(const std::vector<SessionEnvironment::Source> &sources)
{
    QStringList names;
    for (const SessionEnvironment::Source source : sources) {
        names << (source == SessionEnvironment::WaylandProtocol ? "wayland"
                      : source == SessionEnvironment::MutterMonitor ? "mutter"
                                                                    : "x11");
    }
    return names.join(',');
}

} // namespace

class TestSessionEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void sources_data();
    void sources();
    void sessionKey_data();
    void sessionKey();
    void folders_data();
    void folders();
};

void TestSessionEnvironment::sources_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("sources");

    QTest::newRow("nothing") << "" << "";
    QTest::newRow("X11") << "DISPLAY=:0" << "mutter,x11";
    QTest::newRow("Wayland, XWayland beside it")
        << "WAYLAND_DISPLAY=wayland-0;DISPLAY=:0;XDG_SESSION_TYPE=wayland" << "wayland,mutter,x11";
    QTest::newRow("Wayland without XWayland") << "WAYLAND_DISPLAY=wayland-0" << "wayland,mutter";
    // A session type of "tty" does not rule Wayland out, whereas "x11" in the next row overrides
    // WAYLAND_DISPLAY.
    QTest::newRow("Wayland from a console login")
        << "WAYLAND_DISPLAY=wayland-1;XDG_SESSION_TYPE=tty" << "wayland,mutter";
    QTest::newRow("an X11 session that says so")
        << "WAYLAND_DISPLAY=wayland-0;DISPLAY=:1;XDG_SESSION_TYPE=x11" << "mutter,x11";
    QTest::newRow("empty values are unset") << "WAYLAND_DISPLAY=;DISPLAY=" << "";
}

void TestSessionEnvironment::sources()
{
    QFETCH(QString, env);
    QFETCH(QString, sources);
    std::map<std::string, std::string> store;
    QCOMPARE(sourceNames(environment(env, &store).sources()), sources);
}

void TestSessionEnvironment::sessionKey_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("key");

    QTest::newRow("X11 display") << "DISPLAY=:0" << "x11_0";
    QTest::newRow("with a screen") << "DISPLAY=:0.1" << "x11_0";
    QTest::newRow("unix: is local") << "DISPLAY=unix:0" << "x11_0";
    // The host stays in the key, the colon becomes an underscore and the screen number is dropped:
    // "box:10.0" gives "box_10" after the "x11" prefix.
    QTest::newRow("another host") << "DISPLAY=box:10.0" << "x11box_10";
    QTest::newRow("Wayland, relative socket")
        << "XDG_RUNTIME_DIR=/run/user/1000;WAYLAND_DISPLAY=wayland-0;DISPLAY=:0"
        << "wayland_run_user_1000_wayland-0";
    // Must give the same key as the row above, where the relative name is joined to
    // XDG_RUNTIME_DIR first.
    QTest::newRow("Wayland, the same socket by its path")
        << "XDG_RUNTIME_DIR=/run/user/1000;WAYLAND_DISPLAY=/run/user/1000/wayland-0"
        << "wayland_run_user_1000_wayland-0";
    QTest::newRow("X11 session beside a Wayland display")
        << "WAYLAND_DISPLAY=wayland-0;DISPLAY=:2;XDG_SESSION_TYPE=x11" << "x11_2";
    QTest::newRow("nothing") << "" << "";
}

void TestSessionEnvironment::sessionKey()
{
    QFETCH(QString, env);
    QFETCH(QString, key);
    std::map<std::string, std::string> store;
    QCOMPARE(QString::fromStdString(environment(env, &store).sessionKey()), key);
}

void TestSessionEnvironment::folders_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("autostart");

    QTest::newRow("the usual") << "HOME=/home/u;XDG_RUNTIME_DIR=/run/user/1000"
                               << "/run/user/1000" << "/home/u/.config/autostart";
    QTest::newRow("XDG_CONFIG_HOME honoured") << "HOME=/home/u;XDG_CONFIG_HOME=/cfg" << ""
                                              << "/cfg/autostart";
    // The relative "cfg" gives way to .config under HOME; the relative "run" has no such fallback,
    // so the runtime folder is empty.
    QTest::newRow("relative paths ignored")
        << "HOME=/home/u;XDG_CONFIG_HOME=cfg;XDG_RUNTIME_DIR=run" << ""
        << "/home/u/.config/autostart";
    QTest::newRow("no home") << "" << "" << "";
}

void TestSessionEnvironment::folders()
{
    QFETCH(QString, env);
    QFETCH(QString, runtime);
    QFETCH(QString, autostart);
    std::map<std::string, std::string> store;
    const SessionEnvironment session = environment(env, &store);
    QCOMPARE(QString::fromStdString(session.runtimeDir()), runtime);
    QCOMPARE(QString::fromStdString(session.autostartFolder()), autostart);
}

QTEST_GUILESS_MAIN(TestSessionEnvironment)
#include "testsessionenvironment.moc"
