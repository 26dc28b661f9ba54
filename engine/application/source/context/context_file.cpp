#include "context_file.h"

#include "steam_language.h"
#include "user_storage.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

#include <unordered_map>

using kvl::idstring;
using kvl::XMLNode;

namespace {

// Attribute conversions; an absent attribute leaves the member unchanged.

void read_text(const XMLNode& element, const char* key, std::string& out) {
    const auto found = element.find_parameter(idstring(key));
    if (found != element.parameter_list().end())
        out = found->second;
}

// Paths are kept in the engine's form: "\" separators, no leading one, and a
// trailing one exactly when trailing is set.
void read_path(const XMLNode& element, const char* key, std::string& out, bool trailing) {
    const auto found = element.find_parameter(idstring(key));
    if (found != element.parameter_list().end())
        out = kvl::normalize_path(found->second, trailing, false);
}

void read_name(const XMLNode& element, const char* key, idstring& out) {
    out = element.parameter_id_or_default(idstring(key), out);
}

void read_bool(const XMLNode& element, const char* key, bool& out) { element.get_bool_parameter(idstring(key), out); }

void read_int(const XMLNode& element, const char* key, int32_t& out) {
    int value = out;
    if (element.get_int_parameter(idstring(key), value))
        out = value;
}

void read_float(const XMLNode& element, const char* key, float& out) {
    element.get_float_parameter(idstring(key), out);
}

// True when the attribute is present and reads exactly "true".
bool text_is_true(const XMLNode& element, const char* key) {
    const auto found = element.find_parameter(idstring(key));
    return found != element.parameter_list().end() && found->second == "true";
}

using Reader = void (*)(ContextSettings&, const XMLNode&, const ContextFileRun&);

void read_script(ContextSettings& s, const XMLNode& e, const ContextFileRun& run) {
    read_path(e, "base", s._data_path, true);
    read_path(e, "exec", s._main_program, false);
    read_bool(e, "update_extensions_last", s._update_extensions_last);

    // The mode and the editor flag follow each other unless both are given.
    const bool has_mode = e.has_parameter(idstring("mode"));
    const bool has_editor = e.has_parameter(idstring("editor"));
    const idstring editor_mode("editor");
    if (has_mode) {
        read_name(e, "mode", s._mode);
        if (has_editor)
            read_bool(e, "editor", s._editor);
        else
            s._editor = s._mode == editor_mode;
    } else {
        read_bool(e, "editor", s._editor);
        s._mode = s._editor ? editor_mode : idstring("normal");
    }

    read_text(e, "core", s._core_path);
    read_bool(e, "fix_and_continue", s._fix_and_continue);
    if (!run.allow_fix_and_continue)
        s._fix_and_continue = false;
    s._platform_language = idstring::from_string(steam_current_game_language());
}

void read_texture(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "base", s._texture_path, true);
}

void read_windows(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    if (text_is_true(e, "disable_user_folder")) {
        s._user_folder_disabled = true;
        kvl::log_wrn << "[Context] User folder is disabled" << std::endl;
    }
}

void read_object(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "base", s._object_path, false);
}

void read_effects(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "base", s._effect_path, true);
    read_bool(e, "print_warning", s._print_effect_warnings);
}

void read_units(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "base", s._unit_path, true);
}

void read_sound(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "fxbin", s._fxbin_file, false);
    if (e.has_parameter(idstring("settings")))
        kvl::log_wrn << "[Context] sound settings path is not used anymore.\n" << std::flush;
}

void read_network(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "settings", s._network_settings_file);
    read_float(e, "simulate_bandwidth", s._simulate_bandwidth);
    float latency = 0.0f;
    if (e.get_float_parameter(idstring("simulate_latency"), latency)) {
        s._simulate_latency_min = latency;
        s._simulate_latency_max = latency;
    }
    read_float(e, "simulate_latency_min", s._simulate_latency_min);
    read_float(e, "simulate_latency_max", s._simulate_latency_max);
    read_float(e, "simulate_packet_loss", s._simulate_packet_loss);
    read_bool(e, "simulate_out_of_order", s._simulate_out_of_order);
}

void read_animations(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "def", s._animation_definition_file);
    read_text(e, "state_machine", s._animation_state_machine_file);
    s._animation_definition_file = kvl::normalize_path(s._animation_definition_file, false, false);
    s._animation_state_machine_file = kvl::normalize_path(s._animation_state_machine_file, false, false);
    read_bool(e, "use_new_parser", s._use_new_animation_parser);
}

void read_default_language(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_name(e, "language", s._language);
}

void read_installer(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    if (text_is_true(e, "use"))
        s._installer = true;
}

void read_camera_shakes(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "file", s._camera_shakes_file, false);
    read_path(e, "shakes", s._camera_shakes_file, false);
    read_path(e, "cameras", s._cameras_file, false);
}

void read_physics(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "settings", s._physics_settings_file, false);
    read_int(e, "fps", s._physics_fps);
    // The old name of physx_effects is still honoured; physx_effects wins.
    idstring effects;
    bool has_effects = false;
    if (e.has_parameter(idstring("novodex"))) {
        kvl::log_err << "context.xml -- novodex parameter is deprecated, use physx_effects instead" << std::endl;
        read_name(e, "novodex", effects);
        has_effects = true;
    }
    if (e.has_parameter(idstring("physx_effects"))) {
        read_name(e, "physx_effects", effects);
        has_effects = true;
    }
    if (has_effects && effects == idstring("disabled"))
        s._physx_effects = 0;
    read_bool(e, "physx_fluids", s._physx_fluids);
    read_text(e, "vrd_connection", s._vrd_connection);
    read_bool(e, "multithreaded", s._physics_multithreaded);
    read_bool(e, "disable_hardware", s._physics_disable_hardware);
}

