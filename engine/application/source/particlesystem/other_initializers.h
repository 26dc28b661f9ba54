#pragma once
// The initializers that do not draw one value per particle from a box: a
// constant age, positions on an even grid in a box, random positions in the
// particle's local space, local positions (and rotations) placed into the
// world, the trail history seeded with the spawn state, and particles laid
// like beads along a light beam.
#include "particlesystem/initializers.h"
#include "particlesystem/simple_linear_controller.h"
#include "particlesystem/simulator_states.h"

namespace effects_tng {

// An initializer kind as the simulator kinds are: its Parameters, prefix,
// declare_access, configure and process.
template <class Kind, class Base = InitializerStackBase>
class InitializerOperator : public Base {
public:
    void declare_access(AccessPattern& pattern) const override {
        Kind::declare_access(_parameters, pattern);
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
    const typename Kind::Parameters& parameters() const { return _parameters; }

private:
    typename Kind::Parameters _parameters{};
};

struct LightConeParameters {
    // Of unit length, fourth component 0.
    Vec4 axis;
    float start = 0.0f;
    // Each as a function of the distance already covered along the axis.
    FloatLinearController distance;
    FloatLinearController opacity;
    Vector2LinearController size;
};

struct ConstantAge {
    using Parameters = float;
    static constexpr const char* prefix = "ConstantAge<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& age);
    static void process(InitializerArgs& args, const Parameters& age);
};
// x outermost, z innermost, from min in steps of extent / cells; the
// particles the grid leaves over stand in a column past its last corner.
struct BoxEvenPosition {
    using Parameters = BoxVector3Parameters;
    static constexpr const char* prefix = "BoxEvenPosition<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
struct LocalBoxRandomPosition {
    using Parameters = BoxVector3Parameters;
    static constexpr const char* prefix = "LocalBoxRandomPosition<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& box);
    static void process(InitializerArgs& args, const Parameters& box);
};
struct WorldTransformSpawn {
    // Exactly "true" turns rotations on.
    using Parameters = bool;
    static constexpr const char* prefix = "WorldTransform<";
    static void declare_access(const Parameters& rotations, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& rotations);
    static void process(InitializerArgs& args, const Parameters& rotations);
};
struct TrailSeed {
    // History slots seeded, at most 21; 0 or less seeds none.
    using Parameters = int32_t;
    static constexpr const char* prefix = "Trail<";
    static void declare_access(const Parameters& size, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& size);
    static void process(InitializerArgs& args, const Parameters& size);
};
struct LightCone {
    using Parameters = LightConeParameters;
    static constexpr const char* prefix = "LightCone<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& cone);
    static void process(InitializerArgs& args, const Parameters& cone);
};

// The even grid's cells per axis and the particles left over, for n
// particles in the box.
struct EvenGrid {
    int64_t nr_x = 1;
    int64_t nr_y = 1;
    int64_t nr_z = 1;
    int64_t nr_extra = 0;
};
EvenGrid even_grid(const kvl::Vector3& min, const kvl::Vector3& max, int32_t n);

template <class Base = InitializerStackBase>
using ConstantAgeInitializer = InitializerOperator<ConstantAge, Base>;
template <class Base = InitializerStackBase>
using BoxEvenPositionInitializer = InitializerOperator<BoxEvenPosition, Base>;
template <class Base = InitializerStackBase>
using LocalBoxRandomPositionInitializer = InitializerOperator<LocalBoxRandomPosition, Base>;
template <class Base = InitializerStackBase>
using WorldTransformInitializer = InitializerOperator<WorldTransformSpawn, Base>;
template <class Base = InitializerStackBase>
using TrailInitializer = InitializerOperator<TrailSeed, Base>;
template <class Base = InitializerStackBase>
using LightConeInitializer = InitializerOperator<LightCone, Base>;

void add_other_initializers(CreatorRegistry<Initializer>& registry);

} // namespace effects_tng
