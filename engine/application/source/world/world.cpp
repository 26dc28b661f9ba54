#include "world/world.h"

#include "decals/decal_manager.h"
#include "culling/culling_octree.h"
#include "network/units/unit_synchronizer.h"
#include "network/units/world_unit_seam.h"
#include "particlesystem/effect_manager.h"
#include "physics/constraints/constraintmanager.h"
#include "physics/physiceffects/effect_manager.h"
#include "physics/physiceffects/fx_interface.h"
#include "physics/physics.h"
#include "physics/scene.h"
#include "scene/mass_units/mass_unit_manager_interface.h"
#include "context/context.h"
#include "world/unit.h"
#include "world/unit_factory.h"
#include "world/unit_highlighter.h"
#include "world/unit_manager.h"

#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/scene/light.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/xml/xml_document.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace {

// Three numbers, apart by blanks or commas; anything else leaves out as it was.
void world_file_vector(const kvl::XMLNode& root, kvl::idstring key, kvl::Vector3& out) {
    if (!root.has_parameter(key))
        return;
    std::string text = root.parameter_or_default(key, std::string());
    for (char& c : text)
        if (c == ',')
            c = ' ';
    std::istringstream in(text);
    kvl::Vector3 value;
    if (in >> value.x >> value.y >> value.z)
        out = value;
}

} // namespace

World::World(const std::string& path, const UnitDatabase* database)
    : ScriptReference(path, true),
      _unit_factory(std::make_unique<UnitFactory>(database)),
      _unit_manager(std::make_unique<UnitManager>(this, *_unit_factory)),
      _occlusion_manager(std::make_unique<kvl::OcclusionManager>()),
      _culling_octree(std::make_unique<CullingOctree>(culling_manager())),
      _effect_manager(std::make_unique<effects_tng::EffectManager>()),
      _network_units(std::make_unique<WorldUnitSeam>(*this)) {
    register_instance(this);
    _unit_factory->set_effect_manager(_effect_manager.get());
    // Lit particles light the world through the effect sets' pooled lights.
    _effect_manager->attach_world(*this);
    create_physics_scene();
    // The physical effects read their definitions once, from the effects
    // folder of the context.
    _physic_effect_manager = std::make_unique<PhysicsEffects::EffectManager>(this);
    const Context* context = Context::instance();
    _physic_effect_manager->load_definitions(context ? context->_effect_path : ContextSettings()._effect_path);
}

World::~World() {
    _unit_factory->set_effect_manager(nullptr);
    _effect_manager.reset();
    _script_calls.clear();
    _network_units.reset();
    _culling_octree->clear();
    delete_held_units();
    _unit_manager.reset();
    _physic_effect_manager.reset();
    _occlusion_manager->clear();
    // Another world's scene stays: only this one's goes.
    FXInterface* fx = FXInterface::instance();
    if (fx && _physics_scene && fx->scene() == _physics_scene.get())
        fx->clear_scene();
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
    update_scene_objects();
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
        mass_units->update(delta);
    // Decals come before the effects, the culling bounds after them.
    DecalManager::instance()->update();
    _effect_manager->update();
    rebuild_culling_bounds();
    run_script_calls();
}

void World::update_physics(float delta) {
    if (!_physics_scene)
        return;
    PhysicsScene& scene = *_physics_scene;
    scene.update(delta);
    // The physical effects step by the time the scene is about to simulate;
    // a frame without a step (a paused one) leaves them as they are.
    const float simulated = static_cast<float>(scene.steps()) * scene.step_length();
    FXInterface* fx = FXInterface::instance();
    if (fx)
        fx->pre_effects_step(simulated);
    if (scene.step_running())
        scene.fetch_results();
    if (simulated > 0.0f) {
        if (_physic_effect_manager)
            _physic_effect_manager->update(simulated);
        kvl::TimerManager::instance()->physics().advance(simulated);
        if (fx)
            fx->post_effects_step(simulated);
    }
    scene.simulate();
    _physics_remainder = scene.fetched_remainder();
}

void World::create_physics_scene() {
    _constraint_manager.reset();
    FXInterface* fx = FXInterface::instance();
    if (fx && _physics_scene && fx->scene() == _physics_scene.get())
        fx->clear_scene();
    _effect_manager->set_physics_scene(nullptr);
    _physics_scene.reset();
    if (!Physics::instance())
        return;
    _physics_scene = std::make_unique<PhysicsScene>(_box_max, _box_min);
    _physics_scene->set_gravity(_gravity);
    if (fx)
        fx->set_scene(_physics_scene.get());
    _effect_manager->set_physics_scene(_physics_scene.get());
    _constraint_manager = std::make_unique<ConstraintManager>(this);
}

