#include "animation/statemachine/state_kinds.h"

#include "animation/statemachine/state_machine.h"

#include "korvelx/config/node.h"

namespace state_kinds_detail {

struct Keys {
    kvl::idstring anim{"anim"}, name{"name"}, weight{"weight"}, time{"time"}, sequence{"sequence"}, at{"at"},
        from{"from"}, to{"to"}, modifier{"modifier"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

// A year: a state that should hold until something else plays.
constexpr float held_length = 31536000.0f;

} // namespace state_kinds_detail

namespace animation {

void SingleState::parse(const kvl::Node& node, StateParseContext& context) {
    State::parse(node, context);
    read_loop_type(node, "once", "loop");
}

void SingleState::read_anim(const kvl::Node& node, std::vector<WeightedAnimation>& animations) {
    WeightedAnimation animation;
    animation.name = node.parameter_id(state_kinds_detail::keys().name);
    node.get_parameter(state_kinds_detail::keys().weight, animation.weight);
    animations.push_back(animation);
}

void SingleState::parse_child(const kvl::Node& node, StateParseContext& context) {
    if (node.name() == state_kinds_detail::keys().anim)
        read_anim(node, _animations);
    else
        State::parse_child(node, context);
}

void OffsetState::parse(const kvl::Node& node, StateParseContext& context) {
    State::parse(node, context);
    read_loop_type(node, "offset_once", "offset_loop");
    node.get_parameter(state_kinds_detail::keys().modifier, _offset_modifier);
}

void OffsetState::parse_child(const kvl::Node& node, StateParseContext& context) {
    if (node.name() == state_kinds_detail::keys().anim)
        SingleState::read_anim(node, _animations);
    else
        State::parse_child(node, context);
}

void EmptyState::parse(const kvl::Node& node, StateParseContext& context) {
    State::parse(node, context);
    read_loop_type(node, "empty", "emptyloop");
    _length = read_length(node, context, 1.0f);
}

void SnapshotState::parse(const kvl::Node& node, StateParseContext& context) {
    State::parse(node, context);
    _length = read_length(node, context, state_kinds_detail::held_length);
}

void MixState::parse(const kvl::Node& node, StateParseContext& context) {
    State::parse(node, context);
    read_loop_type(node, "mix", "mixloop");
    _speed_variable = machine()->environment().has_variable("speed");
}

void MixState::parse_child(const kvl::Node& node, StateParseContext& context) {
    const state_kinds_detail::Keys& k = state_kinds_detail::keys();
    if (node.name() != k.anim) {
        State::parse_child(node, context);
        return;
    }
    _animation_names.push_back(node.parameter_id(k.name));
    _weights.push_back(compile(node.parameter(k.weight), node));
    _animation_count = static_cast<int32_t>(_animation_names.size());
}

void TimeBlendState::parse(const kvl::Node& node, StateParseContext& context) {
    State::parse(node, context);
    _length = read_length(node, context, state_kinds_detail::held_length);
}

void TimeBlendState::parse_child(const kvl::Node& node, StateParseContext& context) {
    const state_kinds_detail::Keys& k = state_kinds_detail::keys();
    if (node.name() != k.anim) {
        State::parse_child(node, context);
        return;
    }
    _animation_names.push_back(node.parameter_id(k.name));
    _weights.push_back(compile(node.has_parameter(k.weight) ? node.parameter(k.weight) : std::string("1"), node));
    _times.push_back(compile(node.has_parameter(k.time) ? node.parameter(k.time) : std::string("0"), node));
}

void SequenceState::parse_child(const kvl::Node& node, StateParseContext& context) {
    const state_kinds_detail::Keys& k = state_kinds_detail::keys();
    if (node.name() != k.sequence) {
        State::parse_child(node, context);
        return;
    }
    for (const kvl::Node& child : node.children()) {
        // A missing attribute reads as 0.
        SequenceEntry entry;
        child.get_parameter(k.at, entry.at);
        child.get_parameter(k.time, entry.time);
        child.get_parameter(k.from, entry.from);
        child.get_parameter(k.to, entry.to);
        entry.at *= context.time_scale;
        entry.time *= context.time_scale;
        entry.animation = child.parameter_id(k.anim);
        _entries.push_back(entry);
        if (entry.at + entry.time > _length)
            _length = entry.at + entry.time;
    }
}

} // namespace animation
