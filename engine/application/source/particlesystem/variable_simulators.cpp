#include "particlesystem/variable_simulators.h"

#include "particlesystem/random_unit.h"
#include "particlesystem/vec4_maths.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include <array>
#include <cmath>
#include <cstring>

namespace effects_tng {

using namespace vec4;

namespace {

// A per-instance timer of 4 bytes under the empty name, no variables.
void declare_timer(SimulatorStateRegistry& registry) {
    const float timer = 0.0f;
    registry.add_simulator_state(kvl::idstring(), &timer, sizeof timer, VariableLookup{});
}

// Adds dt to the timer; when it passed the period (strictly), takes whole
// periods off and says so. A frequency of 0 never fires.
bool period_passed(float& timer, float dt, float frequency) {
    timer += dt;
    const float period = 1.0f / frequency;
    if (!(timer > period))
        return false;
    timer -= std::trunc(timer / period) * period;
    return true;
}

void require_flag(const kvl::Node& node, const char* name, bool& out, const char* missing) {
    const bool had = node.get_parameter(kvl::idstring(name), out);
    KVL_CHECK_MSG(had, missing);
}

} // namespace

// --- Variable size and opacity

void VariableSize::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE, SIZE});
}

void VariableSize::configure(const kvl::Node& node, Parameters& p) {
    const bool had = node.get_parameter(kvl::idstring("name"), p.name);
    KVL_CHECK_MSG(had, "Missing name for variable size");
    require_parameter(node, kvl::idstring("size"), p.size, "Missing size for variable size");
}

void VariableSize::process(SimulatorArgs& args, const Parameters&) {
    const ParticleBlock& block = *args.block;
    unsigned char* size = take_channel(*args.block, *args.cursor);
    float value[2];
    std::memcpy(value, take_state(*args.states), sizeof value);
    for (int32_t i = 0; i < block.count; ++i)
        std::memcpy(&scalar_at(size, i, block.stride), value, sizeof value);
}

void VariableSize::declare_keys(const Parameters& p, SimulatorStateRegistry& registry) {
    const float initial[2] = {p.size.x, p.size.y};
    registry.add_simulator_state(p.name, initial, sizeof initial,
                                 VariableLookup{{kvl::idstring("size"), {0u, VALUE_VECTOR2}}});
}

void VariableOpacity::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE, OPACITY});
}

void VariableOpacity::configure(const kvl::Node& node, Parameters& p) {
    const bool had = node.get_parameter(kvl::idstring("name"), p.name);
    KVL_CHECK_MSG(had, "Missing name for variable opacity");
    require_parameter(node, kvl::idstring("opacity"), p.opacity, "Missing opacity for variable opacity");
}

void VariableOpacity::process(SimulatorArgs& args, const Parameters&) {
    const ParticleBlock& block = *args.block;
    unsigned char* opacity = take_channel(*args.block, *args.cursor);
    float value = 0.0f;
    std::memcpy(&value, take_state(*args.states), sizeof value);
    for (int32_t i = 0; i < block.count; ++i)
        scalar_at(opacity, i, block.stride) = value;
}

void VariableOpacity::declare_keys(const Parameters& p, SimulatorStateRegistry& registry) {
    registry.add_simulator_state(p.name, &p.opacity, sizeof p.opacity,
                                 VariableLookup{{kvl::idstring("opacity"), {0u, VALUE_FLOAT}}});
}

// --- Event tick

void EventTick::declare_access(const Parameters& p, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, POSITION});
    if (p.use_velocity)
        pattern.push_back({Accessor::READ, VELOCITY});
    if (p.use_rotation)
        pattern.push_back({Accessor::READ, WORLD_ROTATION});
}

void EventTick::configure(const kvl::Node& node, Parameters& p) {
    require_parameter(node, kvl::idstring("frequency"), p.frequency, "Missing frequency parameter for event ticker");
    require_flag(node, "use_velocity", p.use_velocity, "Missing use velocity parameter for event ticker");
    require_flag(node, "use_rotation", p.use_rotation, "Missing use rotation parameter for event ticker");
    read_parameter(node, kvl::idstring("jitter"), p.jitter);
}

