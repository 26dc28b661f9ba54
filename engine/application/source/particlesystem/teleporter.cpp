#include "particlesystem/teleporter.h"

#include "particlesystem/random_unit.h"
#include "particlesystem/vec4_maths.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include <algorithm>
#include <cmath>

namespace effects_tng {

using namespace vec4;

namespace {

// 2u − 1, in [−1, 1).
inline float signed_unit() {
    return 2.0f * random_unit() - 1.0f;
}

// base + p.x·R0 + p.y·R1 + p.z·R2 + R3.
Vec4 placed_at(const SpawnFrame& frame, const Vec4& p, const Vec4& base) {
    const auto& r = frame.rotation.m;
    return {base.x + p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0] + r[3][0],
            base.y + p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1] + r[3][1],
            base.z + p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2] + r[3][2],
            base.w + p.x * r[0][3] + p.y * r[1][3] + p.z * r[2][3] + r[3][3]};
}

} // namespace

// --- The nested parts

void CirclePositioner::position(Vec4& position, Vec4& normal) const {
    const float angle = random_unit() * 6.28f;
    const float r = on_edge ? radius : radius * random_unit();
    position = {r * std::cos(angle), r * std::sin(angle), 0.0f, 0.0f};
    normal = {0.0f, 0.0f, 1.0f, 0.0f};
}

void CirclePositioner::configure(const kvl::Node& node) {
    require_parameter(node, kvl::idstring("radius"), radius, "Missing radius for circle initializer");
    node.get_parameter(kvl::idstring("on_edge"), on_edge);
}

void BoxPositioner::position(Vec4& position, Vec4& normal) const {
    position.z = random_between(min.z, max.z);
    position.y = random_between(min.y, max.y);
    position.x = random_between(min.x, max.x);
    position.w = 0.0f;
    normal.z = random_between(min_normal.z, max_normal.z);
    normal.y = random_between(min_normal.y, max_normal.y);
    normal.x = random_between(min_normal.x, max_normal.x);
    normal.w = 0.0f;
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f)
        normal.y = 1.0f;
    normal = fast_normalized(normal);
}

void BoxPositioner::configure(const kvl::Node& node) {
    require_parameter(node, kvl::idstring("min"), min, "Missing min for rectangle initializer");
    require_parameter(node, kvl::idstring("max"), max, "Missing max for rectangle initializer");
    read_parameter(node, kvl::idstring("min_normal"), min_normal);
    read_parameter(node, kvl::idstring("max_normal"), max_normal);
}

void NormalVelocityInitializer::velocity(const Vec4& normal, Vec4& velocity) const {
    velocity = random_between(min_velocity, max_velocity) * normal;
}

void NormalVelocityInitializer::configure(const kvl::Node& node) {
    require_parameter(node, kvl::idstring("min_velocity"), min_velocity,
                      "Missing min velocity for normal velocity initializer");
    require_parameter(node, kvl::idstring("max_velocity"), max_velocity,
                      "Missing max velocity for normal velocity initializer");
}

void RandomRotationInitializer::rotation(const Vec4&, const Vec4&, kvl::Matrix4& out) const {
    kvl::Vector3 d;
    d.z = random_between(min.z, max.z);
    d.y = random_between(min.y, max.y);
    d.x = random_between(min.x, max.x);
    const float spin = random_between(min_rot, max_rot);
    out = random_rotation(d, spin).to_matrix();
}

void RandomRotationInitializer::configure(const kvl::Node& node) {
    const char* missing = "Missing parameter in random rotation initializer";
    require_parameter(node, kvl::idstring("min"), min, missing);
    require_parameter(node, kvl::idstring("max"), max, missing);
    require_parameter(node, kvl::idstring("min_rot"), min_rot, missing);
    require_parameter(node, kvl::idstring("max_rot"), max_rot, missing);
}

// --- The teleporter

void Teleporter::declare_access(const Parameters& p, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ_WRITE_SOME, p.local ? LOCAL_POSITION : POSITION});
    pattern.push_back({Accessor::WRITE_SOME, VELOCITY});
    pattern.push_back({Accessor::WRITE_SOME, AGE});
    if (p.rotation_initializer)
        pattern.push_back({Accessor::WRITE_SOME, p.local ? ROTATION : WORLD_ROTATION});
}

