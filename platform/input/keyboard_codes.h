#pragma once
// SDL's scancodes as DirectInput key codes: the keyboard device's one table.
#include <SDL_scancode.h>

#include <cstdint>

namespace platform::input {

// The key's DirectInput code; 0 for a key DirectInput does not name.
uint8_t dik_code(SDL_Scancode scancode);
// Whether some SDL key reads as this code (the keyboard's objects).
bool is_key_code(uint8_t code);

} // namespace platform::input
