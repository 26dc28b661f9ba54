#pragma once
// What every simulator shares: the argument record of one update of one atom
// instance, the cursor over the instance's simulator states, the bounds that
// written positions grow, the events simulators emit and the transforms into
// the effect's frame.
#include "particlesystem/initializers.h"
#include "particlesystem/particles.h"
#include "particlesystem/simple_linear_controller.h"
#include "particlesystem/simulator_states.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <string>
#include <vector>

#include <xmmintrin.h>

struct WindParameters;

namespace effects_tng {

// The bounding volume of one update; it starts empty (min above max in every
// lane) and each written position grows it.
struct ParticleBounds {
    Vec4 min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec4 max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    // A lane of p that is not a number leaves that lane as it was.
    void grow(const Vec4& p) {
        const __m128 at = _mm_load_ps(&p.x);
        _mm_store_ps(&min.x, _mm_min_ps(at, _mm_load_ps(&min.x)));
        _mm_store_ps(&max.x, _mm_max_ps(at, _mm_load_ps(&max.x)));
    }
    // False while no position has grown it.
    bool valid() const;
};

// The instance's state block and the next state definition not yet taken; a
// simulator with a state takes exactly one per process.
struct StateCursor {
    unsigned char* base = nullptr;
    const SimulatorStateDef* next = nullptr;
    const SimulatorStateDef* end = nullptr;
};
// The address of the next state; taking past the last definition fails.
unsigned char* take_state(StateCursor& cursor);

// What a simulator reports about one particle; the particle system fills in
// the effect instance (−1 until then) and hands it to the atom's listeners.
struct ParticleEvent {
    int32_t effect = -1;
    int32_t particle = 0;
    kvl::idstring name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
};

// The four event names.
kvl::idstring teleport_event_name();
kvl::idstring tick_event_name();
kvl::idstring collision_event_name();
kvl::idstring particle_collision_event_name();

class WorldSlice;

struct SimulatorArgs {
    ParticleBlock* block = nullptr;
    ParticleBounds* bounds = nullptr;
    // Into the mold's simulator channel indices, taken in declaration order.
    const uint32_t** cursor = nullptr;
    StateCursor* states = nullptr;
    // Seconds since the effect started and the step, in all four lanes.
    const Vec4* time = nullptr;
    const Vec4* dt = nullptr;
    const SpawnFrame* frame = nullptr;
    std::vector<ParticleEvent>* events = nullptr;
    // The manager's copy of the frame's wind.
    const WindParameters* wind = nullptr;
    // The atom's world slice, the slicer's empty one while it has none and
    // its stack collides with the world, else null.
    const WorldSlice* world = nullptr;
};

// origin + p.x·R0 + p.y·R1 + p.z·R2 + R3, all four lanes.
Vec4 frame_point(const SpawnFrame& frame, const Vec4& p);
// d.x·R0 + d.y·R1 + d.z·R2 + R3, all four lanes.
Vec4 frame_direction(const SpawnFrame& frame, const Vec4& d);

// --- The simulators that move particles
//
// Each is a kind gathered by SimulatorOperator: its Parameters, the
// type-name prefix, declare_access, configure (reading the operator's
// element) and process (the loop over a block's records). A kind with a
// state of its own also has declare_keys.

// How "relative" turns an acceleration: "effect" into the effect's frame,
// "effect_inverse" back out of it; "world" and any other text leave it.
enum RelativeMode : int32_t { RELATIVE_WORLD = 0, RELATIVE_EFFECT = 1, RELATIVE_EFFECT_INVERSE = 2 };
// The "relative" attribute; its absence fails with "Missing relative parameter".
RelativeMode read_relative_mode(const kvl::Node& node);
// The acceleration as the mode turns it through the frame.
Vec4 relative_acceleration(const Vec4& a, RelativeMode mode, const SpawnFrame& frame);

template <class Kind, class Base = SimulatorStackBase>
class SimulatorOperator : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        Kind::declare_access(_parameters, pattern);
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        Kind::configure(cursor.node(), _parameters);
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return Kind::prefix + Base::type_name() + ">"; }
    void process(SimulatorArgs& args) const override {
        Kind::process(args, _parameters);
        Base::process(args);
    }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        if constexpr (requires { Kind::declare_keys(_parameters, registry); })
            Kind::declare_keys(_parameters, registry);
        else
            Base::declare_keys(registry);
    }
    // A kind that sweeps through the world's geometry says so.
    bool uses_world_collision() const override {
        if constexpr (requires { Kind::world_collision; })
            return Kind::world_collision || Base::uses_world_collision();
        else
            return Base::uses_world_collision();
    }
    const typename Kind::Parameters& parameters() const { return _parameters; }

