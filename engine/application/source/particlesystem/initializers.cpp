#include "particlesystem/initializers.h"

#include "particlesystem/keyed_parameters.h"
#include "particlesystem/other_initializers.h"
#include "particlesystem/random_unit.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

namespace effects_tng {

namespace {

// A value between a and b.
inline float between(float a, float b) {
    return a + (b - a) * random_unit();
}

void check_finite(bool finite, kvl::idstring name) {
    KVL_CHECK_MSG(finite, "Parameter " + name.to_string() + " is not a finite number");
}

// More frames than any texture atlas holds; the table is built whole.
constexpr int max_uv_frames = 1 << 16;

} // namespace

unsigned char* take_channel(ParticleBlock& block, const uint32_t*& cursor) {
    const uint32_t slot = *cursor++;
    KVL_CHECK_MSG(slot < block.offsets.size(), "Channel index outside the particle block");
    return block.data + block.offsets[slot];
}

bool read_parameter(const kvl::Node& node, kvl::idstring name, float& out) {
    float value = 0.0f;
    if (!node.get_parameter(name, value))
        return false;
    check_finite(std::isfinite(value), name);
    out = value;
    return true;
}

bool read_parameter(const kvl::Node& node, kvl::idstring name, int& out) {
    return node.get_parameter(name, out);
}

bool read_parameter(const kvl::Node& node, kvl::idstring name, kvl::Vector2& out) {
    if (!node.has_parameter(name))
        return false;
    std::istringstream text(node.parameter(name));
    kvl::Vector2 value(0.0f, 0.0f);
    if (!(text >> value.x))
        value.x = 0.0f;
    if (!(text >> value.y))
        value.y = 0.0f;
    check_finite(std::isfinite(value.x) && std::isfinite(value.y), name);
    out = value;
    return true;
}

bool read_parameter(const kvl::Node& node, kvl::idstring name, kvl::Vector3& out) {
    kvl::Vector3 value(0.0f, 0.0f, 0.0f);
    if (!node.get_parameter(name, value))
        return false;
    check_finite(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z), name);
    out = value;
    return true;
}

bool read_parameter(const kvl::Node& node, kvl::idstring name, std::string& out) {
    return node.get_parameter(name, out);
}

bool relative_to_effect(const kvl::Node& node, const char* missing_message) {
    static const kvl::idstring relative("relative");
    static const kvl::idstring effect("effect");
    kvl::idstring value;
    const bool had = node.get_parameter(relative, value);
    KVL_CHECK_MSG(had, missing_message);
    return value == effect;
}

namespace {

// Three draws in the order z, y, x between the box's corners.
kvl::Vector3 draw_box(const kvl::Vector3& min, const kvl::Vector3& max) {
    kvl::Vector3 v;
    v.z = between(min.z, max.z);
    v.y = between(min.y, max.y);
    v.x = between(min.x, max.x);
    return v;
}

// base + v.x·R0 + v.y·R1 + v.z·R2 + R3, all four components, or (v, 0) + base.
void place(float* out, const float* base, const kvl::Vector3& v, const SpawnFrame& frame, bool relative) {
    if (relative) {
        const auto& r = frame.rotation.m;
        for (int i = 0; i < 4; ++i)
            out[i] = base[i] + v.x * r[0][i] + v.y * r[1][i] + v.z * r[2][i] + r[3][i];
    } else {
        out[0] = v.x + base[0];
        out[1] = v.y + base[1];
        out[2] = v.z + base[2];
        out[3] = 0.0f + base[3];
    }
}

// Writes what draw() gives for each particle of the block into the cursor's
// channel, in particle order: the draws of one particle come before the next's.
template <size_t N, class Draw>
void write_each(InitializerArgs& args, Draw draw) {
    ParticleBlock& block = *args.block;
    unsigned char* channel = take_channel(block, *args.cursor);
    for (int32_t i = 0; i < block.count; ++i, channel += block.stride) {
        const std::array<float, N> value = draw();
        std::memcpy(channel, value.data(), sizeof(float) * N);
    }
}

void process_box_placed(InitializerArgs& args, const BoxVector3Parameters& box, const float* base) {
    write_each<4>(args, [&] {
        const kvl::Vector3 v = draw_box(box.min, box.max);
        std::array<float, 4> value;
        place(value.data(), base, v, *args.frame, box.relative);
        return value;
    });
}

} // namespace

namespace {

template <class T>
void require_range(const kvl::Node& node, BoxRange<T>& box, const char* missing_min, const char* missing_max) {
    require_parameter(node, kvl::idstring("min"), box.min, missing_min);
    require_parameter(node, kvl::idstring("max"), box.max, missing_max);
}

void configure_placed(const kvl::Node& node, BoxVector3Parameters& box, const char* missing_min,
                      const char* missing_max) {
    require_parameter(node, kvl::idstring("min"), box.min, missing_min);
    require_parameter(node, kvl::idstring("max"), box.max, missing_max);
    box.relative = relative_to_effect(node, "Missing relative parameter");
}

} // namespace

