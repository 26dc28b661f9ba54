#pragma once
// Initializers: the operators that fill the channels of an atom instance's
// particles once, when the instance starts. Here the argument record they
// run with, the slot cursor and parameter readers they share, the box-random
// initializers (each particle gets a value drawn uniformly between a minimum
// and a maximum) and the initializer registry.
#include "particlesystem/channels.h"
#include "particlesystem/creator_registry.h"
#include "particlesystem/operators.h"
#include "particlesystem/particles.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Node;
}

namespace effects_tng {

// Where an effect instance spawns: its origin and velocity (fourth component
// 0) and its rotation, rows 0 to 2 its x, y and z axes, row 3 (0, 0, 0, 1).
struct alignas(16) SpawnFrame {
    float origin[4] = {};
    kvl::Matrix4 rotation = kvl::Matrix4::identity();
    float velocity[4] = {};
};
static_assert(sizeof(SpawnFrame) == 24 * sizeof(float));

struct InitializerArgs {
    ParticleBlock* block = nullptr;
    // Points at the next channel index of the mold's initializer list not yet
    // taken; each operator takes its indices in declaration order.
    const uint32_t** cursor = nullptr;
    const SpawnFrame* frame = nullptr;
};

// Takes the next channel index from the cursor and returns the address of
// that channel in the block's first record; an index the block does not have
// fails.
unsigned char* take_channel(ParticleBlock& block, const uint32_t*& cursor);

// The parameter readers of operator elements: each returns whether the
// attribute is there and leaves out unchanged when it is not. Numbers that
// do not scan read as 0; numbers that are not finite fail, naming the
// parameter.
bool read_parameter(const kvl::Node& node, kvl::idstring name, float& out);
bool read_parameter(const kvl::Node& node, kvl::idstring name, int& out);
// Two numbers separated by white space.
bool read_parameter(const kvl::Node& node, kvl::idstring name, kvl::Vector2& out);
// "%f %f %f".
bool read_parameter(const kvl::Node& node, kvl::idstring name, kvl::Vector3& out);
bool read_parameter(const kvl::Node& node, kvl::idstring name, std::string& out);
// A required parameter: its absence fails with message.
template <class T>
void require_parameter(const kvl::Node& node, kvl::idstring name, T& out, const char* message) {
    const bool had = read_parameter(node, name, out);
    KVL_CHECK_MSG(had, message);
}
// True exactly when the "relative" text is "effect".
bool relative_to_effect(const kvl::Node& node, const char* missing_message);

// The box initializers draw each particle's value uniformly between a
// minimum and a maximum. They differ only in what they read, which channel
// they write and how they draw, which a kind gathers: its Parameters, the
// type-name prefix, channel(parameters), configure (reading the operator's
// element) and process (the loop over a block's records).
template <class Kind, class Base = InitializerStackBase>
class BoxRandomInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, Kind::channel(_parameters)});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        Kind::configure(cursor.node(), _parameters);
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return Kind::prefix + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override {
        Kind::process(args, _parameters);
        Base::process(args);
    }

private:
    typename Kind::Parameters _parameters{};
};

template <class T>
struct BoxRange {
    T min{};
    T max{};
};
// A value scaled by one factor drawn per particle.
template <class T>
struct ScaledBox {
    T value{};
    float min = 0.0f;
    float max = 0.0f;
};
struct BoxVector3Parameters {
    kvl::Vector3 min;
    kvl::Vector3 max;
    bool relative = false;
};
struct BoxRotationParameters {
    kvl::Vector3 min;
    kvl::Vector3 max;
    float min_rot = 0.0f;
    float max_rot = 0.0f;
    bool relative = false;
};

