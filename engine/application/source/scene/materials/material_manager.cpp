#include "scene/materials/material_manager.h"

#include "render/global_texture_manager.h"
#include "render/texture_cache.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_shader_variables.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

// Failed checks name this source as the engine's error texts do.
#define MATERIALMANAGER_CHECK(expr, message)                                                           \
    do {                                                                                               \
        if (!(expr))                                                                                   \
            ::kvl::throw_check_failure("engine/application/source/materialmanager", __LINE__, #expr, (message));   \
    } while (0)

namespace material_manager_detail {

// Colour text without names: hexadecimal RRGGBB or AARRGGBB when it has no
// blank, else blank-separated components, 0 to 255 (alpha 255) without a
// ".", 0 to 1 (alpha 1) with one. Packed as 0xAARRGGBB.
uint32_t parse_color_text(const std::string& text) {
    const auto byte_of = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        return static_cast<uint32_t>(v);
    };
    if (text.find(' ') == std::string::npos) {
        std::string digits = text;
        if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
            digits = digits.substr(2);
        else if (!digits.empty() && digits[0] == '#')
            digits = digits.substr(1);
        uint32_t value = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        if (digits.size() <= 6)
            value |= 0xFF000000u;
        return value;
    }
    const bool unit = text.find('.') != std::string::npos;
    std::istringstream in(text);
    float c[4] = {0.0f, 0.0f, 0.0f, unit ? 1.0f : 255.0f};
    for (float& v : c)
        if (!(in >> v))
            break;
    const float scale = unit ? 255.0f : 1.0f;
    return byte_of(c[3] * scale) << 24 | byte_of(c[0] * scale) << 16 | byte_of(c[1] * scale) << 8 |
           byte_of(c[2] * scale);
}

void release_channel_textures(kvl::Material& material) {
    TextureCache* cache = TextureCache::instance();
    for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel) {
        if (kvl::Texture* texture = material.texture_in(channel)) {
            if (cache)
                cache->release(texture);
            material.set_texture_in(channel, nullptr);
        }
    }
}

// The mirror of a kind among the source's variables of that name, or null.
template <class T>
const MirrorVariableBase* mirror_in(const kvl::VariableMap<T>* map, kvl::idstring name) {
    return map ? dynamic_cast<const MirrorVariableBase*>(map->find(name)) : nullptr;
}

// Whether reading the named variable of `from` leads to `material`: a mirror
// reads its source's variable of its own name, so a mirror made in
// `material` would then read itself without end.
bool mirror_leads_to(kvl::CustomSP* from, kvl::idstring name, const kvl::Material& material) {
    std::set<const kvl::CustomSP*> seen;
    while (from && seen.insert(from).second) {
        if (from == &material)
            return true;
        auto* source = dynamic_cast<kvl::CustomShaderParameterSource*>(from);
        if (!source)
            return false;
        const MirrorVariableBase* mirror = nullptr;
        switch (source->variable_type(name)) {
        case kvl::VARIABLE_SCALAR:
            mirror = mirror_in(source->scalar_map(), name);
            break;
        case kvl::VARIABLE_VECTOR3:
            mirror = mirror_in(source->vector3_map(), name);
            break;
        case kvl::VARIABLE_MATRIX4:
            mirror = mirror_in(source->matrix4_map(), name);
            break;
        case kvl::VARIABLE_TEXTURE:
            mirror = mirror_in(source->texture_map(), name);
            break;
        case kvl::VARIABLE_STATE:
            mirror = mirror_in(source->state_map(), name);
            break;
        default:
            break;
        }
        if (!mirror)
            return false;
        from = mirror->source();
    }
    return false;
}

} // namespace material_manager_detail

namespace mmd = material_manager_detail;

MaterialManager::~MaterialManager() {
    clear(true);
}

MaterialManager& MaterialManager::default_manager() {
    // Kept for the whole run: global materials are looked up until the end.
    static MaterialManager* manager = new MaterialManager;
    return *manager;
}

bool MaterialManager::load_file(const std::string& path) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files || !files->exists(path))
        return false;
    kvl::Archive archive = files->open(path, "r", "", 0);
    if (!kvl::is_valid_archive(archive))
        return false;
    std::string text(static_cast<size_t>(archive.size()), '\0');
    if (!text.empty())
        archive.checked_read(text.data(), static_cast<uint32_t>(text.size()));
    kvl::Node root;
    kvl::parse_xml_into(root, text);
    return load_node(root);
}

bool MaterialManager::load_node(const kvl::Node& node) {
    static const kvl::idstring MATERIALS("materials"), MATERIAL("material");
    if (node.name() != MATERIALS) {
        kvl::log_err << "[MaterialManager] Unknown material file: " << node.name().c_str()
                     << " Root tag was not <materials>. " << std::endl;
        return false;
    }
    for (const kvl::Node& child : node.children()) {
        if (child.name() != MATERIAL)
            continue;
        if (!load_material(child))
            kvl::log_err << "[MaterialManager] file: " << child.name().c_str() << std::endl;
    }
    return true;
}

