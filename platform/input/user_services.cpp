#include "platform/input/user_services.h"

#include <cstring>
#include <mutex>

namespace winuser {

namespace {

// The record starts as a desktop's defaults: each feature off, available,
// with its shortcut active and confirmed.
struct AccessibilityRecord {
    std::mutex mutex;
    STICKYKEYS sticky{sizeof(STICKYKEYS), SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY};
    TOGGLEKEYS toggle{sizeof(TOGGLEKEYS), SKF_AVAILABLE | TKF_HOTKEYACTIVE | TKF_CONFIRMHOTKEY};
    FILTERKEYS filter{sizeof(FILTERKEYS), SKF_AVAILABLE | FKF_HOTKEYACTIVE | FKF_CONFIRMHOTKEY, 1000, 500, 500, 0};
};

AccessibilityRecord& accessibility_record() {
    static AccessibilityRecord record;
    return record;
}

template <typename Settings>
BOOL exchange_settings(Settings& kept, UINT param, void* data, bool set) {
    if (!data || param != sizeof(Settings) || static_cast<Settings*>(data)->cbSize != sizeof(Settings)) return FALSE;
    if (set)
        std::memcpy(&kept, data, sizeof(Settings));
    else
        std::memcpy(data, &kept, sizeof(Settings));
    return TRUE;
}

} // namespace

HWND GetAncestor(HWND window, UINT) { return window; }

BOOL SystemParametersInfoA(UINT action, UINT param, void* data, UINT) {
    AccessibilityRecord& record = accessibility_record();
    std::lock_guard<std::mutex> lock(record.mutex);
    switch (action) {
    case SPI_GETSTICKYKEYS:
    case SPI_SETSTICKYKEYS:
        return exchange_settings(record.sticky, param, data, action == SPI_SETSTICKYKEYS);
    case SPI_GETTOGGLEKEYS:
    case SPI_SETTOGGLEKEYS:
        return exchange_settings(record.toggle, param, data, action == SPI_SETTOGGLEKEYS);
    case SPI_GETFILTERKEYS:
    case SPI_SETFILTERKEYS:
        return exchange_settings(record.filter, param, data, action == SPI_SETFILTERKEYS);
    default:
        return FALSE;
    }
}

} // namespace winuser
