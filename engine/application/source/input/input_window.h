#pragma once
// What the devices read of the game window: its focus and its handle for
// the cooperative level.

namespace input_window {

// True without an application or without a window, else the window's focus.
bool focused();
// The window the devices cooperate with (its SDL window); null without one.
void* handle();
// The context setting "disable_windows_key" (true without an application).
bool disable_windows_key();

} // namespace input_window
