#include "particlesystem/other_initializers.h"

#include "particlesystem/keyed_parameters.h"
#include "particlesystem/random_unit.h"
#include "particlesystem/vec4_maths.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include <cmath>
#include <string>

namespace effects_tng {

using namespace vec4;

namespace {

// base + v.x·R0 + v.y·R1 + v.z·R2 + R3, or (v, 0) + base.
Vec4 grid_point(const SpawnFrame& frame, float x, float y, float z, bool relative) {
    const Vec4 base = load(frame.origin);
    if (!relative)
        return base + Vec4{x, y, z, 0.0f};
    const auto& r = frame.rotation.m;
    Vec4 out;
    float* o = &out.x;
    for (int i = 0; i < 4; ++i)
        o[i] = (&base.x)[i] + x * r[0][i] + y * r[1][i] + z * r[2][i] + r[3][i];
    return out;
}

bool reads_transform_rotations(const kvl::Node& node) {
    std::string text;
    return node.get_parameter(kvl::idstring("transform_rotations"), text) && text == "true";
}

} // namespace

// --- Constant age

void ConstantAge::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE, AGE});
}

void ConstantAge::configure(const kvl::Node& node, Parameters& age) {
    require_parameter(node, kvl::idstring("age"), age, "No age specified for constant age initializer");
}

void ConstantAge::process(InitializerArgs& args, const Parameters& age) {
    ParticleBlock& block = *args.block;
    unsigned char* channel = take_channel(block, *args.cursor);
    for (int32_t i = 0; i < block.count; ++i)
        scalar_at(channel, i, block.stride) = age;
}

// --- Even grid in a box

namespace {

// Cells on one axis: at least one, and never more than the particles, so a
// sliver of a box cannot ask for more cells than there are records.
int64_t cells(double v, int32_t n) {
    if (!(v >= 1.0))
        return 1;
    const double most = n > 1 ? static_cast<double>(n) : 1.0;
    return v >= most ? static_cast<int64_t>(most) : static_cast<int64_t>(v);
}

} // namespace

EvenGrid even_grid(const kvl::Vector3& min, const kvl::Vector3& max, int32_t n) {
    const float ex = max.x - min.x;
    const float ey = max.y - min.y;
    const float ez = max.z - min.z;
    float s = ex + ey + ez;
    if (!(s >= 1.0f))
        s = 1.0f;
    const float inverse = 1.0f / s;
    const float fx = ex * inverse;
    const float fy = ey * inverse;
    const float fz = ez * inverse;
    // A zero share counts as 1 in the volume only.
    const double volume = static_cast<double>(fx == 0.0f ? 1.0f : fx) * static_cast<double>(fy == 0.0f ? 1.0f : fy) *
                          static_cast<double>(fz == 0.0f ? 1.0f : fz);
    const double k = std::pow(static_cast<double>(n) / volume, 0.3333333432674408);
    EvenGrid grid;
    grid.nr_x = cells(std::trunc(k * static_cast<double>(fx)), n);
    grid.nr_y = cells(std::trunc(k * static_cast<double>(fy)), n);
    grid.nr_z = cells(std::trunc(k * static_cast<double>(fz)), n);
    grid.nr_extra = static_cast<int64_t>(n) - grid.nr_x * grid.nr_y * grid.nr_z;
    return grid;
}

void BoxEvenPosition::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE, POSITION});
}

void BoxEvenPosition::configure(const kvl::Node& node, Parameters& box) {
    require_parameter(node, kvl::idstring("min"), box.min, "No min specified for box even position");
    require_parameter(node, kvl::idstring("max"), box.max, "No max specified for box even position");
    box.relative = relative_to_effect(node, "Missing relative parameter");
}

void BoxEvenPosition::process(InitializerArgs& args, const Parameters& box) {
    ParticleBlock& block = *args.block;
    unsigned char* channel = take_channel(block, *args.cursor);
    const SpawnFrame& frame = *args.frame;
    const int32_t n = block.count;
    const EvenGrid grid = even_grid(box.min, box.max, n);
    const float sx = (box.max.x - box.min.x) / static_cast<float>(grid.nr_x);
    const float sy = (box.max.y - box.min.y) / static_cast<float>(grid.nr_y);
    const float sz = (box.max.z - box.min.z) / static_cast<float>(grid.nr_z);

    // The grid may hold more points than records: the first ones in grid
    // order get them, and nothing goes past the last record.
    int32_t written = 0;
    const auto write = [&](float x, float y, float z) {
        if (written < n)
            vec_at(channel, written++, block.stride) = grid_point(frame, x, y, z, box.relative);
    };
    float x = box.min.x;
    float y = box.min.y;
    for (int64_t ix = 0; ix < grid.nr_x && written < n; ++ix) {
        y = box.min.y;
        for (int64_t iy = 0; iy < grid.nr_y && written < n; ++iy) {
            float z = box.min.z;
            for (int64_t iz = 0; iz < grid.nr_z && written < n; ++iz) {
                write(x, y, z);
                z += sz;
            }
            y += sy;
        }
        x += sx;
    }
    float z = box.min.z;
    for (int64_t extra = 0; extra < grid.nr_extra && written < n; ++extra) {
        write(x, y, z);
        z += sz;
    }
}

// --- Random positions in local space

void LocalBoxRandomPosition::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE, LOCAL_POSITION});
}

void LocalBoxRandomPosition::configure(const kvl::Node& node, Parameters& box) {
    require_parameter(node, kvl::idstring("min"), box.min, "No min specified for box random position");
    require_parameter(node, kvl::idstring("max"), box.max, "No max specified for box random position");
}

