#pragma once
// Simulators that do not integrate motion: size and opacity copied from
// effect variables into every particle, "tick" events and new random
// velocities at a fixed frequency, local positions placed into the world
// each update, and the trail history of past positions and rotations.
#include "particlesystem/simulators.h"

namespace effects_tng {

struct VariableSizeParameters {
    kvl::Vector2 size{0.0f, 0.0f};
    kvl::idstring name;
};
struct VariableOpacityParameters {
    float opacity = 0.0f;
    kvl::idstring name;
};
struct EventTickParameters {
    // Ticks per second.
    float frequency = 0.0f;
    bool use_velocity = false;
    bool use_rotation = false;
    // Seconds either way.
    float jitter = 0.0f;
};
struct IntervalRandomVelocityParameters {
    bool relative = false;
    float frequency = 0.0f;
    kvl::Vector3 min;
    kvl::Vector3 max;
};
struct WorldTransformParameters {
    bool transform_rotations = false;
};
struct TrailParameters {
    // History samples, 1 to 21.
    int32_t size = 1;
    bool by_distance = false;
    float min_distance_sq = 1.0f;
    float frequency = 1.0f;
};

// The state's "size" into every SIZE.
struct VariableSize {
    using Parameters = VariableSizeParameters;
    static constexpr const char* prefix = "VariableSize<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// The state's "opacity" into every OPACITY.
struct VariableOpacity {
    using Parameters = VariableOpacityParameters;
    static constexpr const char* prefix = "VariableOpacity<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// At most one "tick" per particle and update, once the period has passed.
struct EventTick {
    using Parameters = EventTickParameters;
    static constexpr const char* prefix = "EventTick<";
    static void declare_access(const Parameters& p, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// Every particle a velocity from the box plus the effect's, once a period.
struct IntervalRandomVelocity {
    using Parameters = IntervalRandomVelocityParameters;
    static constexpr const char* prefix = "IntervalRandomVelocity<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// POSITION from LOCAL_POSITION through the effect frame, every update.
struct WorldTransform {
    using Parameters = WorldTransformParameters;
    static constexpr const char* prefix = "WorldTransform<";
    static void declare_access(const Parameters& p, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};
// Shifts the history down one slot and puts the current position and world
// rotation in slot 0: all records at once by time, or each record that moved
// far enough by distance.
struct Trail {
    using Parameters = TrailParameters;
    static constexpr const char* prefix = "Trail<";
    static void declare_access(const Parameters& p, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};

// The "size" of a trail element, clamped to the history's 21 slots; below 1
// fails with "Trail size must be at least 1".
int32_t read_trail_size(const kvl::Node& node);

template <class Base = SimulatorStackBase>
using VariableSizeSimulator = SimulatorOperator<VariableSize, Base>;
template <class Base = SimulatorStackBase>
using VariableOpacitySimulator = SimulatorOperator<VariableOpacity, Base>;
template <class Base = SimulatorStackBase>
using EventTickSimulator = SimulatorOperator<EventTick, Base>;
template <class Base = SimulatorStackBase>
using IntervalRandomVelocitySimulator = SimulatorOperator<IntervalRandomVelocity, Base>;
template <class Base = SimulatorStackBase>
using WorldTransformSimulator = SimulatorOperator<WorldTransform, Base>;
template <class Base = SimulatorStackBase>
using TrailSimulator = SimulatorOperator<Trail, Base>;

void add_variable_simulators(CreatorRegistry<Simulator>& registry);

} // namespace effects_tng
