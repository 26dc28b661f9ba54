// The cloth as a model: construction in its source's place, the frame's
// update, bounds, ray casts, debug lines, drawing and the render copy.
#include "physics/cloth/cloth.h"

#include "application/utility_script_classes.h"
#include "physics/physics_queue.h"
#include "physics/scene.h"
#include "physics/wind.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/korvel.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/color.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
namespace cloth_detail {

// A texture-coordinate channel of the source mesh, two floats a vertex.
bool copy_uvs(const kvl::GeometryAccessor& accessor, uint32_t key, std::vector<float>& out) {
    if (!accessor.has_vertices() || !accessor.vertices().has_channel(key))
        return false;
    const kvl::vertexstream::channel_base channel = accessor.vertices().find_channel(key);
    out.resize(size_t(channel.count) * 2);
    for (uint32_t i = 0; i < channel.count; ++i)
        std::memcpy(&out[size_t(i) * 2], channel.element(i), 2 * sizeof(float));
    return true;
}

} // namespace cloth_detail
} // namespace

ps3_name_collision::Cloth* ClothDesc::create_cloth(PhysicsScene* scene, SceneModel& scene_model) {
    kvl::Object3D* object = scene_model.object(_object);
    const std::string file = scene_model.object_data() ? scene_model.object_data()->_file_name : std::string();
    if (!object || !object->is_a(kvl::Model::TYPE_ID)) {
        kvl::log_err << "[ClothDesc] No source object " << (_object.is_null() ? "" : _object.c_str())
                     << " for the cloth " << (_name.is_null() ? "" : _name.c_str()) << " in " << file << std::endl;
        return nullptr;
    }
    auto& source = static_cast<kvl::Model&>(*object);
    if (source.materials().size() != 1) {
        kvl::log_err << "[ClothDesc] The source object " << _object.c_str() << " of the cloth "
                     << (_name.is_null() ? "" : _name.c_str()) << " has " << source.materials().size()
                     << " materials, not one, in " << file << std::endl;
        return nullptr;
    }
    const float half = place_valid_bounds(source);
    return new ps3_name_collision::Cloth(scene, *this, source, &scene_model, half);
}

float ClothDesc::place_valid_bounds(const kvl::Model& source) {
    const kvl::BoundingVolume& volume = source.bounding_volume();
    const float extent = std::max({-volume.min.x, -volume.min.y, -volume.min.z, volume.max.x, volume.max.y,
                                   volume.max.z});
    const float half = extent * _scale_bounds;
    const kvl::Vector3 at = source.world_transform().translation();
    _nx.validBounds.min = NxVec3((at.x - half) * 0.01f, (at.y - half) * 0.01f, (at.z - half) * 0.01f);
    _nx.validBounds.max = NxVec3((at.x + half) * 0.01f, (at.y + half) * 0.01f, (at.z + half) * 0.01f);
    if (_scale_bounds < 100.0f)
        _nx.flags |= NX_CLF_VALIDBOUNDS;
    else
        _nx.flags &= ~NxU32(NX_CLF_VALIDBOUNDS);
    return half;
}

