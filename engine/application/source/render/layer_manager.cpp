#include "layer_manager.h"

#include "application_viewport.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <sstream>

namespace {

using kvl::idstring;
using kvl::RenderLayer;

constexpr const char* layer_manager_source = "layermanager";

// The platform and renderer the criteria of layers files see: the data names
// them as written for the original targets.
constexpr const char* layers_platform_name = "WIN32";
constexpr const char* layers_renderer_name = "DX9";

std::vector<std::string> split_text(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::stringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, separator))
        pieces.push_back(piece);
    return pieces;
}

const kvl::VariantMap* environment_map(kvl::VariantMap* kvl::RenderingEnvironment::*map) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    return environment ? environment->*map : nullptr;
}

struct LayerNameValue {
    const char* name;
    int32_t value;
};

constexpr LayerNameValue standard_layers[] = {
    {"background", 0}, {"solids", 1}, {"transparent", 2}, {"additive", 3},
    {"overlay", 4},    {"shadow_volume", 5}, {"shadow_light", 6},
};

constexpr LayerNameValue sort_modes[] = {
    {"independent", 0},
    {"front_back", 1},
    {"back_front", 2},
    {"shader_front_back", 3},
    {"shader", 4},
    {"shader_diffuse_texture", 5},
    {"diffuse_texture_shader", 6},
    {"shader_diffuse_texture_front_back", 7},
};

template <size_t N>
bool layer_table_value(const LayerNameValue (&table)[N], const std::string& name, int32_t& value) {
    for (const LayerNameValue& entry : table)
        if (name == entry.name) {
            value = entry.value;
            return true;
        }
    return false;
}

void add_default_layer(LayerManager::LayerSetup& setup, int32_t id, const char* name, RenderLayer::SortMode sort) {
    RenderLayer layer;
    layer.name = idstring(name);
    layer.sort_mode = sort;
    setup.layers.push_back(std::move(layer));
    setup.layer_ids.push_back(id);
}

} // namespace

LayerManager::LayerManager(kvl::RenderDevice* device) : _device(device) {
    register_instance(this);
    auto built_in = std::make_unique<LayerSetup>();
    add_default_layer(*built_in, 1, "ambient", RenderLayer::SORT_SHADER_FRONT_BACK);
    add_default_layer(*built_in, 2, "transparent", RenderLayer::SORT_BACK_FRONT);
    add_default_layer(*built_in, 4, "overlay", RenderLayer::SORT_BACK_FRONT);
    add_default_layer(*built_in, 3, "additive", RenderLayer::SORT_SHADER);
    _setups[idstring("DEFAULT")] = std::move(built_in);
}

LayerManager::~LayerManager() {
    if (_device) _device->set_layers(nullptr);
}

void LayerManager::load(const std::string& path) {
    if (_device) _device->set_layers(nullptr);
    kvl::Node root;
    bool opened = true;
    try {
        kvl::xmlparse::open_file(root, path);
    } catch (const std::exception&) {
        // A file that cannot be opened reads as empty text.
        opened = false;
    }
    if (!opened || root.name() != idstring("korvel_layers")) {
        kvl::log_err << "[LayerManager] Failed setting up layers, unknown xml file. Default layers active. "
                     << std::endl;
        return;
    }
    for (int i = 0; i < root.num_children(); ++i)
        read_root_child(root.child(i));
    set_named_textures();
}

bool LayerManager::match_settings(const std::string& expression, const kvl::VariantMap* settings) {
    for (const std::string& term : split_text(expression, '|')) {
        const std::vector<std::string> parts = split_text(term, '=');
        if (parts.size() != 2 || term.back() == '=')
            continue;
        const idstring name = idstring::from_string(parts[0]);
        if (!settings || !settings->has(name))
            return false;
        const kvl::Variant& setting = settings->at(name);
        const std::string& value = parts[1];
        if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
            float wanted = 0.0f;
            if (std::sscanf(value.c_str(), "%f", &wanted) != 1) {
                kvl::log_err << "[LayerManager] Failed parsing criteria: " << value << std::endl;
                wanted = 0.0f;
            }
            const float number = setting.is_numeric() ? setting.as_float() : 0.0f;
            if (number != wanted)
                return false;
        } else if (value == "true" || value == "false") {
            const bool flag = setting.is_bool() && setting.as_bool();
            if (flag != (value == "true"))
                return false;
        }
    }
    return true;
}

