// Carries the screen saver's resources, linked in as they are into the saver.
// Run, it succeeds only if the system finds the icon by its name, which is
// how the toolkit finds the icon it gives every window.

#include <windows.h>

int main()
{
    return LoadIconW(GetModuleHandleW(nullptr), L"IDI_ICON1") != nullptr ? 0 : 1;
}
