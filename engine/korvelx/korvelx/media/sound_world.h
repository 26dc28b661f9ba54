#pragma once
// The engine's view of the sound world: where sound objects play, heard by
// listeners, mixed through categories. The sound engine implements it; the
// application makes one after the sound device and registers it here.
#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/singleton.h"

#include "lua.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class Object3D;
class SoundInstance;

class SoundWorld : public ScriptReference<SoundWorld>, public Singleton<SoundWorld> {
public:
    static constexpr uint32_t TYPE_ID = 0xF2B056FE;
    static constexpr const char* TYPE_NAME = "SoundWorld";

    SoundWorld() = default;
    ~SoundWorld() override = default;

    // The application's world is the one instance; a second world (the
    // loading screen's) is not registered.
    void register_as_instance() { register_instance(this); }

    bool is_script_class(uint32_t id) const override { return id == CanHaveWeakPointer::TYPE_ID; }
    void on_script_release() override {}

    virtual void take_voices(int32_t count) = 0;
    virtual void release_voices() = 0;
    virtual void update(float dt) = 0;
    virtual void stop_all() = 0;
    // New sound objects, or null (the messages are the world's).
    virtual Sound* make_bank(idstring bank, idstring cue) = 0;
    virtual Sound* make(idstring cue) = 0;
    virtual void set_volume(idstring category, float decibels) = 0;
    virtual float get_volume(idstring category) = 0;
    virtual void clear_listeners() = 0;
    // Null orientation and occlusion sources stand for the distance source.
    virtual uint32_t add_listener(Object3D* distance, Object3D* orientation, Object3D* occlusion) = 0;
    virtual void set_listener(uint32_t id, Object3D* distance, Object3D* orientation, Object3D* occlusion) = 0;
    virtual void set_listener_enabled(uint32_t id, bool enabled) = 0;
    virtual void remove_listener(uint32_t id) = 0;
    // Pushes the three sources; nothing for an unknown id. Answers the count.
    virtual int listener(lua_State* L, uint32_t id) = 0;
    virtual void set_listener_parameter(uint32_t id, const std::string& key, const std::string& value) = 0;
    virtual std::string listener_parameter(uint32_t id, const std::string& key) = 0;
    // Pushes one table of the enabled listeners.
    virtual int listeners(lua_State* L) = 0;
    virtual void set_control(idstring category, idstring parameter, float value) = 0;
    virtual float get_control(idstring category, idstring parameter) = 0;
    virtual void set_control_ramp(idstring category, idstring parameter, float start, float end, float duration) = 0;
    virtual void set_environment(idstring name) = 0;
    virtual void set_environment_blend(idstring a, idstring b, float factor) = 0;
    virtual void blend_environment(idstring name, float time) = 0;
    virtual int32_t num_environments() = 0;
    virtual idstring environment_name(int32_t index) = 0;
    virtual float environment_parameter(idstring environment, idstring parameter) = 0;
    virtual void set_occlusion_range(float near_distance, float far_distance) = 0;
    virtual void set_occlusion_slot_mask(lua_State* L, int first, int last) = 0;
    // Null when the instance is not registered here.
    virtual Sound* sound_of_instance(SoundInstance* instance) = 0;
    virtual void debug_render() = 0;
    virtual void collect_looping_sounds(std::vector<Sound*>& out) = 0;
    // Pushes the list of sound objects; answers the count of results.
    virtual int playing_in_sphere(lua_State* L, int first, int last) = 0;
    virtual void reset_occlusion() = 0;
    virtual void set_falloff(float exponent, float scale) = 0;
};

} // namespace kvl