void PositionBox::configure(const kvl::Node& node, Parameters& box) {
    configure_placed(node, box, "No min specified for box random position", "No max specified for box random position");
}

void PositionBox::process(InitializerArgs& args, const Parameters& box) {
    process_box_placed(args, box, args.frame->origin);
}

void VelocityBox::configure(const kvl::Node& node, Parameters& box) {
    configure_placed(node, box, "No min specified for box random velocity", "No max specified for box random velocity");
}

void VelocityBox::process(InitializerArgs& args, const Parameters& box) {
    process_box_placed(args, box, args.frame->velocity);
}

kvl::GQuat random_rotation(kvl::Vector3 d, float spin) {
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        d.x = 1.0f;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const kvl::Vector3 n = length >= 0.0001f ? d * (1.0f / length) : kvl::Vector3(0.0f, 0.0f, 0.0f);
    // n × z, not normalised: its length sin(tilt) scales the quaternion, and
    // the matrix divides that out again. Straight down gives the zero axis and
    // the zero quaternion, whose matrix is the identity.
    kvl::Vector3 axis(n.y, -n.x, 0.0f);
    if (n.x == 0.0f && n.y == 0.0f && n.z == 1.0f)
        axis = kvl::Vector3(1.0f, 0.0f, 0.0f);
    const float tilt = -std::acos(n.z);
    const kvl::Matrix4 tilt_matrix = kvl::GQuat::from_axis_angle(axis, tilt).to_matrix();
    const kvl::Matrix4 spin_matrix = kvl::GQuat::from_axis_angle(kvl::Vector3(0.0f, 0.0f, 1.0f), spin).to_matrix();
    kvl::Matrix4 m = spin_matrix * tilt_matrix;
    for (int r = 0; r < 3; ++r)
        m.m[r][3] = 0.0f;
    m.m[3][3] = 1.0f;
    return kvl::GQuat::from_matrix(m);
}

void RotationBox::process(InitializerArgs& args, const Parameters& box) {
    const kvl::Matrix4& frame = args.frame->rotation;
    write_each<4>(args, [&] {
        const kvl::Vector3 d = draw_box(box.min, box.max);
        const float spin = between(box.min_rot, box.max_rot);
        kvl::GQuat q = random_rotation(d, spin);
        if (box.relative)
            q = kvl::GQuat::from_matrix(q.to_matrix() * frame);
        return std::array<float, 4>{q.x, q.y, q.z, q.w};
    });
}

void RotationBox::configure(const kvl::Node& node, Parameters& box) {
    static const kvl::idstring relative("relative");
    static const kvl::idstring effect("effect");
    require_parameter(node, kvl::idstring("min"), box.min, "Missing parameter min in boxrandomrotation");
    require_parameter(node, kvl::idstring("max"), box.max, "Missing parameter max in boxrandomrotation");
    require_parameter(node, kvl::idstring("min_rot"), box.min_rot, "Missing parameter min rot in boxrandomrotation");
    require_parameter(node, kvl::idstring("max_rot"), box.max_rot, "Missing parameter max rot in boxrandomrotation");
    kvl::idstring mode = effect;
    node.get_parameter(relative, mode);
    box.relative = mode == effect;
}

void ColorBox::configure(const kvl::Node& node, Parameters& box) {
    require_range(node, box, "No min specified for box random color", "No max specified for box random color");
}

void ColorBox::process(InitializerArgs& args, const Parameters& box) {
    const kvl::Vector3& min = box.min;
    const kvl::Vector3& max = box.max;
    write_each<3>(args, [&] {
        const float blue = between(min.z, max.z);
        const float green = between(min.y, max.y);
        const float red = between(min.x, max.x);
        return std::array<float, 3>{red, green, blue};
    });
}

void ColorGradientBox::configure(const kvl::Node& node, Parameters& box) {
    read_parameter(node, kvl::idstring("color"), box.value);
    require_parameter(node, kvl::idstring("min"), box.min, "No min specified for box random color gradient");
    require_parameter(node, kvl::idstring("max"), box.max, "No max specified for box random color gradient");
}

void ColorGradientBox::process(InitializerArgs& args, const Parameters& box) {
    const kvl::Vector3& color = box.value;
    write_each<3>(args, [&] {
        const float f = between(box.min, box.max);
        return std::array<float, 3>{color.x * f, color.y * f, color.z * f};
    });
}

void process_box_scalar(InitializerArgs& args, float min, float max) {
    write_each<1>(args, [&] { return std::array<float, 1>{between(min, max)}; });
}

void SizeBox::configure(const kvl::Node& node, Parameters& box) {
    require_range(node, box, "No min specified for box random size", "No max specified for box random size");
}

