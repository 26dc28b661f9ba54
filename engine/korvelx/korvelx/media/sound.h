#pragma once
// The engine's view of a sound object: a cue placed in the sound world that
// plays instances. Scripts see the interface as "SoundBase" (standard keys
// only); the sound engine's class adds the methods. Operations that take a
// target act on one instance, on every instance (all_instances()) or only on
// instances started later (new_instances()); a null target does nothing.
#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound_instance.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/oobb.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>

namespace kvl {

class Object3D;

class Sound : public ScriptReference<Sound> {
public:
    static constexpr uint32_t TYPE_ID = 0x9D07E0E0;
    static constexpr const char* TYPE_NAME = "SoundBase";

    // The two markers; never registered in a world, told apart by address.
    static SoundInstance* all_instances();
    static SoundInstance* new_instances();

    bool is_script_class(uint32_t id) const override { return id == CanHaveWeakPointer::TYPE_ID; }

    // The started instance, or null.
    virtual SoundInstance* play(lua_State* L, int first, int last) = 0;
    virtual void prime() = 0;
    virtual void stop(int unused, SoundInstance* target) = 0;
    virtual bool is_playing(SoundInstance* target) = 0;
    virtual void pause(SoundInstance* target) = 0;
    virtual void unpause(SoundInstance* target) = 0;
    virtual void set_output(Object3D* object) = 0;
    virtual void set_position(const Vector3& position) = 0;
    virtual void set_rotation(const GQuat& rotation) = 0;
    virtual void set_transform(const Matrix4& transform) = 0;
    virtual void set_velocity(const Vector3& velocity) = 0;
    virtual void set_ambient(bool ambient) = 0;
    virtual void set_control(idstring parameter, float value, SoundInstance* target) = 0;
    virtual void set_control_ramp(idstring parameter, float start, float end, float duration,
                                  SoundInstance* target) = 0;
    virtual float get_control(idstring parameter, SoundInstance* target) = 0;
    virtual void switch_sound(Sound* sound, SoundInstance* target) = 0;
    virtual idstring last_queued_wave(SoundInstance* target) = 0;
    virtual idstring last_queued_cue(SoundInstance* target) = 0;
    virtual SoundInstance::ScriptResults offset(lua_State* L, SoundInstance* target) = 0;
    virtual idstring bank() const = 0;
    virtual idstring cue() const = 0;
    virtual void set_cue_change_callback(lua_State* L, int first, int last) = 0;
    virtual void force_effect(idstring effect) = 0;
    virtual bool is_positioned() const = 0;
    virtual Matrix4 transform() const = 0;
    virtual void set_extent(const Vector3& extent) = 0;
    virtual bool has_extent() const = 0;
    virtual OOBB extent_box() const = 0;
    // Non-zero when the property is refused.
    virtual int set_property(idstring property, lua_State* L, int index) = 0;
};

} // namespace kvl
