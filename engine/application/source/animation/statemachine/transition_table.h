#pragma once
// How one state hands over to others: timing and blend-out per target (by
// name, by the target's group, or by default), blocks, redirect
// alternatives, and the blend-in per previous state or group. A state made
// from a template reaches the template's named entries through _template
// until it defines its own.
#include "animation/statemachine/directory.h"
#include "animation/statemachine/state_parse_context.h"
#include "animation/statemachine/transition_data.h"
#include "animation/statemachine/wildcard_tokens.h"

#include "korvelx/collections/idstring.h"

#include <utility>
#include <vector>

namespace kvl {
class Node;
}

namespace animation {

class State;

class TransitionTable {
public:
    using Target = std::pair<kvl::idstring, TransitionData>;
    using Source = std::pair<kvl::idstring, float>;

    // Reads one child of a "state" element when it is a transition element;
    // false for any other tag.
    bool read_element(const kvl::Node& node, StateParseContext& context);

    // Null targets and sources mean "none": the default record and blend.
    const TransitionData& transition_to(const State* target) const;
    bool is_blocked(const State* target) const;
    bool has_transition(const State* target) const { return target != nullptr; }
    // Draws among several alternatives with the shared generator.
    const RedirectData& redirect_for(kvl::idstring target) const;
    float blend_from(const State* previous) const;
    // Own target names, then those of the template chain.
    std::vector<kvl::idstring> target_names() const;
    // A chain of redirects (beat redirects too) that comes back to its
    // start, as names from the start to the start again; empty when none.
    std::vector<kvl::idstring> redirect_cycle() const;

    void copy_template(const TransitionTable& template_table);
    // Flattens the template chain into this table with the tokens filled in.
    void substitute_tokens(const TokenMap& tokens);

    const TransitionTable* template_table() const { return _template; }
    const std::vector<Target>& targets() const { return _targets; }
    const Directory<TransitionData>& to_groups() const { return _to_groups; }
    const std::vector<Source>& sources() const { return _sources; }
    const Directory<float>& from_groups() const { return _from_groups; }
    const TransitionData& default_transition() const { return _default; }
    float default_blend() const { return _default_blend; }

    // This table's entry, else the template chain's; null when none.
    const TransitionData* find_target(kvl::idstring name) const;
    const float* find_source(kvl::idstring name) const;

private:
    // The index of this table's entry of the name, copied from the template
    // chain or made zeroed when this table has none.
    size_t target_entry(kvl::idstring name);
    size_t source_entry(kvl::idstring name);

    void read_default(const kvl::Node& node, const StateParseContext& context);
    void read_to(const kvl::Node& node, StateParseContext& context, bool group);
    void read_block(const kvl::Node& node, bool blocked);
    void read_block_group(const kvl::Node& node, bool blocked);
    void read_from(const kvl::Node& node, const StateParseContext& context);
    void read_from_group(const kvl::Node& node, const StateParseContext& context);

    const TransitionTable* _template = nullptr;
    std::vector<Target> _targets;
    Directory<TransitionData> _to_groups;
    std::vector<Source> _sources;
    Directory<float> _from_groups;
    TransitionData _default;
    float _default_blend = 0.0f;
};

} // namespace animation
