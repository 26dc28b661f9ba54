#pragma once
// The keyboard's button names by key code.
#include <cstdint>

struct KeyboardButtonName {
    uint8_t code;
    const char* name;
};

// Every named key; codes without a name are buttons with the empty name.
const KeyboardButtonName* keyboard_button_names(int& count);
