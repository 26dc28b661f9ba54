#pragma once
// What every simulator shares: the argument record of one update of one atom
// instance, the cursor over the instance's simulator states, the bounds that
// written positions grow, the events simulators emit and the transforms into
// the effect's frame.
#include "particlesystem/initializers.h"
#include "particlesystem/particles.h"
#include "particlesystem/simulator_states.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <vector>

struct WindParameters;

namespace effects_tng {

// The bounding volume of one update; it starts empty (min above max in every
// lane) and each written position grows it.
struct ParticleBounds {
    Vec4 min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec4 max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    void grow(const Vec4& p);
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

} // namespace effects_tng
