#pragma once
// What the context file configures: where the project's data lies, the game's
// names, and the switches the engine services read when they start. Every
// member starts at its default; the context file's element readers change
// them, and the engine services read them directly from the context.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <string>

struct ContextSettings {
    // Paths, looked up through the file-system stack.
    std::string _data_path = "\\data\\";
    std::string _version_file = "\\data\\settings\\version.xml";
    std::string _texture_path = "\\data\\textures\\";
    std::string _level_path = "\\data\\levels\\";
    std::string _effect_path = "\\data\\effects\\";
    std::string _object_path = "\\data\\objects\\";
    std::string _font_path = "\\data\\fonts\\";
    std::string _unit_path = "\\data\\units\\";
    std::string _main_program = "main";
    std::string _render_templates_file = "\\data\\shaders\\default_render_templates.xml";
    std::string _shader_library_file = "\\data\\shaders\\win32\\default_shaders";
    std::string _fxbin_file = "\\fxbin.bin";
    std::string _static_texture_scope_file = "\\data\\settings\\static_texture_scope.xml";
    std::string _layers_file = "\\data\\settings\\layers.xml";
    std::string _scenes_file = "\\data\\settings\\scenes.xml";
    std::string _instance_structs_file = "\\data\\settings\\instance_structs.xml";
    std::string _renderer_settings_file = "\\data\\settings\\renderer_settings.xml";
    std::string _physics_settings_file;
    std::string _vrd_connection;
    std::string _camera_shakes_file;
    std::string _cameras_file;
    std::string _animation_definition_file;
    std::string _animation_state_machine_file;
    std::string _decals_file;
    std::string _global_materials_file;
    std::string _network_settings_file;
    std::string _core_path;
    std::string _build_tree_reject_patterns = ".svn";

    // Names.
    kvl::idstring _language{"english"};
    kvl::idstring _platform_language;
    kvl::idstring _mode{"normal"};
    kvl::idstring _current_program{"init_game"};
    kvl::idstring _global_materials_entry;
    kvl::idstring _core_materials_entry{"materials"};

    // The game's names; the short name also names the user-storage folder.
    std::string _short_name = "Unnamed";
    std::string _long_name = "Unnamed game";
    std::string _full_name = "Unnamed game";

    // Switches and numbers.
    bool _update_extensions_last = false;
    bool _print_effect_warnings = true;
    bool _installer = false;
    bool _editor = false;
    bool _debug_build = false;
    bool _build_tree = true;
    int32_t _effect_light_pool_size = 10;
    int32_t _physics_fps = 30;
    int32_t _physx_effects = 1;
    bool _physx_fluids = false;
    bool _physics_multithreaded = false;
    bool _physics_disable_hardware = false;
    bool _effects_multithreaded = true;
    float _effects_quality = 0.5f;
    bool _default_to_fullscreen = true;
    bool _disable_windows_key = true;
    bool _fix_and_continue = false;
    bool _pause_on_inactive = false;
    bool _use_new_animation_parser = false;
    bool _user_folder_disabled = false;
    bool _threaded_renderer = false;
    bool _threaded_culling = false;
    bool _compile_mopps = true;
    bool _compile_scripts = true;
    bool _compile_xml = true;
    // Remote calls carry the declarations hash (kinds 104, 105, 106); nothing turns it off.
    bool _rpc_hash = true;
    bool _compile_texture_db = true;
    float _simulate_bandwidth = 0.0f;
    float _simulate_latency_min = 0.0f;
    float _simulate_latency_max = 0.0f;
    float _simulate_packet_loss = 0.0f;
    bool _simulate_out_of_order = false;
    bool _calc_video_mem_adjust = false;
    int32_t _force_video_mem = 0;
};