bool LayerManager::criteria_hold(const kvl::Node& block) const {
    static const idstring platform_key("platform"), renderer_key("renderer"), settings_key("render_settings"),
        caps_key("render_caps");
    if (block.has_parameter(platform_key)) {
        const std::vector<std::string> names = split_text(block.parameter(platform_key), ' ');
        if (std::find(names.begin(), names.end(), layers_platform_name) == names.end())
            return false;
    }
    if (block.has_parameter(renderer_key) && block.parameter(renderer_key) != layers_renderer_name)
        return false;
    if (block.has_parameter(settings_key) &&
        !match_settings(block.parameter(settings_key), environment_map(&kvl::RenderingEnvironment::render_settings)))
        return false;
    if (block.has_parameter(caps_key) &&
        !match_settings(block.parameter(caps_key), environment_map(&kvl::RenderingEnvironment::capabilities)))
        return false;
    return true;
}

std::vector<const kvl::Node*> LayerManager::taken_children(const kvl::Node& block) const {
    static const idstring ndefined("ndefined"), else_tag("else");
    const bool before_else = criteria_hold(block) != (block.name() == ndefined);
    std::vector<const kvl::Node*> taken;
    bool past_else = false;
    for (int i = 0; i < block.num_children(); ++i) {
        const kvl::Node& child = block.child(i);
        if (!past_else && child.name() == else_tag) {
            past_else = true;
            continue;
        }
        if (past_else != before_else)
            taken.push_back(&child);
    }
    return taken;
}

void LayerManager::read_root_child(const kvl::Node& node) {
    static const idstring defined("defined"), ndefined("ndefined"), layer_setup("layer_setup");
    const idstring kind = node.name();
    if (kind == defined || kind == ndefined) {
        for (const kvl::Node* child : taken_children(node))
            read_root_child(*child);
    } else if (kind == layer_setup) {
        read_setup(node);
    } else {
        load_render_targets(node, _render_targets, _owned_render_targets);
    }
}

void LayerManager::set_named_textures() {
    if (_device) _device->set_named_textures(_render_targets);
}

void LayerManager::read_setup(const kvl::Node& node) {
    const idstring name_key("name");
    if (!node.has_parameter(name_key))
        kvl::throw_check_failure(layer_manager_source, __LINE__, "node.has_parameter(ID(name))",
                                 "Failed parsing layer setup, lacking name parameter.");
    const idstring name = node.parameter_id(name_key);
    if (_setups.count(name) != 0)
        kvl::throw_check_failure(layer_manager_source, __LINE__, "_layer_setups.count(name) == 0",
                                 std::string("Failed parsing layer setup, a setup with name << ") + name.c_str() +
                                     " already exists.");
    LayerSetup& setup = *(_setups[name] = std::make_unique<LayerSetup>());
    kvl::RenderLayer* last_layer = nullptr;
    for (int i = 0; i < node.num_children(); ++i)
        read_setup_child(setup, node.child(i), last_layer);
}

void LayerManager::read_setup_child(LayerSetup& setup, const kvl::Node& node, kvl::RenderLayer*& last_layer) {
    static const idstring defined("defined"), ndefined("ndefined"), layer_tag("layer"),
        post_processor("post_processor"), interleaved_scene("interleaved_scene");
    const idstring kind = node.name();
    if (kind == defined || kind == ndefined) {
        for (const kvl::Node* child : taken_children(node))
            read_setup_child(setup, *child, last_layer);
    } else if (kind == layer_tag) {
        last_layer = read_layer(setup, node);
    } else if (kind == post_processor) {
        read_post_processor(setup, node, last_layer);
    } else if (kind == interleaved_scene) {
        if (!last_layer) {
            kvl::log_err << "[LayerManager] interleaved_scene before any layer of its setup - skipping." << std::endl;
            return;
        }
        setup.interleaved_scenes.push_back(std::make_unique<InterleavedScene>(*this));
        last_layer->callbacks.push_back(setup.interleaved_scenes.back().get());
    }
}

void LayerManager::read_post_processor(LayerSetup& setup, const kvl::Node& node, kvl::RenderLayer* last_layer) {
    static const idstring name_key("name"), file_key("file"), target_key("target"), effect_key("default_effect");
    if (!node.has_parameter(name_key) || !node.has_parameter(file_key) || !node.has_parameter(target_key))
        return;
    const idstring name = node.parameter_id(name_key);
    if (!last_layer) {
        kvl::log_err << "[LayerManager] post_processor " << name.c_str() << " before any layer of its setup - skipping."
                     << std::endl;
        return;
    }
    kvl::Texture* target = find_render_target(node.parameter_id(target_key));
    if (!target) {
        kvl::log_err << "[LayerManager] post_processor " << name.c_str()
                     << ": no render target named by target: " << node.parameter(target_key) << std::endl;
        return;
    }
    auto made = std::make_unique<PostProcessor>(name, target);
    if (node.has_parameter(effect_key))
        made->default_effect = node.parameter_id(effect_key);
    try {
        made->init(node.parameter(file_key));
    } catch (const std::exception& error) {
        kvl::log_err << "[LayerManager] post_processor " << name.c_str() << ": failed loading "
                     << node.parameter(file_key) << " - skipping: " << error.what() << std::endl;
        return;
    }
    last_layer->callbacks.push_back(made.get());
    if (setup.post_processors.count(name) == 0)
        setup.post_processors[name] = std::move(made);
    else
        setup.unnamed_post_processors.push_back(std::move(made));
}

