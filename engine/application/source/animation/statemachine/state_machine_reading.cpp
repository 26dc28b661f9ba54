// Reading a "state_machine" element and the files it includes.
#include "animation/statemachine/state_machine.h"

#include "animation/definitions/definition_reading.h"
#include "animation/statemachine/state_kinds.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace state_machine_reading_detail {

struct Keys {
    kvl::idstring name{"name"}, timebase{"timebase"}, frames{"frames"}, seconds{"seconds"}, states{"states"},
        file{"file"}, segment{"segment"}, parent{"parent"}, default_tag{"default"}, state{"state"}, type{"type"},
        global{"global"}, value{"value"}, constant{"constant"}, template_state{"template_state"},
        animation_states{"animation_states"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

using StateMaker = std::function<std::unique_ptr<animation::State>(animation::StateMachine*)>;

template <class Kind>
std::unique_ptr<animation::State> make_state(animation::StateMachine* machine) {
    return std::make_unique<Kind>(machine);
}

// The kind a "type" selects; null for a type no kind reads.
std::unique_ptr<animation::State> make_state_of_type(kvl::idstring type, animation::StateMachine* machine) {
    using namespace animation;
    static const std::vector<std::pair<kvl::idstring, StateMaker>> kinds = {
        {"once", make_state<SingleState>},
        {"loop", make_state<SingleState>},
        {"empty", make_state<EmptyState>},
        {"emptyloop", make_state<EmptyState>},
        {"mix", make_state<MixState>},
        {"mixloop", make_state<MixState>},
        {"timeblend", make_state<TimeBlendState>},
        {"snapshot", make_state<SnapshotState>},
        {"sequence", make_state<SequenceState>},
        {"offset_once", make_state<OffsetState>},
        {"offset_loop", make_state<OffsetState>},
        {"template_state", make_state<TemplateState>},
    };
    for (const auto& [name, maker] : kinds)
        if (name == type)
            return maker(machine);
    return nullptr;
}

// Single, offset and mix states choose among their animations when they
// start; without any there is nothing to choose from.
bool lacks_animations(const animation::State& state) {
    if (const auto* single = dynamic_cast<const animation::SingleState*>(&state))
        return single->animations().empty();
    if (const auto* offset = dynamic_cast<const animation::OffsetState*>(&state))
        return offset->animations().empty();
    if (const auto* mix = dynamic_cast<const animation::MixState*>(&state))
        return mix->animation_names().empty();
    return false;
}

// "a -> b -> a".
std::string joined(const std::vector<kvl::idstring>& names) {
    std::string text;
    for (kvl::idstring name : names)
        text += (text.empty() ? "" : " -> ") + std::string(name.c_str());
    return text;
}

bool names_xml_file(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
}

} // namespace state_machine_reading_detail

namespace animation {

void StateMachine::load(const kvl::Node& node) {
    const state_machine_reading_detail::Keys& k = state_machine_reading_detail::keys();
    _name = node.parameter_id(k.name);
    const kvl::idstring timebase = node.parameter_id(k.timebase);
    if (timebase == k.frames) {
        _time_scale = 1.0f / 30.0f;
        _relative_times = false;
    } else if (timebase == k.seconds) {
        _time_scale = 1.0f;
        _relative_times = false;
    } else {
        _time_scale = 1.0f;
        _relative_times = true;
    }
    read(node);
}

void StateMachine::read(const kvl::Node& node) {
    const state_machine_reading_detail::Keys& k = state_machine_reading_detail::keys();
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == k.states)
            read_include(child);
        else if (tag == k.segment)
            read_segment(child);
        else if (tag == k.default_tag)
            _default_states.push_back(child.parameter_id(k.state));
        else if (tag == k.state)
            read_state(child);
        else if (tag == k.global)
            read_global(child);
        else if (tag == k.constant)
            read_constant(child);
        else
            kvl::log_err << "[StateMachine] Unexpected xml node " << tag << " in state machine " << _name
                         << std::endl;
    }
    if (_default_states.empty())
        kvl::log_err << "[StateMachine] State machine " << _name << " has no default states." << std::endl;
    if (_segments.empty()) {
        _segment_parents.push_back(-1);
        _segments.push_back(kvl::idstring("default"));
    }
    std::sort(_names.begin(), _names.end(), kvl::IdstringTextLess());
    _names.erase(std::unique(_names.begin(), _names.end()), _names.end());
    _names.shrink_to_fit();
    _sorted_name_count = _names.size();
}

