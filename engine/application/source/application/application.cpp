#include "application.h"
#include "decals/decal_manager.h"
#include "loading/loading_environment.h"
#include "loading/old_loading_environment.h"
#include "input/input.h"
#include "input/input_recorder.h"

#include "camera/camera_bob.h"
#include "camera/camera_database.h"
#include "scene/saves/save.h"
#include "scene/scene_manager.h"
#include "scene/underlay.h"
#include "context/localizer.h"

#include "animation/data/animation_cache.h"
#include "animation/definitions/animation_manager.h"
#include "context/context.h"
#include "network/http/http.h"
#include "network/scoreboards/score_boards.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/wind.h"
#include "remote_debugger_settings.h"
#include "physics/physiceffects/fx_interface.h"
#include "render/global_texture_manager.h"
#include "render/render_interface.h"
#include "render/texture_cache.h"
#include "scene/mass_units/mass_unit_manager.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "utility/progress_indicator.h"
#include "utility_script_classes.h"
#include "culling/radiosity/lightmap_manager.h"
#include "culling/radiosity/radiosity_generator.h"
#include "world/script_search.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "network/network.h"
#include "openal/audio/ogg_file_info.h"
#include "openal/device/device.h"
#include "openal/device/device_info.h"
#include "openal/device/sound_card_query.h"
#include "openal/world/world.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/text/font_lookup.h"
#include "korvelx/korvel.h"
#include "korvelx/objects/template_database_source.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/system_info.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/script/classes/benchmark.h"
#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/script/lua_memory.h"
#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/memory/heap_manager.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/version_control/subversion.h"
#include "korvelx/version_control/version_control_system.h"
#include "korvelx/media/video_manager.h"
#include "korvelx/render/atombatcher.h"
#include "platform/memory/memory_status.h"
#include "platform/threads/thread.h"

namespace {

void add_render_setting(kvl::VariantMap& settings, const char* key, const kvl::Variant& value) {
    settings[kvl::idstring(key)] = value;
}

} // namespace

