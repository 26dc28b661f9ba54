#pragma once
// The engine's view of one playing sound: the sound engine's instance
// classes implement these operations, scripts hold instances by weak handle
// (a destroyed instance reads as dead) through the class "SoundInstanceBase",
// whose table carries only the standard keys; derived classes add methods.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"

#include "lua.h"

#include <cstdint>

namespace kvl {

class Sound;
class Timer;

class SoundInstance : public ScriptReference<SoundInstance>, public StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 0x41A00A44;
    static constexpr const char* TYPE_NAME = "SoundInstanceBase";

    // Values an operation left on a script stack, first to last index; an
    // empty range is (top + 1, top).
    struct ScriptResults {
        lua_State* L = nullptr;
        int first = 1;
        int last = 0;
        int count() const { return last - first + 1; }
    };

    ~SoundInstance() override;

    virtual void stop() = 0;
    // Whether the instance is alive in the sound world.
    virtual bool is_playing() = 0;
    virtual void pause() = 0;
    virtual void unpause() = 0;
    // Whether its data is loaded and it can start; composite instances wait on it.
    virtual bool is_ready() = 0;
    virtual void loop(bool looping) = 0;
    virtual void set_control(idstring control, float value) = 0;
    virtual void set_control_ramp(idstring control, float start, float end, float duration) = 0;
    virtual float get_control(idstring control) = 0;
    virtual void switch_sound(Sound* sound) = 0;
    // Empty names when nothing was queued.
    virtual idstring last_queued_wave() = 0;
    virtual idstring last_queued_cue() = 0;
    // Pushes the sound's name and its time in seconds.
    virtual ScriptResults offset(lua_State* L) = 0;
    // The callback is the value at the stack index.
    virtual void set_cue_change_callback(lua_State* L, int index) = 0;
    virtual void set_timer(Timer* timer) = 0;
};

} // namespace kvl