void World::load_xml(const std::string& path) {
    static const kvl::idstring LOAD_SCENE("load_scene"), BOX_MIN("bounding_box_min"), BOX_MAX("bounding_box_max"),
        GRAVITY("gravity");
    unload();
    kvl::XMLDocument document;
    const bool parsed = document.parse_from_file(path, 0);
    if (parsed) {
        // The file's numbers replace the defaults one vector at a time.
        kvl::Vector3 low = _box_min, high = _box_max, gravity = _gravity;
        world_file_vector(document, BOX_MIN, low);
        world_file_vector(document, BOX_MAX, high);
        world_file_vector(document, GRAVITY, gravity);
        set_box(low, high);
        _gravity = gravity;
    }
    create_physics_scene();
    if (!parsed)
        return;
    for (const kvl::XMLNode* child : document.child_list())
        if (child->kind() == kvl::XMLNode::ELEMENT && child->name() == LOAD_SCENE)
            load_scene(*child);
}

void World::unload() {
    if (_physic_effect_manager)
        _physic_effect_manager->stop_all();
    delete_all_units();
    _unit_factory->flush_loader();
    // The effects of the kept unit types stay, with every effect they may spawn.
    // The decals go; the effects their materials redirect to stay.
    DecalManager& decals = *DecalManager::instance();
    decals.remove_decals();
    std::set<kvl::idstring> keep = _unit_factory->preloaded_effects();
    keep.insert(decals.preloaded_effects().begin(), decals.preloaded_effects().end());
    std::vector<kvl::idstring> pending(keep.begin(), keep.end());
    while (!pending.empty()) {
        const effects_tng::Effect* definition = _effect_manager->effect(pending.back());
        pending.pop_back();
        if (definition)
            for (kvl::idstring used : definition->referenced())
                if (keep.insert(used).second)
                    pending.push_back(used);
    }
    _effect_manager->unload_effects(keep);
    decals.shutdown();
    // Before the manager clears: the tree's groups are its own.
    _culling_octree->clear();
    SceneManager::unload();
    _effect_manager->reset_lights();
}

void World::add_light(kvl::Light* light) {
    if (!light)
        return;
    (light->kind() == kvl::Light::AMBIENT_CUBE ? ambient_cube_lights() : lights()).add_light(light);
    ++_light_changes;
}

void World::add_pooled_light(kvl::Light* light) {
    if (!light)
        return;
    if (light->kind() == kvl::Light::AMBIENT_CUBE)
        ambient_cube_lights().add_light(light);
    else
        lights().add_trailing_light(light);
    ++_light_changes;
}

void World::remove_light(kvl::Light* light) {
    if (!light)
        return;
    (light->kind() == kvl::Light::AMBIENT_CUBE ? ambient_cube_lights() : lights()).remove_light(light);
    ++_light_changes;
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
    if (_network_units->synchronising())
        return UnitSynchronizer::instance().spawn_unit(type, position, rotation, network_id);
    return _unit_manager->spawn_unit(L, type, position, rotation, spawn_flag, network_id);
}

void World::delete_unit(Unit* unit) {
    if (deletion_locked() || !unit)
        return;
    // The highlighter lets go of the unit before it is deleted.
    _unit_manager->unit_highlighter().remove_unit(unit);
    const auto held = std::find(_held_units.begin(), _held_units.end(), unit);
    if (held != _held_units.end()) {
        _held_units.erase(held);
        delete unit;
        return;
    }
    // The registry forgets the unit, and tells the peers when it must.
    if (_network_units->registered())
        UnitSynchronizer::instance().delete_unit(unit);
    else
        _unit_manager->delete_unit(unit);
}

void World::delete_all_units() {
    // Mass units go first; the network registry resets here.
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
        mass_units->delete_all_units();
    if (_network_units->registered())
        UnitSynchronizer::instance().reset();
    _unit_manager->delete_all_units();
    delete_held_units();
}

void World::hold_detached_unit(Unit* unit) {
    if (unit && unit->taken_out() && std::find(_held_units.begin(), _held_units.end(), unit) == _held_units.end())
        _held_units.push_back(unit);
}

void World::delete_held_units() {
    std::vector<Unit*> held;
    held.swap(_held_units);
    for (Unit* unit : held)
        delete unit;
}

void World::set_box(const kvl::Vector3& minimum, const kvl::Vector3& maximum) {
    _box_min = minimum;
    _box_max = maximum;
}
