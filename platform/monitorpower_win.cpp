#include "monitorpower.h"

#include <windows.h>

namespace MonitorPower {

bool canPoll()
{
    return false;
}

bool pollIsOn()
{
    return true;
}

Registration watch(NativeWindow::Handle window)
{
    // The session's display state: off only when every monitor of the
    // session is off, which is when nobody can see any window.
    return RegisterPowerSettingNotification(reinterpret_cast<HANDLE>(window),
                                            &GUID_SESSION_DISPLAY_STATUS,
                                            DEVICE_NOTIFY_WINDOW_HANDLE);
}

void unwatch(Registration registration)
{
    if (registration)
        UnregisterPowerSettingNotification(static_cast<HPOWERNOTIFY>(registration));
}

bool readMessage(const void *message, bool *on)
{
    const MSG *msg = static_cast<const MSG *>(message);
    if (!msg || msg->message != WM_POWERBROADCAST || msg->wParam != PBT_POWERSETTINGCHANGE
        || !msg->lParam)
        return false;
    const auto *setting = reinterpret_cast<const POWERBROADCAST_SETTING *>(msg->lParam);
    if ((setting->PowerSetting != GUID_SESSION_DISPLAY_STATUS
         && setting->PowerSetting != GUID_CONSOLE_DISPLAY_STATE)
        || setting->DataLength < sizeof(DWORD))
        return false;
    DWORD value;
    CopyMemory(&value, setting->Data, sizeof(value));
    // 0 off, 1 on, 2 dimmed: a dimmed display still shows the picture.
    *on = value != 0;
    return true;
}

} // namespace MonitorPower
