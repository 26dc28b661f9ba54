#include "animation/statemachine/state.h"

#include "animation/statemachine/state_machine.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <algorithm>

namespace state_detail {

struct Keys {
    kvl::idstring name{"name"}, group{"group"}, type{"type"}, speed{"speed"}, segment{"segment"},
        segments{"segments"}, mute{"mute"}, default_tag{"default"}, exit{"exit"}, weight{"weight"}, keys{"keys"},
        param{"param"}, value{"value"}, modifier{"modifier"}, remove_modifier{"remove_modifier"}, blend{"blend"},
        blend_out{"blend_out"}, length{"length"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace state_detail

namespace animation {

State::State(StateMachine* machine) : _machine(machine) {}

State::~State() = default;

void State::init_raw(StateMachineInstance*, kvl::idstring name, lua_State*, int) {
    _name = name;
    _segments.clear();
    for (size_t i = 0; i < _machine->segments().size(); ++i)
        _segments.push_back(static_cast<int32_t>(i));
    _speed = kvl::ExpressionProgram();
    _machine->environment().compile("1", std::string(), -1, _speed);
}

int State::collect_animations(int, lua_State* L) const {
    lua_newtable(L);
    return lua_gettop(L);
}
bool State::trigger_time(StateInstance&, kvl::idstring, float&) const { return false; }
AnimationTriggerAccessor* State::trigger_accessor(StateInstance&) const { return nullptr; }

kvl::ExpressionProgram State::compile(const std::string& text, const kvl::Node& context_node) const {
    kvl::ExpressionProgram program;
    _machine->environment().compile(text, context_node.to_xml(), -1, program);
    return program;
}

void State::parse(const kvl::Node& node, StateParseContext& context) {
    const state_detail::Keys& k = state_detail::keys();
    const std::string& name = node.parameter(k.name);
    if (!node.parameter(k.group).empty())
        kvl::log_wrn << "[State] Group " << node.parameter(k.group) << " for state " << name
                     << " was ignored; explicit group assignment is deprecated" << std::endl;
    _name = kvl::idstring::from_string(name);
    _group = name_path(_name);
    if (_group.empty())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_group.size() != 0", "Empty state name");
    _group.pop_back();

    node.get_parameter(k.type, _type);
    // Without "speed" the compiled "1" replaces a template's speed too.
    _speed = compile(node.has_parameter(k.speed) ? node.parameter(k.speed) : std::string("1"), node);
    read_segments(node);
    for (int32_t index : segment_indices(node.parameter(k.mute)))
        _muted_segments.push_back(index);
    std::sort(_muted_segments.begin(), _muted_segments.end());

    // Defaults first: group records made by later elements start from them.
    for (const kvl::Node& child : node.children())
        if (child.name() == k.default_tag)
            parse_child(child, context);
    for (const kvl::Node& child : node.children())
        if (child.name() != k.default_tag)
            parse_child(child, context);
}

void State::read_segments(const kvl::Node& node) {
    const state_detail::Keys& k = state_detail::keys();
    const std::string* text = &node.parameter(k.segment);
    if (text->empty())
        text = &node.parameter(k.segments);
    std::vector<int32_t> indices = segment_indices(*text);
    if (!indices.empty()) {
        std::sort(indices.begin(), indices.end());
        _segments = std::move(indices);
    } else if (_segments.empty()) {
        _segments.push_back(0);
    }
}

std::vector<int32_t> State::segment_indices(const std::string& names) const {
    std::vector<int32_t> indices;
    for (const std::string& piece : state_detail::split_names(names))
        indices.push_back(_machine->segment_index(kvl::idstring::from_string(piece)));
    return indices;
}

void State::parse_child(const kvl::Node& node, StateParseContext& context) {
    if (_transitions.read_element(node, context))
        return;
    const state_detail::Keys& k = state_detail::keys();
    const kvl::idstring tag = node.name();
    if (tag == k.exit)
        read_exit(node, context);
    else if (tag == k.keys)
        _keys.read(node, context);
    else if (tag == k.param)
        read_param(node, context);
    else if (tag == k.modifier)
        _modifiers_on.push_back(read_modifier(node, context));
    else if (tag == k.remove_modifier)
        _modifiers_off.push_back(read_modifier(node, context));
}

void State::read_exit(const kvl::Node& node, StateParseContext& context) {
    if (!context.exits_replaced) {
        context.exits_replaced = true;
        _exits.clear();
    }
    const kvl::idstring name = node.parameter_id(state_detail::keys().name);
    int weight = 1;
    node.get_parameter(state_detail::keys().weight, weight);
    for (int i = 0; i < weight; ++i)
        _exits.push_back(name);
}

void State::read_param(const kvl::Node& node, const StateParseContext& context) {
    const std::string& name = node.parameter(state_detail::keys().name);
    float value = 0.0f;
    read_constant_number(node, state_detail::keys().value, context.constants, value);
    kvl::Expression& environment = _machine->environment();
    int32_t index = environment.has_variable(name);
    if (index < 0)
        index = environment.add_variable(name, kvl::Vector3(value, value, value));
    _params.push_back({index, value});
}

ModifierSetting State::read_modifier(const kvl::Node& node, const StateParseContext& context) const {
    ModifierSetting setting;
    setting.name = node.parameter_id(state_detail::keys().name);
    setting.blend_given = read_scaled_time(node, state_detail::keys().blend, context, setting.blend);
    setting.blend_out_given = read_scaled_time(node, state_detail::keys().blend_out, context, setting.blend_out);
    return setting;
}

void State::read_loop_type(const kvl::Node& node, const char* once_type, const char* loop_type) {
    const std::string& text = node.has_parameter(state_detail::keys().type) ? node.parameter(state_detail::keys().type)
                                                                            : std::string(once_type);
    if (text == loop_type)
        _loop = true;
    else if (text == once_type)
        _loop = false;
}

float State::read_length(const kvl::Node& node, const StateParseContext& context, float default_length) {
    float length = default_length;
    read_scaled_time(node, state_detail::keys().length, context, length);
    return length;
}

void State::copy_template(const State& template_state) {
    _machine = template_state._machine;
    _transitions.copy_template(template_state._transitions);
    _group = template_state._group;
    _segments = template_state._segments;
    _muted_segments = template_state._muted_segments;
    _exits = template_state._exits;
    _loop = template_state._loop;
    _speed = template_state._speed;
    _params = template_state._params;
    _modifiers_on = template_state._modifiers_on;
    _modifiers_off = template_state._modifiers_off;
    // Until the triggers are read, a state's own "keys" replace the template's.
    _keys.set_template(&template_state._keys);
}

void State::substitute_tokens(const TokenMap& tokens) {
    _name = substitute_name(_name, tokens);
    for (kvl::idstring& component : _group)
        component = substitute_name(component, tokens);
    _transitions.substitute_tokens(tokens);
}

} // namespace animation
