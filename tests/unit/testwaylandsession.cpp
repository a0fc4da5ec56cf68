#include "platform/waylandsession.h"

#include "tests/support/timefactor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRect>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A stand-in for sway's command socket, at SWAYSOCK, that answers the way
// it is told to: as sway does, or as a compositor that closed, hangs or
// trickles.
class FakeSway
{
public:
    enum Behaviour {
        // Answers the outputs below, and success to every command.
        Answers,
        // Takes each connection and closes it before reading anything.
        ClosesAtOnce,
        // Takes each connection and the request, and never answers.
        NeverAnswers,
        // Answers one byte every 50 ms, never the whole reply.
        Trickles,
        // Takes no connection: its queue of connections is full.
        TakesNoConnection,
    };

    FakeSway(const Behaviour &behaviour, const QString &path)
        : m_behaviour(behaviour)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            return;
        if (behaviour == TakesNoConnection) {
            // A queue of none holds one connection; this one fills it.
            m_connections.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            m_ready = ::listen(m_listener, 0) == 0
                && ::connect(m_connections.back(), reinterpret_cast<sockaddr *>(&address),
                             sizeof(address))
                    == 0;
            return;
        }
        if (::listen(m_listener, 16) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { serve(); });
        m_ready = true;
    }

    // Closing every socket also ends a request that still waits on one.
    ~FakeSway()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            if (::write(m_stop[1], &stop, 1) == 1)
                m_thread.join();
            else
                m_thread.detach();
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
        for (const int fd : m_connections)
            ::close(fd);
        ::close(m_listener);
    }

    bool ready() const { return m_ready; }

    QByteArray command() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_command;
    }

private:
    // Waits for `fd` to be ready for reading; false once the fixture stops.
    bool waitFor(const int &fd, const int &timeout = -1)
    {
        pollfd fds[] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        ::poll(fds, 2, timeout);
        return !(fds[1].revents & POLLIN);
    }

    bool receive(const int &fd, char *data, size_t size)
    {
        while (size > 0) {
            if (!waitFor(fd))
                return false;
            const ssize_t got = ::recv(fd, data, size, 0);
            if (got <= 0)
                return false;
            data += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }

    void reply(const int &fd, const std::uint32_t &type, const QByteArray &payload)
    {
        QByteArray message("i3-ipc");
        const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
        message.append(reinterpret_cast<const char *>(&length), 4);
        message.append(reinterpret_cast<const char *>(&type), 4);
        message.append(payload);
        ::send(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL);
    }

    void serve()
    {
        while (waitFor(m_listener)) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (m_behaviour == ClosesAtOnce) {
                ::close(fd);
                continue;
            }
            m_connections.push_back(fd);
            char header[14];
            if (!receive(fd, header, sizeof(header)))
                continue;
            std::uint32_t length = 0;
            std::uint32_t type = 0;
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&type, header + 10, 4);
            QByteArray payload(static_cast<int>(length), Qt::Uninitialized);
            if (!receive(fd, payload.data(), length))
                continue;
            if (m_behaviour == Trickles) {
                const char answer[] = "i3-ipc";
                for (size_t sent = 0; waitFor(m_stop[0], 50); ++sent)
                    ::send(fd, answer + sent % 6, 1, MSG_NOSIGNAL);
                return;
            }
            if (m_behaviour != Answers)
                continue;
            if (type == 3) {
                reply(fd, type,
                      "[{\"name\": \"X11-1\", \"rect\": {\"x\": 0, \"y\": 0, \"width\": 800, "
                      "\"height\": 600}}, {\"name\": \"X11-2\", \"rect\": {\"x\": 800, \"y\": 0, "
                      "\"width\": 640, \"height\": 480}}]");
            } else {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_command = payload;
                }
                reply(fd, type, "[{\"success\": true}]");
            }
        }
    }

    const Behaviour m_behaviour;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    bool m_ready = false;
    std::vector<int> m_connections;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_command;
};

} // namespace

Q_DECLARE_METATYPE(FakeSway::Behaviour)

class TestWaylandSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandReachesTheCompositor();
    void compositorThatFails_data();
    void compositorThatFails();

