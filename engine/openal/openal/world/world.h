#pragma once
// World: the sound world over the device. It borrows voices from the device,
// keeps the instances started through it (by instance and by sound object),
// the listeners, its own categories and the ramps, and is updated once per
// frame after the device.
#include "openal/world/category.h"
#include "openal/world/category_ramp.h"
#include "openal/world/event_queue.h"
#include "openal/world/listener_set.h"
#include "openal/world/occlusion_manager.h"
#include "openal/world/world_instance.h"

#include "korvelx/media/sound_world.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kvl {
class LineObject3D;
} // namespace kvl

namespace openal {

class AmbientInstance;
class Device;
class SoundDefinition;
class SoundObject;
struct PlayOptions;
class Source;
class Wave;

class World : public kvl::ScriptReference<World, kvl::SoundWorld> {
public:
    static constexpr uint32_t TYPE_ID = 0x2B327340;
    static constexpr const char* TYPE_NAME = "SoundWorld";
    static void register_script_methods(kvl::script::ClassBinding<World>& binding);

    // Any hook may be null; hooks null as a whole means none at all.
    World(Device* device, const OcclusionHooks* hooks);
    ~World() override;

    void take_voices(int32_t count) override;
    void release_voices() override;
    void update(float dt) override;
    void stop_all() override;
    kvl::Sound* make_bank(kvl::idstring bank, kvl::idstring cue) override;
    kvl::Sound* make(kvl::idstring cue) override;
    void set_volume(kvl::idstring category, float decibels) override;
    float get_volume(kvl::idstring category) override;
    void clear_listeners() override { _listeners.clear(); }
    uint32_t add_listener(kvl::Object3D* distance, kvl::Object3D* orientation, kvl::Object3D* occlusion) override {
        return _listeners.add(distance, orientation, occlusion);
    }
    void set_listener(uint32_t id, kvl::Object3D* distance, kvl::Object3D* orientation,
                      kvl::Object3D* occlusion) override {
        _listeners.set(id, distance, orientation, occlusion);
    }
    void set_listener_enabled(uint32_t id, bool enabled) override { _listeners.set_enabled(id, enabled); }
    void remove_listener(uint32_t id) override { _listeners.remove(id); }
    int listener(lua_State* L, uint32_t id) override;
    void set_listener_parameter(uint32_t id, const std::string& key, const std::string& value) override;
    std::string listener_parameter(uint32_t id, const std::string& key) override;
    int listeners(lua_State* L) override;
    void set_control(kvl::idstring category, kvl::idstring parameter, float value) override;
    float get_control(kvl::idstring category, kvl::idstring parameter) override;
    void set_control_ramp(kvl::idstring category, kvl::idstring parameter, float start, float end,
                          float duration) override {
        ramp_category_parameter(category, parameter, start, end, duration);
    }
    void set_environment(kvl::idstring name) override;
    void set_environment_blend(kvl::idstring a, kvl::idstring b, float factor) override;
    void blend_environment(kvl::idstring name, float time) override;
    int32_t num_environments() override;
    kvl::idstring environment_name(int32_t index) override;
    float environment_parameter(kvl::idstring environment, kvl::idstring parameter) override;
    void set_occlusion_range(float near_distance, float far_distance) override {
        _occlusion->set_range(near_distance, far_distance);
    }
    void set_occlusion_slot_mask(lua_State* L, int first, int last) override {
        _occlusion->set_mask_from_script(L, first, last);
    }
    kvl::Sound* sound_of_instance(kvl::SoundInstance* instance) override;
    // With "show_sound" on: every instance draws itself, and ambient entries
    // near the nearest listener show their range as a sphere.
    void debug_render() override;
    void collect_looping_sounds(std::vector<kvl::Sound*>& out) override;
    int playing_in_sphere(lua_State* L, int first, int last) override;
    void reset_occlusion() override { _occlusion->reset(); }
    void set_falloff(float exponent, float scale) override;

    // Makes the object the one listener; nothing when it already is.
    void listen_only_to(kvl::Object3D* object);
    void copy_listeners(const World& other) { _listeners.copy_from(other._listeners); }
    ListenerSet& listener_set() { return _listeners; }

