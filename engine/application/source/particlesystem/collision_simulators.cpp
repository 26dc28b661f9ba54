#include "particlesystem/collision_simulators.h"

#include "particlesystem/vec4_maths.h"
#include "particlesystem/world_slicer.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

namespace effects_tng {

using namespace vec4;

namespace {

Vec4 plane_vector(const kvl::Node& node, const char* name) {
    kvl::Vector3 v(0.0f, 0.0f, 0.0f);
    read_parameter(node, kvl::idstring(name), v);
    return {v.x, v.y, v.z, 0.0f};
}

ParticleEvent event_at(int32_t particle, kvl::idstring name, const Vec4& position, const Vec4& velocity) {
    ParticleEvent event;
    event.particle = particle;
    event.name = name;
    event.position[0] = position.x;
    event.position[1] = position.y;
    event.position[2] = position.z;
    event.velocity[0] = velocity.x;
    event.velocity[1] = velocity.y;
    event.velocity[2] = velocity.z;
    return event;
}

} // namespace

// --- The plane

void PlaneCollision::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ_WRITE_SOME, POSITION});
    // The bounce reads it, but nobody need have written it first.
    pattern.push_back({Accessor::WRITE, VELOCITY});
}

void PlaneCollision::configure(const kvl::Node& node, Parameters& p) {
    node.get_parameter(kvl::idstring("name"), p.name);
    p.center = plane_vector(node, "center");
    p.normal = plane_vector(node, "normal");
    read_parameter(node, kvl::idstring("elasticity"), p.elasticity);
    p.relative = relative_to_effect(node, "Missing relative parameter");
    float threshold = 100.0f;
    read_parameter(node, kvl::idstring("event_threshold_velocity"), threshold);
    p.threshold_sq = threshold * threshold;
}

void PlaneCollision::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    const unsigned char* state = take_state(*args.states);
    Vec4 c = *reinterpret_cast<const Vec4*>(state);
    Vec4 n = *reinterpret_cast<const Vec4*>(state + 16);
    if (p.relative) {
        c = frame_point(*args.frame, c);
        n = frame_direction(*args.frame, n);
    }
    const float d0 = dot3(c, n);
    ParticleBounds bounds = *args.bounds;
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4& at = vec_at(position, i, block.stride);
        const float s = dot3(at, n) - d0;
        if (s >= 0.0f)
            continue;
        at = at - (s - 1e-05f) * n;
        bounds.grow(at);
        Vec4& v = vec_at(velocity, i, block.stride);
        const float vn = dot3(v, n);
        v = p.elasticity * (v - (2.0f * vn) * n);
        // Twice the normal speed against the threshold.
        if ((2.0f * vn) * (2.0f * vn) > p.threshold_sq)
            args.events->push_back(event_at(i, collision_event_name(), at, v));
    }
    *args.bounds = bounds;
}

void PlaneCollision::declare_keys(const Parameters& p, SimulatorStateRegistry& registry) {
    const Vec4 initial[2] = {p.center, p.normal};
    registry.add_simulator_state(p.name, initial, sizeof initial,
                                 VariableLookup{{kvl::idstring("center"), {0u, VALUE_VEC4}},
                                                {kvl::idstring("normal"), {16u, VALUE_VEC4}}});
}

// --- Particle against particle

void ParticleParticleCollision::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ_WRITE_SOME, POSITION});
    pattern.push_back({Accessor::READ_WRITE_SOME, VELOCITY});
}

void ParticleParticleCollision::configure(const kvl::Node& node, Parameters& p) {
    require_parameter(node, kvl::idstring("radius"), p.radius, "Missing radius parameter for ParticleParticleCollision");
    read_parameter(node, kvl::idstring("elasticity"), p.elasticity);
    read_parameter(node, kvl::idstring("event_threshold_velocity"), p.threshold);
}

namespace {

struct SortRecord {
    int32_t index;
    float x, y, z, r;
};

// The unit direction from b to a; particles at one point have none and
// part along x instead of dividing by 0.
inline Vec4 parting_direction(const Vec4& apart) {
    return dot3(apart, apart) > 0.0f ? fast_normalized(apart) : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
}

// A position that is not a number sorts last, so the order stays strict.
inline float sort_key(float v) {
    return v == v ? v : std::numeric_limits<float>::infinity();
}

} // namespace

