// A host window for the preview, in a program of its own, as a settings page
// would be. Prints its window handle in decimal, then obeys one command a
// line on standard input, answering each with "done":
//   hide       hides the window (ShowWindow SW_HIDE)
//   destroy    destroys it
//   children   one line for each window directly inside it:
//              HANDLE WIDTHxHEIGHT visible=0|1 child-style=0|1 parent=host|other
// It ends when standard input ends. Where it cannot make its window or its
// reader, it says why on standard error and ends with 1.
//
//   winhost.exe [CLIENT-WIDTH CLIENT-HEIGHT]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const UINT kCommand = WM_APP + 1;
const UINT kInputEnded = WM_APP + 2;

DWORD g_mainThread = 0;

int fail(const char *call)
{
    const DWORD error = GetLastError();
    std::fprintf(stderr, "winhost: %s failed, error %lu\n", call, static_cast<unsigned long>(error));
    return 1;
}

// Reads the commands on a thread of its own, so that the window keeps
// answering its messages while no command comes.
DWORD WINAPI readCommands(void *)
{
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        PostThreadMessageW(g_mainThread, kCommand, 0,
                           reinterpret_cast<LPARAM>(new std::string(line)));
    }
    PostThreadMessageW(g_mainThread, kInputEnded, 0, 0);
    return 0;
}

struct Listing {
    HWND host;
};

BOOL CALLBACK listChild(HWND window, LPARAM data)
{
    const Listing *listing = reinterpret_cast<const Listing *>(data);
    // EnumChildWindows also walks grandchildren; only the direct ones count.
    if (GetAncestor(window, GA_PARENT) != listing->host)
        return TRUE;
    RECT rect = {};
    GetClientRect(window, &rect);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    std::printf("%llu %ldx%ld visible=%d child-style=%d parent=%s\n",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)),
                rect.right, rect.bottom, IsWindowVisible(window) ? 1 : 0,
                (style & WS_CHILD) ? 1 : 0, GetParent(window) == listing->host ? "host" : "other");
    return TRUE;
}

void obey(HWND host, const std::string &command)
{
    if (command == "hide") {
        ShowWindow(host, SW_HIDE);
    } else if (command == "destroy") {
        DestroyWindow(host);
    } else if (command == "children") {
        Listing listing = {host};
        EnumChildWindows(host, listChild, reinterpret_cast<LPARAM>(&listing));
    } else {
        std::printf("unknown command %s\n", command.c_str());
    }
    std::printf("done\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 320;
    const int height = argc > 2 ? std::atoi(argv[2]) : 240;
    g_mainThread = GetCurrentThreadId();

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"zzVelmoraTestHost";
    if (!RegisterClassW(&windowClass))
        return fail("RegisterClassW");
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND host = CreateWindowExW(0, windowClass.lpszClassName, L"preview host", style, 60, 60,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
    if (!host)
        return fail("CreateWindowExW");
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(host)));
    std::fflush(stdout);

    // Created only now: the thread's message queue must exist before the
    // reader posts to it, and it does once the window has been made.
    HANDLE reader = CreateThread(nullptr, 0, readCommands, nullptr, 0, nullptr);
    if (!reader)
        return fail("CreateThread");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kCommand) {
            std::string *command = reinterpret_cast<std::string *>(message.lParam);
            obey(host, *command);
            delete command;
            continue;
        }
        if (message.hwnd == nullptr && message.message == kInputEnded)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
