#pragma once
// The Windows user services the input system calls. The accessibility
// settings (sticky, toggle and filter keys) live in a record of the layer:
// what a game sets reads back, and nothing of the desktop changes, since a
// killed game could not restore it and Wayland offers no such setting.
#include "platform/input/input_types.h"

namespace winuser {

using namespace winapi;

constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

constexpr UINT SPI_GETFILTERKEYS = 0x0032;
constexpr UINT SPI_SETFILTERKEYS = 0x0033;
constexpr UINT SPI_GETTOGGLEKEYS = 0x0034;
constexpr UINT SPI_SETTOGGLEKEYS = 0x0035;
constexpr UINT SPI_GETSTICKYKEYS = 0x003A;
constexpr UINT SPI_SETSTICKYKEYS = 0x003B;

// Flags shared by the three structures' dwFlags.
constexpr DWORD SKF_STICKYKEYSON = 0x01;
constexpr DWORD SKF_AVAILABLE = 0x02;
constexpr DWORD SKF_HOTKEYACTIVE = 0x04;
constexpr DWORD SKF_CONFIRMHOTKEY = 0x08;
constexpr DWORD TKF_TOGGLEKEYSON = 0x01;
constexpr DWORD TKF_HOTKEYACTIVE = 0x04;
constexpr DWORD TKF_CONFIRMHOTKEY = 0x08;
constexpr DWORD FKF_FILTERKEYSON = 0x01;
constexpr DWORD FKF_HOTKEYACTIVE = 0x04;
constexpr DWORD FKF_CONFIRMHOTKEY = 0x08;

struct STICKYKEYS {
    UINT cbSize;
    DWORD dwFlags;
};
static_assert(sizeof(STICKYKEYS) == 8);

struct TOGGLEKEYS {
    UINT cbSize;
    DWORD dwFlags;
};
static_assert(sizeof(TOGGLEKEYS) == 8);

struct FILTERKEYS {
    UINT cbSize;
    DWORD dwFlags;
    DWORD iWaitMSec;
    DWORD iDelayMSec;
    DWORD iRepeatMSec;
    DWORD iBounceMSec;
};
static_assert(sizeof(FILTERKEYS) == 24);

// The window itself: the engine's window has no parent or owner.
HWND GetAncestor(HWND window, UINT flags);

// The six accessibility calls on the layer's record; param is the
// structure's size, which must equal its cbSize. Other actions answer FALSE.
BOOL SystemParametersInfoA(UINT action, UINT param, void* data, UINT win_ini);

} // namespace winuser
