#include "physics/scene.h"

#include "context/context.h"
#include "physics/bodies/body.h"
#include "physics/constraints/constraintmanager.h"
#include "physics/physics.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/processor_info.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace physics_scene_detail {
const char* const source = "engine/application/source/physics/scene";
PhysicsScene::CoreCountSource core_count_source = nullptr;

size_t core_count() {
    if (core_count_source)
        return core_count_source();
    static const size_t cores = kvl::ProcessorInfo().core_count();
    return cores;
}

float tweak(const char* name, float default_value) {
    PhysicsSettings* settings = PhysicsSettings::instance();
    return settings ? settings->tweak(kvl::idstring(name), default_value) : default_value;
}

// "true" sets the flag, any other value clears it; an absent key leaves it.
void config_flag(const char* key, NxU32 flag, NxU32& flags) {
    std::string value;
    if (!kvl::EngineConfig::find_string(key, value))
        return;
    if (value == "true")
        flags |= flag;
    else
        flags &= ~flag;
}

auto material_fields(const NxMaterialDesc& d) {
    return std::make_tuple(d.dynamicFriction, d.staticFriction, d.restitution, d.dynamicFrictionV, d.staticFrictionV,
                           d.dirOfAnisotropy.x, d.dirOfAnisotropy.y, d.dirOfAnisotropy.z, d.flags,
                           static_cast<int>(d.frictionCombineMode), static_cast<int>(d.restitutionCombineMode));
}
} // namespace physics_scene_detail

bool MaterialDescLess::operator()(const NxMaterialDesc& a, const NxMaterialDesc& b) const {
    return physics_scene_detail::material_fields(a) < physics_scene_detail::material_fields(b);
}

void PhysicsScene::set_core_count_source(CoreCountSource source) { physics_scene_detail::core_count_source = source; }

NxSceneDesc PhysicsScene::describe(const kvl::Vector3& box_max, const kvl::Vector3& box_min, NxBounds3& bounds) {
    NxSceneDesc desc;
    desc.gravity = NxVec3(0.0f, 0.0f, -9.81f);
    desc.maxTimestep = 1.0f / 60.0f;
    desc.maxIter = 8;
    desc.timeStepMethod = NX_TIMESTEP_FIXED;
    bounds.min = NxVec3(box_min.x * 0.01f, box_min.y * 0.01f, box_min.z * 0.01f);
    bounds.max = NxVec3(box_max.x * 0.01f, box_max.y * 0.01f, box_max.z * 0.01f);
    desc.maxBounds = &bounds;
    desc.simType = NX_SIMULATION_SW;
    desc.flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
    desc.simThreadPriority = NX_TP_NORMAL;
    desc.workerThreadPriority = NX_TP_NORMAL;
    desc.backgroundThreadPriority = NX_TP_NORMAL;
    desc.upAxis = 2;
    desc.subdivisionLevel = 7;
    desc.staticStructure = 4;
    desc.dynamicStructure = 3;
    desc.dynamicTreeRebuildRateHint = 100;
    desc.solverBatchSize = 32;

    const Physics* physics = Physics::instance();
    const size_t cores = physics_scene_detail::core_count();
    if (physics && physics->has_hardware() && physics_scene_detail::tweak("hardware_master_scene", 0.0f) != 0.0f) {
        const int needed = static_cast<int>(physics_scene_detail::tweak("cores_to_disable_hardware_master_scene", 4.0f));
        if (static_cast<int>(cores) < needed) {
            desc.simType = NX_SIMULATION_HW;
            desc.simThreadPriority = NX_TP_HIGH;
        }
    }

    const bool multithreaded = physics && physics->multithreaded();
    if (!multithreaded) {
        desc.flags &= ~static_cast<NxU32>(NX_SF_SIMULATE_SEPARATE_THREAD);
    } else if (cores > 2) {
        const NxU32 count = static_cast<NxU32>(cores);
        physics_scene_detail::config_flag("nx_simulate_separate_thread", NX_SF_SIMULATE_SEPARATE_THREAD, desc.flags);
        physics_scene_detail::config_flag("nx_enable_multithread", NX_SF_ENABLE_MULTITHREAD, desc.flags);
        desc.simThreadMask = static_cast<NxU32>(kvl::EngineConfig::get_int("nx_sim_thread_mask", 0));
        desc.internalThreadCount =
            std::max(static_cast<NxU32>(kvl::EngineConfig::get_int("nx_internal_thread_count", 0)), count);
        desc.threadMask = static_cast<NxU32>(kvl::EngineConfig::get_int("nx_thread_mask", 0));
        desc.backgroundThreadCount =
            std::max(static_cast<NxU32>(kvl::EngineConfig::get_int("nx_background_thread_count", 0)), count);
        desc.backgroundThreadMask = static_cast<NxU32>(kvl::EngineConfig::get_int("nx_background_thread_mask", 0));
    }
    return desc;
}

