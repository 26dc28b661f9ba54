#include "particlesystem/simulators.h"

#include "particlesystem/keyed_parameters.h"
#include "particlesystem/vec4_maths.h"

#include "physics/wind.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include <algorithm>
#include <cmath>

namespace effects_tng {

using namespace vec4;

bool ParticleBounds::valid() const {
    const float empty = 3.4028235e38f;
    return !(min.x == empty && min.y == empty && min.z == empty && min.w == empty);
}

unsigned char* take_state(StateCursor& cursor) {
    KVL_CHECK_MSG(cursor.next != cursor.end, "Simulator took a state it did not declare");
    return cursor.base + (cursor.next++)->offset;
}

kvl::idstring teleport_event_name() {
    static const kvl::idstring name("teleport");
    return name;
}
kvl::idstring tick_event_name() {
    static const kvl::idstring name("tick");
    return name;
}
kvl::idstring collision_event_name() {
    static const kvl::idstring name("collision");
    return name;
}
kvl::idstring particle_collision_event_name() {
    static const kvl::idstring name("particleparticle_collision");
    return name;
}

namespace {
Vec4 turned(const SpawnFrame& frame, const Vec4& v, const float* base) {
    const auto& r = frame.rotation.m;
    float out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = base[i] + v.x * r[0][i] + v.y * r[1][i] + v.z * r[2][i] + r[3][i];
    return {out[0], out[1], out[2], out[3]};
}
} // namespace

Vec4 frame_point(const SpawnFrame& frame, const Vec4& p) {
    return turned(frame, p, frame.origin);
}

Vec4 frame_direction(const SpawnFrame& frame, const Vec4& d) {
    static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return turned(frame, d, zero);
}

// ------------------------------------------------------------ Moving particles

namespace {

inline Vec4 scaled(const Vec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}

Vec4& vec4_at(unsigned char* channel, int32_t i, int32_t stride) {
    return *reinterpret_cast<Vec4*>(channel + static_cast<size_t>(i) * static_cast<size_t>(stride));
}
float& float_at(unsigned char* channel, int32_t i, int32_t stride) {
    return *reinterpret_cast<float*>(channel + static_cast<size_t>(i) * static_cast<size_t>(stride));
}

Vec4 vector_parameter(const kvl::Node& node, const char* name) {
    kvl::Vector3 v(0.0f, 0.0f, 0.0f);
    read_parameter(node, kvl::idstring(name), v);
    return {v.x, v.y, v.z, 0.0f};
}

// v += dt · a over the block's velocities.
void accelerate(SimulatorArgs& args, unsigned char* velocity, const Vec4& a) {
    const ParticleBlock& block = *args.block;
    const Vec4 dv = *args.dt * a;
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4& v = vec4_at(velocity, i, block.stride);
        v = v + dv;
    }
}

Channel position_channel(bool local) {
    return local ? LOCAL_POSITION : POSITION;
}

bool read_local_channel(const kvl::Node& node, const char* missing) {
    kvl::idstring channel;
    const bool had = node.get_parameter(kvl::idstring("channel"), channel);
    KVL_CHECK_MSG(had, missing);
    return channel != kvl::idstring("world");
}

} // namespace

RelativeMode read_relative_mode(const kvl::Node& node) {
    kvl::idstring mode;
    const bool had = node.get_parameter(kvl::idstring("relative"), mode);
    KVL_CHECK_MSG(had, "Missing relative parameter");
    if (mode == kvl::idstring("effect"))
        return RELATIVE_EFFECT;
    if (mode == kvl::idstring("effect_inverse"))
        return RELATIVE_EFFECT_INVERSE;
    return RELATIVE_WORLD;
}

Vec4 relative_acceleration(const Vec4& a, RelativeMode mode, const SpawnFrame& frame) {
    if (mode == RELATIVE_EFFECT)
        return frame_direction(frame, a);
    if (mode == RELATIVE_EFFECT_INVERSE) {
        SpawnFrame inverse = frame;
        inverse.rotation.invert();
        return frame_direction(inverse, a);
    }
    return a;
}

// --- Constant acceleration

void ConstantAcceleration::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ_WRITE, VELOCITY});
}

void ConstantAcceleration::configure(const kvl::Node& node, Parameters& p) {
    p.acceleration = vector_parameter(node, "acceleration");
    p.relative = read_relative_mode(node);
}

