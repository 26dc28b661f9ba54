#include "decals/decal_surface.h"

#include "decals/decal_manager.h"
#include "decals/decal_triangle_feed.h"
#include "decals/decal_type.h"
#include "scene/materials/material_manager.h"
#include "scene/models/scene_model.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/singleton.h"

#include <algorithm>
#include <map>

namespace decal_surface_detail {

using kvl::idstring;

// One mesh's triangles in a box, for one projection.
class MeshTriangles : public DecalType::TriangleProducer {
public:
    MeshTriangles(const TriFinder& finder, const kvl::Object3D& object) : _finder(finder), _object(object) {}
    void produce(const kvl::AABB& box, kvl::Collector<decal_producer::Triangle>& collector) override {
        DecalTriangleFeed feed(collector);
        _finder.find_in_box(box.minimum, box.maximum, _object, feed);
    }

private:
    const TriFinder& _finder;
    const kvl::Object3D& _object;
};

// A pattern ending in "*" takes every name with that prefix.
bool matches(const std::string& pattern, const char* name) {
    if (!pattern.empty() && pattern.back() == '*')
        return std::string(name).compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == name;
}

idstring decal_material_of(const kvl::Material* material, const MaterialManager* materials) {
    if (!material)
        return idstring();
    const MaterialManager::Entry* entry = materials ? materials->entry(material->name()) : nullptr;
    if (!entry)
        entry = MaterialManager::default_manager().entry(material->name());
    return entry ? entry->decal_material : idstring();
}

std::unique_ptr<TriFinder> make_finder(kvl::Model& model, const std::vector<std::string>& materials,
                                       const std::string& file) {
    try {
        return std::make_unique<TriFinder>(model, materials);
    } catch (const kvl::ErrorWithCStack& error) {
        kvl::log_err << "[Decal] No triangles of " << model.name().c_str() << " in " << file << ": " << error.what()
                     << std::endl;
        return nullptr;
    }
}

bool destroying_manager_gone() {
    return kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance() == nullptr;
}

} // namespace decal_surface_detail

namespace dsd = decal_surface_detail;

void DecalSurfaceData::load(const kvl::Node& node,
                            const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
                            const MaterialManager* materials) {
    static const kvl::idstring DEFAULT_MATERIAL("default_material"), DS_MESH("ds_mesh"), MESH("mesh"), OBJECT("object"),
        NAME("name"), ENABLED("enabled"), MATERIAL("material");
    _default_material = node.parameter_id(DEFAULT_MATERIAL);
    for (const kvl::Node& child : node.children()) {
        if (child.name() != DS_MESH && child.name() != MESH)
            continue;
        const std::string pattern = child.parameter(OBJECT);
        const kvl::idstring mesh_name = child.parameter_id(NAME);
        bool enabled = true;
        child.get_parameter(ENABLED, enabled);
        // By name, so that every run finds them in the same order.
        std::map<std::string, kvl::Model*> found;
        for (const auto& [name, object] : objects)
            if (object && object->is_a(kvl::Model::TYPE_ID) && dsd::matches(pattern, name.c_str()))
                found.emplace(name.c_str(), static_cast<kvl::Model*>(object));
        for (const auto& [name, model] : found) {
            DecalSurfaceMesh mesh;
            mesh.object_name = model->name();
            mesh.mesh_name = mesh_name.empty() ? model->name() : mesh_name;
            mesh.enabled = enabled;
            if (child.has_parameter(MATERIAL)) {
                mesh.material = child.parameter_id(MATERIAL);
                mesh.finder = dsd::make_finder(*model, {}, _object_file);
                _meshes.push_back(std::move(mesh));
                continue;
            }
            // One mesh per decal material, over the render materials that
            // call for it, in the order of the decal materials' names.
            std::map<std::string, std::pair<kvl::idstring, std::vector<std::string>>> groups;
            for (const kvl::Material* material : model->materials()) {
                if (!material)
                    continue;
                const kvl::idstring decal = dsd::decal_material_of(material, materials);
                auto& group = groups[decal.c_str()];
                group.first = decal;
                if (std::find(group.second.begin(), group.second.end(), material->name().c_str()) ==
                    group.second.end())
                    group.second.push_back(material->name().c_str());
            }
            for (const auto& [decal_name, group] : groups) {
                DecalSurfaceMesh grouped;
                grouped.object_name = mesh.object_name;
                grouped.mesh_name = mesh.mesh_name;
                grouped.enabled = enabled;
                grouped.material = group.first;
                grouped.finder = dsd::make_finder(*model, group.second, _object_file);
                _meshes.push_back(std::move(grouped));
            }
        }
    }
}