PhysicsScene::PhysicsScene(const kvl::Vector3& box_max, const kvl::Vector3& box_min) {
    PhysicsQueue::instance().set_immediate(true);
    NxBounds3 bounds;
    NxSceneDesc desc = describe(box_max, box_min, bounds);
    desc.userNotify = this;
    desc.userContactReport = this;
    _step_length = physics_scene_detail::tweak("step_length", 1.0f / 60.0f);
    _max_steps = static_cast<int32_t>(physics_scene_detail::tweak("max_substeps", 3.0f));
    _steps = 0;

    Physics* physics = Physics::instance();
    KVL_CHECK_MSG(physics != nullptr, "[PhysicsScene] Could not create the physics scene");
    _scene = physics->sdk()->createScene(desc);
    // The library refuses descriptions it cannot simulate.
    if (!_scene)
        kvl::throw_check_failure(physics_scene_detail::source, __LINE__, "_scene",
                                 "[PhysicsScene] Could not create the physics scene");
    _scene->setTiming(_step_length, static_cast<NxU32>(std::max(_max_steps, 1)), NX_TIMESTEP_FIXED);

    // Minor bodies ignore each other; parked (4) and disabled (5) shapes
    // meet nothing.
    _scene->setGroupCollisionFlag(1, 1, false);
    _scene->setGroupCollisionFlag(2, 2, false);
    for (NxCollisionGroup group = 0; group <= 5; ++group) {
        _scene->setGroupCollisionFlag(4, group, false);
        _scene->setGroupCollisionFlag(5, group, false);
    }
    _scene->setActorGroupPairFlags(0, 1, NX_NOTIFY_ON_START_TOUCH);
    _scene->setActorGroupPairFlags(1, 1, NX_NOTIFY_ON_START_TOUCH);
    _scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND);
    _scene->setFilterBool(true);
    _scene->setFilterConstant0(NxGroupsMask());
    _scene->setFilterConstant1(NxGroupsMask());

    const bool hardware = physics->has_hardware();
    NxCompartmentDesc rigid;
    rigid.type = 0;
    rigid.deviceCode = hardware ? 0u : 0xFFFF0000u;
    rigid.gridHashCellSize = 10.0f;
    rigid.gridHashTablePower = 8;
    _rigid_compartment = _scene->createCompartment(rigid);
    if (_rigid_compartment)
        _rigid_compartment->setTiming(1.0f / 60.0f, 2, NX_TIMESTEP_FIXED);
    if (hardware) {
        NxCompartmentDesc cloth;
        cloth.type = 2;
        cloth.deviceCode = 0;
        cloth.gridHashCellSize = 100.0f;
        cloth.gridHashTablePower = 8;
        cloth.flags = 8;
        _cloth_compartment = _scene->createCompartment(cloth);
        if (_cloth_compartment)
            _cloth_compartment->setTiming(1.0f / 30.0f, 1, NX_TIMESTEP_FIXED);
    }
    const Context* context = Context::instance();
    if (context && context->_physx_fluids)
        _fluid_manager = std::make_unique<PhysxFluidManager>(*_scene, hardware);
    else
        _fluid_manager = std::make_unique<NilPhysxFluidManager>();
}

PhysicsScene::~PhysicsScene() {
    if (_step_running)
        fetch_results();
    _fluid_manager.reset();
    if (_scene) {
        for (auto& [desc, material] : _materials)
            _scene->releaseMaterial(*material);
        if (Physics* physics = Physics::instance())
            physics->sdk()->releaseScene(*_scene);
    }
    _materials.clear();
}

void PhysicsScene::update(float frame_time) {
    _time_accumulator += frame_time;
    const float most = static_cast<float>(_max_steps) * _step_length;
    if (_time_accumulator > most)
        _time_accumulator = most;
    if (_time_accumulator < 0.0f)
        _time_accumulator = 0.0f;
    _steps = static_cast<int32_t>(_time_accumulator / _step_length);
    _time_accumulator -= static_cast<float>(_steps) * _step_length;
}