void EventTick::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* velocity = p.use_velocity ? take_channel(*args.block, *args.cursor) : nullptr;
    unsigned char* rotation = p.use_rotation ? take_channel(*args.block, *args.cursor) : nullptr;
    float& timer = *reinterpret_cast<float*>(take_state(*args.states));
    // One tick however many periods passed; the jitter may delay the next.
    if (!period_passed(timer, args.dt->x, p.frequency))
        return;
    timer += random_between(-p.jitter, p.jitter);
    for (int32_t i = 0; i < block.count; ++i) {
        ParticleEvent event;
        event.particle = i;
        event.name = tick_event_name();
        std::memcpy(event.position, &vec_at(position, i, block.stride), sizeof event.position);
        if (rotation)
            std::memcpy(event.rotation, &vec_at(rotation, i, block.stride), sizeof event.rotation);
        if (velocity)
            std::memcpy(event.velocity, &vec_at(velocity, i, block.stride), sizeof event.velocity);
        args.events->push_back(event);
    }
}

void EventTick::declare_keys(const Parameters&, SimulatorStateRegistry& registry) {
    declare_timer(registry);
}

// --- Interval random velocity

void IntervalRandomVelocity::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE_SOME, VELOCITY});
}

void IntervalRandomVelocity::configure(const kvl::Node& node, Parameters& p) {
    require_parameter(node, kvl::idstring("frequency"), p.frequency,
                      "Missing frequency parameter for interval random velocity");
    require_parameter(node, kvl::idstring("min"), p.min, "Missing min for interval random velocity");
    require_parameter(node, kvl::idstring("max"), p.max, "Missing max for interval random velocity");
    p.relative = relative_to_effect(node, "Missing relative parameter");
}

void IntervalRandomVelocity::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    float& timer = *reinterpret_cast<float*>(take_state(*args.states));
    if (!period_passed(timer, args.dt->x, p.frequency))
        return;
    const SpawnFrame& frame = *args.frame;
    const Vec4 carried = load(frame.velocity);
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4 v;
        v.z = random_between(p.min.z, p.max.z);
        v.y = random_between(p.min.y, p.max.y);
        v.x = random_between(p.min.x, p.max.x);
        if (p.relative)
            v = frame_direction(frame, v);
        vec_at(velocity, i, block.stride) = v + carried;
    }
}

void IntervalRandomVelocity::declare_keys(const Parameters&, SimulatorStateRegistry& registry) {
    declare_timer(registry);
}

// --- World transform

void WorldTransform::declare_access(const Parameters& p, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, LOCAL_POSITION});
    if (p.transform_rotations) {
        pattern.push_back({Accessor::READ, ROTATION});
        pattern.push_back({Accessor::WRITE, WORLD_ROTATION});
    }
    pattern.push_back({Accessor::WRITE, POSITION});
}

void WorldTransform::configure(const kvl::Node& node, Parameters& p) {
    std::string text;
    p.transform_rotations = node.get_parameter(kvl::idstring("transform_rotations"), text) && text == "true";
}

void WorldTransform::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* local = take_channel(*args.block, *args.cursor);
    unsigned char* rotation = p.transform_rotations ? take_channel(*args.block, *args.cursor) : nullptr;
    unsigned char* world_rotation = p.transform_rotations ? take_channel(*args.block, *args.cursor) : nullptr;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    const SpawnFrame& frame = *args.frame;
    ParticleBounds bounds = *args.bounds;
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4& at = vec_at(position, i, block.stride);
        at = frame_point(frame, vec_at(local, i, block.stride));
        bounds.grow(at);
    }
    *args.bounds = bounds;
    if (!p.transform_rotations)
        return;
    for (int32_t i = 0; i < block.count; ++i) {
        const Vec4& q = vec_at(rotation, i, block.stride);
        const kvl::GQuat turned = kvl::GQuat::from_matrix(kvl::GQuat(q.x, q.y, q.z, q.w).to_matrix() * frame.rotation);
        vec_at(world_rotation, i, block.stride) = {turned.x, turned.y, turned.z, turned.w};
    }
}