void Teleporter::configure(const kvl::Node& node, Parameters& p) {
    node.get_parameter(kvl::idstring("name"), p.name);
    kvl::idstring channel;
    if (node.get_parameter(kvl::idstring("channel"), channel))
        p.local = channel != kvl::idstring("world");
    read_parameter(node, kvl::idstring("teleport_cap"), p.teleport_cap);
    node.get_parameter(kvl::idstring("current_position"), p.current_position);
    kvl::idstring trigger;
    node.get_parameter(kvl::idstring("trigger_teleport"), trigger);
    p.distance_trigger = trigger == kvl::idstring("distance");

    if (p.distance_trigger) {
        require_parameter(node, kvl::idstring("teleport_dist"), p.teleport_dist, "Missing teleport dist for teleporter");
    } else {
        p.defaults.particle_lifetime = 1.0f;
        kvl::idstring mode;
        const bool had = node.get_parameter(kvl::idstring("lifetime_input"), mode);
        KVL_CHECK_MSG(had, "Missing lifetime input mode for teleporter");
        const InputMode input = parse_input_mode(mode);
        KVL_CHECK_MSG(input != INPUT_CHANNEL, "Cannot use channel input mode for teleporter");
        p.lifetime_input = input;
        if (input == INPUT_CONSTANT)
            require_parameter(node, kvl::idstring("particle_lifetime"), p.defaults.particle_lifetime,
                              "Missing lifetime parameter for teleporter");
        else
            read_keys(p.lifetime_keys, node, kvl::idstring("lifetime_keys"));
        KVL_CHECK_MSG(p.defaults.particle_lifetime != 0.0f, "Zero lifetime");
    }
    node.get_parameter(kvl::idstring("teleport_event"), p.teleport_event);
    read_parameter(node, kvl::idstring("normal_variation"), p.normal_variation);

    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == kvl::idstring("circle") || tag == kvl::idstring("box")) {
            KVL_CHECK_MSG(!p.surface_positioner, "Duplicate surface positioner");
            if (tag == kvl::idstring("circle"))
                p.surface_positioner = std::make_unique<CirclePositioner>();
            else
                p.surface_positioner = std::make_unique<BoxPositioner>();
            p.surface_positioner->configure(child);
        } else if (tag == kvl::idstring("normal")) {
            KVL_CHECK_MSG(!p.velocity_initializer, "Duplicate velocity initializer");
            p.velocity_initializer = std::make_unique<NormalVelocityInitializer>();
            p.velocity_initializer->configure(child);
        } else if (tag == kvl::idstring("random_rotation")) {
            KVL_CHECK_MSG(!p.rotation_initializer, "Duplicate rotation initializer");
            p.rotation_initializer = std::make_unique<RandomRotationInitializer>();
            p.rotation_initializer->configure(child);
        }
    }
    KVL_CHECK_MSG(p.surface_positioner && p.velocity_initializer,
                  "Missing surface positioner or velocity initializer");
}

