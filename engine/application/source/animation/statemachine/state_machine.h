#pragma once
// The shared definition of one animation state machine: its states and
// template states, the states an instance starts with, its segments (layers
// that each play one state at a time), constants, globals and the
// expression environment its states compile in. Read once from a
// "state_machine" element; read-only afterwards except for states that
// scripts make with "play_raw".
#include "animation/statemachine/directory.h"
#include "animation/statemachine/state.h"
#include "animation/statemachine/state_parse_context.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/expressions/expression.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace kvl {
class Node;
}

namespace animation {

class StateMachineInstance;

struct StateMachineGlobal {
    std::string name;
    int32_t variable = -1;
    float value = 0.0f;
};

class StateMachine : public kvl::ScriptReference<StateMachine> {
public:
    static constexpr uint32_t TYPE_ID = 0x18A9AA12;
    static constexpr const char* TYPE_NAME = "StateMachine";

    StateMachine();
    ~StateMachine() override;
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    static void register_script_methods(kvl::script::ClassBinding<StateMachine>& binding);

    // The element's attributes, then its children.
    void load(const kvl::Node& node);
    // The children of node; included files are read through here too.
    void read(const kvl::Node& node);

    State* find_state(kvl::idstring name) const;
    // With log set, an unknown name writes its line naming the unit.
    State* find_state(const StateMachineInstance& instance, kvl::idstring name, bool log) const;

    // An instance's requests. Each answers the state that plays or will
    // play because of it, or null when it was refused or led to nothing.
    State* play(StateMachineInstance& instance, State* target, float delay, float start) const;
    State* redirect(StateMachineInstance& instance, kvl::idstring name, float delay, float start) const;
    State* play_raw(StateMachineInstance& instance, kvl::idstring name, lua_State* L, int index);
    // -1, logged, for an unknown name.
    int32_t segment_index(kvl::idstring name) const;

    // Makes the state that "play_raw" plays: a single state when the
    // options table's "type" is "once" or "loop", else a time blend. Its
    // name goes to the end of the names, so indices handed out stay valid.
    State* add_script_state(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index);

    kvl::idstring name() const { return _name; }
    const std::map<kvl::idstring, std::unique_ptr<State>>& states() const { return _states; }
    const std::vector<std::unique_ptr<State>>& template_states() const { return _template_states; }
    const Directory<State*, WildcardTokens>& templates() const { return _templates; }
    const std::vector<kvl::idstring>& default_states() const { return _default_states; }
    const std::vector<kvl::idstring>& segments() const { return _segments; }
    const std::vector<int32_t>& segment_parents() const { return _segment_parents; }
    kvl::Expression& environment() { return _environment; }
    const std::vector<StateMachineGlobal>& globals() const { return _globals; }
    const ConstantMap& constants() const { return _constants; }
    float time_scale() const { return _time_scale; }
    bool relative_times() const { return _relative_times; }
    const std::vector<kvl::idstring>& names() const { return _names; }
    // The names read with the machine, sorted by text; those "play_raw"
    // added follow them unsorted.
    size_t sorted_name_count() const { return _sorted_name_count; }

private:
    void read_include(const kvl::Node& node);
    void read_segment(const kvl::Node& node);
    void read_state(const kvl::Node& node);
    void read_global(const kvl::Node& node);
    void read_constant(const kvl::Node& node);
    // Files the state by name; a state it displaces stays alive with the machine.
    void file_state(std::unique_ptr<State> state);

    std::vector<std::unique_ptr<State>> _template_states;
    std::map<kvl::idstring, std::unique_ptr<State>> _states;
    kvl::idstring _name;
    std::vector<kvl::idstring> _default_states;
    std::vector<kvl::idstring> _segments;
    std::vector<int32_t> _segment_parents;
    kvl::Expression _environment;
    std::vector<StateMachineGlobal> _globals;
    ConstantMap _constants;
    float _time_scale = 1.0f;
    bool _relative_times = false;
    Directory<State*, WildcardTokens> _templates;
    std::vector<kvl::idstring> _names;
    size_t _sorted_name_count = 0;
    // Instances may still play a state a later one of its name displaced.
    std::vector<std::unique_ptr<State>> _displaced_states;
};

} // namespace animation