// --- Trail

int32_t read_trail_size(const kvl::Node& node) {
    int size = 1;
    read_parameter(node, kvl::idstring("size"), size);
    // No history slot to write otherwise.
    KVL_CHECK_MSG(size >= 1, "Trail size must be at least 1");
    return size > TRAIL_POINTS ? TRAIL_POINTS : size;
}

void Trail::declare_access(const Parameters& p, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, POSITION});
    pattern.push_back({Accessor::READ, WORLD_ROTATION});
    for (int32_t i = 0; i < p.size; ++i) {
        pattern.push_back({Accessor::READ_WRITE_SOME, static_cast<Channel>(POSITION0 + i)});
        pattern.push_back({Accessor::READ_WRITE_SOME, static_cast<Channel>(WORLD_ROTATION0 + i)});
    }
}

void Trail::configure(const kvl::Node& node, Parameters& p) {
    p.size = read_trail_size(node);
    kvl::idstring mode("frequency");
    node.get_parameter(kvl::idstring("mode"), mode);
    p.by_distance = mode != kvl::idstring("frequency");
    read_parameter(node, kvl::idstring("frequency"), p.frequency);
    float distance = 1.0f;
    read_parameter(node, kvl::idstring("distance"), distance);
    p.min_distance_sq = distance * distance;
}

void Trail::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    const int32_t stride = block.stride;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* rotation = take_channel(*args.block, *args.cursor);
    std::array<unsigned char*, TRAIL_POINTS> positions{};
    std::array<unsigned char*, TRAIL_POINTS> rotations{};
    for (int32_t j = 0; j < p.size; ++j) {
        positions[static_cast<size_t>(j)] = take_channel(*args.block, *args.cursor);
        rotations[static_cast<size_t>(j)] = take_channel(*args.block, *args.cursor);
    }
    float& timer = *reinterpret_cast<float*>(take_state(*args.states));
    timer += args.dt->x;

    const auto sample = [&](int32_t i) {
        for (int32_t j = p.size - 2; j >= 0; --j) {
            const auto from = static_cast<size_t>(j);
            vec_at(positions[from + 1], i, stride) = vec_at(positions[from], i, stride);
            vec_at(rotations[from + 1], i, stride) = vec_at(rotations[from], i, stride);
        }
        vec_at(positions[0], i, stride) = vec_at(position, i, stride);
        vec_at(rotations[0], i, stride) = vec_at(rotation, i, stride);
    };
    if (p.by_distance) {
        for (int32_t i = 0; i < block.count; ++i) {
            const Vec4 moved = vec_at(position, i, stride) - vec_at(positions[0], i, stride);
            if (dot3(moved, moved) > p.min_distance_sq)
                sample(i);
        }
        return;
    }
    const float period = 1.0f / p.frequency;
    if (!(timer > period))
        return;
    for (int32_t i = 0; i < block.count; ++i)
        sample(i);
    timer -= std::trunc(timer / period) * period;
}

void Trail::declare_keys(const Parameters&, SimulatorStateRegistry& registry) {
    declare_timer(registry);
}

void add_variable_simulators(CreatorRegistry<Simulator>& registry) {
    registry.add<VariableSizeSimulator<>>({"variablesize"});
    registry.add<VariableOpacitySimulator<>>({"variableopacity"});
    registry.add<EventTickSimulator<>>({"eventtick"});
    registry.add<IntervalRandomVelocitySimulator<>>({"intervalrandomvelocity"});
    registry.add<WorldTransformSimulator<>>({"worldtransform"});
    registry.add<TrailSimulator<>>({"trail"});
}

} // namespace effects_tng