void PhysicsScene::simulate() {
    if (_steps < 1)
        return;
    if (_step_running)
        fetch_results();
    _running_remainder = _time_accumulator;
    PhysicsQueue::instance().set_immediate(false);
    _scene->simulate(static_cast<float>(_steps) * _step_length);
    _scene->flushStream();
    _step_running = true;
    const Physics* physics = Physics::instance();
    if (!(physics && physics->multithreaded()))
        fetch_results();
}

void PhysicsScene::fetch_results() {
    if (_step_running) {
        // The step is over for whoever the results' notifications call.
        _step_running = false;
        NxU32 error_state = 0;
        _scene->fetchResults(NX_ALL_FINISHED, true, &error_state);
        _scene->fetchResults(NX_RIGID_BODY_FINISHED, true, &error_state);
        _fetched_remainder = _running_remainder;
        if (error_state != 0)
            kvl::log_err << "[PhysX] fetchResults error " << error_state << std::endl;
    }
    _fluid_manager->update();
    PhysicsQueue& queue = PhysicsQueue::instance();
    queue.run();
    queue.set_immediate(true);
}

void PhysicsScene::set_timings(float step_length, int32_t max_steps) {
    // What the solver integrates: below a millisecond the contacts' recovery
    // speeds (overlap over step) launch resting bodies; above a quarter
    // second bodies pass through one another. A hundred steps a frame keep
    // a frame's work bounded.
    if (!(step_length >= min_step_length && step_length <= max_step_length))
        kvl::throw_check_failure(physics_scene_detail::source, __LINE__, "step_length > 0.0f",
                                 "[PhysicsScene::set_timings]: step_length must be greater than 0, from 0.001 to "
                                 "0.25 seconds");
    if (!(max_steps >= 1 && max_steps <= max_step_count))
        kvl::throw_check_failure(physics_scene_detail::source, __LINE__, "max_steps > 0",
                                 "[PhysicsScene::set_timings]: max_steps must be greater than 0, from 1 to 100");
    _step_length = step_length;
    _max_steps = max_steps;
    _scene->setTiming(step_length, static_cast<NxU32>(max_steps), NX_TIMESTEP_FIXED);
}

void PhysicsScene::set_gravity(const kvl::Vector3& gravity) {
    _scene->setGravity(NxVec3(gravity.x * 0.01f, gravity.y * 0.01f, gravity.z * 0.01f));
}

NxMaterialIndex PhysicsScene::get_material(const NxMaterialDesc& description) {
    auto found = _materials.find(description);
    if (found == _materials.end()) {
        // No material is made while a step runs.
        if (_step_running)
            fetch_results();
        found = _materials.emplace(description, _scene->createMaterial(description)).first;
    }
    return found->second->getMaterialIndex();
}

bool PhysicsScene::on_joint_break(NxReal, NxJoint& joint) {
    // The constraint that owns the joint is switched off, which releases the
    // joint; the scene must not release it too.
    ConstraintManager* manager = ConstraintManager::instance();
    const intptr_t id = reinterpret_cast<intptr_t>(joint.userData);
    if (manager && manager->scene() == _scene && id >= 0 && static_cast<size_t>(id) < manager->num_slots() &&
        manager->in_use(static_cast<int32_t>(id)) &&
        manager->joint(static_cast<int32_t>(id)) == &joint)
        manager->disable(static_cast<int32_t>(id));
    return false;
}

void PhysicsScene::on_wake(NxActor**, NxU32) {
    // Scene models stay awake and bodies queue their activate events once
    // bodies are made.
}

void PhysicsScene::on_sleep(NxActor**, NxU32) {
    // Scene models and deactivate events, as on_wake.
}

void PhysicsScene::on_contact_notify(NxContactPair& pair, NxU32) {
    // Actors carry their bodies; an actor of no body (a test's bare actor)
    // has nobody to tell.
    auto* first = pair.actors[0] ? static_cast<ps3_name_collision::Body*>(pair.actors[0]->userData) : nullptr;
    auto* second = pair.actors[1] ? static_cast<ps3_name_collision::Body*>(pair.actors[1]->userData) : nullptr;
    if (!first || !second || !pair.hasPoint)
        return;
    const kvl::Vector3 point(pair.point.x * 100.0f, pair.point.y * 100.0f, pair.point.z * 100.0f);
    const kvl::Vector3 normal(pair.normal.x, pair.normal.y, pair.normal.z);
    if (first->contact_listener_count() > 0)
        first->on_contact(*second, point, normal);
    if (second->contact_listener_count() > 0)
        second->on_contact(*first, point, normal);
}
