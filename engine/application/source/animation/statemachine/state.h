#pragma once
// A state of a state machine definition: what a segment plays while the
// state is current, at which speed, in which segments, what it mutes, which
// modifiers and variables it sets, how it leaves (its weighted exits) and
// how it hands over to others (its transition table). Shared, read-only
// data: each unit plays it with its own run-time record.
#include "animation/statemachine/state_parse_context.h"
#include "animation/statemachine/transition_table.h"
#include "animation/triggers/trigger_list.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/expressions/expression.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace kvl {
class Node;
}

namespace animation {

class StateMachine;
class StateMachineInstance;
class StateInstance;
class AnimationTriggerAccessor;

struct StateParam {
    int32_t variable = -1;
    float value = 0.0f;
};

struct ModifierSetting {
    kvl::idstring name;
    bool blend_given = false;
    float blend = 0.0f;
    bool blend_out_given = false;
    float blend_out = 0.0f;
};

class State : public kvl::ScriptReference<State> {
public:
    static constexpr uint32_t TYPE_ID = 0xB54552F1;
    static constexpr const char* TYPE_NAME = "State";

    explicit State(StateMachine* machine);
    ~State() override;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    static void register_script_methods(kvl::script::ClassBinding<State>& binding);

    // The run-time operations; the state instances give them their behaviour.
    virtual void mute(StateInstance& instance);
    virtual void unmute(StateInstance& instance);
    virtual void parse(const kvl::Node& node, StateParseContext& context);
    // instance may be null where no unit plays the state yet.
    virtual void init_raw(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index);
    // A new script table on L, at the returned index, of the names of the
    // animations the state plays, in list order.
    virtual int collect_animations(int table, lua_State* L) const;
    virtual bool is_ready(StateInstance& instance, const State* target) const;
    virtual bool is_exit_delayed(StateInstance& instance, const State* target) const;
    virtual void schedule_exit(StateInstance& instance, State* target) const;
    virtual void enter(StateInstance& instance);
    virtual void exit(StateInstance& instance, State* next);
    virtual void started(StateInstance& instance, const State* previous, float start_time);
    virtual void wrapped(StateInstance& instance);
    virtual void set_speed(StateInstance& instance, float speed);
    virtual void update(StateInstance& instance, float time_step);
    virtual bool trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const;
    virtual AnimationTriggerAccessor* trigger_accessor(StateInstance& instance) const;
    virtual void parse_child(const kvl::Node& node, StateParseContext& context);

    // Seconds of the blend from this state to next: next's blend-in when it
    // plays in this state's first segment, else this state's blend-out to
    // it (the default one for null).
    float blend_time_to(const State* next) const;
    // Which alternative of a redirect to take, with its delay and start
    // time; the beat kinds line up this state's next beat with the target's.
    RedirectChoice choose_redirect(StateMachineInstance& machine, StateInstance& instance,
                                   const RedirectData& data) const;
    // A program with instructions runs in the machine's environment; a
    // folded one gives its stored constant.
    float evaluate(const kvl::ExpressionProgram& program) const;

    // Takes over what a template gives: its transitions (linked), group,
    // segments, mutes, exits, loop, speed, params, modifiers and keys.
    void copy_template(const State& template_state);

    StateMachine* machine() const { return _machine; }
    const TransitionTable& transitions() const { return _transitions; }
    TransitionTable& transitions() { return _transitions; }
    kvl::idstring name() const { return _name; }
    kvl::idstring type() const { return _type; }
    const std::vector<kvl::idstring>& group() const { return _group; }
    const std::vector<int32_t>& segments() const { return _segments; }
    const std::vector<int32_t>& muted_segments() const { return _muted_segments; }
    const TriggerList& keys() const { return _keys; }
    TriggerList& keys() { return _keys; }
    const std::vector<kvl::idstring>& exits() const { return _exits; }
    bool loop() const { return _loop; }
    const kvl::ExpressionProgram& speed() const { return _speed; }
    const std::vector<StateParam>& params() const { return _params; }
    const std::vector<ModifierSetting>& modifiers_on() const { return _modifiers_on; }
    const std::vector<ModifierSetting>& modifiers_off() const { return _modifiers_off; }

    // Names and groups filled from a template's "$" tokens.
    void substitute_tokens(const TokenMap& tokens);

protected:
    // Compiles text in the machine's expression environment; compile errors
    // name the element.
    kvl::ExpressionProgram compile(const std::string& text, const kvl::Node& context_node) const;
    // "type" sets loop for loop_type, clears it for once_type and leaves it
    // for other text; absent reads as once_type.
    void read_loop_type(const kvl::Node& node, const char* once_type, const char* loop_type);
    // "length" as a number or constant, scaled; default otherwise.
    static float read_length(const kvl::Node& node, const StateParseContext& context, float default_length);
    void add_param(const StateParam& param) { _params.push_back(param); }

    bool _loop = false;

private:
    void read_segments(const kvl::Node& node);
    std::vector<int32_t> segment_indices(const std::string& names) const;
    void read_exit(const kvl::Node& node, StateParseContext& context);
    void read_param(const kvl::Node& node, const StateParseContext& context);
    ModifierSetting read_modifier(const kvl::Node& node, const StateParseContext& context) const;

    StateMachine* _machine;
    TransitionTable _transitions;
    kvl::idstring _name;
    kvl::idstring _type;
    std::vector<kvl::idstring> _group;
    std::vector<int32_t> _segments;
    std::vector<int32_t> _muted_segments;
    TriggerList _keys;
    std::vector<kvl::idstring> _exits;
    kvl::ExpressionProgram _speed;
    std::vector<StateParam> _params;
    std::vector<ModifierSetting> _modifiers_on;
    std::vector<ModifierSetting> _modifiers_off;
};

} // namespace animation
