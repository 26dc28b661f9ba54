#pragma once
// The simulators that keep particles from passing through things: one
// infinite plane (its centre and normal are effect variables), the other
// particles of the same atom instance (neighbours in a sorted order only),
// and the world's collision geometry swept as spheres. Each can report its
// collisions as particle events.
#include "particlesystem/simulators.h"

namespace effects_tng {

struct PlaneCollisionParameters {
    // The defaults of the effect variables "center" and "normal".
    Vec4 center;
    Vec4 normal;
    kvl::idstring name;
    float elasticity = 1.0f;
    // Centre and normal in the effect's frame.
    bool relative = false;
    // Of "event_threshold_velocity".
    float threshold_sq = 10000.0f;
};
struct ParticleCollisionParameters {
    float radius = 0.0f;
    float elasticity = 1.0f;
    float threshold = 100.0f;
};
struct WorldCollisionParameters {
    float radius = 0.0f;
    float elasticity = 0.0f;
};

// A particle behind the plane goes back 1e-05 cm in front of it and its
// velocity is mirrored and scaled.
struct PlaneCollision {
    using Parameters = PlaneCollisionParameters;
    static constexpr const char* prefix = "PlaneCollision<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// Neighbours in the order of (x − r, y, z) that overlap are pushed apart;
// those about to overlap exchange their approaching speeds.
struct ParticleParticleCollision {
    using Parameters = ParticleCollisionParameters;
    static constexpr const char* prefix = "ParticleParticleCollision<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};
// A sphere per particle swept over its step; a hit bounces it, and a slow
// bounce brings it to rest at the contact.
struct ParticleWorldCollision {
    using Parameters = WorldCollisionParameters;
    static constexpr const char* prefix = "ParticleWorldCollision<";
    static constexpr bool world_collision = true;
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
};

template <class Base = SimulatorStackBase>
using PlaneCollisionSimulator = SimulatorOperator<PlaneCollision, Base>;
template <class Base = SimulatorStackBase>
using ParticleParticleCollisionSimulator = SimulatorOperator<ParticleParticleCollision, Base>;
template <class Base = SimulatorStackBase>
using ParticleWorldCollisionSimulator = SimulatorOperator<ParticleWorldCollision, Base>;

void add_collision_simulators(CreatorRegistry<Simulator>& registry);

} // namespace effects_tng