DecalSurface::DecalSurface(const DecalSurfaceData& data, SceneModel& scene_model)
    : _data(&data), _scene_model(&scene_model) {
    for (const DecalSurfaceMesh& mesh : data.meshes()) {
        MeshState state;
        kvl::Object3D* object = scene_model.object(mesh.object_name);
        if (object && object->is_a(kvl::Model::TYPE_ID))
            state.object = object;
        else
            kvl::log_err << "[Decal] Did not find decal surface " << mesh.object_name.c_str() << std::endl;
        state.enabled = mesh.enabled;
        _states.push_back(state);
    }
}

DecalSurface::~DecalSurface() {
    if (dsd::destroying_manager_gone())
        return;
    for (const DecalSurfaceMesh& mesh : _data->meshes())
        if (kvl::Object3D* object = _scene_model->object(mesh.object_name))
            remove_decals_on(object);
}

void DecalSurface::remove_decals_on(const kvl::Object3D* object) {
    for (DecalType* type : _decal_types)
        if (type->producer().decals().count() > 0)
            type->producer().remove_decals_on(object);
}

void DecalSurface::check_sizes(int line) const {
    if (_data->meshes().size() != _states.size())
        kvl::throw_check_failure("decalmanager", line, "_meshes.size() == mesh_data.size()", "size mismatch");
}

kvl::idstring DecalSurface::material_of(size_t mesh) const {
    return _states[mesh].material_override.empty() ? _data->meshes()[mesh].material : _states[mesh].material_override;
}

void DecalSurface::project(kvl::idstring name, const kvl::Vector3& position, const kvl::Vector3& direction,
                           const kvl::Vector3& up, const kvl::Vector3& normal, DecalRequest& request) {
    check_sizes(320);
    DecalManager& manager = *DecalManager::instance();
    for (size_t k = 0; k < _states.size(); ++k) {
        const MeshState& state = _states[k];
        const DecalSurfaceMesh& mesh = _data->meshes()[k];
        // A mesh whose object this unit lacks has nothing to cut.
        if (!state.enabled || !state.object || !mesh.finder)
            continue;
        const kvl::idstring material = material_of(k);
        const std::vector<DecalType*> types = manager.decal_types_for(name, material, direction, normal);
        for (DecalType* type : types) {
            dsd::MeshTriangles triangles(*mesh.finder, *state.object);
            const float distance = type->project(state.object, position, direction, up, triangles, request);
            if (distance < request.best->distance)
                *request.best = {distance, material};
            if (std::find(_decal_types.begin(), _decal_types.end(), type) == _decal_types.end())
                _decal_types.push_back(type);
        }
    }
}

void DecalSurface::raycast(const kvl::Vector3& from, const kvl::Vector3& to, DecalRayHit& best) {
    check_sizes(344);
    for (size_t k = 0; k < _states.size(); ++k) {
        const MeshState& state = _states[k];
        const DecalSurfaceMesh& mesh = _data->meshes()[k];
        if (!state.enabled || !state.object || !mesh.finder)
            continue;
        kvl::Vector3 normal;
        const float t = mesh.finder->raycast(from, to, *state.object, &normal);
        if (t < 1.0f && t < best.distance)
            best = {t, material_of(k), from * (1.0f - t) + to * t, normal};
    }
}

kvl::idstring DecalSurface::first_material() {
    check_sizes(366);
    if (!_data->default_material().empty())
        return _data->default_material();
    for (size_t k = 0; k < _states.size(); ++k)
        if (_states[k].enabled)
            return material_of(k);
    return kvl::idstring();
}

void DecalSurface::set_mesh_material(kvl::idstring mesh, kvl::idstring material) {
    for (size_t k = 0; k < _states.size(); ++k)
        if (_data->meshes()[k].mesh_name == mesh) {
            _states[k].material_override = material;
            return;
        }
    kvl::log_err << "[DecalManager] Mesh not found " << mesh.c_str() << std::endl;
}

void DecalSurface::set_mesh_enabled(kvl::idstring mesh, bool enabled) {
    bool found = false;
    for (size_t k = 0; k < _states.size(); ++k) {
        if (_data->meshes()[k].mesh_name != mesh)
            continue;
        found = true;
        _states[k].enabled = enabled;
        if (!enabled && _states[k].object)
            remove_decals_on(_states[k].object);
    }
    if (!found)
        kvl::log_err << "[DecalManager] Mesh not found " << mesh.c_str() << std::endl;
}
