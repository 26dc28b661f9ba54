#pragma once
// The one object that owns the game's services: the program's Lua state, the
// render interface, the project database, the scenes and the script-facing
// singletons. The shell constructs it, calls initialize and then run; the
// process ends without destroying it.
//
// Services whose subsystems are not part of this engine yet are absent:
// their start-up steps keep their place and do nothing, and the frame skips
// them.
#include "debug_flags.h"
#include "utility/frame_timer.h"
#include "render/scene_description.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/text/font.h"
#include "korvelx/image/pixel_format.h"
#include "korvelx/script/gc/background_gc.h"
#include "korvelx/script/network/network_api.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/singleton.h"
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class ProgressIndicator;
class Input;
class LoadingEnvironment;
class OldLoadingEnvironment;
class RenderInterface;
class Context;

namespace kvl::atombatcher {
class AtomBatcherManager;
}
namespace kvl {
class Database;
class Korvel;
class TemplateDatabaseSource;
class RenderStateFreezer;
class FileRequestManager;
class LuaInterpreter;
class MainDatabase;
class ScriptFileSystem;
class SystemInfo;
class VersionControlSystem;
class VideoManager;
} // namespace kvl
namespace openal {
struct OcclusionHooks;
class Device;
class OggFileInfo;
class World;
}

class ScriptOpt;
class Save;
class TextureCache;
class MaterialConfigurationCache;
class GlobalTextureManager;
class SilhouetteTexturizer;
class RadiosityGenerator;
class LightmapManager;
class MeshDumper;
class ScriptUtility;
class ScoreBoardManager;
class UnitDatabase;
class MassUnitManager;
class World;
class ScriptSearch;
class PhysicsSettings;
class Physics;
class FXInterface;
namespace ps3_name_collision {
class SceneManager;
}

