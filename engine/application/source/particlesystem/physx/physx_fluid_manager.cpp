// The fluid manager: commands queue until the update after a fetched step,
// when the physics layer's fluids are idle and their buffers hold that step.
#include "particlesystem/physx/physx_fluid_manager.h"

#include "particlesystem/random_unit.h"
#include "render/render_side.h"

#include "korvelx/config/database/database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Centimetres to the layer's metres.
constexpr float kToMetres = 0.01f;

NxMat34 fluid_pose(const kvl::Vector3& position, const kvl::GQuat& rotation) {
    NxMat34 pose;
    const kvl::Vector3 axes[3] = {rotation.rotate({1.0f, 0.0f, 0.0f}), rotation.rotate({0.0f, 1.0f, 0.0f}),
                                  rotation.rotate({0.0f, 0.0f, 1.0f})};
    for (int c = 0; c < 3; ++c)
        pose.M.setColumn(c, {axes[c].x, axes[c].y, axes[c].z});
    pose.t = {position.x * kToMetres, position.y * kToMetres, position.z * kToMetres};
    return pose;
}

FluidParticleState fluid_initial_state(const FluidDesc& desc) {
    FluidParticleState state;
    if (!desc.frames.empty()) {
        const size_t index = static_cast<size_t>(effects_tng::random_unit() * static_cast<float>(desc.frames.size()));
        state.uv_offset = desc.frames[std::min(index, desc.frames.size() - 1)];
    }
    const float angle = 2.0f * std::numbers::pi_v<float> * effects_tng::random_unit();
    kvl::Vector3 axis{2.0f * effects_tng::random_unit() - 1.0f, 2.0f * effects_tng::random_unit() - 1.0f,
                      2.0f * effects_tng::random_unit() - 1.0f};
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
        axis.x = 1.0f;
    state.orientation = kvl::GQuat::from_axis_angle(kvl::normalized_or_zero(axis), angle);
    const float r = effects_tng::random_unit();
    state.size = {desc.min_size.x + (desc.max_size.x - desc.min_size.x) * r,
                  desc.min_size.y + (desc.max_size.y - desc.min_size.y) * r};
    return state;
}

} // namespace

PhysxFluidManagerInterface::PhysxFluidManagerInterface() {
    NilPhysxFluidManager::register_script_class();
    PhysxFluidManager::register_script_class();
}

PhysxFluidManager::PhysxFluidManager(NxScene& scene, bool hardware, Source source, StepSource step)
    : _scene(scene), _hardware(hardware), _source(std::move(source)), _step(std::move(step)) {
    if (!_source)
        _source = [](kvl::idstring name, kvl::Node& out) {
            static const kvl::idstring fluid_type("fluid");
            kvl::Database::entry(fluid_type, name, out);
        };
    if (!_step)
        _step = [] { return kvl::TimerManager::instance()->main().delta(); };
}

PhysxFluidManager::~PhysxFluidManager() {
    // The definitions' billboard groups go with the manager.
    drain_render_side();
    destroy_all_live();
}

void PhysxFluidManager::release_fluids() {
    FluidCommand command;
    command.kind = FluidCommand::RELEASE_FLUIDS;
    _commands.push_back(command);
}

void PhysxFluidManager::unload_all() {
    FluidCommand command;
    command.kind = FluidCommand::UNLOAD_ALL;
    _commands.push_back(command);
}

void PhysxFluidManager::spawn_emitter(kvl::idstring emitter, const kvl::Vector3& position, const kvl::GQuat& rotation) {
    FluidCommand command;
    command.kind = FluidCommand::SPAWN_EMITTER;
    command.emitter = emitter;
    command.position = position;
    command.rotation = rotation;
    _commands.push_back(command);
}

void PhysxFluidManager::load(kvl::idstring fluid, bool force) {
    if (!force && is_loaded(fluid))
        return;
    FluidCommand command;
    command.kind = FluidCommand::LOAD;
    command.fluid = fluid;
    _commands.push_back(command);
}

const FluidDesc* PhysxFluidManager::definition(kvl::idstring fluid) const {
    const auto it = _fluid_descs.find(fluid);
    return it == _fluid_descs.end() ? nullptr : it->second.get();
}

const LiveFluid* PhysxFluidManager::live_fluid(kvl::idstring fluid) const {
    const auto it = _fluids.find(fluid);
    return it == _fluids.end() ? nullptr : it->second.get();
}