bool MaterialManager::load_material(const kvl::Node& node) {
    static const kvl::idstring NAME("name"), DECAL("decal_material"), SRC("src"), TEMPLATE("render_template"),
        UNIQUE("unique"), DIFFUSE("diffuse_color"), GLOSSINESS("glossiness"), VARIABLE("variable"),
        GLOBAL_TEXTURE("global_texture"), TYPE("type"), FILE("file");
    if (!node.has_parameter(NAME))
        return false;
    const kvl::idstring name = node.parameter_id(NAME);
    const kvl::idstring decal = node.has_parameter(DECAL) ? node.parameter_id(DECAL) : kvl::idstring();

    auto found = _materials.find(name);
    if (found == _materials.end()) {
        Entry fresh;
        fresh.material = new kvl::Material;
        found = _materials.emplace(name, fresh).first;
    }
    Entry& entry = found->second;
    entry.decal_material = decal;
    kvl::Material& material = *entry.material;

    if (node.has_parameter(SRC)) {
        const kvl::idstring source_name = node.parameter_id(SRC);
        const Entry* source = this->entry(source_name);
        if (!source && this != &default_manager())
            source = default_manager().entry(source_name);
        if (!source) {
            mmd::release_channel_textures(material);
            _removed_materials.emplace_back(entry.material);
            _materials.erase(found);
            return false;
        }
        mmd::release_channel_textures(material);
        // Shared variables: the manager that made them keeps them.
        material.copy_from(*source->material, false);
        if (entry.decal_material.empty())
            entry.decal_material = source->decal_material;
        if (TextureCache* cache = TextureCache::instance())
            for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel)
                if (kvl::Texture* texture = material.texture_in(channel))
                    cache->add_reference(texture);
    }
    material.set_name(name);

    if (node.has_parameter(TEMPLATE))
        material.set_render_template_name(node.parameter_id(TEMPLATE));
    bool unique = false;
    if (node.get_parameter(UNIQUE, unique))
        material.set_unique(unique);
    if (node.has_parameter(DIFFUSE)) {
        const uint32_t color = mmd::parse_color_text(node.parameter(DIFFUSE));
        material.set_diffuse(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                             float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    }
    float glossiness = 0.0f;
    material.set_glossiness(node.get_parameter(GLOSSINESS, glossiness) ? glossiness * 0.01f : 0.2f);

    for (const kvl::Node& child : node.children()) {
        if (child.name() == VARIABLE) {
            load_shader_variable(material, child);
            continue;
        }
        const std::optional<uint32_t> channel = kvl::texture_channel_index(child.name());
        if (!channel)
            continue;
        kvl::Texture* texture = nullptr;
        if (child.has_parameter(GLOBAL_TEXTURE)) {
            if (GlobalTextureManager* globals = GlobalTextureManager::instance())
                texture = globals->get(child.parameter_id(GLOBAL_TEXTURE));
        } else {
            const std::string type = child.has_parameter(TYPE) ? child.parameter(TYPE) : std::string();
            const int32_t kind = TextureCache::type_of_kind(type);
            TextureCache* cache = TextureCache::instance();
            if (cache && child.has_parameter(FILE))
                texture = cache->get_texture(child.parameter_id(FILE).c_str(), false, kind);
        }
        if (!texture)
            return false;
        if (kvl::Texture* old = material.texture_in(*channel))
            if (TextureCache* cache = TextureCache::instance())
                cache->release(old);
        material.set_texture_in(*channel, texture);
    }
    return true;
}

void MaterialManager::load_shader_variable(kvl::Material& material, const kvl::Node& node) {
    static const kvl::idstring NAME("name"), TYPE("type"), VALUE("value"), OBJECT("object");
    if (!node.has_parameter(NAME) || !node.has_parameter(TYPE))
        return;
    const kvl::idstring name = node.parameter_id(NAME);
    const std::string& type = node.parameter(TYPE);
    const std::string value = node.has_parameter(VALUE) ? node.parameter(VALUE) : std::string();
    if (type == "scalar") {
        auto variable = std::make_unique<ScalarShaderVariable>(read_scalar_variable_value(value));
        material.add_variable(name, static_cast<kvl::ScalarVariable*>(variable.get()));
        _variables.push_back(std::move(variable));
    } else if (type == "vector3") {
        auto variable = std::make_unique<Vector3ShaderVariable>(read_vector3_variable_value(value));
        material.add_variable(name, static_cast<kvl::Vector3Variable*>(variable.get()));
        _variables.push_back(std::move(variable));
    } else if (type == "rotation") {
        auto variable = std::make_unique<RotationShaderVariable>(read_rotation_variable_value(value));
        material.add_variable(name, static_cast<kvl::Matrix4Variable*>(variable.get()));
        _variables.push_back(std::move(variable));
    } else if (type == "listener") {
        if (!node.require_parameter(VALUE))
            return;
        // Each scene model binds the colour of its own light.
        material.set_unique(true);
        if (value != "light::color")
            return;
        auto variable = std::make_unique<ListenerShaderVariableByValue>(&kvl::Light::color);
        const kvl::idstring object = node.has_parameter(OBJECT) ? node.parameter_id(OBJECT) : kvl::idstring();
        _listeners[object].push_back({0, material.name(), name});
        material.add_variable(name, static_cast<kvl::Vector3Variable*>(variable.get()));
        _variables.push_back(std::move(variable));
    } else if (type == "mirror") {
        load_mirror_variable(material, node);
    }
}

