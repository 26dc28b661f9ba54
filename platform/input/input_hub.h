#pragma once
// The input layer's state, fed from SDL's event queue. SDL is called only
// on the thread that drains the queue: the engine window's (through
// platform::sdl's intake), or, with no window, whoever calls pump(). Every
// other thread reads the snapshots kept here under one mutex; device opens,
// the mouse's relative mode and rumble wait for the next drain.
#include "platform/input/dinput.h"
#include "platform/input/xinput.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::input {

// One joystick the layer has seen; kept after it is detached, so that the
// same device plugged in again keeps its instance GUID.
struct JoystickRecord {
    winapi::GUID instance{};
    winapi::GUID product{};
    std::string name;
    SDL_JoystickGUID sdl_guid{};
    bool game_controller = false;
    bool attached = false;
    // Rises at each attach and detach: a device bound before reads lost.
    uint32_t generation = 0;
    int axes = 0, buttons = 0, hats = 0;
    // Raw state as of the last drain: axes -32768..32767, hats as SDL's bits.
    int16_t axis[8] = {};
    uint8_t hat[4] = {};
    uint8_t button[128] = {};
    // Drain thread only.
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
};

struct PadSlot {
    bool attached = false;
    size_t record = 0;
    xinput::XINPUT_STATE state{};
    // The speeds XInputSetState asked for, and whether SDL has them yet.
    uint16_t low = 0, high = 0;
    bool rumble_pending = false;
    uint64_t armed_at = 0;
};

class InputHub {
public:
    static InputHub& instance();

    // Starts SDL's joystick and game-controller subsystems, opens what is
    // attached and installs the intake. Idempotent; false when SDL refuses.
    bool start();

    // With no engine window draining SDL's queue, drains it here.
    void pump();

    // The intake's three steps (drain thread).
    void before_drain();
    void take(const SDL_Event& event);
    void after_drain();

    std::mutex& mutex() { return _mutex; }

    // Under the mutex.
    bool focused() const { return _focused; }
    uint32_t focus_losses() const { return _focus_losses; }
    // Whether the focus came in the latest drain of SDL's queue.
    bool focus_gained_in_last_drain() const { return _focused && _focus_gain_drain == _drains; }
    // Counts the drains.
    uint64_t drain() const { return _drains; }
    const uint8_t* keys() const { return _keys; }
    // How many times each key went down; a reader that saw a different
    // count last time missed a press, however short.
    const uint32_t* key_presses() const { return _key_presses; }
    // The counts when the window last gained the focus: a press after it is
    // the window's, even one that ended before a device could be acquired.
    const uint32_t* key_presses_at_focus() const { return _key_presses_at_focus; }
    // The mouse's motion and wheel since the last take, and its buttons.
    void take_mouse(dinput::DIMOUSESTATE2& state);
    void clear_mouse_motion();
    std::vector<JoystickRecord>& joysticks() { return _joysticks; }
    PadSlot& pad(size_t user) { return _pads[user]; }
    // Relative mouse mode while an exclusive mouse is acquired.
    void want_relative_mouse(int delta);
    bool relative_mouse_wanted() const { return _relative_wanted > 0; }

    // Whether the product is one SDL opens as a game controller (an XInput pad).
    bool is_xinput_product(const winapi::GUID& product);

    // Test hooks: the clock rumble re-arming reads, and SDL's longest rumble.
    void set_clock(std::function<uint64_t()> milliseconds);
    void set_rumble_limit(uint32_t milliseconds);

private:
    InputHub() = default;
    void open_device(int device_index);
    void close_device(SDL_JoystickID id);
    void refresh_joystick(JoystickRecord& record);
    void refresh_pad(PadSlot& slot, JoystickRecord& record);
    void send_rumble(PadSlot& slot, JoystickRecord& record, uint64_t now);
    uint64_t now() const;

    std::mutex _mutex;
    std::once_flag _started;
    bool _start_ok = false;
    bool _focused = false;
    uint32_t _focus_losses = 0;
    uint64_t _drains = 0;
    uint64_t _focus_gain_drain = ~uint64_t{0};
    uint8_t _keys[256] = {};
    uint32_t _key_presses[256] = {};
    uint32_t _key_presses_at_focus[256] = {};
    int32_t _mouse_x = 0, _mouse_y = 0, _mouse_z = 0;
    uint8_t _mouse_buttons[8] = {};
    std::vector<JoystickRecord> _joysticks;
    PadSlot _pads[xinput::XUSER_MAX_COUNT];
    int _relative_wanted = 0;
    bool _relative_applied = false;
    uint32_t _next_instance = 1;
    std::function<uint64_t()> _clock;
    uint32_t _rumble_limit = 0xFFFF;
};

} // namespace platform::input