    // The cue's definition: in the named bank, or the first bank that has it
    // for the empty bank name.
    SoundDefinition* find_definition(kvl::idstring bank, kvl::idstring cue) const;
    // Whether a play would start: the sound does not attenuate, loops, or
    // is within its zero distance of the nearest listener (an unpositioned
    // object, or one with no listener, counts as infinitely far).
    bool in_range(SoundObject& sound, const SoundDefinition& definition);
    // The started instance, or none (out of range, no voice, nothing to
    // make): the object's own definition, or another one on the object (a
    // composite's children).
    kvl::SoundInstance* play(SoundObject* sound, PlayOptions& options);
    kvl::SoundInstance* play(SoundObject* sound, SoundDefinition* definition, PlayOptions& options);
    // A voice for the definition: a free one, or one stolen from a weaker
    // instance; none when the request is the weakest.
    Source* allocate_source(SoundObject* sound, SoundDefinition* definition, Source* excluded, bool steal_by_distance);
    // Makes the instance of the definition on the voice and registers it
    // with the definition as both its played and its owner definition.
    kvl::SoundInstance* start_instance(SoundObject* sound, SoundDefinition* definition, Source* source,
                                       const PlayOptions& options);
    // Steps 2 to 4 of a start: the instance under its sound object and
    // category (a registered one fails "Duplicate instance id"), then its
    // echo when the owner definition names one and a listener hears it. The
    // played definition's own loop flag makes the object a looping sound.
    void register_instance(kvl::Sound* sound, kvl::SoundInstance* instance, kvl::idstring category,
                           const SoundDefinition* played = nullptr, const SoundDefinition* owner = nullptr);
    // The first registered instance playing the definition whose positioned
    // object stands exactly at the point; null when none does.
    kvl::SoundInstance* instance_at(const SoundDefinition* played, const kvl::Vector3& point) const;
    // Whether a registered instance, in map order, uses the wave.
    bool uses_wave(const Wave& wave) const;
    bool is_registered(const kvl::SoundInstance* instance) const {
        return _instance_map.count(const_cast<kvl::SoundInstance*>(instance)) != 0;
    }
    // Act only while the world holds the instance: composites reach their
    // children through these, since the world may have removed them.
    void pause_instance(kvl::SoundInstance* instance);
    void unpause_instance(kvl::SoundInstance* instance);
    void set_instance_loop(kvl::SoundInstance* instance, bool looping);
    void set_instance_control(kvl::SoundInstance* instance, kvl::idstring control, float value);

    // The object's ambient entry, made on first use; null for an object
    // that is not positioned.
    AmbientInstance* ambient_entry(SoundObject& sound);
    // Removes the object's entry and the instance playing for it.
    void remove_ambient(kvl::Sound* sound);
    const std::vector<std::unique_ptr<AmbientInstance>>& ambient_entries() const { return _ambient; }

    // Places the echo of a registered instance and queues its play.
    void place_echo(SoundObject& sound, kvl::SoundInstance* instance, const SoundDefinition& owner);
    // Queues the removal of a registered instance after the seconds.
    void stop_after(kvl::SoundInstance* instance, float seconds);
    // Gives the instance's pending events a stop time of seconds minus their time left.
    void stop_events_after(const kvl::SoundInstance* instance, float seconds);

    // Where debug_render draws, and the flag that lets it; either may be null.
    void set_debug_view(kvl::LineObject3D* lines, const bool* show_sound) {
        _debug_lines = lines;
        _show_sound = show_sound;
    }
    // Calls the function with every instance of the object, in order.
    void visit_instances(kvl::Sound* sound, const std::function<void(kvl::SoundInstance&)>& visit);

    // Destroys the object's instances at once.
    void stop_sound(kvl::Sound* sound);
    void remove_instance(kvl::SoundInstance* instance);
    // Brackets a script call made from inside an instance (its cue change
    // callback): the script may stop that very instance, which is then
    // taken out at once but deleted only once no such call runs.
    void begin_instance_script_call() { ++_instance_script_calls; }
    void end_instance_script_call();
    // The operations over every instance of one sound object.
    void pause(kvl::Sound* sound);
    void unpause(kvl::Sound* sound);
    void loop(kvl::Sound* sound, bool looping);
    void set_control(kvl::Sound* sound, kvl::idstring control, float value);
    void switch_sound(kvl::Sound* sound, kvl::Sound* to);
    bool has_instances(kvl::Sound* sound) const { return _instances_by_sound.count(sound) != 0; }
    // Of the object's first instance; null when it has none.
    kvl::SoundInstance* first_instance(kvl::Sound* sound) const;
    // Pauses or resumes every instance whose category it is.
    void pause_category(kvl::idstring category);
    void unpause_category(kvl::idstring category);

