#include "world/world.h"

#include "physics/physics.h"
#include "physics/scene.h"
#include "scene/mass_unit_manager_interface.h"
#include "world/unit.h"
#include "world/unit_factory.h"
#include "world/unit_manager.h"

#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/utility/error.h"

#include <exception>

World::World(const std::string& path, const UnitDatabase* database)
    : ScriptReference(path, true),
      _unit_factory(std::make_unique<UnitFactory>(database)),
      _unit_manager(std::make_unique<UnitManager>(this, *_unit_factory)),
      _occlusion_manager(std::make_unique<kvl::OcclusionManager>()),
      _unit_models(std::make_unique<UnitModels>(*this)) {
    register_instance(this);
    create_physics_scene();
}

World::~World() {
    _script_calls.clear();
    _unit_models.reset();
    _unit_manager.reset();
    _occlusion_manager->clear();
}

void World::program_switch() { _script_calls.clear(); }

void World::update(float delta) {
    _frame_time = delta;
    // The scene models' halves run around the step: what drives keyframed
    // bodies before it, what the dynamic bodies drive after it.
    _unit_manager->update_scene_models();
    update_physics(delta);
    _unit_manager->update(delta, _extensions_last);
    // The world's own scene objects: the controllers of the animated ones.
    SceneManager::update();
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
        mass_units->update(delta);
    // Then decals, effects, the gui and the culling bounds, as those parts
    // come.
    run_script_calls();
}

void World::update_physics(float delta) {
    if (!_physics_scene)
        return;
    PhysicsScene& scene = *_physics_scene;
    scene.update(delta);
    // The physical effects' pre-step hook takes steps x step length, and
    // with that above 0 the world's timers and the post-step hook advance by
    // it after the fetch, as those parts come.
    if (scene.step_running())
        scene.fetch_results();
    scene.simulate();
    _physics_remainder = scene.fetched_remainder();
}

void World::create_physics_scene() {
    _physics_scene.reset();
    if (!Physics::instance())
        return;
    _physics_scene = std::make_unique<PhysicsScene>(_box_max, _box_min);
    _physics_scene->set_gravity(_gravity);
}

void World::load_xml(const std::string& path) {
    SceneManager::load_xml(path);
    create_physics_scene();
}

void World::set_gravity(const kvl::Vector3& gravity) {
    _gravity = gravity;
    if (_physics_scene)
        _physics_scene->set_gravity(gravity);
}

void World::second_unit_update(float delta) {
    if (_extensions_last)
        _unit_manager->update_extensions(delta);
}

void World::run_script_calls() {
    kvl::ScriptCallbackList calls;
    calls.swap(_script_calls);
    // Each call runs whatever the one before raised; the first error leaves
    // once the list is done.
    std::exception_ptr first_error;
    for (kvl::ScriptCallback& call : calls) {
        try {
            call.call();
        } catch (...) {
            if (!first_error)
                first_error = std::current_exception();
        }
    }
    calls.clear();
    if (first_error)
        std::rethrow_exception(first_error);
}

void World::queue_script_call(kvl::ScriptCallback&& call) { _script_calls.push_back(std::move(call)); }

Unit* World::spawn_unit(lua_State* L, kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation) {
    Unit* unit = spawn(L, type, position, rotation, true, -1);
    if (unit)
        unit->set_spawn_source(nullptr);
    return unit;
}

Unit* World::spawn(lua_State* L, kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                   bool spawn_flag, int32_t network_id) {
    // The network's unit registry takes this call once the engine has one.
    return _unit_manager->spawn_unit(L, type, position, rotation, spawn_flag, network_id);
}

void World::delete_unit(Unit* unit) {
    if (deletion_locked() || !unit)
        return;
    // The network's unit registry takes this call once the engine has one.
    _unit_manager->delete_unit(unit);
}

void World::delete_all_units() {
    // Mass units go first; the network registry resets here.
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
        mass_units->delete_all_units();
    _unit_manager->delete_all_units();
}

void World::set_box(const kvl::Vector3& minimum, const kvl::Vector3& maximum) {
    _box_min = minimum;
    _box_max = maximum;
}
