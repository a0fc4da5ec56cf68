#include "qt1.h"

#include "platform/nativewindow.h"
#include "platform/signalpipe.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>

#include <limits>

namespace {

// A window appearing under the pointer, or a desk being nudged, sends a few
// moves; only a sustained movement ends the saver. Eleven moves are let
// pass, however far apart in time; the twelfth ends it.
constexpr int kMovesLetPass = 11;

} // namespace

Qt1::Qt1(QWidget *parent)
    : QtVelmora(parent)
    , m_mouseMoves(0)
    , m_endsOnOutsideClose(true)
    , m_ending(false)
{
    setCursor(QCursor(Qt::BlankCursor));
    setMouseTracking(true);
    // Up to here a stop signal ends the process on the spot, with nothing
    // shown and the flag never raised; from the flag on, it goes through the
    // event loop, whose teardown lowers the flag again.
    SignalPipe::handToEventLoop();
    NativeWindow::setScreenSaverRunning(true);
}

void Qt1::setEndsOnOutsideClose(bool ends)
{
    m_endsOnOutsideClose = ends;
}

void Qt1::mousePressEvent(QMouseEvent *event)
{
    QtVelmora::mousePressEvent(event);
    end();
}

void Qt1::mouseMoveEvent(QMouseEvent *event)
{
    QtVelmora::mouseMoveEvent(event);
    if (m_mouseMoves < std::numeric_limits<int>::max())
        ++m_mouseMoves;
    if (m_mouseMoves > kMovesLetPass)
        end();
}

void Qt1::keyPressEvent(QKeyEvent *event)
{
    QtVelmora::keyPressEvent(event);
    end();
}

void Qt1::closeEvent(QCloseEvent *event)
{
    QtVelmora::closeEvent(event);
    if (!m_ending && !m_endsOnOutsideClose) {
        event->ignore();
        return;
    }
    NativeWindow::setScreenSaverRunning(false);
    QCoreApplication::quit();
}

void Qt1::end()
{
    m_ending = true;
    close();
}