// A place in the spawn frame: the effect's origin plus the drawn offset.
struct PositionBox {
    using Parameters = BoxVector3Parameters;
    static constexpr const char* prefix = "BoxRandomPosition<";
    static ParticleComponent channel(const Parameters&) { return POSITION; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
struct VelocityBox {
    using Parameters = BoxVector3Parameters;
    static constexpr const char* prefix = "RandomVelocity<";
    static ParticleComponent channel(const Parameters&) { return VELOCITY; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
// A direction and a spin about it; relative ones turn with the effect.
struct RotationBox {
    using Parameters = BoxRotationParameters;
    static constexpr const char* prefix = "BoxRandomRotation<";
    static ParticleComponent channel(const Parameters& box) { return box.relative ? WORLD_ROTATION : ROTATION; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
// Three draws per particle: blue, green, red.
struct ColorBox {
    using Parameters = BoxRange<kvl::Vector3>;
    static constexpr const char* prefix = "RandomColor<";
    static ParticleComponent channel(const Parameters&) { return COLOR; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
// One factor f per particle; COLOR = color × f. Without "color", black.
struct ColorGradientBox {
    using Parameters = ScaledBox<kvl::Vector3>;
    static constexpr const char* prefix = "RandomColorGradient<";
    static ParticleComponent channel(const Parameters&) { return COLOR; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
// Two draws per particle: height, then width.
struct SizeBox {
    using Parameters = BoxRange<kvl::Vector2>;
    static constexpr const char* prefix = "BoxRandomSize<";
    static ParticleComponent channel(const Parameters&) { return SIZE; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
// One factor f per particle; SIZE = size × f.
struct AspectSizeBox {
    using Parameters = ScaledBox<kvl::Vector2>;
    static constexpr const char* prefix = "BoxRandomAspectSize<";
    static ParticleComponent channel(const Parameters&) { return SIZE; }
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
// One draw per particle picks an entry of the uv-offset table.
struct UVOffsetBox {
    using Parameters = std::vector<kvl::Vector2>;
    static constexpr const char* prefix = "BoxRandomUVOffset<";
    static ParticleComponent channel(const Parameters&) { return UV_OFFSET; }
    static void configure(const kvl::Node& node, Parameters& offsets);
    static void process(InitializerArgs& args, const Parameters& offsets);
};

// A float per particle between min and max into the channel.
void process_box_scalar(InitializerArgs& args, float min, float max);
// The kinds of one float channel differ only in the channel and their texts.
template <ParticleComponent Channel, const char* Prefix, const char* MissingMin, const char* MissingMax>
struct ScalarBox {
    using Parameters = BoxRange<float>;
    static constexpr const char* prefix = Prefix;
    static ParticleComponent channel(const Parameters&) { return Channel; }
    static void configure(const kvl::Node& node, Parameters& box) {
        require_parameter(node, kvl::idstring("min"), box.min, MissingMin);
        require_parameter(node, kvl::idstring("max"), box.max, MissingMax);
    }
    static void process(InitializerArgs& args, const Parameters& box) { process_box_scalar(args, box.min, box.max); }
};
namespace box_texts {
inline constexpr char angle[] = "BoxRandomAngle<";
inline constexpr char angle_min[] = "Missing min parameter for boxrandomangle";
inline constexpr char angle_max[] = "Missing max parameter for boxrandomangle";
inline constexpr char angle_velocity[] = "BoxRandomAngleVelocity<";
inline constexpr char angle_velocity_min[] = "Missing min parameter for boxrandomanglevelocity";
inline constexpr char angle_velocity_max[] = "Missing max parameter for boxrandomanglevelocity";
inline constexpr char opacity[] = "BoxRandomOpacity<";
inline constexpr char opacity_min[] = "Missing min parameter for boxrandomopacity";
inline constexpr char opacity_max[] = "Missing max parameter for boxrandomopacity";
inline constexpr char age[] = "BoxRandomAge<";
inline constexpr char age_min[] = "No min age specified for box random age initializer";
inline constexpr char age_max[] = "No max age specified for box random age initializer";
} // namespace box_texts
using AngleBox = ScalarBox<ANGLE, box_texts::angle, box_texts::angle_min, box_texts::angle_max>;
using AngleVelocityBox = ScalarBox<ANGLE_VELOCITY, box_texts::angle_velocity, box_texts::angle_velocity_min,
                                   box_texts::angle_velocity_max>;
using OpacityBox = ScalarBox<OPACITY, box_texts::opacity, box_texts::opacity_min, box_texts::opacity_max>;
using AgeBox = ScalarBox<AGE, box_texts::age, box_texts::age_min, box_texts::age_max>;

// The tilt that turns the z axis onto the direction d (a zero d counts as
// the x axis), after a spin of spin radians about z.
kvl::GQuat random_rotation(kvl::Vector3 d, float spin);

// The uv-offset table: num_frames offsets from frame_start, stepping one cell
// in the primary direction and, on leaving the texture, back over the run and
// one cell in the secondary direction.
std::vector<kvl::Vector2> uv_offset_table(const kvl::Node& node);

template <class Base = InitializerStackBase>
using BoxRandomPositionInitializer = BoxRandomInitializer<PositionBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomVelocityInitializer = BoxRandomInitializer<VelocityBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomRotationInitializer = BoxRandomInitializer<RotationBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomColorInitializer = BoxRandomInitializer<ColorBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomColorGradientInitializer = BoxRandomInitializer<ColorGradientBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomAngleInitializer = BoxRandomInitializer<AngleBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomAngleVelocityInitializer = BoxRandomInitializer<AngleVelocityBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomOpacityInitializer = BoxRandomInitializer<OpacityBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomAgeInitializer = BoxRandomInitializer<AgeBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomSizeInitializer = BoxRandomInitializer<SizeBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomAspectSizeInitializer = BoxRandomInitializer<AspectSizeBox, Base>;
template <class Base = InitializerStackBase>
using BoxRandomUVOffsetInitializer = BoxRandomInitializer<UVOffsetBox, Base>;

// The initializer registry, filled once however many threads ask first.
const CreatorRegistry<Initializer>& initializer_creators();

// The operator for an "initializerstack" element; the caller owns it.
std::unique_ptr<Initializer> create_initializer(const kvl::Node& element, CreationContext& context);

} // namespace effects_tng
