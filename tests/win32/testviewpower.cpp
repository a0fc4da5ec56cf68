// A view under the toolkit's Windows platform, sent the display's power
// messages the system sends a window that asked for them: its frames stop
// while the display is off and go on while it is on or only dimmed. Wine
// registers the window but never sends the messages, so this program sends
// them itself. Built with the Windows program (a target of its own, not
// built by default) and run under Wine by scripts/check-windows.

#include "tests/support/countingview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace {

int g_failed = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++g_failed;
}

void wait(const int &ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, SLOT(quit()));
    loop.exec();
}

// Frames are computed: the count grows within half a second.
bool drawing(const CountingView &view)
{
    const int before = view.frames;
    QElapsedTimer timer;
    timer.start();
    while (view.frames == before && timer.elapsed() < 500)
        wait(10);
    return view.frames > before;
}

// Frames have stopped: none for a third of a second, after half a second in
// which the view may still finish one.
bool paused(const CountingView &view)
{
    wait(500);
    const int before = view.frames;
    wait(330);
    return view.frames == before;
}

// Sends the window the message the system sends on a change of the
// session's display state: 0 off, 1 on, 2 dimmed.
void sendDisplayState(const QWidget &view, const DWORD &state)
{
    std::vector<unsigned char> buffer(offsetof(POWERBROADCAST_SETTING, Data) + sizeof(DWORD));
    auto *setting = reinterpret_cast<POWERBROADCAST_SETTING *>(buffer.data());
    setting->PowerSetting = GUID_SESSION_DISPLAY_STATUS;
    setting->DataLength = sizeof(DWORD);
    CopyMemory(setting->Data, &state, sizeof(state));
    SendMessageW(reinterpret_cast<HWND>(view.winId()), WM_POWERBROADCAST,
                 PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(setting));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QApplication application(argc, argv);
    CountingView view;
    view.resize(320, 240);
    view.show();
    QElapsedTimer timer;
    timer.start();
    while (!view.windowHandle()->isExposed() && timer.elapsed() < 30000)
        wait(50);
    check(view.windowHandle()->isExposed(), "the view's window is exposed");
    check(drawing(view), "a shown view draws");

    sendDisplayState(view, 0);
    check(paused(view), "the display off: the frames stop");
    sendDisplayState(view, 1);
    check(drawing(view), "the display on again: the frames go on");
    sendDisplayState(view, 2);
    check(!paused(view), "the display dimmed: the frames go on");
    sendDisplayState(view, 0);
    check(paused(view), "the display off from dimmed: the frames stop");
    sendDisplayState(view, 2);
    check(drawing(view), "dimmed again: the frames go on");

    std::printf("%s\n", g_failed ? "FAILED" : "all passed");
    return g_failed ? 1 : 0;
}
