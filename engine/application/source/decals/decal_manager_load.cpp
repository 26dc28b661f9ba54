// The decals file: its pools, then its decal types, then its materials,
// whatever their order in the file.
#include "decals/decal_manager.h"

#include "decals/decal_type.h"
#include "particlesystem/effect_manager.h"
#include "world/world.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace decal_manager_load {

using kvl::idstring;

// A pool's memory in kilobytes: a whole decimal number from 0 to the most
// whose byte count fits 32 bits.
bool read_kilobytes(const std::string& text, int32_t& out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0 || value > INT32_MAX / 1024)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A number from the file keeps its default unless finite.
void read_float(const kvl::XMLNode& element, idstring name, float& out) {
    float value = 0.0f;
    if (element.get_float_parameter(name, value) && std::isfinite(value))
        out = value;
}

DecalEffectEntry read_entry(const kvl::XMLNode& element) {
    static const idstring DECAL_TYPE("decal_type"), REDIRECT("redirect"), MIN_ANGLE("min_angle"),
        MAX_ANGLE("max_angle"), ONLY_ON("only_on"), NORMAL_MIN_Z("normal_min_z"), NORMAL_MAX_Z("normal_max_z"),
        CEILING("ceiling"), FLOOR("floor"), WALLS("walls");
    DecalEffectEntry entry;
    entry.decal_type = element.parameter_id_or_default(DECAL_TYPE, idstring());
    entry.redirect = element.parameter_id_or_default(REDIRECT, idstring());
    read_float(element, MIN_ANGLE, entry.min_angle);
    read_float(element, MAX_ANGLE, entry.max_angle);
    const idstring only_on = element.parameter_id_or_default(ONLY_ON, idstring());
    if (only_on == CEILING) {
        entry.normal_max_z = -0.5f;
    } else if (only_on == FLOOR) {
        entry.normal_min_z = 0.5f;
    } else if (only_on == WALLS) {
        entry.normal_min_z = -0.5f;
        entry.normal_max_z = 0.5f;
    }
    read_float(element, NORMAL_MIN_Z, entry.normal_min_z);
    read_float(element, NORMAL_MAX_Z, entry.normal_max_z);
    return entry;
}

bool is_element(const kvl::XMLNode* node, idstring tag) {
    return node->kind() == kvl::XMLNode::ELEMENT && node->name() == tag;
}

} // namespace decal_manager_load

namespace dml = decal_manager_load;

void DecalManager::load(const std::string& path) {
    kvl::XMLDocument document;
    if (!document.parse_from_file(path, 0))
        return;
    load_root(document, path);
}

void DecalManager::load_root(const kvl::XMLNode& root, const std::string& file) {
    static const kvl::idstring POOLS("pools"), DECAL_TYPE("decal_type"), MATERIAL("material");
    for (const kvl::XMLNode* child : root.child_list())
        if (dml::is_element(child, POOLS))
            read_pools(*child, file);
    if (_pools.empty()) {
        kvl::log_err << "[DecalManager] No decal pools defined, using default." << std::endl;
        _pools.emplace_back(kvl::idstring(), std::make_unique<DecalPool>(DEFAULT_HARD_LIMIT, DEFAULT_SOFT_LIMIT));
    }
    for (const kvl::XMLNode* child : root.child_list()) {
        if (!dml::is_element(child, DECAL_TYPE))
            continue;
        auto type = std::make_unique<DecalType>();
        type->load(*child);
        const kvl::idstring name = type->name();
        _types[name] = std::move(type);
    }
    for (const kvl::XMLNode* child : root.child_list())
        if (dml::is_element(child, MATERIAL))
            read_material(*child);
}

void DecalManager::read_pools(const kvl::XMLNode& pools, const std::string& file) {
    static const kvl::idstring NAME("name"), MEMORY("memory");
    for (const kvl::XMLNode* child : pools.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        const kvl::idstring name = child->parameter_id_or_default(NAME, kvl::idstring());
        int32_t kilobytes = 0;
        // A negative size would never be trimmed to, a missing one has none.
        if (!dml::read_kilobytes(child->parameter_or_default(MEMORY, std::string()), kilobytes)) {
            kvl::log_err << "[DecalManager] Pool \"" << name.c_str() << "\" in " << file
                         << " needs a memory of 0 to 2097151 kilobytes, skipped" << std::endl;
            continue;
        }
        auto pool = std::make_unique<DecalPool>(kilobytes * 1024, kilobytes * 8 / 10 * 1024);
        auto same = std::find_if(_pools.begin(), _pools.end(), [&](const auto& each) { return each.first == name; });
        if (same != _pools.end())
            same->second = std::move(pool);
        else
            _pools.emplace_back(name, std::move(pool));
    }
}

void DecalManager::read_material(const kvl::XMLNode& element) {
    static const kvl::idstring NAME("name"), EFFECT("effect"), DECAL_TYPE("decal_type"), REDIRECT("redirect");
    auto material = std::make_unique<DecalMaterial>();
    material->name = element.parameter_id_or_default(NAME, kvl::idstring());
    for (const kvl::XMLNode* effect : element.child_list()) {
        if (!dml::is_element(effect, EFFECT))
            continue;
        const kvl::idstring effect_name = effect->parameter_id_or_default(NAME, kvl::idstring());
        std::vector<DecalEffectEntry>& entries = material->effects[effect_name];
        if (effect->has_parameter(DECAL_TYPE) || effect->has_parameter(REDIRECT))
            entries.push_back(dml::read_entry(*effect));
        for (const kvl::XMLNode* child : effect->child_list())
            if (child->kind() == kvl::XMLNode::ELEMENT)
                entries.push_back(dml::read_entry(*child));
        for (const DecalEffectEntry& entry : entries) {
            grow_extent(effect_name, extent(entry.decal_type));
            if (!entry.redirect.empty())
                preload_effect(entry.redirect);
        }
    }
    const kvl::idstring name = material->name;
    _materials[name] = std::move(material);
}

void DecalManager::preload_effect(kvl::idstring effect) {
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    World* world = World::instance();
    if (!database || !world || !database->lookup(kvl::idstring("effect"), effect).valid())
        return;
    effects_tng::EffectManager& effects = world->effect_manager();
    try {
        effects.load_effect(effect, false);
    } catch (const std::exception& error) {
        kvl::log_err << "[DecalManager] Cannot load effect " << effect.c_str() << ": " << error.what() << std::endl;
        return;
    }
    _preloaded_effects.insert(effect);
    if (const effects_tng::Effect* definition = effects.effect(effect))
        for (kvl::idstring used : definition->referenced())
            _preloaded_effects.insert(used);
}
