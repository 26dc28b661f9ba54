#include "gui/preload_cache.h"

#include "render/texture_cache.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"

#include "korvelx/config/database/database.h"
#include "korvelx/config/node.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"

#include <ostream>

namespace gui {

namespace {
namespace preload_keys {
const kvl::idstring key_preload("preload");
const kvl::idstring key_gui("gui");
const kvl::idstring key_panel("panel");
const kvl::idstring key_object("object");
const kvl::idstring key_texture("texture");
const kvl::idstring key_font("font");
const kvl::idstring key_material_configuration("material_configuration");
const kvl::idstring key_material("material");
const kvl::idstring key_texture_s("texture_s");
const kvl::idstring key_font_s("font_s");
const kvl::idstring key_material_configuration_s("material_configuration_s");
const kvl::idstring key_material_s("material_s");
} // namespace preload_keys
} // namespace

PreloadCache::PreloadCache() = default;

PreloadCache::~PreloadCache() {
    clear_definitions();
    release_all();
}

void PreloadCache::preload(kvl::idstring name) {
    const platform::ScopedLock hold(_lock);
    if (_definitions.count(name))
        return;
    if (!_in_progress.insert(name).second) {
        kvl::log_err << "Gui " << name.c_str() << " preloads itself through its own preloads." << std::endl;
        return;
    }
    struct Done {
        std::set<kvl::idstring>& names;
        kvl::idstring name;
        ~Done() { names.erase(name); }
    } done{_in_progress, name};
    auto node = std::make_unique<kvl::Node>();
    kvl::Database::entry(preload_keys::key_gui, name, *node);
    walk(*node);
    _definitions[name] = std::move(node);
}

void PreloadCache::walk(const kvl::Node& node) {
    using namespace preload_keys;
    for (const kvl::Node& child : node.children()) {
        if (child.name() == key_preload) {
            if (child.has_parameter(key_texture))
                preload_texture(child.parameter_id(key_texture));
            if (child.has_parameter(key_font))
                preload_font(child.parameter_id(key_font));
            if (child.has_parameter(key_gui))
                preload(child.parameter_id(key_gui));
            if (child.has_parameter(key_material_configuration) && child.has_parameter(key_material))
                preload_material(child.parameter_id(key_material_configuration), child.parameter_id(key_material));
            continue;
        }
        if (child.has_parameter(key_texture_s))
            preload_texture(child.parameter_id(key_texture_s));
        if (child.has_parameter(key_font_s))
            preload_font(child.parameter_id(key_font_s));
        if (child.has_parameter(key_material_configuration_s) && child.has_parameter(key_material_s))
            preload_material(child.parameter_id(key_material_configuration_s), child.parameter_id(key_material_s));
        if (child.name() == key_gui)
            preload(child.parameter_id(key_object));
        else if (child.name() == key_panel)
            walk(child);
    }
}

kvl::Node* PreloadCache::definition(kvl::idstring name) {
    const platform::ScopedLock hold(_lock);
    auto found = _definitions.find(name);
    if (found != _definitions.end())
        return found->second.get();
    kvl::log_err << "Gui " << name.c_str() << " was not preloaded." << std::endl;
    preload(name);
    found = _definitions.find(name);
    return found == _definitions.end() ? nullptr : found->second.get();
}

kvl::Texture* PreloadCache::preload_texture(kvl::idstring name) {
    if (name.empty())
        return nullptr;
    const platform::ScopedLock hold(_lock);
    // A gui picture is a 2-D texture: type 1 would make a cube map, which the
    // gui's 2-D samplers read as black.
    kvl::Texture* texture = _textures.get(name.c_str(), TextureCache::NORMAL, 0);
    if (texture)
        _texture_names.insert(name);
    return texture;
}

bool PreloadCache::has_texture(kvl::idstring name) {
    const platform::ScopedLock hold(_lock);
    return _texture_names.count(name) != 0;
}

kvl::idstring PreloadCache::normalised_font_name(kvl::idstring name) {
    std::string normalised;
    kvl::normalize_path_into(name.c_str(), normalised, false, false, '\\', '/');
    return kvl::idstring(normalised.c_str());
}

kvl::Font* PreloadCache::preload_font(kvl::idstring name) {
    const platform::ScopedLock hold(_lock);
    auto found = _fonts.find(name);
    if (found != _fonts.end())
        return found->second;
    const kvl::idstring normalised = normalised_font_name(name);
    found = _fonts.find(normalised);
    if (found != _fonts.end())
        return found->second;
    kvl::Font* font = kvl::FontCache::instance()->get(normalised);
    _fonts[normalised] = font;
    return font;
}

bool PreloadCache::has_font(kvl::idstring name) {
    const platform::ScopedLock hold(_lock);
    return _fonts.count(name) != 0 || _fonts.count(normalised_font_name(name)) != 0;
}

MaterialManager* PreloadCache::material_configuration(kvl::idstring name) {
    const platform::ScopedLock hold(_lock);
    auto found = _material_configurations.find(name);
    if (found != _material_configurations.end())
        return found->second;
    MaterialManager* configuration = MaterialConfigurationCache::instance()->retrieve(name.c_str());
    _material_configurations[name] = configuration;
    return configuration;
}

void PreloadCache::preload_material(kvl::idstring configuration, kvl::idstring material) {
    const platform::ScopedLock hold(_lock);
    _materials.insert({configuration, material});
    if (MaterialManager* manager = material_configuration(configuration))
        manager->request_textures(material);
}

bool PreloadCache::has_material(kvl::idstring configuration, kvl::idstring material) const {
    return _materials.count({configuration, material}) != 0;
}

void PreloadCache::clear_definitions() {
    const platform::ScopedLock hold(_lock);
    _definitions.clear();
}

void PreloadCache::release_all() {
    const platform::ScopedLock hold(_lock);
    if (_textures.size() != 0)
        _textures.release_all();
    _texture_names.clear();
    if (!_fonts.empty()) {
        kvl::FontCache* cache = kvl::FontCache::instance();
        for (const auto& [name, font] : _fonts)
            cache->release(font);
        _fonts.clear();
    }
    if (!_material_configurations.empty()) {
        MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
        for (const auto& [name, configuration] : _material_configurations)
            if (cache && configuration)
                cache->unretrieve(configuration);
        _material_configurations.clear();
    }
    _materials.clear();
}

} // namespace gui