void ConstantAcceleration::process(SimulatorArgs& args, const Parameters& p) {
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    accelerate(args, velocity, relative_acceleration(p.acceleration, p.relative, *args.frame));
}

// --- Variable acceleration

void VariableAcceleration::declare_access(const Parameters&, AccessPattern& pattern) {
    // New blocks are zero-filled, so adding to a velocity nobody wrote is
    // still deterministic.
    pattern.push_back({Accessor::WRITE, VELOCITY});
}

void VariableAcceleration::configure(const kvl::Node& node, Parameters& p) {
    node.get_parameter(kvl::idstring("name"), p.name);
    p.acceleration = vector_parameter(node, "acceleration");
    p.relative = read_relative_mode(node);
}

void VariableAcceleration::process(SimulatorArgs& args, const Parameters& p) {
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    const Vec4 a = *reinterpret_cast<const Vec4*>(take_state(*args.states));
    accelerate(args, velocity, relative_acceleration(a, p.relative, *args.frame));
}

void VariableAcceleration::declare_keys(const Parameters& p, SimulatorStateRegistry& registry) {
    const Vec4 initial = p.acceleration;
    registry.add_simulator_state(p.name, &initial, sizeof initial,
                                 VariableLookup{{kvl::idstring("acceleration"), {0u, VALUE_VEC4}}});
}

// --- Wind drag

void WindAcceleration::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, POSITION});
    pattern.push_back({Accessor::READ_WRITE, VELOCITY});
}

void WindAcceleration::configure(const kvl::Node& node, Parameters& p) {
    float mass = 0.0f;
    float radius = 0.0f;
    require_parameter(node, kvl::idstring("mass"), mass, "Missing mass parameter for wind acceleration");
    require_parameter(node, kvl::idstring("radius"), radius, "Missing radius parameter for wind acceleration");
    // The drag divides by the mass.
    KVL_CHECK_MSG(mass > 0.0f, "Mass must be above 0 in wind acceleration");
    const float r = radius * 0.01f;
    const float k = r * r * 314.0f / mass;
    p.drag = {k, k, k, k};
}

void WindAcceleration::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    if (!args.wind || !args.wind->enabled)
        return;
    const WindParameters& wind = *args.wind;
    const Vec4 step = *args.dt * p.drag;
    for (int32_t i = 0; i < block.count; ++i) {
        const Vec4& at = vec4_at(position, i, block.stride);
        Vec4& v = vec4_at(velocity, i, block.stride);
        const kvl::Vector3 w = Wind::wind_at(wind, kvl::Vector3(at.x, at.y, at.z));
        const kvl::Vector3 r((w.x - v.x) * 0.01f, (w.y - v.y) * 0.01f, (w.z - v.z) * 0.01f);
        // A particle outrunning the wind along it feels no drag.
        if (r.x * w.x + r.y * w.y + r.z * w.z < 0.0f)
            continue;
        const float speed = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        const Vec4 f{r.x * 0.3f * speed, r.y * 0.3f * speed, r.z * 0.3f * speed, 0.0f};
        v = v + f * step;
    }
}

// --- Velocity integration

void VelocityIntegrator::declare_access(const Parameters& p, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, VELOCITY});
    pattern.push_back({Accessor::READ_WRITE, position_channel(p.local)});
}

void VelocityIntegrator::configure(const kvl::Node& node, Parameters& p) {
    p.local = read_local_channel(node, "Missing channel parameter for velocity integrator");
}

void VelocityIntegrator::process(SimulatorArgs& args, const Parameters&) {
    const ParticleBlock& block = *args.block;
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    unsigned char* position = take_channel(*args.block, *args.cursor);
    const Vec4 dt = *args.dt;
    ParticleBounds bounds = *args.bounds;
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4& p = vec4_at(position, i, block.stride);
        p = p + dt * vec4_at(velocity, i, block.stride);
        bounds.grow(p);
    }
    *args.bounds = bounds;
}

void ScaledVelocityIntegrator::declare_access(const Parameters& p, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, VELOCITY});
    pattern.push_back({Accessor::READ_WRITE, position_channel(p.local)});
    if (p.per_particle_age)
        pattern.push_back({Accessor::READ, AGE});
}

void ScaledVelocityIntegrator::configure(const kvl::Node& node, Parameters& p) {
    p.local = read_local_channel(node, "Missing channel parameter for scaled velocity integrator");
    node.get_parameter(kvl::idstring("per_particle_age"), p.per_particle_age);
    read_keys(p.scale, node, kvl::idstring("scale_keys"));
}

