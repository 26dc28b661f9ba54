#pragma once
// The teleporter: particles that never die still look emitted, because it
// takes the records one after the other in a cycle and re-emits each at the
// effect's current place (a fresh position on a surface, a fresh velocity,
// optionally a fresh rotation, age 0). The count per update follows the time
// (each record once per lifetime) or the distance the effect moved (one per
// fixed distance), spread along the path. The ager adds the step to every
// age; the fused integrator-ager-teleporter does all three in one operator.
#include "particlesystem/keyed_parameters.h"
#include "particlesystem/simulators.h"

#include "korvelx/utility/maths/matrix4.h"

#include <memory>

namespace effects_tng {

// Where on its surface a re-emitted particle starts, in the effect's frame,
// and the surface normal there. Draws from the particle random source.
class SurfacePositioner {
public:
    virtual ~SurfacePositioner() = default;
    virtual void position(Vec4& position, Vec4& normal) const = 0;
    virtual void configure(const kvl::Node& node) = 0;
};
// A disc in the xy plane, normal +z; the radius is drawn linearly, so
// positions crowd toward the centre.
class CirclePositioner final : public SurfacePositioner {
public:
    void position(Vec4& position, Vec4& normal) const override;
    void configure(const kvl::Node& node) override;

    float radius = 0.0f;
    bool on_edge = false;
};
class BoxPositioner final : public SurfacePositioner {
public:
    void position(Vec4& position, Vec4& normal) const override;
    void configure(const kvl::Node& node) override;

    kvl::Vector3 min;
    kvl::Vector3 max;
    kvl::Vector3 min_normal{0.0f, 1.0f, 0.0f};
    kvl::Vector3 max_normal{0.0f, 1.0f, 0.0f};
};

class VelocityInitializer {
public:
    virtual ~VelocityInitializer() = default;
    virtual void velocity(const Vec4& normal, Vec4& velocity) const = 0;
    virtual void configure(const kvl::Node& node) = 0;
};
// Along the normal at a speed drawn between the two.
class NormalVelocityInitializer final : public VelocityInitializer {
public:
    void velocity(const Vec4& normal, Vec4& velocity) const override;
    void configure(const kvl::Node& node) override;

    float min_velocity = 0.0f;
    float max_velocity = 0.0f;
};

class RotationInitializer {
public:
    virtual ~RotationInitializer() = default;
    virtual void rotation(const Vec4& position, const Vec4& normal, kvl::Matrix4& out) const = 0;
    virtual void configure(const kvl::Node& node) = 0;
};
// The box-random rotation: a direction box and a spin, four draws.
class RandomRotationInitializer final : public RotationInitializer {
public:
    void rotation(const Vec4& position, const Vec4& normal, kvl::Matrix4& out) const override;
    void configure(const kvl::Node& node) override;

    kvl::Vector3 min;
    kvl::Vector3 max;
    float min_rot = 0.0f;
    float max_rot = 0.0f;
};

// Per atom instance: the next record to re-emit, the time not yet spent on
// re-emissions (negative before the first update), the effect variable
// "particle_lifetime" and the last emission point.
struct alignas(16) TeleporterState {
    int32_t index = 0;
    float timer = -1.0f;
    float particle_lifetime = 0.0f;
    float padding = 0.0f;
    Vec4 last_position;
};
static_assert(sizeof(TeleporterState) == 32);

struct TeleporterParameters {
    TeleporterState defaults;
    kvl::idstring name;
    // LOCAL_POSITION and ROTATION instead of POSITION and WORLD_ROTATION.
    bool local = false;
    // INPUT_SCALED_CHANNEL, INPUT_CONSTANT or INPUT_KEYS.
    int32_t lifetime_input = INPUT_CONSTANT;
    float normal_variation = 0.0f;
    bool teleport_event = false;
    FloatLinearController lifetime_keys;
    std::unique_ptr<SurfacePositioner> surface_positioner;
    std::unique_ptr<VelocityInitializer> velocity_initializer;
    std::unique_ptr<RotationInitializer> rotation_initializer;
    bool distance_trigger = false;
    bool current_position = true;
    int32_t teleport_cap = 1;
    float teleport_dist = 0.0f;
};

struct Teleporter {
    using Parameters = TeleporterParameters;
    static constexpr const char* prefix = "Teleporter<";
    static void declare_access(const Parameters& p, AccessPattern& pattern);
    static void configure(const kvl::Node& node, Parameters& p);
    static void process(SimulatorArgs& args, const Parameters& p);
    static void declare_keys(const Parameters& p, SimulatorStateRegistry& registry);
};
// age += dt.
struct Ager {
    using Parameters = NoParameters;
    static constexpr const char* prefix = "Ager<";
    static void declare_access(const Parameters&, AccessPattern& pattern);
    static void configure(const kvl::Node&, Parameters&) {}
    static void process(SimulatorArgs& args, const Parameters&);
};

template <class Base = SimulatorStackBase>
using TeleporterSimulator = SimulatorOperator<Teleporter, Base>;
template <class Base = SimulatorStackBase>
using AgerSimulator = SimulatorOperator<Ager, Base>;

// Integrate, age and re-emit in one call.
using IntegratorAgerTeleporterSimulator = VelocityIntegratorSimulator<AgerSimulator<TeleporterSimulator<>>>;

void add_teleport_simulators(CreatorRegistry<Simulator>& registry);

} // namespace effects_tng