private:
    typename Kind::Parameters _parameters{};
};

struct AccelerationParameters {
    Vec4 acceleration;
    RelativeMode relative = RELATIVE_WORLD;
};
struct VariableAccelerationParameters {
    // The default of the effect variable "acceleration".
    Vec4 acceleration;
    kvl::idstring name;
    RelativeMode relative = RELATIVE_WORLD;
};
struct WindDragParameters {
    // (radius in metres)² × 314 / mass, in all four lanes.
    Vec4 drag;
};
struct IntegratorParameters {
    // LOCAL_POSITION instead of POSITION.
    bool local = false;
};
struct ScaledIntegratorParameters {
    bool local = false;
    FloatLinearController scale;
    bool per_particle_age = false;
};
struct RotationByVelocityParameters {
    // Radians per second.
    float angle_velocity = 0.0f;
};
struct NoParameters {};

// v += dt · a.
struct ConstantAcceleration {
    using Parameters = AccelerationParameters;
    static constexpr const char* prefix = "ConstantAcceleration<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};
// As constant acceleration, the acceleration read from the instance's state,
// where scripts set it.
struct VariableAcceleration {
    using Parameters = VariableAccelerationParameters;
    static constexpr const char* prefix = "VariableAcceleration<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// Drag toward the wind; a particle outrunning the wind keeps its velocity.
struct WindAcceleration {
    using Parameters = WindDragParameters;
    static constexpr const char* prefix = "WindAcceleration<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};
// p += dt · v; every new position grows the bounds.
struct VelocityIntegrator {
    using Parameters = IntegratorParameters;
    static constexpr const char* prefix = "VelocityIntegrator<";
    static void declare_access(const Parameters& p, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};
// p += s · dt · v, s from the curve at the effect time or the particle's age.
struct ScaledVelocityIntegrator {
    using Parameters = ScaledIntegratorParameters;
    static constexpr const char* prefix = "ScaledVelocityIntegrator<";
    static void declare_access(const Parameters& p, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};
// angle += dt · angle velocity.
struct AngleVelocityIntegrator {
    using Parameters = NoParameters;
    static constexpr const char* prefix = "AngleVelocityIntegrator<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node&, Parameters&) {}
    static void process(SimulatorArgs& args, const Parameters& p);
};
// Turns each particle's z axis toward its direction of flight, at most the
// configured angle per second.
struct RotationByVelocity {
    using Parameters = RotationByVelocityParameters;
    static constexpr const char* prefix = "RotationByVelocity<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};

template <class Base = SimulatorStackBase>
using ConstantAccelerationSimulator = SimulatorOperator<ConstantAcceleration, Base>;
template <class Base = SimulatorStackBase>
using VariableAccelerationSimulator = SimulatorOperator<VariableAcceleration, Base>;
template <class Base = SimulatorStackBase>
using WindAccelerationSimulator = SimulatorOperator<WindAcceleration, Base>;
template <class Base = SimulatorStackBase>
using VelocityIntegratorSimulator = SimulatorOperator<VelocityIntegrator, Base>;
template <class Base = SimulatorStackBase>
using ScaledVelocityIntegratorSimulator = SimulatorOperator<ScaledVelocityIntegrator, Base>;
template <class Base = SimulatorStackBase>
using AngleVelocityIntegratorSimulator = SimulatorOperator<AngleVelocityIntegrator, Base>;
template <class Base = SimulatorStackBase>
using RotationByVelocitySimulator = SimulatorOperator<RotationByVelocity, Base>;

// The common pair as one operator: all velocities first, then all positions.
using AcceleratedIntegratorSimulator = ConstantAccelerationSimulator<VelocityIntegratorSimulator<>>;

// Files the simulators above in the registry.
void add_motion_simulators(CreatorRegistry<Simulator>& registry);

} // namespace effects_tng
