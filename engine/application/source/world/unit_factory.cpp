#include "world/unit_factory.h"

#include "animation/definitions/animation_manager.h"
#include "animation/statemachine/state_machine_instance.h"
#include "particlesystem/effect_manager.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/unit.h"
#include "world/unit_data.h"
#include "world/unit_database.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/log.h"

std::string UnitFactory::object_file(kvl::idstring type) const {
    const UnitData* data = _database ? _database->get_unit_data(type) : nullptr;
    return data ? std::string(data->object.c_str()) : std::string();
}

bool UnitFactory::preload(kvl::idstring type) {
    if (!_database || !_database->get_unit_data(type))
        return false;
    const std::string file = object_file(type);
    if (!file.empty())
        _loader.preload(file, true, type);
    _preloaded.insert(type);
    if (_effect_manager && !file.empty()) {
        std::set<const SceneModelLoader::EffectSpawnerParameters*> spawners;
        _loader.collect_effect_spawner_parameters(spawners, file);
        for (const SceneModelLoader::EffectSpawnerParameters* spawner : spawners)
            if (!spawner->effect.empty())
                _effect_manager->load_effect(spawner->effect, false);
    }
    return true;
}

std::set<kvl::idstring> UnitFactory::preloaded_effects() const {
    std::set<const SceneModelLoader::EffectSpawnerParameters*> spawners;
    for (kvl::idstring type : _preloaded)
        collect_effect_spawner_parameters(spawners, type);
    std::set<kvl::idstring> names;
    for (const SceneModelLoader::EffectSpawnerParameters* spawner : spawners)
        if (!spawner->effect.empty())
            names.insert(spawner->effect);
    return names;
}

void UnitFactory::flush_loader() {
    std::set<std::string> keep;
    for (kvl::idstring type : _preloaded) {
        const std::string file = object_file(type);
        if (!file.empty())
            keep.insert(file);
    }
    _loader.flush(keep);
}

void UnitFactory::preload_material_config(kvl::idstring type, const std::string& config) {
    const std::string file = object_file(type);
    if (!file.empty())
        _loader.preload_material_config(file, config);
}

void UnitFactory::unload(kvl::idstring type) {
    const std::string file = object_file(type);
    if (!file.empty())
        _loader.unload(file);
    _preloaded.erase(type);
}

void UnitFactory::collect_object_databases(std::set<kvl::ObjectDatabase*>& out,
                                           const std::set<kvl::idstring>& types) const {
    std::set<std::string> files;
    for (kvl::idstring type : types)
        if (const std::string file = object_file(type); !file.empty())
            files.insert(file);
    _loader.collect_object_databases(out, files);
}

void UnitFactory::collect_effect_spawner_parameters(
    std::set<const SceneModelLoader::EffectSpawnerParameters*>& out, kvl::idstring type) const {
    const std::string file = object_file(type);
    if (!file.empty())
        _loader.collect_effect_spawner_parameters(out, file);
}

kvl::Node* UnitFactory::model_script_data(kvl::idstring type) {
    const std::string file = object_file(type);
    return file.empty() ? nullptr : _loader.object_script_data(file);
}

std::unique_ptr<Unit> UnitFactory::build(kvl::idstring type, int32_t network_id) const {
    const UnitData* data = _database ? _database->get_unit_data(type) : nullptr;
    if (!data)
        return nullptr;
    auto unit = std::make_unique<Unit>(type, data->slot, network_id);
    unit->set_spawn_source(nullptr);
    return unit;
}

void UnitFactory::make_scene_model(Unit& unit, PhysicsScene* physics_scene, const kvl::Vector3& position,
                                   const kvl::GQuat& rotation) {
    const std::string file = object_file(unit.type_name());
    if (file.empty())
        return;
    std::unique_ptr<SceneModel> model(
        _loader.get_model(physics_scene, file, position, rotation, unit.type_name(), unit.type_name()));
    if (model)
        unit.set_scene_model(std::move(model));
}

void UnitFactory::make_state_machine(Unit& unit) const {
    const UnitData* data = _database ? _database->get_unit_data(unit.type_name()) : nullptr;
    if (!data || data->state_machine.empty())
        return;
    if (animation::StateMachine* machine = animation::AnimationManager::instance()->state_machine(data->state_machine))
        unit.set_state_machine_instance(animation::StateMachineInstance::create(machine, &unit));
}

void UnitFactory::reload_state_machine(Unit& unit) {
    const animation::StateMachineInstance* old = unit.state_machine_instance();
    if (!old)
        return;
    const kvl::idstring name = old->state_machine()->name();
    unit.set_state_machine_instance(nullptr);
    if (animation::StateMachine* machine = animation::AnimationManager::instance()->state_machine(name))
        unit.set_state_machine_instance(animation::StateMachineInstance::create(machine, &unit));
}

void UnitFactory::make_extensions(lua_State* L, Unit& unit) const {
    const UnitData* data = _database ? _database->get_unit_data(unit.type_name()) : nullptr;
    if (!data || data->extensions.empty())
        return;
    if (!L) {
        kvl::LuaInterpreter* current = kvl::LuaInterpreter::current();
        L = current ? current->state() : nullptr;
    }
    if (!L)
        return;
    bool updates = false;
    for (const UnitExtensionData& extension : data->extensions) {
        if (unit.pending_deletion())
            break;
        kvl::ScriptRef object;
        {
            kvl::script::StackGuard guard(L);
            lua_getglobal(L, extension.class_name.c_str());
            if (!lua_istable(L, -1)) {
                kvl::log_err << "[UnitFactory] " << unit.type_name().c_str() << ": no class table "
                             << extension.class_name.c_str() << " for the extension " << extension.name.c_str()
                             << std::endl;
                continue;
            }
            const int class_table = lua_gettop(L);
            lua_newtable(L);
            lua_newtable(L);
            lua_pushvalue(L, class_table);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
            object = kvl::ScriptRef(L, -1);
            lua_getfield(L, -1, "update");
            updates = updates || lua_isfunction(L, -1);
        }
        unit.add_extension(extension.name, object);
        kvl::script::StackGuard guard(L);
        const int target = object.deref(L);
        lua_getfield(L, target, "init");
        if (!lua_isfunction(L, -1))
            continue;
        // The reporter sits below the function.
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        lua_insert(L, -2);
        const int reporter = lua_gettop(L) - 1;
        lua_pushvalue(L, target);
        unit.push(L);
        kvl::script::State(L).call(reporter, lua_gettop(L));
    }
    if (updates)
        unit.set_extension_updates(true);
}

std::unique_ptr<Unit> UnitFactory::spawn(lua_State* L, kvl::idstring type) const {
    std::unique_ptr<Unit> unit = build(type, -1);
    if (unit) {
        unit->start_bodies();
        make_extensions(L, *unit);
    }
    return unit;
}
