#pragma once
// AmbientInstance: the handle of one ambient entry of the world. The world
// starts and stops the entry's instance by the listener's distance; the
// handle forwards to whichever instance plays at the moment.
#include "openal/instances/instance_class_binders.h"
#include "openal/instances/instance_script_methods.h"

#include "korvelx/media/sound_instance.h"
#include "korvelx/utility/threads/weak_pointer.h"

namespace openal {

class SoundDefinition;
class SoundObject;
class World;

class AmbientInstance;

} // namespace openal

OPENAL_INSTALLED_CLASS_BINDER(openal::AmbientInstance, kvl::SoundInstance)

namespace openal {

class AmbientInstance : public kvl::ScriptReference<AmbientInstance, kvl::SoundInstance> {
public:
    static constexpr uint32_t TYPE_ID = 3260336605u;
    static constexpr const char* TYPE_NAME = "AmbientInstance";
    // The instance methods, converting self to the ambient handle.
    static void add_script_methods(kvl::script::ClassBinding<AmbientInstance>& binding) {
        instance_script::add<AmbientInstance>(binding);
    }
    static void register_script_methods(kvl::script::ClassBinding<AmbientInstance>& binding) {
        add_script_methods(binding);
    }

    AmbientInstance(World* world, SoundObject* sound, SoundDefinition* definition)
        : _world(world), _sound(sound), _definition(definition) {}

    // Removes the entry from the world, and with it this handle.
    void stop() override;
    bool is_playing() override { return current() != nullptr; }
    void pause() override;
    void unpause() override;
    bool is_ready() override;
    void loop(bool looping) override;
    void set_control(kvl::idstring control, float value) override;
    void set_control_ramp(kvl::idstring control, float start, float end, float duration) override;
    float get_control(kvl::idstring control) override;
    void switch_sound(kvl::Sound*) override {}
    kvl::idstring last_queued_wave() override { return kvl::idstring(); }
    kvl::idstring last_queued_cue() override { return kvl::idstring(); }
    ScriptResults offset(lua_State* L) override;
    void set_cue_change_callback(lua_State*, int) override {}
    void set_timer(kvl::Timer*) override {}

    SoundObject* sound_object() const { return _sound; }
    SoundDefinition* definition() const { return _definition; }
    // The instance playing for the entry; null when none is, or it is gone.
    kvl::SoundInstance* current() const { return _current.get(); }
    // Whether a link was set, even to an instance now gone.
    bool linked() const { return _current.proxy() != nullptr; }
    void set_current(kvl::SoundInstance* instance) { _current.set(instance); }
    void clear_current() { _current.reset(); }
    float checked_at() const { return _checked_at; }
    void set_checked_at(float time) { _checked_at = time; }

private:
    World* _world;
    SoundObject* _sound;
    SoundDefinition* _definition;
    kvl::WeakPointer<kvl::SoundInstance> _current;
    float _checked_at = 0.0f;
};

} // namespace openal
