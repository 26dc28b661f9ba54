#include "particlesystem/effect_manager.h"
#include "render/render_side.h"

#include "application/application.h"
#include "context/context.h"
#include "particlesystem/physx/physx_fluid_manager.h"
#include "physics/scene.h"
#include "physics/wind.h"
#include "render/render_interface.h"

#include "korvelx/config/database/database.h"
#include "korvelx/config/node.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "particlesystem/script_event.h"
#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/processor_info.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace effects_tng {

namespace {

// Spins of the main thread's wait before it starts yielding its processor:
// on a machine with few free processors the effects thread may need this one.
constexpr int wait_spins_before_yield = 4000;

} // namespace

EffectManager::EffectManager() : EffectManager(Options{}) {}

EffectManager::EffectManager(const Options& options)
    : _frame_delta(std::make_unique<DeltaCell>()),
      _stop(std::make_unique<FlagCell>()),
      _idle(std::make_unique<FlagCell>()),
      _update_enabled(std::make_unique<FlagCell>()),
      _rendering_enabled(std::make_unique<FlagCell>()),
      _spawns_enabled(std::make_unique<FlagCell>()),
      _creators(options.creators) {
    _idle->value.store(1);
    _update_enabled->value.store(1);
    _rendering_enabled->value.store(1);
    _spawns_enabled->value.store(1);
    _sets[0] = std::make_unique<EffectSet>(*this, true, 0);
    _sets[1] = std::make_unique<EffectSet>(*this, false, 1);
    _set_list = {_sets[0].get(), _sets[1].get()};
    // The "game" timer of the running program; none in a program without
    // timers, where every frame then has delta 0.
    if (kvl::TimerManager* timers = kvl::Singleton<kvl::TimerManager>::instance())
        _timer.set(&timers->game());

    if (options.threaded) {
        _threaded = *options.threaded;
    } else {
        // A program without a thread manager (a tool, a test) starts no
        // threads of its own.
        const Context* context = Context::instance();
        const bool multithreaded = context ? context->_effects_multithreaded : true;
        _threaded = multithreaded && kvl::ThreadManager::instance() &&
                    kvl::ProcessorInfo::instance()->core_count() > 2;
    }
    if (_threaded) {
        _work_event = std::make_unique<platform::Event>(false, false);
        if (kvl::ThreadManager* threads = kvl::ThreadManager::instance())
            _thread = threads->create_thread("kvlEffects", &EffectManager::effects_thread_main, this,
                                             kvl::THREAD_PRIORITY_NORMAL, 0);
        KVL_CHECK_MSG(_thread != kvl::INVALID_THREAD_ID, "Failure to create effects thread");
    }
}

EffectManager::~EffectManager() {
    if (_threaded) {
        _stop->value.store(1);
        _work_event->set();
        _done_event.wait();
        _work_event.reset();
        // The thread is gone: waits return at once, and an error it left
        // has no one to reach any more.
        _threaded = false;
        _thread_error = nullptr;
    }
    unload_effects({});
}

uint32_t EffectManager::effects_thread_main(void* self) {
    static_cast<EffectManager*>(self)->thread_loop();
    return 0;
}

void EffectManager::thread_loop() {
    // Idle from construction on; only the end of a work marks it idle again,
    // so a hand-over made before this thread first ran is never overwritten.
    while (_stop->value.load() == 0) {
        _work_event->wait();
        if (_stop->value.load() != 0)
            break;
        try {
            run_threaded_sets();
        } catch (...) {
            // Handed to the main thread at its next wait.
            if (!_thread_error)
                _thread_error = std::current_exception();
        }
        _idle->value.store(1, std::memory_order_seq_cst);
    }
    _done_event.set();
}

void EffectManager::wait_for_effects_thread() {
    if (!_threaded)
        return;
    if (_idle->value.load(std::memory_order_acquire) == 0) {
        ++_busy_waits;
        for (int spins = 0; _idle->value.load(std::memory_order_acquire) == 0; ++spins) {
            if (spins < wait_spins_before_yield)
                _mm_pause();
            else
                std::this_thread::yield();
        }
    }
    if (_thread_error) {
        std::exception_ptr error = nullptr;
        std::swap(error, _thread_error);
        std::rethrow_exception(error);
    }
}

