#pragma once
// The eight kinds of state and what each reads from its element. Their
// run-time behaviour lives with the state instances.
#include "animation/statemachine/state.h"

namespace animation {

// Never played: what states whose names it matches start from.
class TemplateState : public State {
public:
    using State::State;
};

struct WeightedAnimation {
    kvl::idstring name;
    float weight = 1.0f;
};

class SingleState : public State {
public:
    using State::State;
    void parse(const kvl::Node& node, StateParseContext& context) override;
    void parse_child(const kvl::Node& node, StateParseContext& context) override;
    const std::vector<WeightedAnimation>& animations() const { return _animations; }

    void init_raw(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index) override;
    int collect_animations(int table, lua_State* L) const override;
    void enter(StateInstance& instance) override;
    void started(StateInstance& instance, const State* previous, float start_time) override;
    void update(StateInstance& instance, float time_step) override;
    void wrapped(StateInstance& instance) override;
    void mute(StateInstance& instance) override;
    void unmute(StateInstance& instance) override;
    AnimationTriggerAccessor* trigger_accessor(StateInstance& instance) const override;
    bool trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const override;

    // The weighted draw among the animations, with the shared generator;
    // every call draws.
    static kvl::idstring choose_animation(const std::vector<WeightedAnimation>& animations);

private:
    friend class OffsetState;
    static void read_anim(const kvl::Node& node, std::vector<WeightedAnimation>& animations);
    static std::vector<kvl::idstring> names_of(const std::vector<WeightedAnimation>& animations);
    std::vector<WeightedAnimation> _animations;
};

// Plays nothing for a while.
class EmptyState : public State {
public:
    using State::State;
    void parse(const kvl::Node& node, StateParseContext& context) override;
    float length() const { return _length; }
    void enter(StateInstance& instance) override;

private:
    float _length = 0.0f;
};

class MixState : public State {
public:
    using State::State;
    void parse(const kvl::Node& node, StateParseContext& context) override;
    void parse_child(const kvl::Node& node, StateParseContext& context) override;
    int32_t animation_count() const { return _animation_count; }
    const std::vector<kvl::idstring>& animation_names() const { return _animation_names; }
    const std::vector<kvl::ExpressionProgram>& weights() const { return _weights; }
    int32_t speed_variable() const { return _speed_variable; }

    int collect_animations(int table, lua_State* L) const override;
    void enter(StateInstance& instance) override;
    void started(StateInstance& instance, const State* previous, float start_time) override;
    void update(StateInstance& instance, float time_step) override;
    void wrapped(StateInstance& instance) override;
    void mute(StateInstance& instance) override;
    void unmute(StateInstance& instance) override;
    AnimationTriggerAccessor* trigger_accessor(StateInstance& instance) const override;
    bool trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const override;

private:
    // Plays animation i, in step with the first one started.
    void start_animation(StateInstance& instance, size_t i) const;
    // Scales, length correction and strongest entry after the weights moved.
    void reweigh(StateInstance& instance) const;
    int32_t _animation_count = 0;
    std::vector<kvl::idstring> _animation_names;
    std::vector<kvl::ExpressionProgram> _weights;
    int32_t _speed_variable = -1;
};

class TimeBlendState : public State {
public:
    using State::State;
    void parse(const kvl::Node& node, StateParseContext& context) override;
    void parse_child(const kvl::Node& node, StateParseContext& context) override;
    const std::vector<kvl::idstring>& animation_names() const { return _animation_names; }
    const std::vector<kvl::ExpressionProgram>& weights() const { return _weights; }
    const std::vector<kvl::ExpressionProgram>& times() const { return _times; }
    float length() const { return _length; }

    void init_raw(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index) override;
    int collect_animations(int table, lua_State* L) const override;
    void enter(StateInstance& instance) override;
    void started(StateInstance& instance, const State* previous, float start_time) override;
    void update(StateInstance& instance, float time_step) override;
    void mute(StateInstance& instance) override;
    void unmute(StateInstance& instance) override;

private:
    // Weights and times from the expressions onto the frozen animations.
    void apply(StateInstance& instance) const;

    std::vector<kvl::idstring> _animation_names;
    std::vector<kvl::ExpressionProgram> _weights;
    std::vector<kvl::ExpressionProgram> _times;
    float _length = 0.0f;
};

// Holds the pose it was entered with.
class SnapshotState : public State {
public:
    using State::State;
    void parse(const kvl::Node& node, StateParseContext& context) override;
    float length() const { return _length; }
    void enter(StateInstance& instance) override;
    void started(StateInstance& instance, const State* previous, float start_time) override;

private:
    float _length = 0.0f;
};

struct SequenceEntry {
    float at = 0.0f;
    kvl::idstring animation;
    float from = 0.0f;
    float to = 0.0f;
    float time = 0.0f;
};

class SequenceState : public State {
public:
    using State::State;
    void parse_child(const kvl::Node& node, StateParseContext& context) override;
    const std::vector<SequenceEntry>& entries() const { return _entries; }
    float length() const { return _length; }

    int collect_animations(int table, lua_State* L) const override;
    void enter(StateInstance& instance) override;
    void update(StateInstance& instance, float time_step) override;
    AnimationTriggerAccessor* trigger_accessor(StateInstance& instance) const override;
    bool trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const override;

private:
    std::vector<SequenceEntry> _entries;
    float _length = 0.0f;
};

// Plays its animation through an offset modifier instance that adds the
// animation's motion on top of the blended pose.
class OffsetState : public State {
public:
    using State::State;
    void parse(const kvl::Node& node, StateParseContext& context) override;
    void parse_child(const kvl::Node& node, StateParseContext& context) override;
    const std::vector<WeightedAnimation>& animations() const { return _animations; }
    kvl::idstring offset_modifier() const { return _offset_modifier; }
    int collect_animations(int table, lua_State* L) const override;
    void enter(StateInstance& instance) override;
    void started(StateInstance& instance, const State* previous, float start_time) override;
    void exit(StateInstance& instance, State* next) override;
    void wrapped(StateInstance& instance) override;
    void mute(StateInstance& instance) override;
    void unmute(StateInstance& instance) override;

private:
    std::vector<WeightedAnimation> _animations;
    kvl::idstring _offset_modifier;
};

} // namespace animation
