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

// The loops behind the box initializers, one per kind of value.
struct BoxVector3Parameters {
    kvl::Vector3 min;
    kvl::Vector3 max;
    bool relative = false;
};
void process_box_position(InitializerArgs& args, const BoxVector3Parameters& box);
void process_box_velocity(InitializerArgs& args, const BoxVector3Parameters& box);

struct BoxRotationParameters {
    kvl::Vector3 min;
    kvl::Vector3 max;
    float min_rot = 0.0f;
    float max_rot = 0.0f;
    bool relative = false;
};
// The tilt that turns the z axis onto the direction d (a zero d counts as
// the x axis), after a spin of spin radians about z.
kvl::GQuat random_rotation(kvl::Vector3 d, float spin);
void process_box_rotation(InitializerArgs& args, const BoxRotationParameters& box);
void configure_box_rotation(const kvl::Node& node, BoxRotationParameters& box);

// A float per particle between min and max into the channel.
void process_box_scalar(InitializerArgs& args, float min, float max);

// The uv-offset table: num_frames offsets from frame_start, stepping one cell
// in the primary direction and, on leaving the texture, back over the run and
// one cell in the secondary direction.
std::vector<kvl::Vector2> uv_offset_table(const kvl::Node& node);

template <class Base = InitializerStackBase>
class BoxRandomPositionInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, POSITION});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        require_parameter(node, kvl::idstring("min"), _box.min, "No min specified for box random position");
        require_parameter(node, kvl::idstring("max"), _box.max, "No max specified for box random position");
        _box.relative = relative_to_effect(node, "Missing relative parameter");
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "BoxRandomPosition<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override {
        process_box_position(args, _box);
        Base::process(args);
    }

private:
    BoxVector3Parameters _box;
};

template <class Base = InitializerStackBase>
class BoxRandomVelocityInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, VELOCITY});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        require_parameter(node, kvl::idstring("min"), _box.min, "No min specified for box random velocity");
        require_parameter(node, kvl::idstring("max"), _box.max, "No max specified for box random velocity");
        _box.relative = relative_to_effect(node, "Missing relative parameter");
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "RandomVelocity<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override {
        process_box_velocity(args, _box);
        Base::process(args);
    }

private:
    BoxVector3Parameters _box;
};

template <class Base = InitializerStackBase>
class BoxRandomRotationInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, _box.relative ? WORLD_ROTATION : ROTATION});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        configure_box_rotation(cursor.node(), _box);
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "BoxRandomRotation<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override {
        process_box_rotation(args, _box);
        Base::process(args);
    }

private:
    BoxRotationParameters _box;
};

// Three draws per particle: blue, green, red.
template <class Base = InitializerStackBase>
class BoxRandomColorInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, COLOR});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        require_parameter(node, kvl::idstring("min"), _min, "No min specified for box random color");
        require_parameter(node, kvl::idstring("max"), _max, "No max specified for box random color");
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "RandomColor<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override;

private:
    kvl::Vector3 _min;
    kvl::Vector3 _max;
};

void process_box_color(InitializerArgs& args, const kvl::Vector3& min, const kvl::Vector3& max);
template <class Base>
void BoxRandomColorInitializer<Base>::process(InitializerArgs& args) const {
    process_box_color(args, _min, _max);
    Base::process(args);
}

// One factor f per particle; COLOR = color × f. Without "color", black.
template <class Base = InitializerStackBase>
class BoxRandomColorGradientInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, COLOR});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        read_parameter(node, kvl::idstring("color"), _color);
        require_parameter(node, kvl::idstring("min"), _min, "No min specified for box random color gradient");
        require_parameter(node, kvl::idstring("max"), _max, "No max specified for box random color gradient");
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "RandomColorGradient<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override;

private:
    kvl::Vector3 _color;
    float _min = 0.0f;
    float _max = 0.0f;
};

void process_box_color_gradient(InitializerArgs& args, const kvl::Vector3& color, float min, float max);
template <class Base>
void BoxRandomColorGradientInitializer<Base>::process(InitializerArgs& args) const {
    process_box_color_gradient(args, _color, _min, _max);
    Base::process(args);
}