private:
    // Asks the compositor at `path` to move a window onto the output at
    // `geometry`, as the saver does, on a thread of its own so that a call
    // that never returns fails the test instead of hanging it: where the
    // call has not returned within `limit` ms, the compositor goes, which
    // ends whatever it waits on. The call's answer, or false.
    bool move(QScopedPointer<FakeSway> &sway, const int &limit, const QRect &geometry,
              bool *returned);

    QScopedPointer<QTemporaryDir> m_folder;
};

void TestWaylandSession::init()
{
    m_folder.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid());
    // Each test its own socket: one that stopped answering stays given up.
    qputenv("SWAYSOCK", m_folder->filePath(QStringLiteral("sway.sock")).toLocal8Bit());
}

void TestWaylandSession::cleanup()
{
    qunsetenv("SWAYSOCK");
    m_folder.reset();
}

bool TestWaylandSession::move(QScopedPointer<FakeSway> &sway, const int &limit,
                              const QRect &geometry, bool *returned)
{
    std::future<bool> call = std::async(std::launch::async, [geometry] {
        return WaylandSession::showFullScreenOn(0x400001, geometry);
    });
    *returned = call.wait_for(std::chrono::milliseconds(limit)) == std::future_status::ready;
    if (!*returned)
        sway.reset();
    return call.get();
}

void TestWaylandSession::commandReachesTheCompositor()
{
    // The window goes to the output at its screen's geometry, by the
    // command that makes it full screen there; a geometry of no output asks
    // nothing.
    QScopedPointer<FakeSway> sway(
        new FakeSway(FakeSway::Answers, qEnvironmentVariable("SWAYSOCK")));
    QVERIFY(sway->ready());
    bool returned = false;
    QVERIFY(!move(sway, stretchedMs(5000), QRect(0, 0, 640, 480), &returned));
    QVERIFY(returned);
    QCOMPARE(sway->command(), QByteArray());
    QVERIFY(move(sway, stretchedMs(5000), QRect(800, 0, 640, 480), &returned));
    QVERIFY(returned);
    QCOMPARE(sway->command(),
             QByteArray("[id=4194305] fullscreen disable, move container to output \"X11-2\", "
                        "fullscreen enable"));
}

void TestWaylandSession::compositorThatFails_data()
{
    QTest::addColumn<FakeSway::Behaviour>("behaviour");
    // Sending to a connection closed under it raised SIGPIPE, which ended
    // the process.
    QTest::newRow("closes the connection") << FakeSway::ClosesAtOnce;
    // Each of these held the GUI thread for as long as it did not answer.
    QTest::newRow("never answers") << FakeSway::NeverAnswers;
    QTest::newRow("answers a byte at a time") << FakeSway::Trickles;
    QTest::newRow("takes no connection") << FakeSway::TakesNoConnection;
}

void TestWaylandSession::compositorThatFails()
{
    // A compositor that cannot move the window costs the saver at most a
    // moment, once: a call returns false within a second, and where the
    // compositor did not answer, the later calls do not ask it again.
    QFETCH(FakeSway::Behaviour, behaviour);
    QScopedPointer<FakeSway> sway(new FakeSway(behaviour, qEnvironmentVariable("SWAYSOCK")));
    QVERIFY(sway->ready());
    const QRect geometry(800, 0, 640, 480);
    bool returned = false;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!move(sway, stretchedMs(10000), geometry, &returned));
    QVERIFY2(returned, "the first call did not return within 10 s");
    QVERIFY2(clock.elapsed() < stretchedMs(1500),
             qPrintable(QStringLiteral("the first call took %1 ms").arg(clock.elapsed())));
    // Twenty calls that each waited the first call's time would take many
    // seconds.
    clock.start();
    for (int i = 0; i < 20; ++i) {
        QVERIFY(!move(sway, stretchedMs(10000), geometry, &returned));
        QVERIFY2(returned, "a later call did not return within 10 s");
    }
    QVERIFY2(clock.elapsed() < stretchedMs(1500),
             qPrintable(QStringLiteral("twenty later calls took %1 ms").arg(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "testwaylandsession.moc"
