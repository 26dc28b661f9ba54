#pragma once
// Operators built from XML through the registries and run over real particle
// blocks holding exactly the channels they declare, as an atom instance runs
// them: a simulator stack with its states, bounds, frame and events, and an
// initializer stack with its cursor. The generator by hand, for expected
// draws.
#include "particlesystem/initializers.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/simulators.h"

#include "physics/wind.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effects_tng::operator_runs {

inline kvl::Node parse_xml(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

// state × 1664525 + 1013904223 modulo 2^32 from 0, each state read as
// state / 2^32 rounded to the nearest float.
class HandDraws {
public:
    float unit() {
        _state = _state * 1664525u + 1013904223u;
        return static_cast<float>(std::ldexp(static_cast<double>(_state), -32));
    }
    float between(float a, float b) { return a + (b - a) * unit(); }

private:
    uint32_t _state = 0;
};

struct SimulatorRun {
    SimulatorRun(const std::string& children, int32_t count) {
        CreationContext context;
        op = create_simulator(parse_xml("<simulatorstack>" + children + "</simulatorstack>"), context);
        op->declare_access(pattern);
        resolve_channels(pattern, channels, map, indices);
        block = std::make_unique<Particles>(count, channels);
        std::memset(block->data, 0, static_cast<size_t>(block->stride) * static_cast<size_t>(count));
        op->declare_keys(registry);
        states = SimulatorStates::copy(registry);
    }

    bool has(Channel c) const { return map.count(c) != 0; }
    Vec4& vec(Channel c, int32_t i) { return *reinterpret_cast<Vec4*>(block->address(map.at(c), i)); }
    float& scalar(Channel c, int32_t i) { return *reinterpret_cast<float*>(block->address(map.at(c), i)); }
    // The first state block of the instance.
    template <class T>
    T& state(size_t def = 0) {
        return *reinterpret_cast<T*>(states.data() + registry.simulator_state_defs().at(def).offset);
    }

    // One update at effect time t with step dt; the stack must take every
    // index and state it declared.
    void step(float t, float dt) {
        const uint32_t* cursor = indices.data();
        StateCursor state_cursor;
        state_cursor.base = states.data();
        const auto& defs = registry.simulator_state_defs();
        state_cursor.next = defs.data();
        state_cursor.end = defs.data() + defs.size();
        const Vec4 time{t, t, t, t};
        const Vec4 step{dt, dt, dt, dt};
        SimulatorArgs args;
        args.block = block.get();
        args.bounds = &bounds;
        args.cursor = &cursor;
        args.states = &state_cursor;
        args.time = &time;
        args.dt = &step;
        args.frame = &frame;
        args.events = &events;
        args.wind = &wind;
        args.world = world;
        op->process(args);
        EXPECT_EQ(cursor, indices.data() + indices.size());
        EXPECT_EQ(state_cursor.next, state_cursor.end);
    }

    std::unique_ptr<Simulator> op;
    AccessPattern pattern;
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> indices;
    std::unique_ptr<Particles> block;
    SimulatorStateRegistry registry;
    SimulatorStates states;
    ParticleBounds bounds;
    SpawnFrame frame;
    std::vector<ParticleEvent> events;
    WindParameters wind;
    const WorldSlice* world = nullptr;
};

// An initializer stack over a block of count records of its channels plus
// any given; run() checks that it took every index it declared.
struct InitializerRun {
    InitializerRun(const std::string& children, int32_t count) {
        CreationContext context;
        op = create_initializer(parse_xml("<initializerstack>" + children + "</initializerstack>"), context);
        op->declare_access(pattern);
        resolve_channels(pattern, channels, map, indices);
        block = std::make_unique<Particles>(count, channels);
        std::memset(block->data, 0, static_cast<size_t>(block->stride) * static_cast<size_t>(count));
    }
    bool has(Channel c) const { return map.count(c) != 0; }
    Vec4& vec(Channel c, int32_t i) { return *reinterpret_cast<Vec4*>(block->address(map.at(c), i)); }
    float& scalar(Channel c, int32_t i) { return *reinterpret_cast<float*>(block->address(map.at(c), i)); }

    void run() {
        const uint32_t* cursor = indices.data();
        InitializerArgs args;
        args.block = block.get();
        args.cursor = &cursor;
        args.frame = &frame;
        op->process(args);
        EXPECT_EQ(cursor, indices.data() + indices.size());
    }

    std::unique_ptr<Initializer> op;
    AccessPattern pattern;
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> indices;
    std::unique_ptr<Particles> block;
    SpawnFrame frame;
};

// A quarter turn about z: R0 = (0, 1, 0, 0), R1 = (−1, 0, 0, 0).
inline SpawnFrame quarter_turn_frame() {
    SpawnFrame frame;
    frame.rotation = kvl::Matrix4::identity();
    frame.rotation.m[0][0] = 0.0f;
    frame.rotation.m[0][1] = 1.0f;
    frame.rotation.m[1][0] = -1.0f;
    frame.rotation.m[1][1] = 0.0f;
    return frame;
}

} // namespace effects_tng::operator_runs