void PhysxFluidManager::update() {
    const float dt = _step();
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    for (auto& entry : _fluids) {
        LiveFluid* live = entry.second.get();
        std::erase_if(live->emitters, [live](NxFluidEmitter* emitter) {
            if (emitter->getNbParticlesEmitted() < emitter->getMaxParticles())
                return false;
            live->fluid->releaseEmitter(*emitter);
            return true;
        });
    }
    for (auto& [name, live] : _fluids)
        advance(*live, dt);
    // Every fluid reserves before the groups size their buffers; the writes
    // follow in the same order.
    _ranges.clear();
    for (auto& [name, live] : _fluids)
        live->definition->_visualizer->reserve(*live, _ranges);
    _billboards.prepare();
    auto cursor = std::as_const(_ranges).begin();
    for (auto& [name, live] : _fluids)
        live->definition->_visualizer->write(*live, cursor);
    // A command that fails comes from a script or an effect frames ago: it
    // is reported and dropped, and the others still run.
    std::vector<FluidCommand> commands;
    commands.swap(_commands);
    for (const FluidCommand& command : commands) {
        try {
            run(command);
        } catch (const kvl::ErrorWithCStack& error) {
            kvl::log_err << "[PhysxFluidManager] " << error.what() << "\n";
        }
    }
    if (threaded_rendering())
        schedule_render_state(1);
    else
        _billboards.flip();
}

void PhysxFluidManager::freeze(uint32_t) { _billboards.flip(); }

void PhysxFluidManager::render(kvl::RenderDevice& device) { _billboards.render(device); }

void PhysxFluidManager::add_descriptions(const kvl::Node& source) {
    static const kvl::idstring fluid_tag("fluid");
    static const kvl::idstring name_key("name");
    for (const kvl::Node& child : source.children())
        if (child.name() == fluid_tag && child.has_parameter(name_key))
            _descriptions[child.parameter_id(name_key)] = child;
}

void PhysxFluidManager::advance(LiveFluid& live, float dt) {
    const FluidDesc& desc = *live.definition;
    const NxU32 capacity = static_cast<NxU32>(live.states.size());
    // Ids at or past the capacity are ignored: no state is theirs.
    for (NxU32 i = 0; i < std::min(live.created_count, capacity); ++i)
        if (live.created_ids[i] < capacity)
            live.states[live.created_ids[i]].rested = false;
    const float span = desc.max_velocity_magnitude - desc.min_velocity_magnitude;
    for (NxU32 k = 0; k < std::min(live.count, capacity); ++k) {
        const NxU32 id = live.ids[k];
        if (id >= capacity)
            continue;
        FluidParticleState& state = live.states[id];
        const NxVec3& v = live.velocities[k];
        if (std::abs(v.x) < desc.rest_velocity && std::abs(v.y) < desc.rest_velocity &&
            std::abs(v.z) < desc.rest_velocity)
            state.rested = true;
        if (desc.align_to_velocity) {
            const kvl::Vector3 velocity{v.x, v.y, v.z};
            const kvl::Vector3 d = velocity.x == 0.0f && velocity.y == 0.0f && velocity.z == 0.0f
                                       ? kvl::Vector3{1.0f, 0.0f, 0.0f}
                                       : kvl::normalized_or_zero(velocity);
            const kvl::Vector3 z = state.orientation.rotate({0.0f, 0.0f, 1.0f});
            const float angle = std::acos(std::clamp(z.x * d.x + z.y * d.y + z.z * d.z, -1.0f, 1.0f));
            kvl::Vector3 axis{z.y * d.z - z.z * d.y, z.z * d.x - z.x * d.z, z.x * d.y - z.y * d.x};
            if (z.x == d.x && z.y == d.y && z.z == d.z)
                axis = {1.0f, 0.0f, 0.0f};
            const float turn = std::min(angle, std::numbers::pi_v<float> * dt);
            state.orientation = kvl::GQuat::from_axis_angle(kvl::normalized_or_zero(axis), turn) * state.orientation;
        }
        if (desc.max_angular_velocity != 0.0f) {
            const float speed2 = v.x * v.x + v.y * v.y + v.z * v.z;
            const float t = std::clamp((speed2 - desc.min_velocity_magnitude) / span, 0.0f, 1.0f);
            const float spin = (desc.min_angular_velocity + t * desc.max_angular_velocity) * dt;
            state.angle += (id & 2u) ? -spin : spin;
        }
    }
}

void PhysxFluidManager::run(const FluidCommand& command) {
    switch (command.kind) {
    case FluidCommand::LOAD:
        load_now(command.fluid);
        break;
    case FluidCommand::RELEASE_FLUIDS:
        destroy_all_live();
        break;
    case FluidCommand::UNLOAD_ALL:
        // The render thread may still draw the groups the definitions hold.
        drain_render_side();
        destroy_all_live();
        _emitter_lookup.clear();
        _fluid_descs.clear();
        break;
    case FluidCommand::SPAWN_EMITTER:
        spawn_now(command);
        break;
    default:
        break;
    }
}

