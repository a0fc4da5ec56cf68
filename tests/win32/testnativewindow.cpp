// Exercises the Win32 half of the native-window layer against real windows
// of this process. Needs no toolkit: it is cross-built and run on its own.

#include "platform/monitorpower.h"
#include "platform/nativewindow.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

int g_passed = 0;
int g_failed = 0;
int g_skipped = 0;

// Prints and counts one result and lets the run go on, so that a single run reports every failure.
// The counts reach the exit status only through main().
void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    ++(ok ? g_passed : g_failed);
}

// For what the system cannot do here: a skip is printed and counted apart, and does not make the
// run fail.
void skip(const char *what, const char *why)
{
    std::printf("SKIP: %s (%s)\n", what, why);
    ++g_skipped;
}

NativeWindow::Handle handleOf(HWND window)
{
    return reinterpret_cast<NativeWindow::Handle>(window);
}

const wchar_t kWindowClass[] = L"zzVelmoraTestWindow";

// The last window told that its frame changed (the style change took effect).
HWND g_frameChanged = nullptr;

// Notes a frame change as it passes and leaves all handling to the default procedure.
// SWP_FRAMECHANGED is in the flags when SetWindowPos was asked to apply a changed style; a style
// that is merely stored does not bring this message.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WINDOWPOSCHANGED
        && (reinterpret_cast<const WINDOWPOS *>(lParam)->flags & SWP_FRAMECHANGED))
        g_frameChanged = window;
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerWindowClass()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
}

// Lets the window manager side settle what the calls above asked for.
void processEvents()
{
    MSG message;
    // Takes the messages of all windows of this thread and returns once the queue is empty,
    // instead of waiting for the next one as GetMessage would.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A top-level window whose client area is exactly clientWidth x clientHeight.
HWND createTopLevel(DWORD style, int clientWidth, int clientHeight)
{
    RECT frame = {0, 0, clientWidth, clientHeight};
    // Grows the rectangle by the borders and title that the style brings. Its left and top usually
    // become negative, so the window's size is the difference of the edges and not right and
    // bottom alone.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExW(0, kWindowClass, L"host", style, 40, 40,
                                  frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    processEvents();
    return window;
}

HWND createChild(HWND parent, int width, int height)
{
    HWND window = CreateWindowExW(0, kWindowClass, L"child", WS_CHILD | WS_VISIBLE, 0, 0,
                                  width, height, parent, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    processEvents();
    return window;
}

// A handle value that this process never received, confirmed by the system.
HWND unknownWindow()
{
    // The starting value is arbitrary. Should it happen to name a window, the loop steps on until
    // IsWindow denies one.
    HWND candidate = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x0BADF00D));
    while (IsWindow(candidate))
        candidate = reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(candidate) + 4);
    return candidate;
}

void testVisibility()
{
    struct Case {
        const char *what;
        // A function and not a handle, so that a row's window is made only when its turn comes and
        // is gone before the next row's.
        std::function<HWND()> window;
        bool visible;
        bool exists;
    };
    const DWORD overlapped = WS_OVERLAPPEDWINDOW;
    const Case cases[] = {
        {"a shown top-level host is visible",
         [&] { return createTopLevel(overlapped | WS_VISIBLE, 200, 150); }, true, true},
        {"a host never shown is not visible",
         [&] { return createTopLevel(overlapped, 200, 150); }, false, true},
        {"a host shown, then hidden, is not visible",
         [&] {
             HWND window = createTopLevel(overlapped | WS_VISIBLE, 200, 150);
             ShowWindow(window, SW_HIDE);
             processEvents();
             return window;
         },
         false, true},
        {"a destroyed host is not visible",
         [&] {
             HWND window = createTopLevel(overlapped | WS_VISIBLE, 200, 150);
             DestroyWindow(window);
             processEvents();
             return window;
         },
         false, false},
        {"a shown child of a hidden window is not visible",
         [&] { return createChild(createTopLevel(overlapped, 200, 150), 50, 50); }, false, true},
        {"the null handle is not visible", [] { return HWND(nullptr); }, false, false},
        {"a handle that names no window is not visible", [] { return unknownWindow(); }, false, false},
    };
    for (const Case &c : cases) {
        HWND window = c.window();
        // Both checks print the same text, so each row gives two result lines: visibility first,
        // then existence.
        check(NativeWindow::isVisible(handleOf(window)) == c.visible, c.what);
        // Hidden or not, a window exists until it is destroyed.
        check(NativeWindow::exists(handleOf(window)) == c.exists, c.what);
        // Rows whose handle is null, destroyed or unknown have nothing to clean up. For the child
        // row GA_ROOT leads to its hidden top-level parent, and destroying that takes the child
        // along; destroying only the child would leave the parent behind.
        if (IsWindow(window))
            DestroyWindow(GetAncestor(window, GA_ROOT));
    }
}

