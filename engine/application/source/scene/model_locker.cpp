#include "scene/model_locker.h"

#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/materials/material.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

namespace ps3_name_collision {

namespace {

const kvl::idstring LOCKER_LIGHTMAP_TEXTURE("lightmap_texture");
const kvl::idstring LOCKER_LIGHTMAP_SCALE("lightmap_scale");
const kvl::idstring LOCKER_LIGHTMAP_OFFSET("lightmap_offset");

kvl::Material* locker_first_material(kvl::Model& model) {
    return model.materials().empty() ? nullptr : model.materials().front();
}

kvl::Texture* locker_lightmap_of(kvl::Model& model) {
    kvl::Material* material = locker_first_material(model);
    if (!material || material->variable_type(LOCKER_LIGHTMAP_TEXTURE) != kvl::VARIABLE_TEXTURE)
        return nullptr;
    return const_cast<kvl::Texture*>(material->texture(LOCKER_LIGHTMAP_TEXTURE));
}

kvl::Vector3 locker_material_vector(kvl::Model& model, kvl::idstring name, const kvl::Vector3& fallback) {
    kvl::Material* material = locker_first_material(model);
    if (!material || material->variable_type(name) != kvl::VARIABLE_VECTOR3)
        return fallback;
    return material->vector(name);
}

bool locker_has_normals(kvl::Model& model) {
    kvl::GeometryProducer* producer = model.atoms().front().geometry.empty() ? nullptr
                                                                            : model.atoms().front().geometry.front();
    if (!producer)
        return false;
    kvl::ChannelList channels;
    uint32_t count = 0;
    producer->describe(channels, count);
    return std::any_of(channels.begin(), channels.end(),
                       [](const kvl::ChannelDecl& channel) { return channel.key == kvl::CK_NORMAL; });
}

kvl::RenderDeviceResourceInterface* locker_device_resources() {
    kvl::RenderDeviceResourceInterface* resources = kvl::RenderDeviceResourceInterface::instance();
    return resources && resources->_device ? resources : nullptr;
}

} // namespace

std::vector<std::pair<kvl::idstring, uint32_t>> ModelLocker::Lock::MergedModel::LightmapSP::custom_variables() {
    return {{LOCKER_LIGHTMAP_TEXTURE, kvl::VARIABLE_TEXTURE},
            {LOCKER_LIGHTMAP_SCALE, kvl::VARIABLE_VECTOR3},
            {LOCKER_LIGHTMAP_OFFSET, kvl::VARIABLE_VECTOR3}};
}

const kvl::Texture* ModelLocker::Lock::MergedModel::LightmapSP::texture(kvl::idstring name) {
    return name == LOCKER_LIGHTMAP_TEXTURE ? lightmap : nullptr;
}

const kvl::Vector3& ModelLocker::Lock::MergedModel::LightmapSP::vector(kvl::idstring name) {
    // The merged coordinates already carry each source's scale and offset.
    static const kvl::Vector3 unit_scale{1.0f, 1.0f, 0.0f};
    static const kvl::Vector3 zero{0.0f, 0.0f, 0.0f};
    return name == LOCKER_LIGHTMAP_SCALE ? unit_scale : zero;
}

ModelLocker::Lock::MergedModel::MergedModel(Lock& lock, kvl::idstring name, std::vector<kvl::Model*> sources)
    : _sources(std::move(sources)), _lock(lock) {
    set_name(name);
    // Its draw tests the lock's depth range instead of the model's frustum.
    set_skip_frustum_test(true);
}

// The lock released the device buffers it prepared.
ModelLocker::Lock::MergedModel::~MergedModel() = default;

void ModelLocker::Lock::MergedModel::compute_bounds() {
    kvl::Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (kvl::Model* source : _sources) {
        const kvl::BoundingVolume& box = source->bounding_volume();
        for (int corner = 0; corner < 8; ++corner) {
            const kvl::Vector3 local{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                     corner & 4 ? box.max.z : box.min.z};
            const kvl::Vector3 p = source->world_transform().transform_point(local);
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    }
    if (_sources.empty())
        low = high = kvl::Vector3{0.0f, 0.0f, 0.0f};
    const kvl::Vector3 centre = (low + high) * 0.5f;
    kvl::Matrix4 transform = kvl::Matrix4::identity();
    transform.set_row(3, centre);
    set_local_transform(transform);
    update_world_transform();
    kvl::BoundingVolume bounds;
    bounds.min = low - centre;
    bounds.max = high - centre;
    bounds.radius = std::max(bounds.min.length(), bounds.max.length());
    bounds.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
    set_bounding_volume(bounds);
}

void ModelLocker::Lock::MergedModel::build(kvl::Texture* lightmap, uint32_t group_value) {
    _group_value = group_value;
    _lightmap_sp.lightmap = lightmap;
    compute_bounds();
    _geometry = std::make_unique<LockerGeometry>();
    _geometry->set_inverse_transform(world_transform().rigid_inverse());

    struct SourceAtom {
        const kvl::RenderAtom* atom;
        kvl::Material* material;
        uint32_t vertex_base;
    };
    std::vector<SourceAtom> source_atoms;
    uint32_t triangles = 0;
    for (kvl::Model* source : _sources) {
        source->set_visibility(false);
        kvl::GeometryProducer* producer = source->atoms().front().geometry.front();
        kvl::ChannelList channels;
        uint32_t count = 0;
        producer->describe(channels, count);
        LockerGeometry::Source entry;
        entry.producer = producer;
        entry.model = source;
        entry.lightmap_scale = locker_material_vector(*source, LOCKER_LIGHTMAP_SCALE, {1.0f, 1.0f, 0.0f});
        entry.lightmap_offset = locker_material_vector(*source, LOCKER_LIGHTMAP_OFFSET, {0.0f, 0.0f, 0.0f});
        const uint32_t base = _geometry->vertex_count();
        for (size_t a = 0; a < source->atoms().size(); ++a) {
            const kvl::RenderAtom& atom = source->atoms()[a];
            source_atoms.push_back({&atom, a < source->materials().size() ? source->materials()[a] : nullptr, base});
            triangles += atom.primitive_count;
        }
        _geometry->add_source(entry, channels, count);
    }

    // Atoms whose materials can share a draw form one group.
    const kvl::RenderTemplateLookup templates = [](kvl::idstring name) -> kvl::RenderTemplate* {
        kvl::ModelTemplateSource* source = kvl::model_render_context().templates;
        return source ? source->find(name) : nullptr;
    };
    std::vector<std::vector<const SourceAtom*>> groups;
    for (const SourceAtom& atom : source_atoms) {
        auto joined = std::find_if(groups.begin(), groups.end(), [&](const std::vector<const SourceAtom*>& group) {
            kvl::Material* first = group.front()->material;
            return first == atom.material ||
                   (first && atom.material && !first->unique() && first->equivalent(*atom.material, templates));
        });
        if (joined == groups.end())
            groups.push_back({&atom});
        else
            joined->push_back(&atom);
    }
    kvl::log_inf << "[ModelLocker]\t\tMaterials after merge: " << groups.size() << std::endl;

    std::vector<uint16_t> indices;
    indices.reserve(size_t(triangles) * 3);
    std::vector<kvl::RenderAtom> atoms;
    std::vector<kvl::Material*> materials;
    std::vector<uint16_t> source_indices;
    for (const auto& group : groups) {
        kvl::RenderAtom merged;
        merged.primitive_kind = 3;
        merged.first_index = static_cast<uint32_t>(indices.size());
        uint32_t smallest = UINT32_MAX, largest = 0;
        for (const SourceAtom* member : group) {
            const kvl::RenderAtom& atom = *member->atom;
            const uint32_t count = atom.primitive_count * 3;
            source_indices.assign(count, 0);
            if (atom.indices && count)
                atom.indices->produce(source_indices.data(), atom.first_index, count);
            for (uint16_t index : source_indices) {
                const uint32_t value = uint32_t(index) + member->vertex_base;
                KVL_CHECK_MSG(value < 65536,
                              "does not handle atom splitting due to too many vertices for the moment..");
                indices.push_back(static_cast<uint16_t>(value));
                smallest = std::min(smallest, value);
                largest = std::max(largest, value);
            }
            merged.primitive_count += atom.primitive_count;
        }
        merged.first_vertex = smallest == UINT32_MAX ? 0 : smallest;
        merged.vertex_count = smallest == UINT32_MAX ? 0 : largest - smallest + 1;
        atoms.push_back(merged);
        materials.push_back(group.front()->material);
    }
    _topology = std::make_unique<kvl::Topology>(3, std::move(indices), std::vector<uint8_t>());
    _index_producer = std::make_unique<kvl::TopologyIP>();
    _index_producer->set_topology(_topology.get());
    for (kvl::RenderAtom& atom : atoms) {
        atom.geometry = {_geometry.get()};
        atom.indices = _index_producer.get();
    }
    set_atoms(atoms, materials);
    set_shared_sources(3, _geometry.get(), _index_producer.get());
    add_shader_parameter_source(&_lightmap_sp, kvl::idstring());
    apply_materials();
}

void ModelLocker::Lock::MergedModel::render(kvl::RenderDevice& device) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    const kvl::Camera* camera = environment ? environment->camera : nullptr;
    if (camera) {
        const kvl::Vector3 position = render_world_transform().translation();
        const float depth = camera->render_view().transform_point(position).z;
        if (!_lock.in_depth_range(depth, bounding_volume().radius))
            return;
    }
    if (_lock.depth_only()) {
        kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
        kvl::RenderTemplate* depth_only = templates ? templates->find(kvl::idstring("depth_only")) : nullptr;
        if (depth_only)
            render_with_template(device, depth_only);
        return;
    }
    kvl::Model::render(device);
}

ModelLocker::Lock::Lock(CullingManager& culling_manager, bool depth_only, float min_depth, float max_depth)
    : _depth_only(depth_only), _min_depth(min_depth), _max_depth(max_depth),
      _has_depth_range(min_depth != -FLT_MAX || max_depth != FLT_MAX), _culling_manager(culling_manager) {}

ModelLocker::Lock::~Lock() {
    set_enabled(false);
    // The group leaves the merged models while they live.
    _group.reset();
}

void ModelLocker::Lock::file_merged_models() {
    _group.reset(_culling_manager.create_group(nullptr, 1, true, nullptr, nullptr));
    for (auto& merged : _merged_models)
        _group->add_object(static_cast<kvl::Renderable*>(merged.get()));
}

bool ModelLocker::Lock::visible() const { return _group && _group->enabled(); }

bool ModelLocker::Lock::in_depth_range(float depth, float radius) const {
    if (!_has_depth_range)
        return true;
    return !(_min_depth > depth + radius || depth - radius > _max_depth);
}

void ModelLocker::Lock::set_enabled(bool enabled) {
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    if (_group)
        _group->set_visible(enabled, true);
    kvl::RenderDeviceResourceInterface* resources = locker_device_resources();
    if (!resources)
        return;
    for (auto& merged : _merged_models) {
        if (enabled) {
            resources->load_geometry(&merged->geometry());
        } else {
            resources->release_geometry_producer(&merged->geometry());
            resources->release_index_producer(&merged->index_producer());
        }
    }
}

void ModelLocker::Lock::release() {
    for (auto& merged : _merged_models)
        for (kvl::Model* source : merged->sources())
            source->set_visibility(true);
}

ModelLocker::~ModelLocker() { unlock_all(); }

ModelLocker::Lock* ModelLocker::find(kvl::idstring name) {
    const auto found = _locks.find(name);
    return found == _locks.end() ? nullptr : found->second.get();
}

void ModelLocker::lock(kvl::idstring name, const std::vector<kvl::Model*>& models, bool depth_only, float min_depth,
                       float max_depth) {
    if (find(name)) {
        kvl::log_err << "[ModelLocker] Failed locking models, a lock with name: " << name.c_str()
                     << " already exists. Failed locking models." << std::endl;
        return;
    }
    // Every source is checked before any is hidden: a refused lock leaves
    // the scene as it was.
    std::vector<kvl::Model*> taking;
    for (kvl::Model* model : models) {
        if (!model || model->bones() || model->atoms().empty())
            continue;
        if (!locker_has_normals(*model)) {
            kvl::log_err << "[ModelLocker] Failed locking models: " << name.c_str() << ", model "
                         << model->name().c_str() << " has no normals." << std::endl;
            return;
        }
        taking.push_back(model);
    }
    // Groups by (lightmap texture, group value), batches first fit.
    using Key = std::pair<kvl::Texture*, uint32_t>;
    std::map<Key, std::vector<std::vector<kvl::Model*>>> groups;
    std::map<Key, std::vector<uint32_t>> batch_sizes;
    for (kvl::Model* model : taking) {
        const uint32_t count = model->vertex_count();
        if (count > MAX_BATCH_VERTICES)
            continue;
        const Key key{locker_lightmap_of(*model), 0u};
        auto& batches = groups[key];
        auto& sizes = batch_sizes[key];
        size_t b = 0;
        while (b < batches.size() && sizes[b] + count > MAX_BATCH_VERTICES)
            ++b;
        if (b == batches.size()) {
            batches.emplace_back();
            sizes.push_back(0);
        }
        batches[b].push_back(model);
        sizes[b] += count;
    }
    kvl::log_inf << "[ModelLocker] Locked: " << name.c_str() << ". Lock resulted in " << groups.size() << " models."
                 << std::endl;
    auto lock = std::make_unique<Lock>(_culling_manager, depth_only, min_depth, max_depth);
    for (auto& [key, batches] : groups)
        for (auto& batch : batches) {
            auto merged = std::make_unique<Lock::MergedModel>(*lock, name, batch);
            merged->build(key.first, key.second);
            lock->merged_models().push_back(std::move(merged));
        }
    lock->file_merged_models();
    _locks.emplace(name, std::move(lock));
}

void ModelLocker::set_lock_enable(kvl::idstring name, bool enabled) {
    Lock* lock = find(name);
    if (!lock)
        return;
    kvl::log_inf << (enabled ? "[ModelLocker] enabling lock: " : "[ModelLocker] disabling lock: ") << name.c_str()
                 << std::endl;
    lock->set_enabled(enabled);
}

void ModelLocker::unlock(kvl::idstring name) {
    const auto found = _locks.find(name);
    if (found == _locks.end())
        return;
    kvl::log_inf << "[ModelLocker] Unlocking: " << name.c_str() << std::endl;
    found->second->set_enabled(false);
    found->second->release();
    _locks.erase(found);
}

void ModelLocker::unlock_all() { _locks.clear(); }

} // namespace ps3_name_collision