namespace ps3_name_collision {

void Cloth::size_buffers(ClothBuffers& buffers, size_t vertices, size_t indices) {
    buffers.vertices.assign(vertices, ClothVertex{});
    buffers.parent_indices.assign(vertices, 0u);
    buffers.indices.assign(indices, 0u);
}

Cloth::Cloth(PhysicsScene* scene, ClothDesc& desc, kvl::Model& source, SceneModel* scene_model,
             float bounds_half_size)
    : _scene(scene), _desc(&desc), _source(&source), _scene_model(scene_model),
      _bounds_half_size(bounds_half_size) {
    set_name(desc._name);
    _bounds.min = NxVec3(1, 1, 1);
    _bounds.max = NxVec3(-1, -1, -1);
    const bool threaded = kvl::RenderStateObject::threaded_rendering();
    _render_side = threaded ? &_render_buffers : &_buffers;
    // Tearing adds vertices: room for twice the mesh.
    const size_t n = desc.vertices().size() * ((desc.nx().flags & NX_CLF_TEARABLE) ? 2 : 1);
    size_buffers(_buffers, n, desc.indices().size());
    if (threaded)
        size_buffers(_render_buffers, n, desc.indices().size());

    _mesh_data.verticesPosBegin = _buffers.vertices.empty() ? nullptr : &_buffers.vertices.front().position;
    _mesh_data.verticesNormalBegin = _buffers.vertices.empty() ? nullptr : &_buffers.vertices.front().normal;
    _mesh_data.verticesPosByteStride = sizeof(ClothVertex);
    _mesh_data.verticesNormalByteStride = sizeof(ClothVertex);
    _mesh_data.maxVertices = static_cast<NxU32>(_buffers.vertices.size());
    _mesh_data.numVerticesPtr = &_buffers.vertex_count;
    _mesh_data.indicesBegin = _buffers.indices.empty() ? nullptr : _buffers.indices.data();
    _mesh_data.indicesByteStride = sizeof(uint16_t);
    _mesh_data.maxIndices = static_cast<NxU32>(_buffers.indices.size());
    _mesh_data.numIndicesPtr = &_buffers.index_count;
    _mesh_data.parentIndicesBegin = _buffers.parent_indices.empty() ? nullptr : _buffers.parent_indices.data();
    _mesh_data.parentIndicesByteStride = sizeof(uint32_t);
    _mesh_data.maxParentIndices = static_cast<NxU32>(_buffers.parent_indices.size());
    _mesh_data.numParentIndicesPtr = &_buffers.parent_count;
    _mesh_data.flags = NX_MDF_16_BIT_INDICES;

    set_bounding_volume(source.bounding_volume());
    // The source mesh's texture coordinates, for the extra producer.
    kvl::RenderAtom atom = source.atoms().empty() ? kvl::RenderAtom{} : source.atoms().front();
    if (!atom.geometry.empty() && atom.geometry.front())
        if (kvl::RenderDeviceResourceInterface* resources = kvl::RenderDeviceResourceInterface::instance())
            if (kvl::GeometryAccessor* accessor = resources->geometry_accessor(atom.geometry.front(), atom.indices)) {
                _source_has_uv0 = cloth_detail::copy_uvs(*accessor, kvl::CK_UV0, _source_uv0);
                _source_has_uv1 = cloth_detail::copy_uvs(*accessor, kvl::CK_UV1, _source_uv1);
            }
    atom.primitive_kind = kvl::TRIANGLE_LIST;
    atom.geometry = {&_vertex_producer};
    // A stream without channels is no stream: a source without texture
    // coordinates draws from the vertices alone.
    if (_source_has_uv0 || _source_has_uv1)
        atom.geometry.push_back(&_extra_producer);
    atom.indices = &_index_producer;
    atom.first_vertex = 0;
    atom.first_index = 0;
    atom.primitive_count = 0;
    atom.vertex_count = 0;
    set_atoms({atom}, {source.materials().front()});
    apply_materials();
    set_flags(source.flags());
    set_visibility(true);
    set_local_position(source.world_transform().translation());
    update_world_transform();
}

Cloth::~Cloth() {
    if (_cloth) {
        if (_scene)
            _scene->fetch_results();
        _scene->scene()->releaseCloth(*_cloth);
        _cloth = nullptr;
        ClothManagerTovo::instance()->remove(this);
    }
}

void Cloth::collect_dependencies(std::vector<kvl::Object3D*>& objects) {
    kvl::Model::collect_dependencies(objects);
    objects.push_back(_source);
}

void Cloth::apply_controllers() {
    set_local_position(_source->world_transform().translation());
    kvl::Model::apply_controllers();
    if (!_cloth)
        return;
    const NxBounds3 box = bounds();
    const kvl::Matrix4 inverse = world_transform().rigid_inverse();
    const kvl::Vector3 lo = inverse.transform_point(nx_to_vector(box.min));
    const kvl::Vector3 hi = inverse.transform_point(nx_to_vector(box.max));
    const float radius = std::max(lo.length(), hi.length());
    set_bounding_volume(kvl::BoundingVolume{lo, hi, radius, 6u});
    PhysicsQueue& queue = PhysicsQueue::instance();
    const kvl::Vector3 at = world_transform().translation();
    if (_cloth->getFlags() & NX_CLF_VALIDBOUNDS) {
        NxBounds3 valid;
        valid.min = NxVec3((at.x - _bounds_half_size) * 0.01f, (at.y - _bounds_half_size) * 0.01f,
                           (at.z - _bounds_half_size) * 0.01f);
        valid.max = NxVec3((at.x + _bounds_half_size) * 0.01f, (at.y + _bounds_half_size) * 0.01f,
                           (at.z + _bounds_half_size) * 0.01f);
        queue.cloth_set_valid_bounds(_cloth, valid);
    }
    const kvl::Vector3 wind = Wind::instance()->wind_at(center());
    const kvl::Vector3 acceleration = (wind * _desc->_wind_coefficient + _external_acceleration) * 0.01f;
    if (kvl::nice(acceleration))
        queue.cloth_set_acceleration(_cloth, NxVec3(acceleration.x, acceleration.y, acceleration.z));
    schedule_buffers();
}

void Cloth::schedule_buffers() { schedule_render_state(FREEZE_BUFFERS); }

const NxBounds3& Cloth::bounds() {
    if (!_cloth)
        return _bounds;
    NxBounds3 world;
    _cloth->getWorldBounds(world);
    if (world.max.x > world.min.x || world.max.y > world.min.y || world.max.z > world.min.z) {
        _bounds.max = world.max * 100.0f;
        _bounds.min = world.min * 100.0f;
    } else {
        const kvl::Vector3 at = world_transform().translation();
        _bounds.max = NxVec3(at.x + BOUNDS_HALF_EDGE, at.y + BOUNDS_HALF_EDGE, at.z + BOUNDS_HALF_EDGE);
        _bounds.min = NxVec3(at.x - BOUNDS_HALF_EDGE, at.y - BOUNDS_HALF_EDGE, at.z - BOUNDS_HALF_EDGE);
    }
    return _bounds;
}

kvl::Vector3 Cloth::center() {
    const NxBounds3& box = bounds();
    return nx_to_vector((box.min + box.max) * 0.5f);
}

void Cloth::raycast(const kvl::Vector3& start, const kvl::Vector3& end, lua_State* L) {
    if (!_cloth) {
        lua_pushnil(L);
        return;
    }
    const kvl::Vector3 along = end - start;
    const float length = along.length();
    const kvl::Vector3 direction = length < 0.0001f ? kvl::Vector3() : along * (1.0f / length);
    const NxRay ray(NxVec3(start.x * 0.01f, start.y * 0.01f, start.z * 0.01f),
                    NxVec3(direction.x, direction.y, direction.z));
    NxVec3 hit;
    NxU32 vertex = 0;
    if (!_cloth->raycast(ray, hit, vertex)) {
        lua_pushnil(L);
        return;
    }
    const kvl::Vector3 position = nx_to_vector(hit * 100.0f);
    lua_newtable(L);
    kvl::script::push_vector3(L, position);
    lua_setfield(L, -2, "position");
    lua_pushnumber(L, static_cast<lua_Number>(vertex));
    lua_setfield(L, -2, "vertex");
    push(L);
    lua_setfield(L, -2, "cloth");
    lua_pushnumber(L, static_cast<lua_Number>((position - start).length()));
    lua_setfield(L, -2, "distance");
}

void Cloth::debug_draw(float r, float g, float b) {
    if (!_cloth)
        return;
    kvl::LineObject3D* lines = kvl::Korvel::line_object(4);
    if (!lines)
        return;
    const uint32_t argb = kvl::Color::to_argb32(r, g, b, 1.0f);
    const auto at = [&](uint32_t i) { return _buffers.vertices[_buffers.indices[i]].position * 100.0f; };
    for (uint32_t t = 0; t + 2 < _buffers.index_count; t += 3) {
        if (_buffers.indices[t] >= _buffers.vertex_count || _buffers.indices[t + 1] >= _buffers.vertex_count ||
            _buffers.indices[t + 2] >= _buffers.vertex_count)
            continue;
        lines->add_line(at(t), at(t + 1), argb);
        lines->add_line(at(t + 1), at(t + 2), argb);
        lines->add_line(at(t + 2), at(t), argb);
    }
    if (_cloth->getFlags() & NX_CLF_VALIDBOUNDS) {
        NxBounds3 valid;
        _cloth->getValidBounds(valid);
        lines->add_box(nx_to_vector(valid.min * 100.0f), nx_to_vector(valid.max * 100.0f), argb);
    }
}

void Cloth::render(kvl::RenderDevice& device) {
    const ClothBuffers& side = *_render_side;
    kvl::RenderAtom& atom = atoms().front();
    const uint32_t triangles = side.index_count / 3;
    if (atom.primitive_count != triangles || atom.vertex_count != side.vertex_count) {
        atom.primitive_count = triangles;
        atom.vertex_count = side.vertex_count;
        // The technique lists hold copies of the atom.
        resolve_render_templates();
        build_technique_atoms();
    }
    _vertex_producer.increment_version();
    _index_producer.increment_version();
    // Texture coordinates change only when tearing adds vertices.
    if (side.vertex_count != _last_vertex_count) {
        _extra_producer.increment_version();
        _last_vertex_count = side.vertex_count;
    }
    if (triangles > 0)
        kvl::Model::render(device);
}

void Cloth::freeze(uint32_t flags) {
    kvl::Model::freeze(flags);
    if (!(flags & FREEZE_BUFFERS))
        return;
    if (_render_side != &_buffers) {
        _render_buffers.vertex_count = _buffers.vertex_count;
        _render_buffers.vertices = _buffers.vertices;
        _render_buffers.index_count = _buffers.index_count;
        _render_buffers.indices = _buffers.indices;
        _render_buffers.parent_count = _buffers.parent_count;
        _render_buffers.parent_indices = _buffers.parent_indices;
    }
    _render_anchor_offset = anchor_offset();
}

} // namespace ps3_name_collision