void PhysxFluidManager::load_now(kvl::idstring fluid) {
    if (_fluid_descs.count(fluid)) {
        // The render thread may still draw the groups the old definition holds.
        drain_render_side();
        std::erase_if(_emitter_lookup, [&](const auto& entry) { return entry.second == fluid; });
        if (auto it = _fluids.find(fluid); it != _fluids.end()) {
            destroy_live(*it->second);
            _fluids.erase(it);
        }
        _fluid_descs.erase(fluid);
    }
    kvl::Node node;
    if (const auto it = _descriptions.find(fluid); it != _descriptions.end())
        node = it->second;
    else
        _source(fluid, node);
    std::unique_ptr<FluidDesc> desc = read_fluid_desc(node, _hardware, _billboards);
    for (auto it = desc->_nx_emitters.begin(); it != desc->_nx_emitters.end(); ++it) {
        const auto found = _emitter_lookup.find(it->first);
        const std::string owner = found == _emitter_lookup.end() ? std::string() : found->second.c_str();
        KVL_CHECK_MSG(!_emitter_lookup.count(it->first), std::string("When loading fluid ") + fluid.c_str() +
                                                            ", emitter " + it->first.c_str() +
                                                            " already defined in fluid " + owner);
    }
    for (const auto& [emitter, desc_of_emitter] : desc->_nx_emitters)
        _emitter_lookup[emitter] = fluid;
    _fluid_descs[fluid] = std::move(desc);
}

void PhysxFluidManager::spawn_now(const FluidCommand& command) {
    const auto it = _emitter_lookup.find(command.emitter);
    KVL_CHECK_MSG(it != _emitter_lookup.end(),
                  std::string("No fluid for emitter ") + command.emitter.c_str() + ", fluid containing emitter not loaded");
    const auto fit = _fluid_descs.find(it->second);
    KVL_CHECK_MSG(fit != _fluid_descs.end(), std::string("Fluid ") + it->second.c_str() + " not found, not loaded");
    const FluidDesc& desc = *fit->second;
    const auto eit = desc._nx_emitters.find(command.emitter);
    KVL_CHECK_MSG(eit != desc._nx_emitters.end(), std::string("Emitter ") + command.emitter.c_str() + " not found");
    NxFluidEmitterDesc emitter_desc = eit->second;
    emitter_desc.relPose = fluid_pose(command.position, command.rotation);
    KVL_CHECK_MSG(emitter_desc.isValid(), "Invalid emitter desc");
    auto live = _fluids.find(it->second);
    LiveFluid& target = live != _fluids.end() ? *live->second : make_live(it->second, desc);
    NxFluidEmitter* emitter = target.fluid->createEmitter(emitter_desc);
    KVL_CHECK_MSG(emitter, "Invalid emitter desc");
    target.emitters.push_back(emitter);
}

LiveFluid& PhysxFluidManager::make_live(kvl::idstring fluid, const FluidDesc& desc) {
    auto live = std::make_unique<LiveFluid>();
    NxFluidDesc nx = desc._nx_desc;
    const NxU32 capacity = nx.maxParticles;
    live->positions.resize(capacity);
    live->velocities.resize(capacity);
    live->ids.resize(capacity);
    live->created_ids.resize(capacity);
    live->states.reserve(capacity);
    for (NxU32 i = 0; i < capacity; ++i)
        live->states.push_back(fluid_initial_state(desc));
    live->definition = &desc;
    nx.particlesWriteData.bufferPos = &live->positions[0].x;
    nx.particlesWriteData.bufferPosByteStride = sizeof(NxVec3);
    nx.particlesWriteData.bufferVel = &live->velocities[0].x;
    nx.particlesWriteData.bufferVelByteStride = sizeof(NxVec3);
    nx.particlesWriteData.bufferId = live->ids.data();
    nx.particlesWriteData.bufferIdByteStride = sizeof(NxU32);
    nx.particlesWriteData.numParticlesPtr = &live->count;
    nx.particleCreationIdWriteData.bufferId = live->created_ids.data();
    nx.particleCreationIdWriteData.bufferIdByteStride = sizeof(NxU32);
    nx.particleCreationIdWriteData.numIdsPtr = &live->created_count;
    live->fluid = _scene.createFluid(nx);
    KVL_CHECK_MSG(live->fluid, "Invalid fluid desc");
    LiveFluid& made = *live;
    _fluids[fluid] = std::move(live);
    return made;
}

void PhysxFluidManager::destroy_live(LiveFluid& live) {
    for (NxFluidEmitter* emitter : live.emitters)
        live.fluid->releaseEmitter(*emitter);
    live.emitters.clear();
    _scene.releaseFluid(*live.fluid);
    live.fluid = nullptr;
}

void PhysxFluidManager::destroy_all_live() {
    for (auto& [name, live] : _fluids)
        destroy_live(*live);
    _fluids.clear();
}