void read_decals(ContextSettings& s, const XMLNode& e, const ContextFileRun&) { read_text(e, "file", s._decals_file); }

void read_layer_config(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "file", s._layers_file);
}

void read_scene_config(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "file", s._scenes_file);
}

void read_instance_struct_config(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "file", s._instance_structs_file);
}

void read_global_materials(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "file", s._global_materials_file, false);
    read_name(e, "db_entry", s._global_materials_entry);
    read_name(e, "core_db_entry", s._core_materials_entry);
}

void read_effect_light_pool(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_int(e, "size", s._effect_light_pool_size);
}

void read_compile(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "mopps", s._compile_mopps);
    read_bool(e, "scripts", s._compile_scripts);
    read_bool(e, "xml", s._compile_xml);
    read_bool(e, "texture_db", s._compile_texture_db);
}

void read_keys(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "disable_windows_key", s._disable_windows_key);
}

void read_threaded_renderer(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "value", s._threaded_renderer);
}

void read_threaded_culling(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "value", s._threaded_culling);
}

void read_effects_tng(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "multithreaded", s._effects_multithreaded);
    read_float(e, "quality", s._effects_quality);
}

void read_pause_on_inactive(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "value", s._pause_on_inactive);
}

void read_filesystem(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "build_tree", s._build_tree);
    read_text(e, "build_tree_reject_patterns", s._build_tree_reject_patterns);
}

void read_game_name(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "short_name", s._short_name);
    // The short name becomes a folder of the user's storage: it must stay one name.
    if (!is_safe_short_name(s._short_name))
        throw kvl::ErrorWithCStack("[Context] " + e.file() + ": the short name " + kvl::quoted(s._short_name) +
                                   " may hold no path separator, \"..\" or control character");
    read_text(e, "long_name", s._long_name);
    read_text(e, "full_name", s._full_name);
    kvl::set_system_information("Project", s._long_name);
}

void read_renderer_config(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_text(e, "file", s._renderer_settings_file);
}

void read_default_to_fullscreen(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "value", s._default_to_fullscreen);
}

void read_calc_video_mem_adjust(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_bool(e, "value", s._calc_video_mem_adjust);
}

void read_force_video_mem(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_int(e, "value", s._force_video_mem);
}

void read_render_templates(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "file", s._render_templates_file, false);
}

void read_shader_library(ContextSettings& s, const XMLNode& e, const ContextFileRun&) {
    read_path(e, "file", s._shader_library_file, false);
}

const std::unordered_map<idstring, Reader>& readers() {
    static const std::unordered_map<idstring, Reader> table = {
        {"script", &read_script},
        {"texture", &read_texture},
        {"windows", &read_windows},
        {"object", &read_object},
        {"effects", &read_effects},
        {"units", &read_units},
        {"levels", &read_units}, // the level base sets the unit path too
        {"sound", &read_sound},
        {"network", &read_network},
        {"animations", &read_animations},
        {"default_language", &read_default_language},
        {"installer", &read_installer},
        {"camera", &read_camera_shakes},
        {"camera_shakes", &read_camera_shakes},
        {"None", &read_camera_shakes},
        {"physics", &read_physics},
        {"decals", &read_decals},
        {"layer_config", &read_layer_config},
        {"scene_config", &read_scene_config},
        {"instance_struct_config", &read_instance_struct_config},
        {"global_materials", &read_global_materials},
        {"effect_light_pool", &read_effect_light_pool},
        {"compile", &read_compile},
        {"keys", &read_keys},
        {"threaded_renderer", &read_threaded_renderer},
        {"threaded_culling", &read_threaded_culling},
        {"effects_tng", &read_effects_tng},
        {"pause_on_inactive", &read_pause_on_inactive},
        {"filesystem", &read_filesystem},
        {"game_name", &read_game_name},
        {"renderer_config", &read_renderer_config},
        {"default_to_fullscreen", &read_default_to_fullscreen},
        {"calc_video_mem_adjust", &read_calc_video_mem_adjust},
        {"force_video_mem", &read_force_video_mem},
        {"default_win32_render_templates", &read_render_templates},
        {"default_win32_shaderlib", &read_shader_library},
    };
    return table;
}

bool is_element(const XMLNode& node) { return (node.kind() & XMLNode::ELEMENT) != 0; }

} // namespace

bool read_context_element(ContextSettings& settings, const XMLNode& element, const ContextFileRun& run) {
    const auto found = readers().find(element.name());
    if (found == readers().end())
        return false;
    found->second(settings, element, run);
    return true;
}

void read_context_elements(ContextSettings& settings, const XMLNode& root, const ContextFileRun& run) {
    for (const XMLNode* child : root.child_list()) {
        if (is_element(*child))
            read_context_element(settings, *child, run);
    }
}

bool read_version_file(const std::string& path, std::string& branch, std::string& revision) {
    std::string file = path;
    if (!kvl::file_exists(file)) {
        if (file.find('.') != std::string::npos || !kvl::file_exists(file + ".xml"))
            return false;
        file += ".xml";
    }
    kvl::Archive archive = kvl::VirtualFileSystem::instance()->open(file, "r", "", 0);
    if (!kvl::is_valid_archive(archive))
        return false;
    kvl::XMLDocument document;
    document.set_file_name(file);
    try {
        if (!document.parse(archive))
            return false;
    } catch (const std::exception&) {
        // A damaged version file leaves the built-in branch and revision.
        return false;
    }
    const idstring content("content");
    for (const XMLNode* child : document.child_list()) {
        if (!is_element(*child) || child->name() != content)
            continue;
        read_text(*child, "branch", branch);
        read_text(*child, "revision", revision);
    }
    return true;
}