void testClientSize()
{
    struct Case {
        const char *what;
        DWORD style;
        int width;
        int height;
    };
    const Case cases[] = {
        {"client size of a framed, titled host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 320, 200},
        {"client size of a borderless host", WS_POPUP | WS_VISIBLE, 152, 112},
        {"client size of a hidden host", WS_OVERLAPPEDWINDOW, 241, 137},
    };
    for (const Case &c : cases) {
        HWND window = createTopLevel(c.style, c.width, c.height);
        // No client area measures -1, so a call that reports success without writing its outputs
        // still fails the comparison.
        int width = -1;
        int height = -1;
        const bool read = NativeWindow::clientSize(handleOf(window), &width, &height);
        if (!read || width != c.width || height != c.height)
            std::printf("  expected %dx%d, read %s %dx%d\n", c.width, c.height,
                        read ? "true" : "false", width, height);
        check(read && width == c.width && height == c.height, c.what);
        DestroyWindow(window);
    }

    HWND destroyed = createTopLevel(WS_OVERLAPPEDWINDOW, 100, 100);
    DestroyWindow(destroyed);
    // A handle that was valid once, one that never was, and null: three ways for a window to be
    // missing.
    const HWND missing[] = {nullptr, destroyed, unknownWindow()};
    bool untouched = true;
    for (HWND window : missing) {
        int width = -1;
        int height = -1;
        // Once one handle has failed, the && skips the call for those after it, so the single
        // result below does not tell which handle it was.
        untouched = untouched && !NativeWindow::clientSize(handleOf(window), &width, &height)
            && width == -1 && height == -1;
    }
    check(untouched, "no client size for a null, destroyed or unknown handle; outputs untouched");
}

void testSetParent()
{
    HWND host = createTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    // Only serves as the first parent of the second case's child, so that this child really
    // changes from one window to another.
    HWND elsewhere = createTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100);

    // The toolkit's frameless window is a top-level popup until it is
    // embedded; a child of another window may be moved over as well.
    struct Case {
        const char *what;
        HWND window;
    };
    const Case cases[] = {
        {"a frameless top-level window", createTopLevel(WS_POPUP | WS_VISIBLE, 300, 200)},
        {"a child of another window", createChild(elsewhere, 300, 200)},
    };
    for (const Case &c : cases) {
        std::printf("  %s:\n", c.what);
        RECT before = {};
        GetClientRect(c.window, &before);
        // Cleared for each case, so that a frame change seen earlier, such as one while the
        // windows were made, cannot pass for the one setParent has to cause.
        g_frameChanged = nullptr;
        check(NativeWindow::setParent(handleOf(c.window), handleOf(host)), "setParent succeeds");
        processEvents();
        check(g_frameChanged == c.window, "the system was told that its frame changed");
        RECT after = {};
        GetClientRect(c.window, &after);
        // Client areas are compared, since their origin is always (0, 0): moving to another parent
        // does not disturb the comparison, only a change of width or height does.
        check(EqualRect(&before, &after), "it keeps its size");
        check(GetAncestor(c.window, GA_PARENT) == host, "its parent is the host (GetAncestor)");
        // GetParent names the parent only for windows with the child style;
        // for a popup it would name the owner.
        const LONG_PTR style = GetWindowLongPtrW(c.window, GWL_STYLE);
        check((style & WS_CHILD) && !(style & WS_POPUP), "it has become a child window");
        check(GetParent(c.window) == host, "its parent is the host (GetParent)");
        check(NativeWindow::isVisible(handleOf(c.window)), "it is visible inside the shown host");
        check(!NativeWindow::setParent(handleOf(c.window), 0), "a null host is refused");
        check(GetAncestor(c.window, GA_PARENT) == host, "and it stays in the host");
    }

    ShowWindow(host, SW_HIDE);
    processEvents();
    bool hidden = true;
    // Neither window was hidden itself. Both still carry their own visible style, so the answer
    // has to take the parents into account.
    for (const Case &c : cases)
        hidden = hidden && !NativeWindow::isVisible(handleOf(c.window));
    check(hidden, "hiding the host hides what was embedded in it");

    // The window is still a living child of the host here, so only the unknown host can be the
    // reason for the refusal.
    check(!NativeWindow::setParent(handleOf(cases[0].window), handleOf(unknownWindow())),
          "a host that names no window is refused");

    // Takes both embedded windows with it, as the system destroys children with their parent. The
    // second top-level window has lost its child to the host and needs its own call.
    DestroyWindow(host);
    DestroyWindow(elsewhere);
}

void testScreenSaverFlag()
{
    // Indexed by the bool itself: false picks the first text, true the second.
    const char *const what[] = {"the flag reads back lowered", "the flag reads back raised"};
    // Each state is set twice, so both directions of the change are seen. The order ends with
    // false because the flag belongs to the whole session and would otherwise stay raised after
    // the run.
    for (bool running : {true, false, true, false}) {
        NativeWindow::setScreenSaverRunning(running);
        // Starts as the opposite of what is expected, so that a query that succeeds without
        // writing the value cannot pass.
        BOOL value = running ? FALSE : TRUE;
        if (!SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &value, 0)) {
            skip(what[running], "SPI_GETSCREENSAVERRUNNING is not supported here");
            continue;
        }
        check((value != FALSE) == running, what[running]);
    }
}

