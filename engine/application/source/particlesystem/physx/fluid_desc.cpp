// Reading a "fluid" definition: the descriptor of the physics layer's fluid,
// its emitters, the texture frames and the particles' motion settings.
// Centimetres become metres.
#include "particlesystem/physx/physx_fluid_manager.h"

#include "particlesystem/keyed_parameters.h"

#include "korvelx/utility/error.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A number of the file must be one: a NaN would reach every particle.
float fluid_float(const kvl::Node& node, const char* name, float fallback) {
    float value = fallback;
    node.get_parameter(kvl::idstring(name), value);
    KVL_CHECK_MSG(std::isfinite(value), std::string("Parameter ") + name + " is not a finite number");
    return value;
}

// The frame list is as long as the file asks: bounded like a billboard
// visualizer's frames.
constexpr int kMaxFrames = 1 << 16;

// Two numbers; the second defaults to the first.
bool fluid_pair(const kvl::Node& node, const char* name, kvl::Vector2& out) {
    const kvl::idstring key(name);
    if (!node.has_parameter(key))
        return false;
    const std::string& text = node.parameter(key);
    char* end = nullptr;
    out.x = std::strtof(text.c_str(), &end);
    char* second_end = nullptr;
    const float second = std::strtof(end, &second_end);
    out.y = second_end != end ? second : out.x;
    KVL_CHECK_MSG(end != text.c_str() && std::isfinite(out.x) && std::isfinite(out.y),
                  std::string("Parameter ") + name + " is not a finite number");
    return true;
}

kvl::Vector2 fluid_step_direction(const kvl::Node& node, const char* name) {
    kvl::Vector2 step(0.0f, 0.0f);
    KVL_CHECK_MSG(effects_tng::parse_flipbook_step(node.parameter(kvl::idstring(name)), step), "Invalid step direction");
    return step;
}

void fluid_frames(const kvl::Node& node, FluidDesc& fluid_desc) {
    kvl::Vector2 start;
    if (!fluid_pair(node, "frame_start", start))
        return;
    kvl::Vector2 size;
    KVL_CHECK_MSG(fluid_pair(node, "uv_size", size), "No size specified for box random uv offset");
    int count = 0;
    KVL_CHECK_MSG(node.get_parameter(kvl::idstring("num_frames"), count),
                  "No number of frames specified for box random uv offset");
    KVL_CHECK_MSG(count >= 0 && count <= kMaxFrames, "Too many frames in fluid");
    KVL_CHECK_MSG(node.has_parameter(kvl::idstring("primary_step_direction")),
                  "Missing primary step direction parameter in uv offset randomizer");
    KVL_CHECK_MSG(node.has_parameter(kvl::idstring("secondary_step_direction")),
                  "Missing secondary step direction parameter in uv offset randomizer");
    const kvl::Vector2 primary = fluid_step_direction(node, "primary_step_direction");
    const kvl::Vector2 secondary = fluid_step_direction(node, "secondary_step_direction");
    fluid_desc.frame_size = size;
    kvl::Vector2 p = start;
    int in_row = 0;
    for (int i = 0; i < count; ++i) {
        fluid_desc.frames.push_back(p);
        const kvl::Vector2 q{p.x + size.x * primary.x, p.y + size.y * primary.y};
        if (q.x < 0.0f || q.x >= 1.0f || q.y < 0.0f || q.y >= 1.0f) {
            const float back = static_cast<float>(in_row + 1);
            p = {q.x + size.x * secondary.x - size.x * primary.x * back,
                 q.y + size.y * secondary.y - size.y * primary.y * back};
            in_row = 0;
        } else {
            p = q;
            ++in_row;
        }
    }
}

NxFluidEmitterDesc fluid_emitter(const kvl::Node& node) {
    NxFluidEmitterDesc desc;
    const std::string& type = node.parameter(kvl::idstring("type"));
    if (type == "constant_pressure")
        desc.type = NX_FE_CONSTANT_PRESSURE;
    else if (type == "constant_flowrate")
        desc.type = NX_FE_CONSTANT_FLOW_RATE;
    else
        KVL_CHECK_MSG(false, "Unhandled emitter type " + type);
    const std::string& shape = node.parameter(kvl::idstring("shape"));
    if (shape == "rectangle")
        desc.shape = NX_FE_RECTANGULAR;
    else if (shape == "ellipse")
        desc.shape = NX_FE_ELLIPSE;
    else
        KVL_CHECK_MSG(false, "Unhandled emitter shape " + shape);
    desc.dimensionX = fluid_float(node, "width", 0.25f) * 0.01f;
    desc.dimensionY = fluid_float(node, "height", 0.25f) * 0.01f;
    desc.rate = fluid_float(node, "rate", 100.0f);
    desc.randomAngle = fluid_float(node, "random_angle", 0.0f) * 57.2958f;
    desc.fluidVelocityMagnitude = fluid_float(node, "fluid_velocity_magnitude", 1.0f);
    int maximum = 0;
    node.get_parameter(kvl::idstring("max_particles"), maximum);
    desc.maxParticles = maximum > 0 ? static_cast<NxU32>(maximum) : 0u;
    desc.particleLifetime = fluid_float(node, "particle_lifetime", 0.0f);
    return desc;
}

} // namespace

