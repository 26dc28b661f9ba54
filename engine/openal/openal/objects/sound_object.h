#pragma once
// SoundObject: a cue placed in a sound world. It has its own transform or
// follows a scene object, keeps the control values its later instances
// start with, and plays, stops and steers its instances through the world.
#include "korvelx/media/sound.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <memory>

namespace openal {

class SoundDefinition;
class World;

class SoundObject : public kvl::ScriptReference<SoundObject, kvl::Sound> {
public:
    static constexpr uint32_t TYPE_ID = 0x90172CED;
    static constexpr const char* TYPE_NAME = "SoundObject";
    static void register_script_methods(kvl::script::ClassBinding<SoundObject>& binding);

    // A null definition is resolved from the names (logged when not found).
    SoundObject(World* world, kvl::idstring bank, kvl::idstring cue, SoundDefinition* definition);
    ~SoundObject() override;

    // Script-owned objects go with their last weak reference.
    void set_owned_by_script(bool owned) { _owned_by_script = owned; }
    bool owned_by_script() const { return _owned_by_script; }
    void on_script_release() override;
    // Owned objects push a new script value each time.
    void push(lua_State* L) override;

    kvl::SoundInstance* play(lua_State* L, int first, int last) override;
    void prime() override;
    void stop(int unused, kvl::SoundInstance* target) override;
    bool is_playing(kvl::SoundInstance* target) override;
    void pause(kvl::SoundInstance* target) override;
    void unpause(kvl::SoundInstance* target) override;
    void loop(bool looping, kvl::SoundInstance* target);
    void set_output(kvl::Object3D* object) override;
    void set_position(const kvl::Vector3& position) override;
    void set_rotation(const kvl::GQuat& rotation) override;
    void set_transform(const kvl::Matrix4& transform) override;
    void set_velocity(const kvl::Vector3& velocity) override { _velocity = velocity; }
    void set_ambient(bool ambient) override { _ambient = ambient; }
    void set_control(kvl::idstring parameter, float value, kvl::SoundInstance* target) override;
    void set_control_ramp(kvl::idstring parameter, float start, float end, float duration,
                          kvl::SoundInstance* target) override;
    float get_control(kvl::idstring parameter, kvl::SoundInstance* target) override;
    void switch_sound(kvl::Sound* sound, kvl::SoundInstance* target) override;
    kvl::idstring last_queued_wave(kvl::SoundInstance* target) override;
    kvl::idstring last_queued_cue(kvl::SoundInstance* target) override;
    kvl::SoundInstance::ScriptResults offset(lua_State* L, kvl::SoundInstance* target) override;
    kvl::idstring bank() const override { return _bank; }
    kvl::idstring cue() const override { return _cue; }
    void set_cue_change_callback(lua_State* L, int first, int last) override;
    void force_effect(kvl::idstring effect) override { _forced_effect = effect; }
    bool is_positioned() const override;
    kvl::Matrix4 transform() const override;
    void set_extent(const kvl::Vector3& extent) override { _extent = extent; }
    bool has_extent() const override;
    kvl::OOBB extent_box() const override;
    int set_property(kvl::idstring property, lua_State* L, int index) override;

    // Moves an own transform by velocity x the "game" frame delta, once per
    // world frame; called before an instance reads the position.
    void integrate_velocity();
    // The point of the object nearest to the point: of the extent box when it
    // has one, else its position.
    kvl::Vector3 nearest_point(const kvl::Vector3& point) const;

    World& world() const { return *_world; }
    SoundDefinition* definition() const { return _definition; }
    float gain() const { return _gain; }
    float pitch() const { return _pitch; }
    float crossfade() const { return _crossfade; }
    float t() const { return _t; }
    kvl::idstring forced_effect() const { return _forced_effect; }
    const kvl::ScriptRef& cue_change_callback() const { return _cue_change_callback; }
    void* ignored_unit() const { return _ignored_unit; }
    // What "ignore_occluder" stores, for the application's own objects.
    void set_ignored_unit(kvl::ScriptReferenceBase* unit) { _ignored_unit = unit; }
    // Made on first use, or given the new cue.
    SoundObject* echo_object(kvl::idstring echo_cue);

private:
    void resolve_definition();

    World* _world;
    kvl::idstring _bank;
    kvl::idstring _cue;
    SoundDefinition* _definition;
    bool _own_transform = false;
    kvl::Matrix4 _transform = kvl::Matrix4::identity();
    kvl::WeakPointer<kvl::Object3D> _output;
    kvl::Vector3 _extent;
    kvl::Vector3 _velocity;
    float _gain = 1.0f;
    float _pitch = 1.0f;
    float _crossfade = 0.0f;
    float _t = 0.0f;
    float _lf_gain = 1.0f;
    float _hf_gain = 1.0f;
    kvl::idstring _forced_effect;
    std::unique_ptr<SoundObject> _echo_object;
    bool _ambient = false;
    uint32_t _velocity_stamp = 0;
    kvl::ScriptRef _cue_change_callback;
    void* _ignored_unit = nullptr;
    bool _owned_by_script = false;
};

} // namespace openal