void StateMachine::read_include(const kvl::Node& node) {
    const std::string& file = node.parameter(state_machine_reading_detail::keys().file);
    kvl::Node included;
    if (state_machine_reading_detail::names_xml_file(file)) {
        read_definition_node(file, included);
        read(included);
        return;
    }
    const kvl::idstring name = kvl::idstring::from_string(file);
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry* found =
        database ? &database->lookup(state_machine_reading_detail::keys().animation_states, name) : nullptr;
    if (found == nullptr || !found->valid())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "e.valid()",
                                 "Animation states " + file + " not found in database.");
    // The entry array may grow while the states are read.
    const kvl::DatabaseEntry entry = *found;
    database->read_entry_node(entry, included);
    read(included);
}

void StateMachine::read_segment(const kvl::Node& node) {
    const state_machine_reading_detail::Keys& k = state_machine_reading_detail::keys();
    const kvl::idstring parent = node.parameter_id(k.parent);
    // A segment without a parent hangs below the one read before it.
    const int32_t parent_index =
        parent.empty() ? static_cast<int32_t>(_segments.size()) - 1 : segment_index(parent);
    _segment_parents.push_back(parent_index);
    _segments.push_back(node.parameter_id(k.name));
}

void StateMachine::read_state(const kvl::Node& node) {
    const state_machine_reading_detail::Keys& k = state_machine_reading_detail::keys();
    const kvl::idstring type = node.parameter_id(k.type);
    const kvl::idstring name = node.parameter_id(k.name);
    std::unique_ptr<State> state = state_machine_reading_detail::make_state_of_type(type, this);
    if (!state)
        return;

    StateParseContext context;
    context.time_scale = _time_scale;
    context.relative_times = _relative_times;
    context.constants = &_constants;
    State* template_state = _templates.get(name_path(name));
    TokenMap tokens;
    if (template_state) {
        tokens = resolve_tokens(template_state->name(), name);
        state->copy_template(*template_state);
        context.template_state = template_state;
    }
    state->parse(node, context);
    if (type == k.template_state) {
        state->keys().complete_unblocks(state->name());
        _templates.set(name_path(state->name()), state.get());
        _template_states.push_back(std::move(state));
        return;
    }
    if (!tokens.empty())
        state->substitute_tokens(tokens);
    state->keys().complete_unblocks(state->name());
    const std::vector<kvl::idstring> cycle = state->transitions().redirect_cycle();
    if (!cycle.empty()) {
        kvl::log_err << "[StateMachine] State " << state->name() << " in state machine " << _name
                     << " redirects in a cycle: " << state_machine_reading_detail::joined(cycle)
                     << "; it was left out." << std::endl;
        return;
    }
    if (state_machine_reading_detail::lacks_animations(*state)) {
        kvl::log_err << "[StateMachine] State " << state->name() << " in state machine " << _name
                     << " has no animations; it was left out." << std::endl;
        return;
    }
    _names.push_back(state->name());
    for (kvl::idstring target : state->transitions().target_names())
        _names.push_back(target);
    file_state(std::move(state));
}

void StateMachine::read_global(const kvl::Node& node) {
    const state_machine_reading_detail::Keys& k = state_machine_reading_detail::keys();
    const std::string& name = node.parameter(k.name);
    float value = 0.0f;
    node.get_parameter(k.value, value);
    int32_t index = _environment.has_variable(name);
    if (index < 0)
        index = _environment.add_variable(name, kvl::Vector3(value, value, value));
    _globals.push_back({name, index, value});
}

void StateMachine::read_constant(const kvl::Node& node) {
    const state_machine_reading_detail::Keys& k = state_machine_reading_detail::keys();
    float value = 0.0f;
    if (node.has_parameter(k.value))
        value = static_cast<float>(std::atof(node.parameter(k.value).c_str()));
    _constants[node.parameter_id(k.name)] = value;
}

} // namespace animation
