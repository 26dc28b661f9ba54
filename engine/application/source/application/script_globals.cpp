// What every program interpreter gets before its script loads: the value
// classes, the classes registered once, the library extensions and one global
// per application object and engine singleton. Objects whose subsystems the
// engine does not have yet are absent: their globals are set to nil, so a
// scene of the same name still loses its global to them.
#include "animation/cutscene/animation_cutter.h"
#include "animation/cutscene/cut_scene.h"
#include "animation/definitions/animation_manager.h"
#include "application.h"
#include "loading/loading_environment.h"
#include "loading/old_loading_environment.h"
#include "camera/camera_tools_pop.h"
#include "scene/mass_units/mass_unit_manager.h"
#include "scene/saves/level.h"
#include "scene/saves/save.h"
#include "scene/scene_manager.h"

#include "context/localizer.h"
#include "input/input.h"
#include "input/input_recorder.h"
#include "script_print.h"
#include "render/global_texture_manager.h"
#include "render/texture_cache.h"
#include "texgen/shadow_mapper_modifier.h"
#include "texgen/texture_effect_instance_interface.h"
#include "utility_script_classes.h"
#include "network/http/http.h"
#include "network/network.h"
#include "network/scoreboards/score_boards.h"
#include "online/steam.h"
#include "physics/constraints/vehicle_interface.h"
#include "physics/wind.h"
#include "navigation/navpoint.h"
#include "world/script_search.h"
#include "world/slot_mask.h"
#include "world/world.h"
#include "culling/radiosity/lightmap_manager.h"
#include "culling/radiosity/radiosity_generator.h"

#include "openal/device/device_info.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/system_info.h"
#include "korvelx/script/classes/benchmark.h"
#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/classes/script_polygon2d.h"
#include "korvelx/script/classes/xml_node_iterator.h"
#include "korvelx/script/libraries/math_library.h"
#include "korvelx/script/libraries/utf8_library.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/script/values/polar_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/media/sound_instance.h"
#include "korvelx/media/sound.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/timers/timer_manager.h"

namespace {

void set_global(lua_State* L, const char* name, kvl::ScriptReferenceBase* object) {
    if (object)
        object->push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, name);
}

void set_absent(lua_State* L, const char* name) { set_global(L, name, nullptr); }

} // namespace

void Application::register_script_globals(lua_State* L) {
    const int top = lua_gettop(L);
    try {
        kvl::ScriptVector3::bind(L);
        kvl::ScriptGQuat::bind(L);
        kvl::ScriptPolar::bind(L);
        SlotMask::bind(L);
        kvl::XMLNodeIterator::bind(L);
        kvl::ScriptPolygon2D::bind(L);
        kvl::ScriptOOBB::bind(L);
        kvl::ScriptColor::bind(L);
        cameratools::SmoothPopController::bind(L);
        cameratools::SmootherPopController::bind(L);
        cameratools::FastSmootherPopController::bind(L);

        kvl::Node::register_script_class();
        animation::CutScene::register_script_class();
        AnimationCutter::register_script_class();
        kvl::SoundInstance::register_script_class();
        kvl::Sound::register_script_class();
        openal::SoundObject::register_script_class();
        VehicleInterface::register_script_class();
        NavGraph::register_script_class();
        Navpoint::register_script_class();
        NavpointVector::register_script_class();
        SearchMapObject::register_script_class();
        tg::TextureEffectInstanceInterface::register_script_class();
        tg::TextureEffectInstanceInterface::ModifierScriptInterface::register_script_class();
        tg::ModelScriptInterface::register_script_class();
        tg::ShadowMapperScriptInterface::register_script_class();

        kvl::script::register_math_library(L);
        kvl::script::register_mvector3_library(L);
        kvl::script::register_mrotation_library(L);
        kvl::script::register_utf8_library(L);
        // A level's constructor registers the class "Level".
        delete new Level();

        set_global(L, "Application", this);
        set_global(L, "Database", _database.get());
        set_global(L, "ScriptOpt", _script_opt.get());
        set_global(L, "Save", _save.get());
        set_global(L, "World", _world.get());
        set_global(L, "ScoreBoard", _score_board_manager.get());
        // One global per scene; worlds are not scene globals.
        for (const auto& [name, scene] : _scenes) {
            if (scene.object && scene.object->is_a(World::TYPE_ID)) continue;
            if (scene.object) set_global(L, name.c_str(), scene.object);
            else set_absent(L, name.c_str());
        }
        set_global(L, "Input", _input.get());
        set_global(L, "InputRecorder", InputRecorder::instance());
        set_global(L, "Search", _script_search.get());
        set_global(L, "File", _script_file_system.get());
        set_global(L, "Localizer", Localizer::instance());
        set_global(L, "Sound", _sound_world.get());
        set_absent(L, "UnitDatabase");
        set_global(L, "MassUnitManager", _mass_unit_manager.get());
        set_global(L, "TimerManager", kvl::TimerManager::instance());
        set_global(L, "Utility", _script_utility.get());
        set_global(L, "Deflection", DeflectionManager::instance());
        set_global(L, "ClothManager", ClothManagerTovo::instance());
        set_global(L, "Draw", Draw::instance());
        set_global(L, "RenderSettings", &_render_settings);
        set_global(L, "RenderCaps", &_render_caps);
        set_global(L, "SystemInfo", _system_info.get());
        set_global(L, "SoundSettings", openal::DeviceInfo::instance());
        set_global(L, "Wind", Wind::instance());
        set_global(L, "Network", Network::instance());
        set_global(L, "Http", Http::instance());
        set_global(L, "Profiler", kvl::Profiler::instance());
        set_global(L, "LightmapManager", _lightmap_manager.get());
        set_global(L, "SilhouetteTexturizer", _silhouette_texturizer.get());
        set_global(L, "MeshDumper", _mesh_dumper.get());
        set_global(L, "RadiosityGenerator", _radiosity_generator.get());
        set_global(L, "RenderTemplateDatabase", _engine ? &_engine->render_templates : nullptr);
        set_global(L, "Benchmark", kvl::Benchmark::instance());
        set_global(L, "AnimationManager", animation::AnimationManager::instance());
        set_global(L, "TextureCache", TextureCache::instance());
        set_global(L, "GlobalTextureManager", _global_texture_manager.get());
        set_global(L, "LoadingEnvironment", _old_loading_environment.get());
        set_global(L, "NewLoadingEnvironment", _loading_environment.get());
        set_global(L, "LightIntensityDB", kvl::LightIntensityDB::instance());

        lua_pushcfunction(L, kvl::lua_guarded<script_print>);
        lua_setglobal(L, "print");
        lua_pushcfunction(L, kvl::lua_guarded<script_print>);
        lua_setglobal(L, "print_cmd");

        zq::register_script_globals(L);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
}