void MaterialManager::load_mirror_variable(kvl::Material& material, const kvl::Node& node) {
    static const kvl::idstring MATERIAL("material"), VARIABLE("variable"), CONFIG("material_config");
    if (!node.require_parameter(MATERIAL) || !node.require_parameter(VARIABLE))
        return;
    MaterialManager* source_manager = this;
    if (node.has_parameter(CONFIG)) {
        MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
        MATERIALMANAGER_CHECK(cache, "no material configuration cache");
        source_manager = cache->retrieve(node.parameter(CONFIG));
        _retrieved_configs.push_back(source_manager);
    }
    const kvl::idstring source_name = node.parameter_id(MATERIAL);
    const kvl::idstring variable = node.parameter_id(VARIABLE);
    kvl::Material* source = source_manager->find(source_name);
    if (!source) {
        kvl::log_err << "[MaterialManager] Mirror variable " << variable.c_str() << " of material "
                     << material.name().c_str() << ": no source material " << source_name.c_str() << std::endl;
        return;
    }
    if (mmd::mirror_leads_to(source, variable, material)) {
        kvl::log_err << "[MaterialManager] Mirror variable " << variable.c_str() << " of material "
                     << material.name().c_str() << ": source material " << source_name.c_str()
                     << " reads it back" << std::endl;
        return;
    }
    kvl::CustomSP* sp = source;
    switch (source->variable_type(variable)) {
    case kvl::VARIABLE_SCALAR: {
        auto mirror = std::make_unique<MirrorShaderVariable<float, float>>(sp, variable);
        material.add_variable(variable, static_cast<kvl::ScalarVariable*>(mirror.get()));
        _variables.push_back(std::move(mirror));
        break;
    }
    case kvl::VARIABLE_VECTOR3: {
        auto mirror = std::make_unique<MirrorShaderVariable<kvl::Vector3, const kvl::Vector3&>>(sp, variable);
        material.add_variable(variable, static_cast<kvl::Vector3Variable*>(mirror.get()));
        _variables.push_back(std::move(mirror));
        break;
    }
    case kvl::VARIABLE_MATRIX4: {
        auto mirror = std::make_unique<MirrorShaderVariable<kvl::Matrix4, const kvl::Matrix4&>>(sp, variable);
        material.add_variable(variable, static_cast<kvl::Matrix4Variable*>(mirror.get()));
        _variables.push_back(std::move(mirror));
        break;
    }
    case kvl::VARIABLE_TEXTURE: {
        auto mirror = std::make_unique<MirrorShaderVariable<kvl::Texture*, const kvl::Texture*>>(sp, variable);
        material.add_variable(variable, static_cast<kvl::TextureVariable*>(mirror.get()));
        _variables.push_back(std::move(mirror));
        break;
    }
    case kvl::VARIABLE_STATE: {
        auto mirror = std::make_unique<MirrorShaderVariable<unsigned int, unsigned int>>(sp, variable);
        material.add_variable(variable, static_cast<kvl::StateVariable*>(mirror.get()));
        _variables.push_back(std::move(mirror));
        break;
    }
    default:
        break;
    }
}

kvl::Material* MaterialManager::find(kvl::idstring name) const {
    const Entry* found = entry(name);
    return found ? found->material : nullptr;
}

const MaterialManager::Entry* MaterialManager::entry(kvl::idstring name) const {
    const auto found = _materials.find(name);
    return found == _materials.end() ? nullptr : &found->second;
}

void MaterialManager::clear(bool destroy_all) {
    // Textures go back to the cache: it must still be there.
    MATERIALMANAGER_CHECK(kvl::texture_channels() && TextureCache::instance(), "destruction order incorrect");
    for (auto& [name, entry] : _materials) {
        mmd::release_channel_textures(*entry.material);
        if (destroy_all) {
            delete entry.material;
            entry.material = nullptr;
        }
    }
    if (!destroy_all)
        return;
    MATERIALMANAGER_CHECK(MaterialConfigurationCache::exists(), "destruction order incorrect");
    std::vector<MaterialManager*> retrieved;
    retrieved.swap(_retrieved_configs);
    for (MaterialManager* config : retrieved)
        MaterialConfigurationCache::instance()->unretrieve(config);
    _materials.clear();
    _variables.clear();
    _listeners.clear();
    _removed_materials.clear();
}