class Application : public kvl::Singleton<Application, kvl::EmptySingeltonTagStruct>,
                    public kvl::ScriptReference<Application> {
public:
    static constexpr uint32_t TYPE_ID = 0xE498749F;
    static constexpr const char* TYPE_NAME = "Application";

    // A scene of the scene configuration file: how it renders and, for every
    // entry but the world, its scene manager (the world's scene comes with
    // the world).
    struct Scene {
        SceneDescription description;
        std::unique_ptr<ps3_name_collision::SceneManager> manager;
        // The scene object: the manager, or for "World" the world.
        ps3_name_collision::SceneManager* object = nullptr;
    };

    static void register_script_methods(kvl::script::ClassBinding<Application>& binding);

    explicit Application(Context& context);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The start-up; false when this machine cannot run the game. Throws on
    // broken data.
    bool initialize(ProgressIndicator& progress);
    void setup_scenes(const std::string& path);
    // The frame's update of every scene manager but the loading scenes'.
    void update_scenes();
    // Whether the system lets this user run the game; ends the process when it does not.
    static void check_parental_control();
    // Crash reports: the script stack of the thread's interpreter, when it has one.
    static void write_script_stack(uint32_t thread_id, std::ostream& out);
    // Loads every "index_" file of "compiled/win32/dlc" into a database of its own.
    void merge_dlc_indexes();

    // The run loop: the main program, then frames until quit or the window
    // closes; then "destroy", and the renderer shuts down.
    void run();
    // What "destroy" raised at the end of the run; empty when it ended well.
    const std::string& destroy_error() const { return _destroy_error; }
    // One frame; true when the loop is to end.
    bool run_frame();
    void apply_pause();
    void quit();
    void report_script_error(const std::string& text, bool from_frame);
    // The warning box for the seconds given; while paused the frame keeps
    // ageing the drawing until the longest warning's time has passed.
    void warn(const std::string& text, float seconds);
    // The running time of the first wall clock until which a warning holds; 0 for none.
    float warning_hold() const { return _warning_expiry; }
    // The "-qa" overlay of this frame.
    void draw_debug_overlay();
    void sync_debug_flags();
    // The script rows of the same names: the name is a "render_template"
    // entry of the project database (its file) or a file name.
    void load_render_templates(const std::string& name);
    void unload_render_templates(const std::string& name);

    // Switches to another program script (named without extension).
    void exec_program(const std::string& program, const std::string& context_name);
    void reset_lua_and_load(const std::string& script_path);
    // Fills a new program interpreter with the class tables and globals.
    void register_script_globals(lua_State* L);

    // The data sampling digest of the script method "sample": the arguments
    // first to last are extra paths (strings) and whether to sample the
    // program's script file (the last boolean).
    std::string sample(float seed, lua_State* L, int first, int last);

    // A program switch requested by a script; the next frame performs it.
    void request_program(const std::string& program, const std::string& context_name);
    // Ends the error wait after a script error (console command "continue").
    void set_continue() { _continue_flag = true; }

    bool* debug_flag(kvl::idstring name) { return _debug_flags.flag(name); }
    uint64_t debug_flags_serial() const { return _debug_flags.serial(); }

    kvl::LuaInterpreter* interpreter() const { return _interpreter.get(); }
    const kvl::ScriptRef& global_table() const { return _global_table; }
    kvl::VariantMap& render_settings() { return _render_settings; }
    kvl::VariantMap& render_caps() { return _render_caps; }
    RenderInterface* render_interface() const { return _render_interface.get(); }
    kvl::Korvel* engine() const { return _engine.get(); }
    kvl::MainDatabase* database() const { return _database.get(); }
    ScriptOpt* script_opt() const { return _script_opt.get(); }
    Save* save() const { return _save.get(); }
    SilhouetteTexturizer* silhouette_texturizer() const { return _silhouette_texturizer.get(); }
    MeshDumper* mesh_dumper() const { return _mesh_dumper.get(); }
    RadiosityGenerator* radiosity_generator() const { return _radiosity_generator.get(); }
    LightmapManager* lightmap_manager() const { return _lightmap_manager.get(); }
    ScriptUtility* script_utility() const { return _script_utility.get(); }
    // The unit types, read from the context's units folder at start-up.
    UnitDatabase* unit_database() const { return _unit_database.get(); }
    World* world() const { return _world.get(); }
    ScriptSearch* script_search() const { return _script_search.get(); }
    // Made at start-up, the settings first: the physics reads them as it starts.
    PhysicsSettings* physics_settings() const { return _physics_settings.get(); }
    Physics* physics() const { return _physics.get(); }
    ScoreBoardManager* score_board_manager() const { return _score_board_manager.get(); }
    GlobalTextureManager* global_texture_manager() const { return _global_texture_manager.get(); }
    kvl::SystemInfo* system_info() const { return _system_info.get(); }
    // Null before the start-up made it.
    openal::Device* sound_device() const { return _sound_device.get(); }
    openal::World* sound_world() const { return _sound_world.get(); }
    // The sound world's hooks: rays of the ray type "sound" and the slot
    // masks kept with them.
    static openal::OcclusionHooks sound_occlusion_hooks();
    kvl::ScriptFileSystem* script_file_system() const { return _script_file_system.get(); }
    FrameTimer& frame_timer() { return *_frame_timer; }
    const std::map<kvl::idstring, Scene>& scenes() const { return _scenes; }
    // The named scene's layer configuration; an unknown scene logs and changes nothing.
    void set_scene_layer_setup(kvl::idstring scene, kvl::idstring layer_setup);
    const std::string& running_program() const { return _running_program; }
    const std::string& program_path() const { return _program_path; }
    int32_t frame_count() const { return _frame_count.load(std::memory_order_relaxed); }
    // Once per frame, before the frame runs.
    void advance_frame_count() { _frame_count.store(frame_count() + 1, std::memory_order_relaxed); }
    bool paused() const { return _paused; }
    // True while a program switch runs (from the old program's end to the new one's start).
    bool switching_program() const { return _switching_program; }
    bool pause_requested() const { return _pause_requested; }
    void set_pause_requested(bool paused) { _pause_requested = paused; }
    bool in_focus() const { return _in_focus; }
    // The window's input as the frame hands it over.
    Input* input() const { return _input.get(); }
    // While the window has the focus: its typed text, oldest key and mouse
    // state into the input object (the frame and the loading screen's pass).
    void copy_window_input();
    // The two loading screens, made at start-up and kept to the end.
    LoadingEnvironment* loading_environment() const { return _loading_environment.get(); }
    OldLoadingEnvironment* old_loading_environment() const { return _old_loading_environment.get(); }
    Context& context() const { return _context; }
    // The values scripts keep across program switches ("save_data").
    kvl::VariantMap& script_options() { return _script_options; }
    kvl::VersionControlSystem* version_control() const { return _version_control.get(); }
    // The line naming the executable's and the data's versions and the
    // online identity, written once at construction.
    static void log_version();
    bool quit_requested() const { return _quit; }
    bool initialized() const { return _initialized; }
    float fps() const { return _fps; }
    float frame_period() const { return _frame_period; }
    uint32_t screen_width() const { return _screen_width; }
    uint32_t screen_height() const { return _screen_height; }
    // The mode the renderer is set up with, and whether the settings file was replaced
    // by the default one since the scripts last applied the settings.
    kvl::wd3d::D3DRenderDeviceParameters& device_parameters() { return _device_parameters; }
    bool render_settings_dirty() const { return _render_settings_dirty; }
    void set_render_settings_dirty(bool dirty) { _render_settings_dirty = dirty; }
    // After a mode change: the frame period from the refresh rate (kept for a rate of
    // 0), the resolution in whole pixels and "fullscreen".
    void record_video_mode(const kvl::wd3d::D3DRenderDeviceParameters& parameters);

    // A pending screenshot: the render device fills the pixels, the completion
    // marks it done (possibly on the render thread), the frame writes the file.
    struct ScreenshotRequest {
        Application* owner = nullptr;
        bool done = false;
        bool succeeded = false;
        std::string file_name;
        // -1 in all four for the whole image.
        int32_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
        kvl::ImageFormat description;
        std::vector<uint8_t> pixels;
    };
    // The script row "screenshot": arguments from stack slot 2 on.
    void screenshot(lua_State* L);
    // The render device's report on the request (user data).
    static bool complete_screenshot(void* request, bool success);
    // Writes a finished screenshot and drops the request; nothing while none is done.
    void finish_screenshot();
    // At quit: says so of a request no frame is left to fill (asked for after
    // the last frame's render). It stays until the device has gone, which may
    // still hold its pixels.
    void report_unfilled_screenshot();
    bool screenshot_pending() {
        platform::ScopedLock lock(_script_lock);
        return _screenshot != nullptr;
    }

private:
    // The file streamer, created when absent.
    static kvl::FileRequestManager& file_requests();
    void insert_default_render_settings();
    // Start-up: makes the render interface, applies the settings and opens the
    // renderer (false when it does not open), then copies the opened mode.
    bool open_renderer(bool threaded);
    void open_project_database();
    // The device information's choice, then the sound device; throws without a sound card.
    void open_sound_device();
    // After "end_update": the sound world's "show_sound" view.
    void sound_post_update();
    // The session, its "network.xml" ("-netcfg" else the context's) and the link simulation.
    void open_network();
    // The settings from the context's file; a game without one runs on the defaults.
    void load_physics_settings();
    // Merges the loaded downloadable-content databases into the project database, in order, and frees them.
    void merge_dlc_databases();
    bool fix_and_continue_allowed() const;
    void error_wait(bool from_frame);
    bool continue_command(const std::string& name, const std::string& arguments);
    void copy_global_table(kvl::LuaInterpreter& from, kvl::LuaInterpreter& to);
    // Hands the window's input and focus changes to the input state and the scripts.
    void hand_over_window_input(lua_State* L);

    Context& _context;
    float _frame_period = 1.0f / 60.0f;
    uint32_t _screen_width = 640;
    uint32_t _screen_height = 480;
    kvl::wd3d::D3DRenderDeviceParameters _device_parameters;
    bool _render_settings_dirty = false;
    bool _in_focus = true;
    std::unique_ptr<Input> _input;
    bool _paused = false;
    bool _pause_requested = false;
    std::string _running_program;
    std::string _pending_program;
    std::string _pending_argument;
    kvl::ScriptRef _global_table;
    DebugFlags _debug_flags;
    kvl::VariantMap _script_options;
    std::unique_ptr<ScriptOpt> _script_opt;
    // Saved games: made at start-up, kept for the program's life.
    std::unique_ptr<Save> _save;
    std::unique_ptr<SilhouetteTexturizer> _silhouette_texturizer;
    std::unique_ptr<MeshDumper> _mesh_dumper;
    std::unique_ptr<RadiosityGenerator> _radiosity_generator;
    std::unique_ptr<LightmapManager> _lightmap_manager;
    std::unique_ptr<ScriptUtility> _script_utility;
    std::unique_ptr<UnitDatabase> _unit_database;
    // Made before the unit database loads: "mass" elements register with it.
    std::unique_ptr<MassUnitManager> _mass_unit_manager;
    // Made after the unit database, deleted after the other scenes.
    std::unique_ptr<World> _world;
    std::unique_ptr<ScriptSearch> _script_search;
    // Deleted after the world, whose physics scene and bodies use them.
    std::unique_ptr<PhysicsSettings> _physics_settings;
    std::unique_ptr<Physics> _physics;
    // Made unless the context's "physx_effects" is "disabled".
    std::unique_ptr<FXInterface> _fx_interface;
    std::unique_ptr<kvl::ScriptFileSystem> _script_file_system;
    std::unique_ptr<ScoreBoardManager> _score_board_manager;
    std::unique_ptr<kvl::MainDatabase> _database;
    std::vector<std::unique_ptr<kvl::Database>> _dlc_databases;
    std::unique_ptr<kvl::VersionControlSystem> _version_control;
    std::map<kvl::idstring, Scene> _scenes;
    int32_t _main_thread_id = 0;
    // Counted on the main thread; a loading screen's thread reads it for its
    // frames while the main thread starts the next program from 0.
    std::atomic<int32_t> _frame_count{0};
    float _fps = 0.0f;
    // Outlives the render interface, whose device may still hold its pixels.
    std::unique_ptr<ScreenshotRequest> _screenshot;
    std::unique_ptr<RenderInterface> _render_interface;
    // Lives from start-up to the end of shut-down; active with the threaded renderer.
    std::unique_ptr<kvl::RenderStateFreezer> _render_state_freezer;
    // The engine core: render templates, object factory, debug outputs and
    // debug lines; made after the freezer and deleted before it.
    std::unique_ptr<kvl::Korvel> _engine;
    // Models find their templates in the engine's database through it.
    std::unique_ptr<kvl::TemplateDatabaseSource> _model_templates;
    // The instance structs and atom batchers, made with the templates at start-up.
    std::unique_ptr<kvl::atombatcher::AtomBatcherManager> _atom_batcher_manager;
    // The engine font "korvel", made outside the font cache for the debug outputs.
    std::unique_ptr<kvl::Font> _default_font;
    // Made before the database opens, so that its texture records are read.
    std::unique_ptr<TextureCache> _texture_cache;
    std::unique_ptr<MaterialConfigurationCache> _material_configs;
    std::unique_ptr<GlobalTextureManager> _global_texture_manager;
    std::unique_ptr<kvl::SystemInfo> _system_info;
    std::unique_ptr<openal::OggFileInfo> _ogg_file_info;
    std::unique_ptr<openal::Device> _sound_device;
    std::unique_ptr<openal::World> _sound_world;
    std::unique_ptr<kvl::VideoManager> _video_manager;
    platform::CriticalSection _script_lock{4000};
    std::string _program_path;
    std::unique_ptr<kvl::LuaInterpreter> _interpreter;
    // The program interpreter's state is attached to the remote debugger.
    bool _interpreter_attached = false;
    std::unique_ptr<kvl::BackgroundGarbageCollector> _background_collector;
    bool _continue_flag = false;
    kvl::VariantMap _render_settings;
    kvl::VariantMap _render_caps;
    bool _quit = false;
    std::string _destroy_error;
    uint64_t _memory_in_use_at_start = 0;
    bool _initialized = false;
    std::unique_ptr<FrameTimer> _frame_timer;
    bool _switching_program = false;
    kvl::NetworkApi _network_api;
    float _warning_expiry = 0.0f;
    bool _first_level_switch_done = false; // "-fl_level" saves its log on the second switch
    std::unique_ptr<OldLoadingEnvironment> _old_loading_environment;
    std::unique_ptr<LoadingEnvironment> _loading_environment;
};