// The four initializers of one float channel differ only in the channel,
// their type name and their messages.
struct AngleTraits {
    static constexpr ParticleComponent channel = ANGLE;
    static constexpr const char* prefix = "BoxRandomAngle<";
    static constexpr const char* missing_min = "Missing min parameter for boxrandomangle";
    static constexpr const char* missing_max = "Missing max parameter for boxrandomangle";
};
struct AngleVelocityTraits {
    static constexpr ParticleComponent channel = ANGLE_VELOCITY;
    static constexpr const char* prefix = "BoxRandomAngleVelocity<";
    static constexpr const char* missing_min = "Missing min parameter for boxrandomanglevelocity";
    static constexpr const char* missing_max = "Missing max parameter for boxrandomanglevelocity";
};
struct OpacityTraits {
    static constexpr ParticleComponent channel = OPACITY;
    static constexpr const char* prefix = "BoxRandomOpacity<";
    static constexpr const char* missing_min = "Missing min parameter for boxrandomopacity";
    static constexpr const char* missing_max = "Missing max parameter for boxrandomopacity";
};
struct AgeTraits {
    static constexpr ParticleComponent channel = AGE;
    static constexpr const char* prefix = "BoxRandomAge<";
    static constexpr const char* missing_min = "No min age specified for box random age initializer";
    static constexpr const char* missing_max = "No max age specified for box random age initializer";
};

template <class Traits, class Base = InitializerStackBase>
class BoxRandomScalarInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, Traits::channel});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        require_parameter(node, kvl::idstring("min"), _min, Traits::missing_min);
        require_parameter(node, kvl::idstring("max"), _max, Traits::missing_max);
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return Traits::prefix + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override {
        process_box_scalar(args, _min, _max);
        Base::process(args);
    }

private:
    float _min = 0.0f;
    float _max = 0.0f;
};

template <class Base = InitializerStackBase>
using BoxRandomAngleInitializer = BoxRandomScalarInitializer<AngleTraits, Base>;
template <class Base = InitializerStackBase>
using BoxRandomAngleVelocityInitializer = BoxRandomScalarInitializer<AngleVelocityTraits, Base>;
template <class Base = InitializerStackBase>
using BoxRandomOpacityInitializer = BoxRandomScalarInitializer<OpacityTraits, Base>;
template <class Base = InitializerStackBase>
using BoxRandomAgeInitializer = BoxRandomScalarInitializer<AgeTraits, Base>;

// Two draws per particle: height, then width.
template <class Base = InitializerStackBase>
class BoxRandomSizeInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, SIZE});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        require_parameter(node, kvl::idstring("min"), _min, "No min specified for box random size");
        require_parameter(node, kvl::idstring("max"), _max, "No max specified for box random size");
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "BoxRandomSize<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override;

private:
    kvl::Vector2 _min;
    kvl::Vector2 _max;
};

void process_box_size(InitializerArgs& args, const kvl::Vector2& min, const kvl::Vector2& max);
template <class Base>
void BoxRandomSizeInitializer<Base>::process(InitializerArgs& args) const {
    process_box_size(args, _min, _max);
    Base::process(args);
}

// One factor f per particle; SIZE = size × f.
template <class Base = InitializerStackBase>
class BoxRandomAspectSizeInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, SIZE});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        require_parameter(node, kvl::idstring("min"), _min, "No min specified for box random aspect size");
        require_parameter(node, kvl::idstring("max"), _max, "No max specified for box random aspect size");
        require_parameter(node, kvl::idstring("size"), _size, "No size specified for box random aspect size");
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "BoxRandomAspectSize<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override;

private:
    kvl::Vector2 _size;
    float _min = 0.0f;
    float _max = 0.0f;
};

void process_box_aspect_size(InitializerArgs& args, const kvl::Vector2& size, float min, float max);
template <class Base>
void BoxRandomAspectSizeInitializer<Base>::process(InitializerArgs& args) const {
    process_box_aspect_size(args, _size, _min, _max);
    Base::process(args);
}

// One draw per particle picks an entry of the table.
template <class Base = InitializerStackBase>
class BoxRandomUVOffsetInitializer : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, UV_OFFSET});
        Base::declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        _offsets = uv_offset_table(cursor.node());
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return "BoxRandomUVOffset<" + Base::type_name() + ">"; }
    void process(InitializerArgs& args) const override;

    const std::vector<kvl::Vector2>& offsets() const { return _offsets; }

private:
    std::vector<kvl::Vector2> _offsets;
};

void process_box_uv_offset(InitializerArgs& args, const std::vector<kvl::Vector2>& offsets);
template <class Base>
void BoxRandomUVOffsetInitializer<Base>::process(InitializerArgs& args) const {
    process_box_uv_offset(args, _offsets);
    Base::process(args);
}

// The initializer registry, filled once however many threads ask first.
const CreatorRegistry<Initializer>& initializer_creators();

// The operator for an "initializerstack" element; the caller owns it.
std::unique_ptr<Initializer> create_initializer(const kvl::Node& element, CreationContext& context);

} // namespace effects_tng
