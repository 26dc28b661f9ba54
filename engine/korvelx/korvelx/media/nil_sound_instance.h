#pragma once
// The silent sound instance: every operation does nothing and answers as an
// instance that is not playing, is ready, has no queued sound and no offset.
// The sound engine uses its objects as markers ("all instances", "new
// instances") and never hands them out.
#include "korvelx/media/sound_instance.h"

namespace kvl {

class NilSoundInstance : public SoundInstance {
public:
    void stop() override {}
    bool is_playing() override { return false; }
    void pause() override {}
    void unpause() override {}
    bool is_ready() override { return true; }
    void loop(bool) override {}
    void set_control(idstring, float) override {}
    void set_control_ramp(idstring, float, float, float) override {}
    float get_control(idstring) override { return 0.0f; }
    void switch_sound(Sound*) override {}
    idstring last_queued_wave() override { return idstring(); }
    idstring last_queued_cue() override { return idstring(); }
    ScriptResults offset(lua_State* L) override;
    void set_cue_change_callback(lua_State*, int) override {}
    void set_timer(Timer*) override {}
};

} // namespace kvl