void Teleporter::process(SimulatorArgs& args, const Parameters& p) {
    const ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(*args.block, *args.cursor);
    unsigned char* velocity = take_channel(*args.block, *args.cursor);
    unsigned char* age = take_channel(*args.block, *args.cursor);
    unsigned char* rotation = p.rotation_initializer ? take_channel(*args.block, *args.cursor) : nullptr;
    TeleporterState& s = *reinterpret_cast<TeleporterState*>(take_state(*args.states));
    const SpawnFrame& frame = *args.frame;
    const Vec4 o = load(frame.origin);

    if (s.timer < 0.0f) {
        s.timer = 0.0f;
        s.last_position = o;
    }
    // From the current place back to the last emission point.
    const Vec4 moved = s.last_position - o;
    const int32_t records = block.count;

    // How many to re-emit (n, as a float: a long pause may make it huge),
    // the step between emission points and the first point.
    float n = 0.0f;
    Vec4 step;
    Vec4 first = o;
    if (!p.distance_trigger) {
        s.timer += args.dt->x;
        const float lifetime =
            p.lifetime_input == INPUT_KEYS ? p.lifetime_keys.evaluate(args.time->x) : s.particle_lifetime;
        // Without records the interval is infinite and nothing is due.
        const float interval = records > 0 ? lifetime / static_cast<float>(records) : 0.0f;
        if (lifetime > 0.0f && interval > 0.0f)
            n = std::trunc(s.timer / interval);
        const Vec4 w = s.timer > 0.0f ? (1.0f / s.timer) * moved : Vec4{};
        step = interval * w;
        if (n > 0.0f)
            s.timer -= n * interval;
        if (!p.current_position)
            first = o + s.timer * w;
    } else {
        const float d = std::sqrt(dot3(moved, moved));
        const Vec4 u = d > 0.0f ? (1.0f / d) * moved : Vec4{};
        const float f = p.teleport_dist > 0.0f ? d / p.teleport_dist : 0.0f;
        n = std::trunc(f);
        step = p.teleport_dist * u;
        if (!p.current_position)
            first = o + (f - n) * step;
    }
    // A block without records has nothing to re-emit: its index would be
    // taken modulo 0.
    if (records <= 0 || !(n >= 1.0f) || p.teleport_cap <= 0)
        return;
    const int32_t k = n < static_cast<float>(p.teleport_cap) ? static_cast<int32_t>(n) : p.teleport_cap;

    s.last_position = first;
    Vec4 q = first;
    const int32_t stride = block.stride;
    for (int32_t emitted = 0; emitted < k; ++emitted) {
        const int32_t i = s.index >= 0 && s.index < records ? s.index : 0;
        Vec4& at = vec_at(position, i, stride);
        Vec4& v = vec_at(velocity, i, stride);
        Vec4 normal;
        p.surface_positioner->position(at, normal);
        const float r1 = signed_unit();
        const float r2 = signed_unit();
        const float r3 = signed_unit();
        normal = normal + p.normal_variation * Vec4{r3, r2, r1, 0.0f};
        normal = fast_normalized(normal);
        p.velocity_initializer->velocity(normal, v);
        if (p.rotation_initializer) {
            kvl::Matrix4 m;
            p.rotation_initializer->rotation(at, normal, m);
            if (!p.local)
                m = m * frame.rotation;
            const kvl::GQuat turned = kvl::GQuat::from_matrix(m);
            vec_at(rotation, i, stride) = {turned.x, turned.y, turned.z, turned.w};
        }
        if (!p.local) {
            at = placed_at(frame, at, q);
            v = placed_at(frame, v, Vec4{});
        }
        scalar_at(age, i, stride) = 0.0f;
        if (p.teleport_event) {
            ParticleEvent event;
            event.particle = i;
            event.name = teleport_event_name();
            event.position[0] = at.x;
            event.position[1] = at.y;
            event.position[2] = at.z;
            args.events->push_back(event);
        }
        s.index = (i + 1) % records;
        q = q + step;
    }
}

void Teleporter::declare_keys(const Parameters& p, SimulatorStateRegistry& registry) {
    const TeleporterState initial = p.defaults;
    registry.add_simulator_state(p.name, &initial, sizeof initial,
                                 VariableLookup{{kvl::idstring("particle_lifetime"), {8u, VALUE_FLOAT}}});
}

// --- The ager

void Ager::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ_WRITE, AGE});
}

void Ager::process(SimulatorArgs& args, const Parameters&) {
    const ParticleBlock& block = *args.block;
    unsigned char* age = take_channel(*args.block, *args.cursor);
    const float dt = args.dt->x;
    for (int32_t i = 0; i < block.count; ++i)
        scalar_at(age, i, block.stride) += dt;
}

void add_teleport_simulators(CreatorRegistry<Simulator>& registry) {
    registry.add<IntegratorAgerTeleporterSimulator>({"velocityintegrator", "ager", "teleporter"});
    registry.add<TeleporterSimulator<>>({"teleporter"});
    registry.add<AgerSimulator<>>({"ager"});
}

} // namespace effects_tng
