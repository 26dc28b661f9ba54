#include "platform/input/keyboard_codes.h"

#include "platform/input/dik_codes.h"

#include <array>

namespace platform::input {

namespace {

struct ScancodeToDik {
    SDL_Scancode scancode;
    uint8_t code;
};

// Keys SDL has and DirectInput names; the others give no code.
constexpr ScancodeToDik scancode_to_dik_rows[] = {
    {SDL_SCANCODE_ESCAPE, dinput::DIK_ESCAPE},
    {SDL_SCANCODE_1, dinput::DIK_1},
    {SDL_SCANCODE_2, dinput::DIK_2},
    {SDL_SCANCODE_3, dinput::DIK_3},
    {SDL_SCANCODE_4, dinput::DIK_4},
    {SDL_SCANCODE_5, dinput::DIK_5},
    {SDL_SCANCODE_6, dinput::DIK_6},
    {SDL_SCANCODE_7, dinput::DIK_7},
    {SDL_SCANCODE_8, dinput::DIK_8},
    {SDL_SCANCODE_9, dinput::DIK_9},
    {SDL_SCANCODE_0, dinput::DIK_0},
    {SDL_SCANCODE_MINUS, dinput::DIK_MINUS},
    {SDL_SCANCODE_EQUALS, dinput::DIK_EQUALS},
    {SDL_SCANCODE_BACKSPACE, dinput::DIK_BACK},
    {SDL_SCANCODE_TAB, dinput::DIK_TAB},
    {SDL_SCANCODE_Q, dinput::DIK_Q},
    {SDL_SCANCODE_W, dinput::DIK_W},
    {SDL_SCANCODE_E, dinput::DIK_E},
    {SDL_SCANCODE_R, dinput::DIK_R},
    {SDL_SCANCODE_T, dinput::DIK_T},
    {SDL_SCANCODE_Y, dinput::DIK_Y},
    {SDL_SCANCODE_U, dinput::DIK_U},
    {SDL_SCANCODE_I, dinput::DIK_I},
    {SDL_SCANCODE_O, dinput::DIK_O},
    {SDL_SCANCODE_P, dinput::DIK_P},
    {SDL_SCANCODE_LEFTBRACKET, dinput::DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, dinput::DIK_RBRACKET},
    {SDL_SCANCODE_RETURN, dinput::DIK_RETURN},
    {SDL_SCANCODE_LCTRL, dinput::DIK_LCONTROL},
    {SDL_SCANCODE_A, dinput::DIK_A},
    {SDL_SCANCODE_S, dinput::DIK_S},
    {SDL_SCANCODE_D, dinput::DIK_D},
    {SDL_SCANCODE_F, dinput::DIK_F},
    {SDL_SCANCODE_G, dinput::DIK_G},
    {SDL_SCANCODE_H, dinput::DIK_H},
    {SDL_SCANCODE_J, dinput::DIK_J},
    {SDL_SCANCODE_K, dinput::DIK_K},
    {SDL_SCANCODE_L, dinput::DIK_L},
    {SDL_SCANCODE_SEMICOLON, dinput::DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, dinput::DIK_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, dinput::DIK_GRAVE},
    {SDL_SCANCODE_LSHIFT, dinput::DIK_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, dinput::DIK_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, dinput::DIK_BACKSLASH},
    {SDL_SCANCODE_Z, dinput::DIK_Z},
    {SDL_SCANCODE_X, dinput::DIK_X},
    {SDL_SCANCODE_C, dinput::DIK_C},
    {SDL_SCANCODE_V, dinput::DIK_V},
    {SDL_SCANCODE_B, dinput::DIK_B},
    {SDL_SCANCODE_N, dinput::DIK_N},
    {SDL_SCANCODE_M, dinput::DIK_M},
    {SDL_SCANCODE_COMMA, dinput::DIK_COMMA},
    {SDL_SCANCODE_PERIOD, dinput::DIK_PERIOD},
    {SDL_SCANCODE_SLASH, dinput::DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, dinput::DIK_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, dinput::DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, dinput::DIK_LMENU},
    {SDL_SCANCODE_SPACE, dinput::DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, dinput::DIK_CAPITAL},
    {SDL_SCANCODE_F1, dinput::DIK_F1},
    {SDL_SCANCODE_F2, dinput::DIK_F2},
    {SDL_SCANCODE_F3, dinput::DIK_F3},
    {SDL_SCANCODE_F4, dinput::DIK_F4},
    {SDL_SCANCODE_F5, dinput::DIK_F5},
    {SDL_SCANCODE_F6, dinput::DIK_F6},
    {SDL_SCANCODE_F7, dinput::DIK_F7},
    {SDL_SCANCODE_F8, dinput::DIK_F8},
    {SDL_SCANCODE_F9, dinput::DIK_F9},
    {SDL_SCANCODE_F10, dinput::DIK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, dinput::DIK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, dinput::DIK_SCROLL},
    {SDL_SCANCODE_KP_7, dinput::DIK_NUMPAD7},
    {SDL_SCANCODE_KP_8, dinput::DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, dinput::DIK_NUMPAD9},
    {SDL_SCANCODE_KP_MINUS, dinput::DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, dinput::DIK_NUMPAD4},
    {SDL_SCANCODE_KP_5, dinput::DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, dinput::DIK_NUMPAD6},
    {SDL_SCANCODE_KP_PLUS, dinput::DIK_ADD},
    {SDL_SCANCODE_KP_1, dinput::DIK_NUMPAD1},
    {SDL_SCANCODE_KP_2, dinput::DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, dinput::DIK_NUMPAD3},
    {SDL_SCANCODE_KP_0, dinput::DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, dinput::DIK_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, dinput::DIK_OEM_102},
    {SDL_SCANCODE_F11, dinput::DIK_F11},
    {SDL_SCANCODE_F12, dinput::DIK_F12},
    {SDL_SCANCODE_F13, dinput::DIK_F13},
    {SDL_SCANCODE_F14, dinput::DIK_F14},
    {SDL_SCANCODE_F15, dinput::DIK_F15},
    {SDL_SCANCODE_INTERNATIONAL2, dinput::DIK_KANA},
    {SDL_SCANCODE_INTERNATIONAL1, dinput::DIK_ABNT_C1},
    {SDL_SCANCODE_INTERNATIONAL4, dinput::DIK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, dinput::DIK_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, dinput::DIK_YEN},
    {SDL_SCANCODE_KP_EQUALS, dinput::DIK_NUMPADEQUALS},
    {SDL_SCANCODE_AUDIOPREV, dinput::DIK_PREVTRACK},
    {SDL_SCANCODE_LANG2, dinput::DIK_KANJI},
    {SDL_SCANCODE_STOP, dinput::DIK_STOP},
    {SDL_SCANCODE_AUDIONEXT, dinput::DIK_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, dinput::DIK_NUMPADENTER},
    {SDL_SCANCODE_RCTRL, dinput::DIK_RCONTROL},
    {SDL_SCANCODE_MUTE, dinput::DIK_MUTE},
    {SDL_SCANCODE_AUDIOMUTE, dinput::DIK_MUTE},
    {SDL_SCANCODE_CALCULATOR, dinput::DIK_CALCULATOR},
    {SDL_SCANCODE_AUDIOPLAY, dinput::DIK_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOSTOP, dinput::DIK_MEDIASTOP},
    {SDL_SCANCODE_VOLUMEDOWN, dinput::DIK_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, dinput::DIK_VOLUMEUP},
    {SDL_SCANCODE_AC_HOME, dinput::DIK_WEBHOME},
    {SDL_SCANCODE_KP_COMMA, dinput::DIK_NUMPADCOMMA},
    {SDL_SCANCODE_KP_DIVIDE, dinput::DIK_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, dinput::DIK_SYSRQ},
    {SDL_SCANCODE_SYSREQ, dinput::DIK_SYSRQ},
    {SDL_SCANCODE_RALT, dinput::DIK_RMENU},
    {SDL_SCANCODE_PAUSE, dinput::DIK_PAUSE},
    {SDL_SCANCODE_HOME, dinput::DIK_HOME},
    {SDL_SCANCODE_UP, dinput::DIK_UP},
    {SDL_SCANCODE_PAGEUP, dinput::DIK_PRIOR},
    {SDL_SCANCODE_LEFT, dinput::DIK_LEFT},
    {SDL_SCANCODE_RIGHT, dinput::DIK_RIGHT},
    {SDL_SCANCODE_END, dinput::DIK_END},
    {SDL_SCANCODE_DOWN, dinput::DIK_DOWN},
    {SDL_SCANCODE_PAGEDOWN, dinput::DIK_NEXT},
    {SDL_SCANCODE_INSERT, dinput::DIK_INSERT},
    {SDL_SCANCODE_DELETE, dinput::DIK_DELETE},
    {SDL_SCANCODE_LGUI, dinput::DIK_LWIN},
    {SDL_SCANCODE_RGUI, dinput::DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, dinput::DIK_APPS},
    {SDL_SCANCODE_POWER, dinput::DIK_POWER},
    {SDL_SCANCODE_SLEEP, dinput::DIK_SLEEP},
    {SDL_SCANCODE_AC_SEARCH, dinput::DIK_WEBSEARCH},
    {SDL_SCANCODE_AC_BOOKMARKS, dinput::DIK_WEBFAVORITES},
    {SDL_SCANCODE_AC_REFRESH, dinput::DIK_WEBREFRESH},
    {SDL_SCANCODE_AC_STOP, dinput::DIK_WEBSTOP},
    {SDL_SCANCODE_AC_FORWARD, dinput::DIK_WEBFORWARD},
    {SDL_SCANCODE_AC_BACK, dinput::DIK_WEBBACK},
    {SDL_SCANCODE_COMPUTER, dinput::DIK_MYCOMPUTER},
    {SDL_SCANCODE_MAIL, dinput::DIK_MAIL},
    {SDL_SCANCODE_MEDIASELECT, dinput::DIK_MEDIASELECT},
};

// Indexed by scancode; 0 where no code.
std::array<uint8_t, SDL_NUM_SCANCODES> make_scancode_table() {
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (const ScancodeToDik& row : scancode_to_dik_rows) table[row.scancode] = row.code;
    return table;
}

const std::array<uint8_t, SDL_NUM_SCANCODES> scancode_table = make_scancode_table();

} // namespace

uint8_t dik_code(SDL_Scancode scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return scancode_table[scancode];
}

bool is_key_code(uint8_t code) {
    if (code == 0) return false;
    for (const ScancodeToDik& row : scancode_to_dik_rows)
        if (row.code == code) return true;
    return false;
}

} // namespace platform::input
