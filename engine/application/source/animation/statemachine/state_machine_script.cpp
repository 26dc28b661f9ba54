// The read-only script classes "StateMachine" and "State": names, states,
// templates, segments and globals of a machine; name, type, transitions,
// modifiers and animations of a state. Lists are new tables from 1.
#include "animation/statemachine/state_machine.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

#include <algorithm>
#include <string>
#include <vector>

namespace state_machine_script {

using animation::State;
using animation::StateMachine;

template <class T>
T& self(lua_State* L, const char* method) {
    T* object = kvl::script::reference_cast<T>(L, 1);
    if (object == nullptr)
        kvl::script::throw_no_object(T::TYPE_NAME, method);
    return *object;
}

void push_name(lua_State* L, kvl::idstring name) { lua_pushstring(L, name.empty() ? "" : name.c_str()); }

int push_names(lua_State* L, const std::vector<kvl::idstring>& names) {
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        push_name(L, names[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int push_states(lua_State* L, const std::vector<State*>& states) {
    lua_createtable(L, static_cast<int>(states.size()), 0);
    for (size_t i = 0; i < states.size(); ++i) {
        states[i]->push(L);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Depth first, a node before its children: the root and every node whose
// template is not the one it inherited from its parent.
void collect_templates(const animation::Directory<State*, animation::WildcardTokens>::Node& node,
                       const State* inherited, bool root, std::vector<State*>& out) {
    if (node.value != nullptr && (root || node.value != inherited))
        out.push_back(node.value);
    for (const auto& child : node.children)
        collect_templates(child, node.value, false, out);
}

int template_states(lua_State* L) {
    std::vector<State*> states;
    collect_templates(self<StateMachine>(L, "template_states").templates().root(), nullptr, true, states);
    return push_states(L, states);
}

int states(lua_State* L) {
    std::vector<State*> states;
    for (const auto& [name, state] : self<StateMachine>(L, "states").states())
        states.push_back(state.get());
    // In name-text order, whatever order the map keeps its names in.
    std::sort(states.begin(), states.end(),
              [](const State* a, const State* b) { return a->name().to_string() < b->name().to_string(); });
    return push_states(L, states);
}

int state(lua_State* L) {
    if (State* found = self<StateMachine>(L, "state").find_state(kvl::script::idstring_argument(L, 2)))
        found->push(L);
    else
        lua_pushnil(L);
    return 1;
}

int segments(lua_State* L) { return push_names(L, self<StateMachine>(L, "segments").segments()); }

int global_names(lua_State* L) {
    const StateMachine& machine = self<StateMachine>(L, "global_names");
    lua_createtable(L, static_cast<int>(machine.globals().size()), 0);
    for (size_t i = 0; i < machine.globals().size(); ++i) {
        lua_pushstring(L, machine.globals()[i].name.c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int transition_names(lua_State* L) {
    std::vector<kvl::idstring> names;
    for (const auto& [name, data] : self<State>(L, "transition_names").transitions().targets())
        names.push_back(name);
    return push_names(L, names);
}

int transition_redirects(lua_State* L) {
    const State& state = self<State>(L, "transition_redirects");
    const kvl::idstring target = kvl::script::idstring_argument(L, 2);
    std::vector<kvl::idstring> names;
    for (const auto& [name, data] : state.transitions().targets())
        if (name == target)
            for (const animation::RedirectData& redirect : data.redirects)
                if (redirect.sync_type == animation::SYNC_IGNORE_BEAT)
                    names.push_back(redirect.redirect);
    return push_names(L, names);
}

int modifiers(lua_State* L) {
    std::vector<kvl::idstring> names;
    for (const animation::ModifierSetting& setting : self<State>(L, "modifiers").modifiers_on())
        names.push_back(setting.name);
    return push_names(L, names);
}

int animations(lua_State* L) {
    const State& state = self<State>(L, "animations");
    lua_pushvalue(L, state.collect_animations(0, L));
    return 1;
}

} // namespace state_machine_script

void animation::StateMachine::register_script_methods(kvl::script::ClassBinding<StateMachine>& binding) {
    namespace s = state_machine_script;
    binding.property<&StateMachine::name>("name");
    binding.property_function("template_states", kvl::lua_guarded<s::template_states>);
    binding.property_function("states", kvl::lua_guarded<s::states>);
    binding.function("state", kvl::lua_guarded<s::state>);
    binding.property_function("segments", kvl::lua_guarded<s::segments>);
    binding.method<&StateMachine::segment_index>("segment_id");
    binding.property_function("global_names", kvl::lua_guarded<s::global_names>);
}

void animation::State::register_script_methods(kvl::script::ClassBinding<State>& binding) {
    namespace s = state_machine_script;
    binding.property<&State::name>("name");
    binding.property<&State::type>("type");
    binding.property_function("transition_names", kvl::lua_guarded<s::transition_names>);
    binding.function("transition_redirects", kvl::lua_guarded<s::transition_redirects>);
    binding.property_function("modifiers", kvl::lua_guarded<s::modifiers>);
    binding.property_function("animations", kvl::lua_guarded<s::animations>);
}
