#include "animation/triggers/trigger_list.h"

#include "animation/triggers/trigger.h"

#include "korvelx/utility/error.h"

namespace trigger_list_detail {

struct Keys {
    kvl::idstring timebase{"timebase"}, frames{"frames"}, seconds{"seconds"}, relative{"relative"}, key{"key"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

} // namespace trigger_list_detail

namespace animation {

TriggerList::TriggerList(const kvl::Node& keys) {
    StateParseContext context;
    context.relative_times = true;
    read(keys, context);
}

void TriggerList::read(const kvl::Node& keys, const StateParseContext& context) {
    const trigger_list_detail::Keys& k = trigger_list_detail::keys();
    _keys = keys;
    _time_scale = context.time_scale;
    _relative = context.relative_times;
    const kvl::idstring timebase = keys.parameter_id(k.timebase);
    if (timebase == k.frames) {
        _relative = false;
        _time_scale = 1.0f / 30.0f;
    } else if (timebase == k.seconds) {
        _relative = false;
        _time_scale = 1.0f;
    } else if (timebase == k.relative) {
        _relative = true;
        _time_scale = 1.0f;
    }
    StateParseContext own = context;
    own.time_scale = _time_scale;
    own.relative_times = _relative;
    for (const kvl::Node& child : keys.children()) {
        if (child.name() != k.key)
            continue;
        _definitions.emplace_back();
        _definitions.back().load(child, own);
    }
    _definitions.shrink_to_fit();
}

void TriggerList::set_template(const TriggerList* parent) {
    if (_template != nullptr)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_template == 0", "Multiple template states");
    _template = parent;
    _relative = parent->_relative;
    _time_scale = parent->_time_scale;
}

void TriggerList::complete_unblocks(kvl::idstring state) {
    // A template completed its own keys when it was read: only this list's
    // can still lack the state.
    TriggerDefinition* granting = nullptr;
    for (TriggerDefinition& definition : _definitions)
        if (!definition._action.unblock_group.empty() && definition._action.for_state.empty()) {
            granting = &definition;
            break;
        }
    if (granting == nullptr)
        return;
    granting->_action.for_state = state;
    for (const TriggerList* list = this; list != nullptr; list = list->_template)
        for (const TriggerDefinition& definition : list->_definitions)
            if (definition._action.clear_unblocks_for == state)
                return;
    TriggerDefinition clear;
    clear._at_kind = TriggerDefinition::EXIT;
    clear._action.clear_unblocks_for = state;
    _definitions.push_back(clear);
}

void TriggerList::fire_kind(int32_t kind, Trigger* target, bool strongest) const {
    if (_template != nullptr)
        _template->fire_kind(kind, target, strongest);
    if (target == nullptr)
        return;
    for (const TriggerDefinition& definition : _definitions)
        if (definition._at_kind == kind && definition.passes(strongest))
            target->fire(definition._action);
}

void TriggerList::fire_window(float from, float to, float length, Trigger* target, bool strongest,
                              const AnimationTriggerAccessor* accessor) const {
    if (_template != nullptr)
        _template->fire_window(from, to, length, target, strongest, accessor);
    if (target == nullptr)
        return;
    for (const TriggerDefinition& definition : _definitions) {
        if (_relative || definition._at_kind == TriggerDefinition::TRIGGER)
            definition.fire_window(from, to, target, strongest, accessor);
        else
            definition.fire_window(from * length, to * length, target, strongest, accessor);
    }
}

} // namespace animation