void LocalBoxRandomPosition::process(InitializerArgs& args, const Parameters& box) {
    ParticleBlock& block = *args.block;
    unsigned char* channel = take_channel(block, *args.cursor);
    for (int32_t i = 0; i < block.count; ++i) {
        Vec4 v;
        v.z = random_between(box.min.z, box.max.z);
        v.y = random_between(box.min.y, box.max.y);
        v.x = random_between(box.min.x, box.max.x);
        vec_at(channel, i, block.stride) = v;
    }
}

// --- Local into world

void WorldTransformSpawn::declare_access(const Parameters& rotations, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, LOCAL_POSITION});
    if (rotations) {
        pattern.push_back({Accessor::READ, ROTATION});
        pattern.push_back({Accessor::WRITE, WORLD_ROTATION});
    }
    pattern.push_back({Accessor::WRITE, POSITION});
}

void WorldTransformSpawn::configure(const kvl::Node& node, Parameters& rotations) {
    rotations = reads_transform_rotations(node);
}

void WorldTransformSpawn::process(InitializerArgs& args, const Parameters& rotations) {
    ParticleBlock& block = *args.block;
    unsigned char* local = take_channel(block, *args.cursor);
    unsigned char* rotation = rotations ? take_channel(block, *args.cursor) : nullptr;
    unsigned char* world_rotation = rotations ? take_channel(block, *args.cursor) : nullptr;
    unsigned char* position = take_channel(block, *args.cursor);
    const SpawnFrame& frame = *args.frame;
    for (int32_t i = 0; i < block.count; ++i) {
        const Vec4& p = vec_at(local, i, block.stride);
        vec_at(position, i, block.stride) = grid_point(frame, p.x, p.y, p.z, true);
        if (rotations) {
            const Vec4& q = vec_at(rotation, i, block.stride);
            const kvl::GQuat turned =
                kvl::GQuat::from_matrix(kvl::GQuat(q.x, q.y, q.z, q.w).to_matrix() * frame.rotation);
            vec_at(world_rotation, i, block.stride) = {turned.x, turned.y, turned.z, turned.w};
        }
    }
}

// --- Trail history seeded with the spawn state

void TrailSeed::declare_access(const Parameters& size, AccessPattern& pattern) {
    pattern.push_back({Accessor::READ, POSITION});
    pattern.push_back({Accessor::READ, WORLD_ROTATION});
    for (int32_t i = 0; i < size; ++i) {
        pattern.push_back({Accessor::WRITE, static_cast<Channel>(POSITION0 + i)});
        pattern.push_back({Accessor::WRITE, static_cast<Channel>(WORLD_ROTATION0 + i)});
    }
}

void TrailSeed::configure(const kvl::Node& node, Parameters& size) {
    int value = 1;
    read_parameter(node, kvl::idstring("size"), value);
    size = value > TRAIL_POINTS ? TRAIL_POINTS : value;
}

void TrailSeed::process(InitializerArgs& args, const Parameters& size) {
    ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(block, *args.cursor);
    unsigned char* rotation = take_channel(block, *args.cursor);
    for (int32_t j = 0; j < size; ++j) {
        unsigned char* history_position = take_channel(block, *args.cursor);
        unsigned char* history_rotation = take_channel(block, *args.cursor);
        for (int32_t i = 0; i < block.count; ++i) {
            vec_at(history_position, i, block.stride) = vec_at(position, i, block.stride);
            vec_at(history_rotation, i, block.stride) = vec_at(rotation, i, block.stride);
        }
    }
}

// --- Beads along a light beam

void LightCone::declare_access(const Parameters&, AccessPattern& pattern) {
    pattern.push_back({Accessor::WRITE, LOCAL_POSITION});
    pattern.push_back({Accessor::WRITE, SIZE});
    pattern.push_back({Accessor::WRITE, OPACITY});
}

void LightCone::configure(const kvl::Node& node, Parameters& cone) {
    kvl::Vector3 axis(0.0f, 0.0f, 0.0f);
    require_parameter(node, kvl::idstring("axis"), axis, "Missing axis parameter for light cone initializer");
    const Vec4 a{axis.x, axis.y, axis.z, 0.0f};
    KVL_CHECK_MSG(dot3(a, a) != 0.0f, "Zero-length axis supplied to light cone initializer");
    cone.axis = fast_normalized(a);
    require_parameter(node, kvl::idstring("start"), cone.start, "Missing start parameter for light cone initializer");
    read_keys(cone.distance, node, kvl::idstring("distance_keys"));
    read_keys(cone.opacity, node, kvl::idstring("opacity_keys"));
    read_vector2_keys(cone.size, node, kvl::idstring("size_keys"));
}

void LightCone::process(InitializerArgs& args, const Parameters& cone) {
    ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(block, *args.cursor);
    unsigned char* size = take_channel(block, *args.cursor);
    unsigned char* opacity = take_channel(block, *args.cursor);
    float d = 0.0f;
    for (int32_t i = 0; i < block.count; ++i) {
        vec_at(position, i, block.stride) = (cone.start + d) * cone.axis;
        const kvl::Vector2 s = cone.size.evaluate(d);
        float* out = &scalar_at(size, i, block.stride);
        out[0] = s.x;
        out[1] = s.y;
        scalar_at(opacity, i, block.stride) = cone.opacity.evaluate(d);
        d += cone.distance.evaluate(d);
    }
}

void add_other_initializers(CreatorRegistry<Initializer>& registry) {
    registry.add<ConstantAgeInitializer<>>({"constantage"});
    registry.add<BoxEvenPositionInitializer<>>({"boxevenposition"});
    registry.add<LocalBoxRandomPositionInitializer<>>({"localboxrandomposition"});
    registry.add<WorldTransformInitializer<>>({"worldtransform"});
    registry.add<TrailInitializer<>>({"trail"});
    registry.add<LightConeInitializer<>>({"lightcone"});
}

} // namespace effects_tng