// What a window that asked for the display's power state reads from the
// messages it is sent, one per row: the display's answer (-1 for none).
int g_displayOn = -1;

// Packs the arguments back into a MSG, the form readMessage takes. g_displayOn changes only when
// readMessage accepts the message; otherwise it keeps the value the test put there.
LRESULT CALLBACK powerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    bool on = false;
    if (MonitorPower::readMessage(&msg, &on))
        g_displayOn = on ? 1 : 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A POWERBROADCAST_SETTING as the system builds it: the setting's GUID,
// the length of its data and the data.
LRESULT sendPowerSetting(HWND window, WPARAM event, const GUID &setting, DWORD value,
                         DWORD length = sizeof(DWORD))
{
    // The structure ends in a one-byte array, so the room for a DWORD is added from the offset of
    // Data. The buffer holds the whole value even when the declared length is 0, which keeps that
    // row from reading past its end.
    std::vector<unsigned char> buffer(offsetof(POWERBROADCAST_SETTING, Data) + sizeof(DWORD));
    auto *broadcast = reinterpret_cast<POWERBROADCAST_SETTING *>(buffer.data());
    broadcast->PowerSetting = setting;
    broadcast->DataLength = length;
    CopyMemory(broadcast->Data, &value, sizeof(value));
    // The window belongs to this thread, so its procedure runs before SendMessageW returns: the
    // buffer is still alive then, and the caller can read g_displayOn at once.
    return SendMessageW(window, WM_POWERBROADCAST, event, reinterpret_cast<LPARAM>(broadcast));
}

void testMonitorPower()
{
    const wchar_t className[] = L"zzVelmoraPowerWindow";
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = powerWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, className, L"power", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                  40, 200, 150, nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    processEvents();

    MonitorPower::Registration registration = MonitorPower::watch(handleOf(window));
    check(registration != nullptr, "a shown window is registered for the display's state");
    check(!MonitorPower::canPoll() && MonitorPower::pollIsOn(),
          "nothing to poll: the system tells the windows");

    struct Case {
        const char *what;
        WPARAM event;
        const GUID *setting;
        DWORD value;
        DWORD length;
        // Expected g_displayOn: 1 for on, 0 for off, -1 where the message must not be read as the
        // display's state. Dimmed, value 2, counts as on and gives 1.
        int on;
    };
    const Case cases[] = {
        {"the session's display off", PBT_POWERSETTINGCHANGE, &GUID_SESSION_DISPLAY_STATUS, 0,
         sizeof(DWORD), 0},
        {"the session's display on", PBT_POWERSETTINGCHANGE, &GUID_SESSION_DISPLAY_STATUS, 1,
         sizeof(DWORD), 1},
        {"the session's display dimmed, still showing", PBT_POWERSETTINGCHANGE,
         &GUID_SESSION_DISPLAY_STATUS, 2, sizeof(DWORD), 1},
        {"the console's display off", PBT_POWERSETTINGCHANGE, &GUID_CONSOLE_DISPLAY_STATE, 0,
         sizeof(DWORD), 0},
        {"the console's display on", PBT_POWERSETTINGCHANGE, &GUID_CONSOLE_DISPLAY_STATE, 1,
         sizeof(DWORD), 1},
        {"another power setting is not the display", PBT_POWERSETTINGCHANGE,
         &GUID_ACDC_POWER_SOURCE, 0, sizeof(DWORD), -1},
        {"a setting without its value is not read", PBT_POWERSETTINGCHANGE,
         &GUID_SESSION_DISPLAY_STATUS, 0, 0, -1},
        {"another power event is not the display", PBT_APMRESUMEAUTOMATIC,
         &GUID_SESSION_DISPLAY_STATUS, 0, sizeof(DWORD), -1},
    };
    for (const Case &c : cases) {
        // Without this a row that expects -1 would see the answer of the row before it.
        g_displayOn = -1;
        sendPowerSetting(window, c.event, *c.setting, c.value, c.length);
        if (g_displayOn != c.on)
            std::printf("  expected %d, read %d\n", c.on, g_displayOn);
        check(g_displayOn == c.on, c.what);
    }

    // Unregistering, and unregistering nothing, must simply return.
    MonitorPower::unwatch(registration);
    MonitorPower::unwatch(nullptr);
    DestroyWindow(window);
}

} // namespace

int main()
{
    // Comes first, as the windows of the next three tests are created from this class;
    // testMonitorPower registers its own.
    registerWindowClass();
    testVisibility();
    testClientSize();
    testSetParent();
    testScreenSaverFlag();
    testMonitorPower();
    std::printf("%d passed, %d failed, %d skipped\n", g_passed, g_failed, g_skipped);
    return g_failed == 0 ? 0 : 1;
}