void SizeBox::process(InitializerArgs& args, const Parameters& box) {
    const kvl::Vector2& min = box.min;
    const kvl::Vector2& max = box.max;
    write_each<2>(args, [&] {
        const float height = between(min.y, max.y);
        const float width = between(min.x, max.x);
        return std::array<float, 2>{width, height};
    });
}

void AspectSizeBox::configure(const kvl::Node& node, Parameters& box) {
    require_parameter(node, kvl::idstring("min"), box.min, "No min specified for box random aspect size");
    require_parameter(node, kvl::idstring("max"), box.max, "No max specified for box random aspect size");
    require_parameter(node, kvl::idstring("size"), box.value, "No size specified for box random aspect size");
}

void AspectSizeBox::process(InitializerArgs& args, const Parameters& box) {
    const kvl::Vector2& size = box.value;
    write_each<2>(args, [&] {
        const float f = between(box.min, box.max);
        return std::array<float, 2>{size.x * f, size.y * f};
    });
}

void UVOffsetBox::configure(const kvl::Node& node, Parameters& offsets) {
    offsets = uv_offset_table(node);
}

void UVOffsetBox::process(InitializerArgs& args, const Parameters& offsets) {
    const double n = static_cast<double>(offsets.size());
    write_each<2>(args, [&] {
        const size_t index = static_cast<size_t>(n * static_cast<double>(random_unit()));
        return std::array<float, 2>{offsets[index].x, offsets[index].y};
    });
}

namespace {

// An unknown direction does not step.
kvl::Vector2 step_direction(const std::string& text) {
    kvl::Vector2 step(0.0f, 0.0f);
    parse_flipbook_step(text, step);
    return step;
}

} // namespace

std::vector<kvl::Vector2> uv_offset_table(const kvl::Node& node) {
    kvl::Vector2 start(0.0f, 0.0f);
    kvl::Vector2 size(0.0f, 0.0f);
    int frames = 0;
    std::string primary;
    std::string secondary;
    require_parameter(node, kvl::idstring("frame_start"), start, "No frame start specified for box random uv offset");
    require_parameter(node, kvl::idstring("uv_size"), size, "No size specified for box random uv offset");
    require_parameter(node, kvl::idstring("num_frames"), frames,
                      "No number of frames specified for box random uv offset");
    require_parameter(node, kvl::idstring("primary_step_direction"), primary,
                      "Missing primary step direction parameter in uv offset randomizer");
    require_parameter(node, kvl::idstring("secondary_step_direction"), secondary,
                      "Missing secondary step direction parameter in uv offset randomizer");
    KVL_CHECK_MSG(frames <= max_uv_frames, "Too many frames for box random uv offset");

    std::vector<kvl::Vector2> offsets;
    if (frames > 0)
        offsets = flipbook_offsets(size, start, step_direction(primary), step_direction(secondary),
                                   static_cast<uint32_t>(frames));
    KVL_CHECK_MSG(offsets.size() != 0, "No offsets in uv animation");
    return offsets;
}

namespace {

template <class Base = InitializerStackBase>
using BoxRandomPositionRotation = BoxRandomPositionInitializer<BoxRandomRotationInitializer<Base>>;

void fill_initializers(CreatorRegistry<Initializer>& registry) {
    registry.add<BoxRandomPositionInitializer<>>({"boxrandomposition"});
    registry.add<BoxRandomRotationInitializer<>>({"boxrandomrotation"});
    registry.add<BoxRandomVelocityInitializer<>>({"boxrandomvelocity"});
    registry.add<BoxRandomPositionRotation<>>({"boxrandomposition", "boxrandomrotation"});
    registry.add<BoxRandomColorInitializer<>>({"boxrandomcolor"});
    registry.add<BoxRandomColorGradientInitializer<>>({"boxrandomcolorgradient"});
    registry.add<BoxRandomAngleInitializer<>>({"boxrandomangle"});
    registry.add<BoxRandomAngleVelocityInitializer<>>({"boxrandomanglevelocity"});
    registry.add<BoxRandomOpacityInitializer<>>({"boxrandomopacity"});
    registry.add<BoxRandomSizeInitializer<>>({"boxrandomsize"});
    registry.add<BoxRandomAspectSizeInitializer<>>({"boxrandomaspectsize"});
    registry.add<BoxRandomUVOffsetInitializer<>>({"boxrandomuvoffset"});
    registry.add<BoxRandomAgeInitializer<>>({"boxrandomage"});
    add_other_initializers(registry);
}

} // namespace

const CreatorRegistry<Initializer>& initializer_creators() {
    static OnceFilledRegistry<Initializer> registry(fill_initializers);
    return registry.get();
}

std::unique_ptr<Initializer> create_initializer(const kvl::Node& element, CreationContext& context) {
    return build_stack(element, initializer_creators(), context);
}

} // namespace effects_tng