void EffectManager::run_set(EffectSet& set) {
    const std::exception_ptr error = set.run_requests();
    set.update();
    if (error)
        std::rethrow_exception(error);
}

void EffectManager::run_threaded_sets() {
    std::exception_ptr first;
    for (EffectSet* set : _set_list) {
        if (!set->threaded())
            continue;
        try {
            run_set(*set);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void EffectManager::run_threaded_work_here() {
    _threaded_work_done = true;
    for (EffectSet* set : _set_list)
        if (set->threaded())
            set->pre_update();
    for (EffectSet* set : _set_list)
        if (set->threaded())
            set->flush_main_thread_work();
    run_threaded_sets();
}

void EffectManager::update() {
    schedule_render_state(0);
    std::exception_ptr first;
    for (EffectSet* set : _set_list) {
        if (set->threaded())
            continue;
        set->pre_update();
        set->flush_main_thread_work();
        try {
            run_set(*set);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (!_threaded && !_threaded_work_done) {
        try {
            run_threaded_work_here();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    try {
        deliver_script_calls();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
}

void EffectManager::queue_script_call(int32_t reference, const ParticleEvent& event) {
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (!interpreter)
        return;
    lua_State* L = interpreter->state();
    kvl::script::StackGuard guard(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    _script_calls.push_back({kvl::ScriptRef(L, -1), event});
}

void EffectManager::deliver_script_calls() {
    while (!_script_calls.empty()) {
        ScriptCall call = std::move(_script_calls.front());
        _script_calls.pop_front();
        if (!call.function.can_deref())
            continue;
        lua_State* L = call.function.state();
        ScriptEvent event(call.event);
        kvl::script::with_stack_restored(L, [&] {
            lua_checkstack(L, 3);
            lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
            const int reporter = lua_gettop(L);
            call.function.deref(L);
            event.push(L);
            kvl::script::State(L).call(reporter, lua_gettop(L));
        });
    }
}

void EffectManager::freeze(uint32_t) {
    // The frame's hand-over happens even when the effects thread left an
    // error; the error is raised afterwards.
    std::exception_ptr error;
    try {
        wait_for_effects_thread();
    } catch (...) {
        error = std::current_exception();
    }
    kvl::BillboardProducer::reset_frame_bytes();
    const kvl::Timer* timer = _timer.get();
    _frame_delta->value.store(timer ? timer->delta() : 0.0f, std::memory_order_seq_cst);
    if (const Wind* wind = kvl::Singleton<Wind>::instance())
        _wind = wind->parameters();
    if (_threaded)
        for (EffectSet* set : _set_list)
            if (set->threaded())
                set->pre_update();
    for (EffectSet* set : _set_list) {
        set->light_pool().apply();
        set->billboard_groups().flip();
        set->model_groups().freeze();
    }
    _cameras[_current_cameras].clear();
    _current_cameras ^= 1;
    _cameras[_current_cameras].append(_pending_cameras);
    _pending_cameras.clear();
    if (error)
        std::rethrow_exception(error);
}

void EffectManager::render(kvl::RenderDevice& device, const std::vector<kvl::OcclusionVolume>* occluders) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (environment && environment->camera)
        recording_cameras().add(cull_camera_of(environment->camera->render_frustum(),
                                               kvl::rendered_camera().world.translation(), occluders));
    if (!rendering_enabled())
        return;
    for (EffectSet* set : _set_list) {
        set->billboard_groups().render(device);
        set->model_groups().render(device);
    }
}

void EffectManager::add_camera(const kvl::Camera& camera) {
    _pending_cameras.add(cull_camera_of(camera.frustum(), camera.world_transform().translation(), nullptr));
}

std::vector<BillboardGroup*> EffectManager::ref_billboards(const kvl::BillboardConfig& config) {
    std::vector<BillboardGroup*> groups;
    for (EffectSet* set : _set_list)
        groups.push_back(&set->billboard_groups().ref(config));
    return groups;
}

void EffectManager::unref_billboards(const kvl::BillboardConfig& config) {
    for (EffectSet* set : _set_list)
        set->billboard_groups().unref(config);
}

std::vector<ModelGroup*> EffectManager::ref_models(kvl::idstring model, kvl::idstring object,
                                                   kvl::idstring material_config) {
    std::vector<ModelGroup*> groups;
    for (EffectSet* set : _set_list)
        groups.push_back(&set->model_groups().ref(model, object, material_config));
    return groups;
}

void EffectManager::unref_models(kvl::idstring model, kvl::idstring object, kvl::idstring material_config) {
    for (EffectSet* set : _set_list)
        set->model_groups().unref(model, object, material_config);
}

void EffectManager::begin_effects_work() {
    if (_threaded)
        for (EffectSet* set : _set_list)
            if (set->threaded())
                set->flush_main_thread_work();
    _threaded_work_done = false;
    if (_threaded) {
        _idle->value.store(0, std::memory_order_seq_cst);
        _work_event->set();
    }
}

void EffectManager::drain_render_thread() { drain_render_side(); }

void EffectManager::wait_for_idle_work() {
    drain_render_thread();
    if (_threaded)
        while (_idle->value.load(std::memory_order_acquire) == 0)
            _mm_pause();
}

namespace {

template <class Kind>
Accessor::Pattern access_pattern_of(const kvl::Node& element, const CreatorRegistry<Kind>& registry,
                                    EffectManager& manager) {
    CreationContext context;
    context.manager = &manager;
    context.fade_in_start = 0.0f;
    context.fade_in_length = 0.0f;
    context.fade_out_start = 3.4028235e38f;
    context.fade_out_length = 1.0f;
    const std::unique_ptr<Kind> stack = build_stack(element, registry, context);
    Accessor::Pattern pattern;
    stack->declare_access(pattern);
    return pattern;
}

} // namespace

Accessor::Pattern EffectManager::initializer_access_pattern(const kvl::Node& element) {
    wait_for_idle_work();
    return access_pattern_of(element, *_creators.initializers, *this);
}

Accessor::Pattern EffectManager::simulator_access_pattern(const kvl::Node& element) {
    wait_for_idle_work();
    return access_pattern_of(element, *_creators.simulators, *this);
}

Accessor::Pattern EffectManager::visualizer_access_pattern(const kvl::Node& element) {
    wait_for_idle_work();
    return access_pattern_of(element, *_creators.visualizers, *this);
}

void EffectManager::load_effect(kvl::idstring name, bool force) {
    static const kvl::idstring effect_type("effect");
    if (has_effect(name) && !force)
        return;
    kvl::Node node;
    kvl::Database::entry(effect_type, name, node);
    load_effect_node(node, name, force);
}

void EffectManager::load_effect_node(const kvl::Node& node, kvl::idstring name, bool force) {
    wait_for_effects_thread();
    if (!_threaded && !_threaded_work_done)
        run_threaded_work_here();
    drain_render_thread();
    const auto it = _effects.find(name);
    if (it != _effects.end()) {
        if (!force)
            return;
        for (EffectSet* set : _set_list)
            set->drop_effect(*it->second);
        _effects.erase(it);
    }
    Effect& definition = *(_effects[name] = std::make_unique<Effect>());
    definition.load(node, *this);
}

const Effect* EffectManager::effect(kvl::idstring name) const {
    const auto it = _effects.find(name);
    return it == _effects.end() ? nullptr : it->second.get();
}

void EffectManager::clear() {
    wait_for_effects_thread();
    drain_render_thread();
    for (EffectSet* set : _set_list)
        set->clear();
}

void EffectManager::unload_effects(const std::set<kvl::idstring>& keep) {
    wait_for_effects_thread();
    clear();
    for (auto it = _effects.begin(); it != _effects.end();)
        it = keep.count(it->first) ? std::next(it) : _effects.erase(it);
}

void EffectManager::reset_lights() {
    wait_for_effects_thread();
    for (EffectSet* set : _set_list)
        set->light_pool().reset();
}

void EffectManager::attach_world(World& world) {
    for (EffectSet* set : _set_list)
        set->light_pool().attach(world);
}

void EffectManager::set_physics_scene(const PhysicsScene* scene) {
    wait_for_effects_thread();
    for (EffectSet* set : _set_list)
        set->world_slicer().set_physics_scene(scene);
    _fluid_manager = scene ? &scene->fluid_manager() : nullptr;
}

float EffectManager::fade_out_length(float x) const {
    return std::min(std::max(_fade_out_factor * x, _fade_out_min), _fade_out_max);
}

float EffectManager::global_quality() const {
    const Context* context = Context::instance();
    return context ? context->_effects_quality : 0.5f;
}

int32_t EffectManager::spawn(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                             const kvl::Vector3& velocity, kvl::Object3D* parent, float quality, bool force_synch) {
    if (!spawns_enabled())
        return -1;
    // A fluid emitter of the name starts at the spawn's world place; the
    // fluid manager runs it at its next update.
    const bool fluid = _fluid_manager && _fluid_manager->has_emitter(name);
    if (fluid) {
        kvl::Vector3 world_position = position;
        kvl::GQuat world_rotation = rotation;
        if (parent) {
            const kvl::Matrix4& world = parent->world_transform();
            const kvl::GQuat turn = kvl::GQuat::from_matrix(world);
            world_position = world.translation() + turn.rotate(position);
            world_rotation = turn * rotation;
        }
        _fluid_manager->spawn_emitter(name, world_position, world_rotation);
    }
    const Effect* definition = effect(name);
    if (!definition) {
        if (!fluid)
            kvl::log_wrn << "[EffectManager::spawn] Effect " << name.to_string() << " is not loaded" << std::endl;
        return -1;
    }
    if (std::isnan(quality))
        quality = global_quality();
    quality = std::clamp(quality, 0.0f, 1.0f);
    EffectSet& set = force_synch ? *_sets[1] : *_sets[0];
    const int32_t id = set.take_id();

    Request request;
    request.kind = Request::SPAWN;
    request.id = id;
    request.definition = definition;
    request.quality = quality;
    kvl::Matrix4 turn = rotation.to_matrix();
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
    turn.m[3][3] = 1.0f;
    if (parent) {
        ParentLink link;
        link.parent.set(parent);
        link.id = id;
        link.local_position = position;
        link.local_rotation = turn;
        place_under_parent(*parent, position, turn, request.spawn);
        set.add_parent_link(std::move(link));
    } else {
        request.spawn.origin[0] = position.x;
        request.spawn.origin[1] = position.y;
        request.spawn.origin[2] = position.z;
        request.spawn.rotation = turn;
    }
    request.spawn.velocity[0] = velocity.x;
    request.spawn.velocity[1] = velocity.y;
    request.spawn.velocity[2] = velocity.z;
    post(request);
    return id;
}

bool EffectManager::alive(int32_t id) const {
    for (const EffectSet* set : _set_list)
        if ((static_cast<uint32_t>(id) & ID_SET_MASK) == static_cast<uint32_t>(set->prefix()))
            return set->alive(id);
    return false;
}

void EffectManager::post(const Request& request) {
    for (EffectSet* set : _set_list)
        if (request.set_wide() || (static_cast<uint32_t>(request.id) & ID_SET_MASK) == static_cast<uint32_t>(set->prefix()))
            set->post(request);
}

const void* EffectManager::initial_simulator_var(kvl::idstring effect_name, kvl::idstring atom,
                                                 kvl::idstring simulator, kvl::idstring variable,
                                                 int32_t type) const {
    const Effect* definition = effect(effect_name);
    KVL_CHECK_MSG(definition, "Effect " + effect_name.to_string() + " is not loaded");
    const AtomMold* atom_mold = nullptr;
    for (const auto& mold : definition->atoms())
        if (mold->name() == atom) {
            atom_mold = mold.get();
            break;
        }
    if (!atom_mold)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Did not find atom " + atom.to_string());
    const SimulatorStateDef* found = atom_mold->simulator_states().find(simulator);
    if (!found)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "sit != atom_mold->simulator_state_defs().end()",
                                 "Failed finding simulator " + simulator.to_string());
    auto* block = const_cast<unsigned char*>(atom_mold->simulator_states().default_block().data());
    return SimulatorStateRef(block, *found).variable_address(variable, type);
}

} // namespace effects_tng
