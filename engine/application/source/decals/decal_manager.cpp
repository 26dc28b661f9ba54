#include "decals/decal_manager.h"

#include "decals/decal_type.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>

DecalManager::DecalManager() {
    register_instance(this);
    _render_side = kvl::RenderStateObject::threaded_rendering() ? &_render_list : &_active_list;
}

DecalManager::~DecalManager() {
    // Types first: their producers give their decals back to the pools.
    _types.clear();
    _materials.clear();
    _pools.clear();
}

DecalPool& DecalManager::find_pool(kvl::idstring name) {
    if (name.empty() && !_pools.empty())
        return *_pools.front().second;
    for (auto& [pool_name, pool] : _pools)
        if (pool_name == name)
            return *pool;
    kvl::throw_check_failure("decalmanager", 671, "it != _pools.end()",
                             std::string("Unknown decal pool ") + name.c_str());
}

DecalType* DecalManager::find_type(kvl::idstring name) const {
    const auto found = _types.find(name);
    return found == _types.end() ? nullptr : found->second.get();
}

std::vector<DecalType*> DecalManager::types() const {
    std::vector<DecalType*> all;
    for (const auto& [name, type] : _types)
        all.push_back(type.get());
    return all;
}

std::vector<const DecalMaterial*> DecalManager::materials() const {
    std::vector<const DecalMaterial*> all;
    for (const auto& [name, material] : _materials)
        all.push_back(material.get());
    return all;
}

const DecalMaterial* DecalManager::find_material(kvl::idstring name) const {
    const auto found = _materials.find(name);
    return found == _materials.end() ? nullptr : found->second.get();
}

float DecalManager::extent(kvl::idstring name) const {
    const auto found = _extents.find(name);
    return found == _extents.end() ? 0.0f : found->second;
}

void DecalManager::grow_extent(kvl::idstring name, float extent) {
    float& kept = _extents[name];
    kept = std::max(kept, extent);
}

const std::vector<DecalEffectEntry>& DecalManager::select_effect_entries(kvl::idstring material,
                                                                         kvl::idstring effect,
                                                                         const kvl::Vector3& direction,
                                                                         const kvl::Vector3& normal) {
    _selected.clear();
    const DecalMaterial* found = find_material(material);
    if (!found)
        return _selected;
    const auto entries = found->effects.find(effect);
    if (entries == found->effects.end())
        return _selected;
    if (normal == kvl::Vector3()) {
        _selected = entries->second;
        return _selected;
    }
    const float c = std::clamp(-kvl::dot(normal, direction), -1.0f, 1.0f);
    const float angle = 90.0f - std::acos(c) * 57.295776f;
    for (const DecalEffectEntry& entry : entries->second)
        if (entry.min_angle <= angle && angle <= entry.max_angle && entry.normal_min_z <= normal.z &&
            normal.z <= entry.normal_max_z)
            _selected.push_back(entry);
    return _selected;
}

void DecalManager::log_missing(kvl::idstring name, kvl::idstring material) const {
    kvl::log_err << "[DecalManager] Could not find decal " << name.c_str() << " for material \"" << material.c_str()
                 << "\"" << std::endl;
}

const std::vector<DecalType*>& DecalManager::decal_types_for(kvl::idstring name, kvl::idstring material,
                                                             const kvl::Vector3& direction,
                                                             const kvl::Vector3& normal) {
    _types_found.clear();
    bool selected_any = false;
    if (_materials.count(material)) {
        const std::vector<DecalEffectEntry>& entries = select_effect_entries(material, name, direction, normal);
        selected_any = !entries.empty();
        for (const DecalEffectEntry& entry : entries) {
            if (entry.decal_type.empty())
                continue;
            if (DecalType* type = find_type(entry.decal_type))
                _types_found.push_back(type);
            else
                log_missing(entry.decal_type, material);
        }
    }
    if (!selected_any) {
        if (DecalType* type = find_type(name))
            _types_found.push_back(type);
        else
            log_missing(name, material);
    }
    return _types_found;
}

void DecalManager::activate(DecalType& type) {
    if (!_active.insert(&type).second)
        return;
    const auto later = std::find_if(_active_list.begin(), _active_list.end(), [&](const DecalType* each) {
        return each->creation_number() > type.creation_number();
    });
    _active_list.insert(later, &type);
    schedule_render_state(FREEZE_ACTIVE_LIST);
}

void DecalManager::deactivate(DecalType& type) {
    if (_active.erase(&type) == 0)
        return;
    const auto found = std::find(_active_list.begin(), _active_list.end(), &type);
    if (found != _active_list.end())
        _active_list.erase(found);
    schedule_render_state(FREEZE_ACTIVE_LIST);
}

void DecalManager::forget(DecalType& type) {
    deactivate(type);
    // The render copy must not keep a type that is gone.
    std::erase(_render_list, &type);
}

void DecalManager::remove_decals() {
    for (DecalType* type : _active_list)
        type->producer().clear();
}

void DecalManager::update() {
    for (auto& [name, pool] : _pools)
        pool->update();
    // A copy: types are withdrawn during the walk.
    const std::vector<DecalType*> active = _active_list;
    for (DecalType* type : active) {
        type->producer().update();
        if (AlphaLevelProducer* alpha = type->alpha_level_producer())
            alpha->update();
        if (!type->producer().has_decals())
            deactivate(*type);
    }
}

void DecalManager::render(kvl::RenderDevice& device) {
    for (DecalType* type : *_render_side)
        type->producer().render(device);
}

void DecalManager::freeze(uint32_t flags) {
    if (flags & FREEZE_ACTIVE_LIST)
        _render_list = _active_list;
}