kvl::RenderLayer* LayerManager::read_layer(LayerSetup& setup, const kvl::Node& node) {
    const idstring name_key("name"), sort_key("sort"), std_key("std_layer"), clear_key("clear_flags"),
        targets_key("render_target"), depth_key("depth_stencil_target");
    if (!node.has_parameter(name_key) || !node.has_parameter(sort_key)) return nullptr;
    RenderLayer layer;
    layer.name = node.parameter_id(name_key);
    int32_t id = 0;
    if (node.has_parameter(std_key)) {
        const std::string& kind = node.parameter(std_key);
        if (!layer_table_value(standard_layers, kind, id)) {
            kvl::log_err << "[LayerManager] Failed parsing layer: " << layer.name.c_str()
                         << " could not find std_layer: " << kind << std::endl;
            return nullptr;
        }
    } else {
        id = setup.next_layer_id++;
    }
    int32_t sort = 0;
    const std::string& sort_text = node.parameter(sort_key);
    if (!layer_table_value(sort_modes, sort_text, sort)) {
        kvl::log_err << "[LayerManager] Failed parsing layer: " << layer.name.c_str() << " sort mode: " << sort_text
                     << " does not exist. " << std::endl;
        return nullptr;
    }
    layer.sort_mode = static_cast<RenderLayer::SortMode>(sort);
    if (node.has_parameter(clear_key)) {
        std::stringstream flags(node.parameter(clear_key));
        std::string flag;
        while (std::getline(flags, flag, '|')) {
            if (flag == "surface") layer.clear_flags |= 1;
            else if (flag == "depth") layer.clear_flags |= 2;
            else if (flag == "stencil") layer.clear_flags |= 4;
            else kvl::log_wrn << "[LayerManager] Unknown clear flag: " << flag << " - skipping." << std::endl;
        }
    }
    if (node.has_parameter(targets_key)) {
        const std::string& names = node.parameter(targets_key);
        for (const std::string& target_name : split_text(names, ' ')) {
            if (auto* target = dynamic_cast<kvl::RenderTarget*>(find_render_target(idstring::from_string(target_name))))
                layer.color_targets.push_back(target);
            else
                kvl::log_wrn << "[LayerManager] Could not find render target with name " << names << std::endl;
        }
    }
    if (node.has_parameter(depth_key)) {
        if (auto* target = dynamic_cast<kvl::RenderTarget*>(find_render_target(node.parameter_id(depth_key))))
            layer.depth_target = target;
        else
            kvl::log_wrn << "[LayerManager] Could not find depth stencil target with name " << node.parameter(depth_key)
                         << std::endl;
    }
    if (_device) _device->read_layer_parameters(layer.parameters, node);
    setup.layers.push_back(std::move(layer));
    setup.layer_ids.push_back(id);
    return &setup.layers.back();
}

LayerManager::LayerSetup* LayerManager::find_setup(idstring name) {
    const auto found = _setups.find(name);
    return found == _setups.end() ? nullptr : found->second.get();
}

const LayerManager::InterleavedScenes& LayerManager::activate_layer_config(idstring name) {
    static const InterleavedScenes none;
    _current = find_setup(name);
    _active.push_back(_current);
    hand_current_to_device();
    return _current ? _current->interleaved_scenes : none;
}

void LayerManager::pop_layer_config() {
    if (_active.empty()) return;
    _active.pop_back();
    _current = _active.empty() ? nullptr : _active.back();
    hand_current_to_device();
}

void LayerManager::hand_current_to_device() {
    if (!_device) return;
    _device->set_layers(_current ? &_current->layers : nullptr);
    // A setup draws into the back buffer, which its layers clear with the
    // setup's colour.
    if (_current)
        if (kvl::BackBufferTexture* back_buffer = _device->back_buffer())
            std::copy(_current->clear_color.begin(), _current->clear_color.end(), back_buffer->clear_colour);
}

bool LayerManager::set_clear_color(idstring name, const std::array<float, 4>& color) {
    LayerSetup* setup = find_setup(name);
    if (!setup) return false;
    setup->clear_color = color;
    return true;
}

void LayerManager::prepare_viewport(idstring name, ApplicationViewPort& viewport) {
    const LayerSetup* setup = find_setup(name);
    if (!setup)
        return;
    for (const auto& [processor_name, processor] : setup->post_processors)
        viewport.find_or_create_effect(*processor);
    for (const std::unique_ptr<PostProcessor>& processor : setup->unnamed_post_processors)
        viewport.find_or_create_effect(*processor);
}
