#pragma once
// The engine's view of the sound hardware: the one device through which
// sound plays. The sound engine implements it; scripts see it through the
// class "SoundDevice", whose table carries only the standard keys.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/singleton.h"

#include "lua.h"

#include <cstdint>

namespace kvl {

class SoundBank;

class SoundDevice : public ScriptReference<SoundDevice>, public Singleton<SoundDevice> {
public:
    static constexpr uint32_t TYPE_ID = 0x62F88862;
    static constexpr const char* TYPE_NAME = "SoundDevice";

    SoundDevice() { register_instance(this); }
    ~SoundDevice() override = default;

    void on_script_release() override {}

    // Switched off, the device and the sound world stop updating.
    virtual void set_enabled(bool enabled) = 0;
    // Null when no loaded bank has the name.
    virtual SoundBank* find_soundbank(idstring name) = 0;
    // New tables of the loaded banks' names, and of one bank's sound names.
    virtual ScriptRef soundbank_names(lua_State* L) = 0;
    virtual ScriptRef sound_names(idstring bank, lua_State* L) = 0;
    virtual bool has_sound(idstring bank, idstring sound) = 0;
    virtual bool find_sound(idstring name) = 0;
    // Positions from 0, -1 for an unknown name; an index out of range gives the empty name.
    virtual int32_t soundbank_index(idstring name) = 0;
    virtual idstring soundbank_name(int32_t index) = 0;
    virtual int32_t sound_index(idstring name) = 0;
    virtual idstring sound_name(int32_t index) = 0;
    // Bytes of audio data held.
    virtual uint64_t memory_usage() = 0;
    virtual void update(float dt) = 0;
    virtual void hook(void* argument) = 0;
};

} // namespace kvl