Application::Application(Context& context) : _context(context) {
    // Scenes reach the renderer through it: they wait for the render thread
    // before freeing what it draws.
    register_instance(this);
    log_version();
    _device_parameters.window_title = context._long_name;
    _background_collector = std::make_unique<kvl::BackgroundGarbageCollector>();
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    _frame_timer = std::make_unique<FrameTimer>(timers.main(), timers.animation_root());

    const platform::MemoryStatus memory = platform::read_memory_status();
    _memory_in_use_at_start = memory.total_physical - memory.available_physical;

    configure_remote_debugger();
    kvl::lua_memory::apply_limit_setting();
    kvl::create_budgeted_heaps();

    _interpreter = std::make_unique<kvl::LuaInterpreter>(static_cast<int32_t>(platform::current_thread_id()), true,
                                                         false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    _script_opt = std::make_unique<ScriptOpt>();
    _save = std::make_unique<Save>();
    // No render device yet: the texturizer starts without one.
    _silhouette_texturizer = std::make_unique<SilhouetteTexturizer>(nullptr);
    _mesh_dumper = std::make_unique<MeshDumper>();
    _script_utility = std::make_unique<ScriptUtility>();
    _script_file_system = std::make_unique<kvl::ScriptFileSystem>();
    _in_focus = true;
    insert_default_render_settings();
}

namespace {

// Deletes a process-wide object without creating it first.
template <class T>
void delete_singleton() {
    delete kvl::Singleton<T, kvl::EmptySingeltonTagStruct>::instance();
}

} // namespace

Application::~Application() {
    kvl::unregister_global(&Application::write_script_stack, kvl::crash_callbacks::thread_information);
    // The pause lives in the process-wide timers: an application that goes
    // while paused gives them back running, as the next one expects them.
    if (_paused) {
        _pause_requested = false;
        apply_pause();
    }
    // Without the quit path the render thread may still draw the frame posted
    // last: it finishes before anything it reads goes.
    if (_render_interface) _render_interface->flush_pipe(false, false);
    // The loading screens give their sounds and viewport back while those are there.
    _loading_environment.reset();
    _old_loading_environment.reset();
    // The references queued for the frame's end go now: the list outlives the
    // application, and the geometry accessors among them hold geometry of the
    // scenes that go below.
    kvl::release_all(kvl::deferred_release_list());
    // Triggers hold script functions: the controllers go before the interpreter.
    _input.reset();
    // The recorder holds the file of a recording never stopped.
    delete_singleton<InputRecorder>();
    // Scenes flush the renderer as they empty: they go while it is there.
    for (auto& [name, scene] : _scenes) {
        scene.object = nullptr;
        scene.manager.reset();
    }
    // The manager takes its shader parameters off the models still there and
    // gives its textures back to the cache; the generator's textures and
    // targets leave the device.
    _lightmap_manager.reset();
    _radiosity_generator.reset();
    _world.reset();
    // After the units, whose surfaces take their decals back from it.
    delete kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance();
    _mass_unit_manager.reset();
    _physics.reset();
    _fx_interface.reset();
    _physics_settings.reset();
    // After the sound world, which gives its voices back to it; the Ogg
    // table its streams read goes after it.
    _sound_world.reset();
    _sound_device.reset();
    _ogg_file_info.reset();
    _score_board_manager.reset();
    delete_singleton<Network>();
    _version_control.reset();
    _script_opt.reset();
    _script_search.reset();
    _global_table.release();
    _script_file_system.reset();
    // The localizer holds the program's post-processor: it goes before the interpreter.
    delete_singleton<Localizer>();
    if (_interpreter && _interpreter_attached) kvl::LuaRemoteDebugger::instance().detach();
    _interpreter.reset();
    // Batchers give their producers back while the resource interface is there.
    _atom_batcher_manager.reset();
    _video_manager.reset();
    // Definitions first: their animations give their uses back to the cache.
    delete_singleton<animation::AnimationManager>();
    delete_singleton<animation::AnimationCache>();
    _unit_database.reset();
    // Fonts give their textures back to the cache before it goes.
    if (_engine) _engine->debug_outputs.set_font(nullptr);
    _default_font.reset();
    delete_singleton<kvl::FontCache>();
    // Materials give their textures back to the cache before it goes.
    if (_texture_cache && _material_configs) release_global_materials();
    _material_configs.reset();
    _texture_cache.reset();
    // Its textures' release still reaches the resource interface.
    _global_texture_manager.reset();
    _system_info.reset();
    // The viewports' post effects and the layers' targets have device copies:
    // they go while those can still be released.
    if (_render_interface) _render_interface->close_layers();
    // Devices and producers reach their resources through it until the renderer goes.
    delete_singleton<kvl::RenderDeviceResourceInterface>();
    _render_interface.reset();
    _mesh_dumper.reset();
    _script_utility.reset();
    _silhouette_texturizer.reset();
    _dlc_databases.clear();
    _database.reset();
    delete_singleton<Http>();
    delete_singleton<Draw>();
    delete_singleton<DeflectionManager>();
    delete_singleton<ClothManagerTovo>();
    delete_singleton<Wind>();
    delete_singleton<openal::DeviceInfo>();
    delete_singleton<kvl::Benchmark>();
    // The engine's debug outputs go with it; its line objects withdraw from
    // the freezer.
    if (_render_state_freezer) _render_state_freezer->set_debug_outputs(nullptr);
    if (kvl::model_render_context().templates == _model_templates.get()) kvl::model_render_context().templates = nullptr;
    _model_templates.reset();
    _engine.reset();
    // Last: every render-state object above withdraws itself from it.
    _render_state_freezer.reset();
}

void Application::insert_default_render_settings() {
    using kvl::Variant;
    add_render_setting(_render_settings, "shadow_quality", Variant("medium"));
    add_render_setting(_render_settings, "ssao", Variant(true));
    add_render_setting(_render_settings, "dof", Variant(true));
    add_render_setting(_render_settings, "bloom", Variant(true));
    add_render_setting(_render_settings, "effect_quality", Variant("high"));
    add_render_setting(_render_settings, "post_effect_quality", Variant("high"));
    add_render_setting(_render_settings, "anti_aliasing", Variant("disabled"));
    add_render_setting(_render_settings, "dynamic_lights", Variant(true));
    add_render_setting(_render_settings, "aspect_ratio", Variant(int32_t(0)));
    add_render_setting(_render_settings, "brightness", Variant(int32_t(1)));
    add_render_setting(_render_settings, "max_anisotropy", Variant(int32_t(8)));
}

bool Application::initialize(ProgressIndicator& progress) {
    kvl::register_global(&Application::write_script_stack, kvl::crash_callbacks::thread_information);
    kvl::FontCache::instance()->set_factory(
        [directory = _context._font_path](kvl::idstring name) { return kvl::create_font(name, directory); });
    const bool threaded = _context._threaded_renderer;
    kvl::set_system_information("Renderer", threaded ? "DX9 threaded" : "DX9 normal");
    progress.set_total(7);
    _version_control = std::make_unique<kvl::VersionControlSystem>(std::make_unique<kvl::Subversion>("svn"));
    progress.set_progress(1);

    kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    // The threaded renderer's thread takes the render role itself.
    if (!threaded) kvl::ThreadRegistry::register_thread(kvl::RENDER_THREAD);
    _main_thread_id = static_cast<int32_t>(platform::current_thread_id());
    _frame_count = 0;
    progress.set_progress(2);
    _texture_cache = std::make_unique<TextureCache>();
    _global_texture_manager = std::make_unique<GlobalTextureManager>();
    _system_info = std::make_unique<kvl::SystemInfo>();
    // The sound device is asked only when something reads its description.
    kvl::SystemInfo::set_sound_card_source(&openal::query_sound_card);
    progress.set_progress(3);

    open_project_database();
    _material_configs = std::make_unique<MaterialConfigurationCache>();
    progress.set_progress(4);
    progress.set_progress(5);
    progress.set_progress(6);
    progress.set_progress(7);

    // Before the renderer: its device (or the threaded renderer's proxy)
    // registers as the resource device when it opens; else textures got no
    // device copy when added and their releases reached no device.
    if (!kvl::RenderDeviceResourceInterface::exists()) new kvl::RenderDeviceResourceInterface;
    // The threaded-renderer choice read once above decides whether objects
    // keep render copies.
    _render_state_freezer = std::make_unique<kvl::RenderStateFreezer>(threaded);
    progress.set_progress(8);
    _engine = std::make_unique<kvl::Korvel>();
    _render_state_freezer->set_debug_outputs(&_engine->debug_outputs);
    if (!open_renderer(threaded)) return false;
    // Either renderer: the bake runs on the thread that owns the device.
    _silhouette_texturizer->set_renderer(_render_interface.get());
    _radiosity_generator = std::make_unique<RadiosityGenerator>(_render_interface.get());
    _lightmap_manager = std::make_unique<LightmapManager>(_radiosity_generator.get());
    // The window and the interpreter exist: the input devices can be made.
    _input = std::make_unique<Input>();
    _input->create_direct_input_devices();
    _old_loading_environment = std::make_unique<OldLoadingEnvironment>(_render_interface.get());
    _loading_environment = std::make_unique<LoadingEnvironment>(_render_interface.get());
    if (!_context._render_templates_file.empty()) {
        _render_interface->flush_pipe(false, false);
        // Write protected: scripts cannot unload the start-up templates.
        _engine->render_templates.load_config(kvl::idstring::from_string(_context._render_templates_file), 1);
        _render_interface->load_shader_config(_context._shader_library_file);
    }
    _model_templates = std::make_unique<kvl::TemplateDatabaseSource>(_engine->render_templates);
    load_global_materials(_context._core_materials_entry, _context._global_materials_file,
                          _context._global_materials_entry);
    kvl::model_render_context().templates = _model_templates.get();
    _atom_batcher_manager = std::make_unique<kvl::atombatcher::AtomBatcherManager>(_context._instance_structs_file);
    progress.set_progress(9);
    _video_manager = std::make_unique<kvl::VideoManager>(_render_interface->device(), true);
    _video_manager->load_texture_pool("data/settings/video_texture_pool.xml");

    // One streamer for the process, made on first use: its thread starts here
    // unless it runs already.
    kvl::FileRequestManager* streamer = kvl::FileRequestManager::instance();
    if (streamer->thread_status() == kvl::THREADSTATUS_STOPPED) streamer->start();
    progress.set_progress(10);
    _mass_unit_manager = std::make_unique<MassUnitManager>();
    _unit_database = std::make_unique<UnitDatabase>();
    // A game without animations names no lists: nothing to load, nothing to report.
    animation::AnimationManager* animations = animation::AnimationManager::instance();
    if (!_context._animation_definition_file.empty())
        animations->load_definitions(_context._animation_definition_file);
    if (!_context._animation_state_machine_file.empty())
        animations->load_state_machines(_context._animation_state_machine_file);
    for (int step = 11; step <= 13; ++step) progress.set_progress(step);

    // The effects' view of the physics comes before the world, which hands
    // it its physics scenes.
    if (_context._physx_effects != 0)
        _fx_interface = std::make_unique<FXInterface>();
    _world = std::make_unique<World>(_context._data_path + "world\\", _unit_database.get());
    _world->set_extensions_last(_context._update_extensions_last);
    // A type naming a pool the file lacks ends the start-up.
    if (!_context._decals_file.empty())
        DecalManager::instance()->load(_context._decals_file);
    _paused = false;
    _pause_requested = false;
    lua_State* L = _interpreter->state();
    lua_newtable(L);
    _global_table = kvl::ScriptRef(L, -1);
    lua_setglobal(L, "Global");
    progress.set_progress(14);
    _quit = false;
    for (int step = 15; step <= 20; ++step) progress.set_progress(step);
    _script_search = std::make_unique<ScriptSearch>();

    setup_scenes(_context._scenes_file);
    open_sound_device();
    open_network();
    load_physics_settings();
    _score_board_manager = std::make_unique<ScoreBoardManager>();
    for (int step = 21; step <= 26; ++step) progress.set_progress(step);
    if (kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance())
        _unit_database->load(*files, _context._unit_path);
    for (int step = 27; step <= 34; ++step) progress.set_progress(step);
    if (!_context._camera_shakes_file.empty())
        CameraShakeManager::instance().load(_context._camera_shakes_file);
    if (!_context._cameras_file.empty())
        camera_database().load(_context._cameras_file);

    _default_font = kvl::create_default_font();
    if (_default_font) _engine->debug_outputs.set_font(_default_font.get());
    // Its failure ends the start-up: a game cannot run without its physics.
    _physics = std::make_unique<Physics>();
    for (auto& [name, scene] : _scenes)
        if (scene.object) scene.object->start();

    _initialized = true;
    return true;
}

void Application::load_physics_settings() {
    _physics_settings = std::make_unique<PhysicsSettings>();
    if (_context._physics_settings_file.empty()) {
        kvl::log_wrn << "[Application] No physics settings file in the context; the physics runs on its defaults"
                     << std::endl;
        return;
    }
    _physics_settings->load(_context._physics_settings_file);
}

// The game's read-only database: its info file and its compiled index.
void Application::open_project_database() {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    _database = std::make_unique<kvl::MainDatabase>(false, files, "");
    _database->set_readonly(true);
    kvl::Archive info_xml = files ? files->open("db/info.xml", "r", "", 0) : kvl::Archive();
    if (!kvl::is_valid_archive(info_xml))
        kvl::throw_check_failure("engine/application/source/application", 1414, "info_xml",
                                 "Unable to open info.xml for project db");
    const std::string index_name = kvl::inplace::compiled_xml_file_name("index.xml", 0);
    kvl::Archive index_bdb = files->open(index_name, "r", "", 0);
    if (!kvl::is_valid_archive(index_bdb))
        kvl::throw_check_failure("engine/application/source/application", 1419, "index_bdb",
                                 "Cannot open " + index_name);
    _database->load_binary(info_xml, index_bdb);
    _database->set_global(kvl::idstring("platform"), kvl::idstring("win32"));
    _database->set_global(kvl::idstring("localization"), _context._language);
    merge_dlc_indexes();
    merge_dlc_databases();
}

void Application::setup_scenes(const std::string& path) {
    Scene& world = _scenes[kvl::idstring("World")];
    world = Scene{};
    world.object = _world.get();
    kvl::Node root;
    kvl::xmlparse::open_file(root, path);
    if (root.name() != kvl::idstring("scenes"))
        throw kvl::ErrorWithCStack("[Application::setup_scenes] Failed loading scene config file!");
    const kvl::idstring scene_tag("scene"), world_tag("world"), name_key("name"), type_key("type");
    for (int i = 0; i < root.num_children(); ++i) {
        const kvl::Node& child = root.child(i);
        if (child.name() == scene_tag && child.has_parameter(name_key)) {
            const kvl::idstring name = child.parameter_id(name_key);
            Scene& scene = _scenes[name];
            // The type chooses the scene object; an unknown type (or none)
            // keeps the description without one.
            const std::string type = child.has_parameter(type_key) ? child.parameter(type_key) : std::string();
            const std::string path = _context._texture_path + name.c_str() + "\\";
            if (type == "scene")
                scene.manager = std::make_unique<ps3_name_collision::SceneManager>(path);
            else if (type == "underlay")
                scene.manager = std::make_unique<Underlay>(path);
            scene.object = scene.manager.get();
            read_scene_description(scene.description, child);
        } else if (child.name() == world_tag) {
            read_scene_description(_scenes[kvl::idstring("World")].description, child);
        }
    }
}