    // Found or made with the default values.
    Category& category(kvl::idstring name);
    const CategoryTable& categories() const { return _categories; }
    void ramp_category_parameter(kvl::idstring category, kvl::idstring parameter, float start, float end, float time);
    // Replaces the ramp of the same target, control and owner.
    void ramp_control(kvl::Sound* target, kvl::idstring control, float start, float end, float time,
                      kvl::SoundInstance* owner);
    void update_category_ramps();
    const std::vector<CategoryRamp>& ramps() const { return _ramps; }
    // Drops every ramp of the object (it is being destroyed).
    void remove_ramps(kvl::Sound* target);

    // Distance from the object to the nearest enabled listener: 0 for an
    // unpositioned object, the largest float with no listener.
    float distance(const kvl::Sound& sound);
    // The falloff curve: clamp(x^exponent * scale, 0, 1).
    float falloff(float x) const;

    // Every live sound object of the world; those that scripts own go with it.
    void add_object(SoundObject* object) { _objects.push_back(object); }
    void remove_object(SoundObject* object);
    size_t object_count() const { return _objects.size(); }

    Device& device() const { return *_device; }
    const std::vector<Source*>& voices() const { return _voices; }
    EventQueue& events() { return _events; }
    OcclusionManager& occlusion() { return *_occlusion; }
    uint32_t frame() const { return _frame; }
    float time() const { return _time; }
    float delta() const { return _delta; }
    float ramp_time() const { return _ramp_time; }

private:
    // Time and delta of "game_animation", the ramp time of "wall_running".
    void sample_clocks();
    // Step 4 of the update: every registered instance once; the finished go.
    void update_instances();
    // Up to 30 ambient entries a frame, round robin.
    void update_ambient();
    void update_ambient_entry(AmbientInstance& entry, bool heard);
    // Removes the entry's instance when it is still registered.
    void drop_current(AmbientInstance& entry);
    void apply_ramp(const CategoryRamp& ramp, float value);
    // The one place a ramp record is made: a category's (target null) or an
    // object's control for its owner instance (null: every instance).
    void append_ramp(kvl::Sound* target, Category* category, kvl::idstring parameter, float start, float end,
                     float time, kvl::SoundInstance* owner);

    Device* _device;
    std::vector<Source*> _voices;
    std::map<kvl::SoundInstance*, kvl::SoundInstance*> _instance_map;
    std::multimap<kvl::Sound*, kvl::SoundInstance*> _instances_by_sound;
    struct InstanceRecord {
        kvl::idstring category;
        const SoundDefinition* played = nullptr;
    };
    std::map<kvl::SoundInstance*, InstanceRecord> _instance_records;
    std::vector<kvl::SoundInstance*> _dying;
    int32_t _instance_script_calls = 0;
    // Removed while a script call of an instance ran; deleted after it, or
    // after the update that made the call.
    std::vector<kvl::SoundInstance*> _deferred_deletions;
    void delete_instance(kvl::SoundInstance* instance);
    void flush_deferred_deletions();
    float _time = 0.0f;
    float _delta = 0.0f;
    float _ramp_time = 0.0f;
    std::vector<CategoryRamp> _ramps;
    EventQueue _events;
    std::vector<std::unique_ptr<AmbientInstance>> _ambient;
    uint32_t _ambient_cursor = 0;
    uint32_t _frame = 0;
    ListenerSet _listeners;
    float _falloff_exponent = 2.0f;
    float _falloff_scale = 0.02f;
    std::unique_ptr<OcclusionManager> _occlusion;
    CategoryTable _categories;
    std::vector<SoundObject*> _objects;
    kvl::LineObject3D* _debug_lines = nullptr;
    const bool* _show_sound = nullptr;
};

} // namespace openal
