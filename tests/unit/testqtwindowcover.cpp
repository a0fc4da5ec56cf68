#include "pacing/qtwindowcover.h"
#include "tests/support/timefactor.h"

#include <QThread>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// How long the server may take to report a change.
const int reportLimitMs = stretchedMs(5000);

// A window over the whole screen, or over `area` of it, that the window
// manager leaves alone, made on a connection of the test's own, so that it
// comes and goes while the toolkit's events wait.
class Cover
{
public:
    explicit Cover(const QRect &area = QRect())
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_window(0)
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = { screen->black_pixel, 1 };
        const QRect r =
            area.isValid() ? area : QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, r.x(), r.y(),
                          r.width(), r.height(), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }

    ~Cover() { xcb_disconnect(m_connection); }

    bool isValid() const { return m_window != 0; }

    // Returns once the server has put the window over every other, or taken
    // it away, and has sent its reports about the windows below.
    void setShown(bool shown)
    {
        if (shown) {
            const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
            xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, above);
            xcb_map_window(m_connection, m_window);
        } else {
            xcb_unmap_window(m_connection, m_window);
        }
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                            nullptr));
        // The server sends every client its events before it waits again.
        QThread::msleep(100);
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window;
};

void showWindow(QWidget *window, const QPoint &position)
{
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->setGeometry(QRect(position, QSize(200, 150)));
    window->show();
}

} // namespace

class TestQtWindowCover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportsWhatCameWhileAnotherWindowWasWatched();
    void watchersOfOneWindowCount();
    void partlyCoveredIsNotWhollySeen();

private:
    QScopedPointer<QWidget> m_first;
    QScopedPointer<QWidget> m_second;
};

void TestQtWindowCover::init()
{
    m_first.reset(new QWidget);
    m_second.reset(new QWidget);
    showWindow(m_first.data(), QPoint(50, 50));
    showWindow(m_second.data(), QPoint(300, 50));
    QVERIFY(QTest::qWaitForWindowExposed(m_first.data()));
    QVERIFY(QTest::qWaitForWindowExposed(m_second.data()));
}

// Asking for the reports of a window sends a request, and sending may read
// whatever the server has sent meanwhile off the connection, where nothing
// wakes the process for it any more. The report about the first window
// comes in just then.
void TestQtWindowCover::reportsWhatCameWhileAnotherWindowWasWatched()
{
    const QSharedPointer<QtWindowCover> cover = QtWindowCover::instance();
    const quintptr first = m_first->winId();
    cover->watch(first);
    QTest::qWait(100);
    QVERIFY(!cover->isCovered(first));
    Cover over;
    QVERIFY(over.isValid());
    over.setShown(true);
    cover->watch(m_second->winId());
    QTRY_VERIFY_WITH_TIMEOUT(cover->isCovered(first), reportLimitMs);
    over.setShown(false);
    QTRY_VERIFY_WITH_TIMEOUT(!cover->isCovered(first), reportLimitMs);
    cover->unwatch(first);
    cover->unwatch(m_second->winId());
}

// Two views in one window each watch it; one of them leaving must not stop
// the reports the other still needs.
void TestQtWindowCover::watchersOfOneWindowCount()
{
    const QSharedPointer<QtWindowCover> cover = QtWindowCover::instance();
    const quintptr window = m_first->winId();
    cover->watch(window);
    cover->watch(window);
    cover->unwatch(window);
    Cover over;
    QVERIFY(over.isValid());
    over.setShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(cover->isCovered(window), reportLimitMs);
    over.setShown(false);
    QTRY_VERIFY_WITH_TIMEOUT(!cover->isCovered(window), reportLimitMs);
    // The last one gone, nothing is reported any more.
    cover->unwatch(window);
    over.setShown(true);
    QTest::qWait(300);
    QVERIFY(!cover->isCovered(window));
}

// A window watched from before it is shown is told at once that every
// pixel of it is seen; one partly under another is neither wholly seen nor
// covered.
void TestQtWindowCover::partlyCoveredIsNotWhollySeen()
{
    const QSharedPointer<QtWindowCover> cover = QtWindowCover::instance();
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(QRect(QPoint(50, 250), QSize(200, 150)));
    const quintptr id = window.winId();
    cover->watch(id);
    QVERIFY(!cover->isWhollySeen(id));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(cover->isWhollySeen(id), reportLimitMs);
    Cover over(QRect(100, 200, 50, 100));
    QVERIFY(over.isValid());
    over.setShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(!cover->isWhollySeen(id), reportLimitMs);
    QVERIFY(!cover->isCovered(id));
    over.setShown(false);
    QTRY_VERIFY_WITH_TIMEOUT(cover->isWhollySeen(id), reportLimitMs);
    cover->unwatch(id);
}

QTEST_MAIN(TestQtWindowCover)
#include "testqtwindowcover.moc"