void ParticleParticleCollision::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    const float dt = args.dt->x;
    // Both the separation and the prediction divide by the step.
    if (!(dt > 0.0f) || block.count < 2)
        return;

    std::vector<SortRecord> order(static_cast<size_t>(block.count));
    for (int32_t i = 0; i < block.count; ++i) {
        const Vec4& at = vec_at(position, i, block.stride);
        order[static_cast<size_t>(i)] = {i, sort_key(at.x - p.radius) + p.radius, sort_key(at.y), sort_key(at.z),
                                         p.radius};
    }
    // "Wholly below on some axis" is no strict weak ordering; (x − r, y, z)
    // is one, and it keeps every pair that the x axis separates in order.
    std::sort(order.begin(), order.end(), [](const SortRecord& a, const SortRecord& b) {
        return std::make_tuple(a.x - a.r, a.y, a.z, a.index) < std::make_tuple(b.x - b.r, b.y, b.z, b.index);
    });

    const float reach = 2.0f * p.radius;
    const float reach_sq = reach * reach;
    const float inverse_dt = fast_rcp(dt);
    const Vec4 step = splat(dt);
    for (size_t j = 0; j + 1 < order.size(); ++j) {
        const int32_t a = order[j].index;
        const int32_t b = order[j + 1].index;
        const Vec4& pa = vec_at(position, a, block.stride);
        const Vec4& pb = vec_at(position, b, block.stride);
        Vec4& va = vec_at(velocity, a, block.stride);
        Vec4& vb = vec_at(velocity, b, block.stride);
        const Vec4 apart = pa - pb;
        if (dot3(apart, apart) < reach_sq) {
            // Separate within one step, whatever their speeds.
            const Vec4 n = parting_direction(apart);
            const float separating = dot3(va, n) - dot3(vb, n);
            const float push = (reach + 0.01f - dt * separating) * 0.5f * inverse_dt;
            va = va + push * n;
            vb = vb - push * n;
            continue;
        }
        const Vec4 qa = pa + step * va;
        const Vec4 qb = pb + step * vb;
        const Vec4 ahead = qa - qb;
        if (!(dot3(ahead, ahead) < reach_sq))
            continue;
        const Vec4 n = parting_direction(ahead);
        va = p.elasticity * va;
        vb = p.elasticity * vb;
        const float ka = -dot3(va, n);
        const float kb = dot3(vb, n);
        if (ka + kb > p.threshold)
            args.events->push_back(event_at(a, particle_collision_event_name(), qa, va));
        const float exchange = std::max(ka, 0.0f) + std::max(kb, 0.0f);
        va = va + exchange * n;
        vb = vb - exchange * n;
    }
}

// --- Particle against the world

void ParticleWorldCollision::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ_WRITE_SOME, POSITION});
    pattern.push_back({Accessor::READ_WRITE, VELOCITY});
}

void ParticleWorldCollision::configure(const kvl::Node& node, Parameters& p) {
    require_parameter(node, kvl::idstring("radius"), p.radius, "Missing radius for particle-world collision");
    require_parameter(node, kvl::idstring("elasticity"), p.elasticity, "Missing elasticity for particle-world collision");
}

void ParticleWorldCollision::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    if (!args.world)
        return;
    const WorldSlice& world = *args.world;
    const Vec4 radius = splat(p.radius);
    const Vec4 dt = *args.dt;
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4& at = vec_at(position, i, block.stride);
        Vec4& v = vec_at(velocity, i, block.stride);
        const Vec4 step = dt * v;
        const Vec4 target = at + step;
        const Vec4 lo0 = at - radius, lo1 = target - radius;
        const Vec4 hi0 = at + radius, hi1 = target + radius;
        const Vec4 box_min{std::min(lo0.x, lo1.x), std::min(lo0.y, lo1.y), std::min(lo0.z, lo1.z),
                           std::min(lo0.w, lo1.w)};
        const Vec4 box_max{std::max(hi0.x, hi1.x), std::max(hi0.y, hi1.y), std::max(hi0.z, hi1.z),
                           std::max(hi0.w, hi1.w)};
        float time = 0.0f;
        Vec4 m;
        if (!world.find_hit(box_min, box_max, at, p.radius, step, time, m))
            continue;
        v = p.elasticity * (v - (2.0f * dot3(v, m)) * m);
        if (dot3(v, v) < 400.0f) {
            // Too slow to bounce on: rest at the contact.
            at = at + time * step;
            v = Vec4{};
        } else {
            args.events->push_back(event_at(i, collision_event_name(), at, v));
        }
    }
}

void add_collision_simulators(CreatorRegistry<Simulator>& registry) {
    registry.add<PlaneCollisionSimulator<>>({"planecollision"});
    registry.add<ParticleParticleCollisionSimulator<>>({"particleparticlecollision"});
    registry.add<ParticleWorldCollisionSimulator<>>({"particleworldcollision"});
}

} // namespace effects_tng