std::unique_ptr<FluidDesc> read_fluid_desc(const kvl::Node& node, bool hardware,
                                           effects_tng::BillboardGroups& billboards) {
    auto owned = std::make_unique<FluidDesc>();
    FluidDesc& fluid_desc = *owned;
    NxFluidDesc& nx = fluid_desc._nx_desc;
    const std::string& method = node.parameter(kvl::idstring("simulation_method"));
    if (method == "inter_particle")
        nx.simulationMethod = NX_F_SPH;
    else if (method == "no_particle_interaction")
        nx.simulationMethod = NX_F_NO_PARTICLE_INTERACTION;
    else if (method == "mixed")
        nx.simulationMethod = NX_F_MIXED_MODE;
    else
        KVL_CHECK_MSG(false, "Invalid simulation method");
    nx.maxParticles = NX_FLUID_MAX_PARTICLES;
    if (node.has_parameter(kvl::idstring("max_particles"))) {
        // Unsigned, base 10; past the 32-bit range the descriptor test refuses it.
        const unsigned long long value = std::strtoull(node.parameter(kvl::idstring("max_particles")).c_str(), nullptr, 10);
        nx.maxParticles = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<NxU32>(value);
    }
    const float radius = fluid_float(node, "radius", 1.0f);
    nx.collisionDistanceMultiplier = radius * 0.01f * 5.0f;
    nx.kernelRadiusMultiplier = 2.49f;
    nx.restParticlesPerMeter = 5.0f;
    nx.motionLimitMultiplier = 0.9f;
    nx.numReserveParticles = 100;
    nx.restDensity = 125.0f * fluid_float(node, "mass", 0.001f);
    nx.damping = fluid_float(node, "damping", 0.0f);
    nx.staticCollisionRestitution = fluid_float(node, "static_collision_restitution", 0.5f);
    nx.staticCollisionAdhesion = fluid_float(node, "static_collision_adhesion", 0.05f);
    nx.staticCollisionAttraction = fluid_float(node, "static_collision_attraction", 0.0f);
    nx.dynamicCollisionRestitution = fluid_float(node, "dynamic_collision_restitution", 0.5f);
    nx.dynamicCollisionAdhesion = fluid_float(node, "dynamic_collision_adhesion", 0.5f);
    nx.dynamicCollisionAttraction = fluid_float(node, "dynamic_collision_attraction", 0.0f);
    nx.stiffness = fluid_float(node, "stiffness", 20.0f);
    nx.viscosity = fluid_float(node, "viscosity", 6.0f);
    nx.flags = NX_FF_VISUALIZATION | NX_FF_ENABLED | NX_FF_HARDWARE;
    if (!hardware)
        nx.flags &= ~NxU32(NX_FF_HARDWARE);
    nx.flags |= NX_FF_PRIORITY_MODE;
    nx.collisionGroup = 2;
    nx.groupsMask = {0x100, 0, 0x21, 0};
    nx.collisionMethod = NX_F_STATIC | NX_F_DYNAMIC;

    static const kvl::idstring emitter_tag("emitter");
    static const kvl::idstring visualizer_tag("billboardvisualizer");
    for (const kvl::Node& child : node.children()) {
        if (child.name() == emitter_tag) {
            const kvl::idstring name = child.parameter_id(kvl::idstring("name"));
            NxFluidEmitterDesc emitter = fluid_emitter(child);
            fluid_desc._nx_emitters.emplace(name, emitter);
        } else if (child.name() == visualizer_tag) {
            KVL_CHECK_MSG(!fluid_desc._visualizer, "More than one visualizer in fluid");
            fluid_desc._visualizer = std::make_unique<BillboardFluidVisualizer>();
            fluid_desc._visualizer->configure(billboards, child);
        }
    }
    KVL_CHECK_MSG(fluid_desc._visualizer, "Fluid missing visualizer");
    KVL_CHECK_MSG(fluid_desc._nx_desc.isValid(), "Invalid fluid desc");

    fluid_desc.min_angular_velocity = fluid_float(node, "min_angular_velocity", 0.0f);
    fluid_desc.max_angular_velocity = fluid_float(node, "max_angular_velocity", 0.0f);
    const float slow = fluid_float(node, "min_velocity_magnitude", 0.0f) * 0.01f;
    const float fast = fluid_float(node, "max_velocity_magnitude", 1.0f) * 0.01f;
    fluid_desc.min_velocity_magnitude = slow * slow;
    fluid_desc.max_velocity_magnitude = fast * fast;
    // Equal bounds would divide by zero: the whole range 0 to 1 instead.
    if (fluid_desc.min_velocity_magnitude == fluid_desc.max_velocity_magnitude) {
        fluid_desc.min_velocity_magnitude = 0.0f;
        fluid_desc.max_velocity_magnitude = 1.0f;
    }
    fluid_desc.rest_velocity = fluid_float(node, "rest_velocity", 1.0f) * 0.01f;
    node.get_parameter(kvl::idstring("align_to_velocity"), fluid_desc.align_to_velocity);
    fluid_pair(node, "min_size", fluid_desc.min_size);
    fluid_pair(node, "max_size", fluid_desc.max_size);
    fluid_frames(node, fluid_desc);
    return owned;
}