void ScaledVelocityIntegrator::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* age = p.per_particle_age ? take_channel(*args.block, *args.cursor) : nullptr;
    const float dt = args.dt->x;
    const float shared = age ? 0.0f : p.scale.evaluate(args.time->x);
    ParticleBounds bounds = *args.bounds;
    for (int32_t i = 0; i < block.count; ++i) {
        const float s = age ? p.scale.evaluate(float_at(age, i, block.stride)) : shared;
        Vec4& q = vec4_at(position, i, block.stride);
        q = q + scaled(vec4_at(velocity, i, block.stride), s * dt);
        bounds.grow(q);
    }
    *args.bounds = bounds;
}

// --- Angles and rotations

void AngleVelocityIntegrator::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, ANGLE_VELOCITY});
    pattern.push_back({Accessor::READ_WRITE, ANGLE});
}

void AngleVelocityIntegrator::process(SimulatorArgs& args, const Parameters&) {
    const ParticleBlock& block = *args.block;
    unsigned char* angle_velocity = take_channel(*args.block, *args.cursor);
    unsigned char* angle = take_channel(*args.block, *args.cursor);
    const float dt = args.dt->x;
    for (int32_t i = 0; i < block.count; ++i)
        float_at(angle, i, block.stride) += float_at(angle_velocity, i, block.stride) * dt;
}

void RotationByVelocity::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, VELOCITY});
    pattern.push_back({Accessor::READ_WRITE, WORLD_ROTATION});
}

void RotationByVelocity::configure(const kvl::Node& node, Parameters& p) {
    float degrees = 0.0f;
    require_parameter(node, kvl::idstring("velocity"), degrees, "Missing angle velocity in rotationbyvelocity");
    // 3.14 / 180: the turning speed the effect files were tuned with.
    p.angle_velocity = degrees * 0.017444445f;
}

void RotationByVelocity::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    unsigned char* rotation = take_channel(*args.block, *args.cursor);
    const float most = p.angle_velocity * args.dt->x;
    for (int32_t i = 0; i < block.count; ++i) {
        const Vec4& v = vec4_at(velocity, i, block.stride);
        Vec4& q = vec4_at(rotation, i, block.stride);
        const kvl::Matrix4 m = kvl::GQuat(q.x, q.y, q.z, q.w).to_matrix();
        const kvl::Vector3 z = m.row(2);
        kvl::Vector3 d(1.0f, 0.0f, 0.0f);
        if (!(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)) {
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            d = length < 0.0001f ? kvl::Vector3(0.0f, 0.0f, 0.0f)
                                 : kvl::Vector3(v.x / length, v.y / length, v.z / length);
        }
        const float c = std::clamp(z.x * d.x + z.y * d.y + z.z * d.z, -1.0f, 1.0f);
        const float turn = std::min(std::acos(c), most);
        // Not normalised: the turn fades as z nears the direction, so the
        // particle approaches its flight direction without overshooting.
        kvl::Vector3 axis(z.y * d.z - z.z * d.y, z.z * d.x - z.x * d.z, z.x * d.y - z.y * d.x);
        if (z.x == d.x && z.y == d.y && z.z == d.z)
            axis = kvl::Vector3(1.0f, 0.0f, 0.0f);
        const kvl::Matrix4 n = m * kvl::GQuat::from_axis_angle(axis, turn).to_matrix();
        const kvl::GQuat turned = kvl::GQuat::from_matrix(n);
        q = {turned.x, turned.y, turned.z, turned.w};
    }
}

void add_motion_simulators(CreatorRegistry<Simulator>& registry) {
    registry.add<ConstantAccelerationSimulator<>>({"constantacceleration"});
    registry.add<VariableAccelerationSimulator<>>({"variableacceleration"});
    registry.add<WindAccelerationSimulator<>>({"windacceleration"});
    registry.add<VelocityIntegratorSimulator<>>({"velocityintegrator"});
    registry.add<ScaledVelocityIntegratorSimulator<>>({"scaledvelocityintegrator"});
    registry.add<AcceleratedIntegratorSimulator>({"constantacceleration", "velocityintegrator"});
    registry.add<AngleVelocityIntegratorSimulator<>>({"anglevelocityintegrator"});
    registry.add<RotationByVelocitySimulator<>>({"rotationbyvelocity"});
}

} // namespace effects_tng
