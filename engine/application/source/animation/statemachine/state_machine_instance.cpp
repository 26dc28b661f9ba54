#include "animation/statemachine/state_machine_instance.h"

#include "animation/blending/animation_blender.h"
#include "animation/blending/animator.h"
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation_manager.h"
#include "animation/definitions/animation_set.h"
#include "animation/modifiers/modifier.h"
#include "animation/modifiers/offset_animation_modifier.h"
#include "animation/triggers/trigger.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>

namespace animation {

std::unique_ptr<StateMachineInstance> StateMachineInstance::create(StateMachine* machine, Unit* unit) {
    SceneModel* model = unit->scene_model();
    if (model == nullptr) {
        kvl::log_err << "[AnimationStateMachine] Unit " << unit->name()
                     << "'s scene model must be defined before state machine." << std::endl;
        return nullptr;
    }
    SceneModelAnimator* animator = model->animator();
    if (animator == nullptr) {
        kvl::log_err << "[AnimationStateMachine] Unit " << unit->name()
                     << " has a state machine, but the scene model has no animation set." << std::endl;
        return nullptr;
    }
    return std::unique_ptr<StateMachineInstance>(
        new StateMachineInstance(machine, unit, animator->animation_set(), &animator->blender()));
}

StateMachineInstance::StateMachineInstance(StateMachine* machine, Unit* unit, AnimationSet* animation_set,
                                           AnimationBlender* blender)
    : _unit(unit), _animation_set(animation_set), _animatables(animation_set->animatable_set()),
      _blender(blender), _state_machine(machine) {
    _trigger = std::make_unique<UnitTrigger>(unit, this);
    _blender->set_trigger_target(_trigger.get());
    const size_t segments = machine->segments().size();
    _states.assign(segments, nullptr);
    _instances.reserve(segments);
    for (size_t i = 0; i < segments; ++i)
        _instances.emplace_back(this);
    _segment_mutes.assign(segments, 0);
    _globals = machine->globals();
    for (kvl::idstring name : machine->default_states())
        if (State* state = machine->find_state(*this, name, true))
            machine->play(*this, state, 0.0f, 0.0f);
}

StateMachineInstance::~StateMachineInstance() {
    // The blender lets go of the request instances before they go.
    _blender->clear();
    _blender->set_trigger_target(nullptr);
    _modifier_requests.clear();
}

Trigger* StateMachineInstance::trigger() const { return _trigger.get(); }

void StateMachineInstance::update(float time_step) {
    if (!_enabled)
        return;
    kvl::Expression& environment = _state_machine->environment();
    for (const StateMachineGlobal& global : _globals)
        environment.set_variable(global.variable, global.value);
    switch_segments();
    switch_modifiers();
    update_states(time_step);
}

void StateMachineInstance::switch_segments() {
    for (size_t i = 0; i < _states.size(); ++i) {
        State* state = _states[i];
        if (state == nullptr)
            continue;
        StateInstance& instance = _instances[i];
        if (instance.wants_transition()) {
            State* target = instance._switch_due ? instance._next_state : instance._exit_state;
            const uint8_t blocking = _blocking_disabled;
            // An exit the state reached is taken whatever blocks it.
            if (instance._exit_reached)
                _blocking_disabled = 1;
            try {
                _state_machine->play(*this, target, 0.0f, instance._switch_start);
            } catch (...) {
                _blocking_disabled = blocking;
                throw;
            }
            _blocking_disabled = blocking;
        } else if (instance._end_reached) {
            bool lower = false;
            for (int32_t below = 0; below < state->segments().front() && !lower; ++below)
                lower = _states[static_cast<size_t>(below)] != nullptr;
            if (lower) {
                state->exit(instance, nullptr);
                _states[i] = nullptr;
            } else {
                kvl::log_wrn << "[AnimationStateMachine] Cannot exit from " << state->name() << " because there "
                             << "is no lower state playing." << std::endl;
            }
        }
    }
}

void StateMachineInstance::switch_modifiers() {
    for (const auto& request : _modifier_requests) {
        const float blend = request->_blend_given ? request->_blend_time : USE_DEFAULT_TIME;
        if (request->wanted() && !request->_active) {
            request->_instance->reset();
            _blender->add_modifier(request->_instance.get(), blend, false);
            request->_active = 1;
        } else if (!request->wanted() && request->_active) {
            _blender->blend_out_modifier(request->_definition, blend);
            request->_active = 0;
        }
        request->_blend_given = 0;
    }
}

void StateMachineInstance::update_states(float time_step) {
    _updating = 1;
    _deferred_state = nullptr;
    try {
        for (size_t i = 0; i < _states.size(); ++i)
            if (_states[i] != nullptr)
                _states[i]->update(_instances[i], time_step);
    } catch (...) {
        _updating = 0;
        throw;
    }
    _updating = 0;
    if (_deferred_state != nullptr)
        _state_machine->play(*this, _deferred_state, 0.0f, 0.0f);
}

void StateMachineInstance::fire_pending_actions() {
    if (_pending_actions.empty())
        return;
    // Actions these queue wait for the next call.
    std::vector<std::function<void()>> actions;
    actions.swap(_pending_actions);
    for (auto& action : actions)
        action();
}

kvl::idstring StateMachineInstance::play(kvl::idstring name) {
    if (!_enabled)
        return {};
    State* state = _state_machine->find_state(*this, name, true);
    if (state == nullptr)
        return {};
    State* result = _state_machine->play(*this, state, 0.0f, 0.0f);
    return result ? result->name() : kvl::idstring();
}

kvl::idstring StateMachineInstance::play_redirect(kvl::idstring name) {
    if (!_enabled)
        return {};
    State* result = _state_machine->redirect(*this, name, 0.0f, 0.0f);
    return result ? result->name() : kvl::idstring();
}

kvl::idstring StateMachineInstance::play_raw(kvl::idstring name, lua_State* L, int index) {
    if (!_enabled)
        return {};
    State* result = _state_machine->play_raw(*this, name, L, index);
    return result ? result->name() : kvl::idstring();
}

void StateMachineInstance::stop_segment(int32_t segment) {
    if (!valid_segment(segment))
        return;
    const auto i = static_cast<size_t>(segment);
    if (State* state = _states[i]) {
        state->exit(_instances[i], nullptr);
        _states[i] = nullptr;
    }
}

void StateMachineInstance::reset() {
    for (size_t i = 0; i < _states.size(); ++i)
        stop_segment(static_cast<int32_t>(i));
    _blender->clear();
    // The blender dropped the modifier instances it held.
    for (const auto& request : _modifier_requests)
        request->_active = 0;
}

void StateMachineInstance::mute_segment(int32_t segment) {
    if (!valid_segment(segment))
        return;
    const auto i = static_cast<size_t>(segment);
    if (++_segment_mutes[i] == 1 && _states[i] != nullptr && !_instances[i]._muted)
        _states[i]->mute(_instances[i]);
}

void StateMachineInstance::unmute_segment(int32_t segment) {
    if (!valid_segment(segment))
        return;
    const auto i = static_cast<size_t>(segment);
    if (--_segment_mutes[i] == 0 && _states[i] != nullptr && _instances[i]._muted)
        _states[i]->unmute(_instances[i]);
}

State* StateMachineInstance::segment_state(int32_t segment) const {
    return valid_segment(segment) ? _states[static_cast<size_t>(segment)] : nullptr;
}

float StateMachineInstance::segment_real_time(int32_t segment) const {
    return segment_state(segment) ? _instances[static_cast<size_t>(segment)]._time : 0.0f;
}

float StateMachineInstance::segment_relative_time(int32_t segment) const {
    return segment_state(segment) ? _instances[static_cast<size_t>(segment)]._phase : 0.0f;
}

bool StateMachineInstance::segment_muted(int32_t segment) const {
    return valid_segment(segment) && _segment_mutes[static_cast<size_t>(segment)] > 0;
}

void StateMachineInstance::set_animation_time_all_segments(float fraction) {
    _blender->set_time_fraction(fraction);
    for (StateInstance& instance : _instances)
        instance._phase = instance._trigger_phase = fraction;
}

int32_t StateMachineInstance::segment_playing(kvl::idstring name) {
    State* state = _state_machine->find_state(*this, name, true);
    if (state == nullptr)
        return -1;
    for (size_t i = 0; i < _states.size(); ++i)
        if (_states[i] == state)
            return static_cast<int32_t>(i);
    return -1;
}

void StateMachineInstance::set_speed(const std::string& state, float speed) {
    const int32_t i = segment_playing(kvl::idstring::from_string(state));
    if (i >= 0)
        _states[static_cast<size_t>(i)]->set_speed(_instances[static_cast<size_t>(i)], speed);
}

void StateMachineInstance::set_speed_soft(const std::string& state, float target, float factor) {
    const int32_t i = segment_playing(kvl::idstring::from_string(state));
    if (i < 0)
        return;
    StateInstance& instance = _instances[static_cast<size_t>(i)];
    _states[static_cast<size_t>(i)]->set_speed(instance, instance._speed * (1.0f - factor) + target * factor);
}

float StateMachineInstance::get_speed(const std::string& state) {
    const int32_t i = segment_playing(kvl::idstring::from_string(state));
    return i < 0 ? 0.0f : _instances[static_cast<size_t>(i)]._speed;
}

namespace {
namespace instance_detail {

StateParam* find_parameter(std::vector<StateParam>& parameters, int32_t variable) {
    for (StateParam& parameter : parameters)
        if (parameter.variable == variable)
            return &parameter;
    return nullptr;
}

} // namespace instance_detail
} // namespace

void StateMachineInstance::set_parameter(kvl::idstring state, const std::string& variable, float value) {
    const int32_t i = segment_playing(state);
    if (i < 0)
        return;
    const int32_t index = _state_machine->environment().has_variable(variable);
    if (StateParam* parameter = instance_detail::find_parameter(_instances[static_cast<size_t>(i)]._parameters, index))
        parameter->value = value;
}

void StateMachineInstance::set_parameter_soft(kvl::idstring state, const std::string& variable, float target,
                                              float factor) {
    const int32_t i = segment_playing(state);
    if (i < 0)
        return;
    const int32_t index = _state_machine->environment().has_variable(variable);
    if (StateParam* parameter = instance_detail::find_parameter(_instances[static_cast<size_t>(i)]._parameters, index))
        parameter->value = parameter->value * (1.0f - factor) + target * factor;
}

float StateMachineInstance::get_parameter(const std::string& state, const std::string& variable) {
    const int32_t i = segment_playing(kvl::idstring::from_string(state));
    if (i < 0)
        return 0.0f;
    const int32_t index = _state_machine->environment().has_variable(variable);
    const StateParam* parameter = instance_detail::find_parameter(_instances[static_cast<size_t>(i)]._parameters, index);
    return parameter ? parameter->value : 0.0f;
}

namespace {
namespace instance_detail {

StateMachineGlobal* find_global(std::vector<StateMachineGlobal>& globals, StateMachine& machine,
                                const std::string& name) {
    const int32_t index = machine.environment().has_variable(name);
    for (StateMachineGlobal& global : globals)
        if (index >= 0 && global.variable == index)
            return &global;
    kvl::log_err << "[StateMachine] No global named " << name << std::endl;
    return nullptr;
}

} // namespace instance_detail
} // namespace

void StateMachineInstance::set_global(const std::string& name, float value) {
    if (StateMachineGlobal* global = instance_detail::find_global(_globals, *_state_machine, name))
        global->value = value;
}

void StateMachineInstance::set_global_soft(const std::string& name, float target, float factor) {
    if (StateMachineGlobal* global = instance_detail::find_global(_globals, *_state_machine, name))
        global->value = (1.0f - factor) * global->value + target * factor;
}

float StateMachineInstance::get_global(const std::string& name) {
    const StateMachineGlobal* global = instance_detail::find_global(_globals, *_state_machine, name);
    return global ? global->value : 0.0f;
}

ModifierRequest* StateMachineInstance::modifier_request(kvl::idstring name) {
    Modifier* definition = AnimationManager::instance()->modifier(_animatables, name);
    // Offset instances belong to the offset states that make them and
    // delete themselves as the blender drops them: no request owns one.
    if (definition == nullptr || dynamic_cast<OffsetAnimationModifier*>(definition) != nullptr)
        return nullptr;
    for (const auto& request : _modifier_requests)
        if (request->_definition == definition)
            return request.get();
    auto request = std::make_unique<ModifierRequest>();
    request->_definition = definition;
    request->_instance.reset(definition->create_instance(this));
    _modifier_requests.push_back(std::move(request));
    return _modifier_requests.back().get();
}

void StateMachineInstance::force_modifier(kvl::idstring name) {
    if (ModifierRequest* request = modifier_request(name))
        request->_mode = ModifierRequest::FORCED;
}

void StateMachineInstance::allow_modifier(kvl::idstring name) {
    if (ModifierRequest* request = modifier_request(name))
        request->_mode = ModifierRequest::ALLOWED;
}

void StateMachineInstance::forbid_modifier(kvl::idstring name) {
    if (ModifierRequest* request = modifier_request(name))
        request->_mode = ModifierRequest::FORBIDDEN;
}

void StateMachineInstance::set_modifier_blend(kvl::idstring name, float time) {
    if (ModifierRequest* request = modifier_request(name)) {
        request->_blend_given = 1;
        request->_blend_time = time;
    }
}

ModifierInstance* StateMachineInstance::get_modifier(kvl::idstring name) {
    ModifierRequest* request = modifier_request(name);
    return request ? request->_instance.get() : nullptr;
}

std::vector<kvl::idstring> StateMachineInstance::enabled_modifiers() const {
    std::vector<kvl::idstring> names;
    for (const auto& request : _modifier_requests)
        if (request->wanted())
            names.push_back(request->_definition->_name);
    return names;
}

bool StateMachineInstance::is_unblocked(kvl::idstring state, const std::vector<kvl::idstring>& group) const {
    const auto found = _unblocks.find(state);
    if (found == _unblocks.end())
        return false;
    for (const std::vector<kvl::idstring>& path : found->second)
        if (path.size() <= group.size() && std::equal(path.begin(), path.end(), group.begin()))
            return true;
    return false;
}

void StateMachineInstance::unblock_group(kvl::idstring state, const std::vector<kvl::idstring>& group) {
    _unblocks[state].insert(group);
}

void StateMachineInstance::clear_unblocks_for(kvl::idstring state) { _unblocks.erase(state); }

bool StateMachineInstance::root_blending() const { return _blender->root_blending(); }

void StateMachineInstance::set_root_blending(bool on) { _blender->set_root_blending(on); }

bool StateMachineInstance::instant_blending(kvl::idstring animatable) const {
    const int32_t index = _animatables->index(animatable);
    return index >= 0 && _blender->instant_blending(index);
}

void StateMachineInstance::set_instant_blending(kvl::idstring animatable, bool on) {
    const int32_t index = _animatables->index(animatable);
    if (index >= 0)
        _blender->set_instant_blending(index, on);
}

int32_t StateMachineInstance::state_name_to_index(kvl::idstring name) const {
    const std::vector<kvl::idstring>& names = _state_machine->names();
    const size_t sorted = std::min(_state_machine->sorted_name_count(), names.size());
    // The names read with the machine are sorted by text; "play_raw" adds
    // its names after them.
    const auto end = names.begin() + static_cast<std::ptrdiff_t>(sorted);
    const auto at = std::lower_bound(names.begin(), end, name, kvl::IdstringTextLess());
    if (at != end && *at == name)
        return static_cast<int32_t>(at - names.begin());
    for (size_t i = sorted; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int32_t>(i);
    return -1;
}

kvl::idstring StateMachineInstance::index_to_state_name(int32_t index) const {
    const std::vector<kvl::idstring>& names = _state_machine->names();
    if (index < 0 || static_cast<size_t>(index) >= names.size())
        return {};
    return names[static_cast<size_t>(index)];
}

} // namespace animation
