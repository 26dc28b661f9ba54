#pragma once
// One unit's side of a shared state machine: the state playing in each
// segment with its run-time record, this unit's values of the machine's
// globals, the modifiers its states want, the segment mute counts, the
// groups a playing state no longer blocks, and the trigger actions waiting
// to run. It drives the blender of the unit's scene-model animator.
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_machine.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct lua_State;
class Unit;

namespace animation {

class AnimatableSet;
class AnimationBlender;
class AnimationSet;
class Modifier;
class ModifierInstance;
class StateMachine;
class Trigger;
class UnitTrigger;

struct ModifierRequest {
    enum Mode : int32_t { FORBIDDEN = 0, ALLOWED = 1, FORCED = 2 };

    Modifier* _definition = nullptr;
    std::unique_ptr<ModifierInstance> _instance;
    uint8_t _active = 0;
    int32_t _wanted_count = 0;
    int32_t _mode = ALLOWED;
    uint8_t _blend_given = 0;
    float _blend_time = 0.0f;

    bool wanted() const { return _mode == FORCED || (_mode == ALLOWED && _wanted_count >= 1); }
};

class StateMachineInstance : public kvl::ScriptReference<StateMachineInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xD7F5EE61;
    static constexpr const char* TYPE_NAME = "StateMachineInstance";

    static void register_script_methods(kvl::script::ClassBinding<StateMachineInstance>& binding);

    // Null, after the line that says why, for a unit without a scene model
    // or whose scene model has no animator: the instance cannot work
    // without them.
    static std::unique_ptr<StateMachineInstance> create(StateMachine* machine, Unit* unit);
    ~StateMachineInstance() override;
    StateMachineInstance(const StateMachineInstance&) = delete;
    StateMachineInstance& operator=(const StateMachineInstance&) = delete;

    void update(float time_step);
    void fire_pending_actions();
    // Runs before the next fire_pending_actions that follows.
    void queue_action(std::function<void()> action) { _pending_actions.push_back(std::move(action)); }

    kvl::idstring play(kvl::idstring state);
    kvl::idstring play_redirect(kvl::idstring redirect);
    kvl::idstring play_raw(kvl::idstring name, lua_State* L, int index);

    void stop_segment(int32_t segment);
    void reset();
    void mute_segment(int32_t segment);
    void unmute_segment(int32_t segment);
    // Segments out of range read as idle.
    State* segment_state(int32_t segment) const;
    float segment_real_time(int32_t segment) const;
    float segment_relative_time(int32_t segment) const;
    bool segment_muted(int32_t segment) const;
    void set_animation_time_all_segments(float fraction);

    // Acting on the first segment, from 0 up, that plays the state.
    void set_speed(const std::string& state, float speed);
    void set_speed_soft(const std::string& state, float target, float factor);
    float get_speed(const std::string& state);
    void set_parameter(kvl::idstring state, const std::string& variable, float value);
    void set_parameter_soft(kvl::idstring state, const std::string& variable, float target, float factor);
    float get_parameter(const std::string& state, const std::string& variable);
    void set_global(const std::string& name, float value);
    void set_global_soft(const std::string& name, float target, float factor);
    float get_global(const std::string& name);

    // The request of the modifier the animatable set files under the name,
    // made on first use; null when there is no such modifier.
    ModifierRequest* modifier_request(kvl::idstring name);
    void force_modifier(kvl::idstring name);
    void allow_modifier(kvl::idstring name);
    void forbid_modifier(kvl::idstring name);
    void set_modifier_blend(kvl::idstring name, float time);
    ModifierInstance* get_modifier(kvl::idstring name);
    std::vector<kvl::idstring> enabled_modifiers() const;

    bool is_unblocked(kvl::idstring state, const std::vector<kvl::idstring>& group) const;
    void unblock_group(kvl::idstring state, const std::vector<kvl::idstring>& group);
    void clear_unblocks_for(kvl::idstring state);

    void set_callback_object(const kvl::ScriptRef& object) { _callback_object = object; }
    const kvl::ScriptRef& callback_object() const { return _callback_object; }
    bool enabled() const { return _enabled != 0; }
    void set_enabled(bool on) { _enabled = on; }
    bool blocking_disabled() const { return _blocking_disabled != 0; }
    void disable_blocking(bool on) { _blocking_disabled = on; }
    bool exit_keys_disabled() const { return _exit_keys_disabled != 0; }
    void disable_exit_keys(bool on) { _exit_keys_disabled = on; }
    bool root_blending() const;
    void set_root_blending(bool on);
    bool instant_blending(kvl::idstring animatable) const;
    void set_instant_blending(kvl::idstring animatable, bool on);

    // The position among the machine's state names, -1 when absent.
    int32_t state_name_to_index(kvl::idstring name) const;
    // The empty name for a position out of range.
    kvl::idstring index_to_state_name(int32_t index) const;

    Unit* unit() const { return _unit; }
    StateMachine* state_machine() const { return _state_machine; }
    AnimationSet* animation_set() const { return _animation_set; }
    const AnimatableSet* animatables() const { return _animatables; }
    AnimationBlender& blender() const { return *_blender; }
    // What states and animations fire their keys to.
    Trigger* trigger() const;
    const std::vector<State*>& states() const { return _states; }
    std::vector<StateInstance>& instances() { return _instances; }
    const std::vector<StateInstance>& instances() const { return _instances; }
    const std::vector<int32_t>& segment_mutes() const { return _segment_mutes; }
    const std::vector<std::unique_ptr<ModifierRequest>>& modifier_requests() const { return _modifier_requests; }
    size_t pending_action_count() const { return _pending_actions.size(); }

    // The play requests' working state (see the play request code).
    uint8_t _updating = 0;
    State* _deferred_state = nullptr;
    float _deferred_start = 0.0f;
    float _deferred_delay = 0.0f;
    uint8_t _first_play = 1;
    std::vector<State*> _states;

private:
    StateMachineInstance(StateMachine* machine, Unit* unit, AnimationSet* animation_set,
                         AnimationBlender* blender);
    bool valid_segment(int32_t segment) const {
        return segment >= 0 && static_cast<size_t>(segment) < _states.size();
    }
    // The first segment playing the named state (looked up with its line),
    // or -1.
    int32_t segment_playing(kvl::idstring state);
    void switch_segments();
    void switch_modifiers();
    void update_states(float time_step);

    std::vector<std::function<void()>> _pending_actions;
    std::unique_ptr<UnitTrigger> _trigger;
    Unit* _unit;
    AnimationSet* _animation_set;
    const AnimatableSet* _animatables;
    AnimationBlender* _blender;
    StateMachine* _state_machine;
    std::vector<StateInstance> _instances;
    uint8_t _blocking_disabled = 0;
    uint8_t _exit_keys_disabled = 0;
    std::vector<int32_t> _segment_mutes;
    std::vector<std::unique_ptr<ModifierRequest>> _modifier_requests;
    std::vector<StateMachineGlobal> _globals;
    uint8_t _enabled = 1;
    kvl::ScriptRef _callback_object;
    std::map<kvl::idstring, std::set<std::vector<kvl::idstring>>> _unblocks;
};

} // namespace animation
