#include "scene/models/rope.h"

#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/geometry/primitive_type.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {
namespace rope_detail {

std::string point_list(const std::vector<kvl::Vector3>& points) {
    std::ostringstream out;
    for (size_t i = 0; i < points.size(); ++i)
        out << (i ? ", " : "") << "(" << points[i].x << " ," << points[i].y << " ," << points[i].z << ")";
    return out.str();
}

} // namespace rope_detail
} // namespace

Rope::Rope(const RopeDescription& description, kvl::Object3D* orientation_object, kvl::Material* material,
           SceneModel* scene_model)
    : _description(&description), _material(material), _scene_model(scene_model) {
    set_name(description.name);
    if (orientation_object)
        link(orientation_object);
    _read = kvl::RenderStateObject::threaded_rendering() ? &_inputs[1] : &_inputs[0];
    for (GeometryInput& input : _inputs)
        input.sides = description.subdivision;
    kvl::RenderAtom batch;
    batch.primitive_kind = kvl::TRIANGLE_LIST;
    batch.geometry = {&_vertex_producer};
    batch.indices = &_index_producer;
    set_atoms({batch}, {material});
    apply_materials();
}

Rope::~Rope() = default;

void Rope::set_control_points(const std::vector<kvl::Vector3>& world_points) {
    if (_debug_print)
        kvl::log_inf << "[Rope] World - " << rope_detail::point_list(world_points) << std::endl;
    kvl::Matrix4 inverse = world_transform();
    inverse.invert();
    GeometryInput& input = _inputs[0];
    input.control_points = rope_object_points(world_points, inverse.m, _description->put_origo_first);
    if (_debug_print)
        kvl::log_inf << "[Rope] Object - " << rope_detail::point_list(input.control_points) << std::endl;
    if (kvl::RenderStateObject::threaded_rendering()) {
        if (kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance())
            freezer->schedule(this, FREEZE_DIRTY);
    } else {
        _geometry_dirty = true;
    }
    update_bounds();
    const int32_t sides = rope_sides_at(input.camera_depth, _bounds.radius, _description->near_lod_distance,
                                        _description->far_lod_distance, _description->subdivision);
    if (sides != input.sides)
        input.sides = sides;
    if (_scene_model) {
        const bool awake = _scene_model->needs_update();
        if (awake != _scene_model_awake) {
            _scene_model_awake = awake;
            if (Unit* unit = _scene_model->unit())
                unit->update_active_state();
        }
    }
}

void Rope::update_bounds() {
    if (rope_update_bounds(_inputs[0].control_points, _description->radius, _bounds))
        set_bounding_volume(kvl::BoundingVolume{_bounds.min, _bounds.max, _bounds.radius,
                                                static_cast<uint32_t>(_bounds.state)});
}

void Rope::update_geometry() {
    platform::ScopedLock lock(_geometry_lock);
    bool truncated = false;
    const std::string failed = rope_build_mesh(_read->control_points, _read->sides, _description->radius,
                                               _description->texture_period, _mesh, truncated);
    if (!failed.empty())
        kvl::log_err << "[Rope] " << _description->name.c_str() << ": " << failed << std::endl;
    else if (truncated)
        kvl::log_err << "[Rope] " << _description->name.c_str()
                     << ": too many points for 16-bit indices, the first that fit are drawn" << std::endl;
}

void Rope::render(kvl::RenderDevice& device) {
    if (_geometry_dirty) {
        update_geometry();
        _vertex_producer.increment_version();
        _index_producer.increment_version();
        _geometry_dirty = false;
        uint32_t vertices = 0;
        uint32_t triangles = 0;
        {
            platform::ScopedLock lock(_geometry_lock);
            vertices = static_cast<uint32_t>(_mesh.positions.size());
            triangles = static_cast<uint32_t>(_mesh.indices.size() / 3);
        }
        for (kvl::RenderAtom& batch : atoms()) {
            batch.vertex_count = vertices;
            batch.primitive_count = triangles;
        }
        // The technique lists hold copies of the batch.
        resolve_render_templates();
        build_technique_atoms();
    }
    if (const kvl::Camera* camera = kvl::model_render_context().camera) {
        const kvl::Vector3 c = render_world_transform().translation();
        const kvl::Matrix4& v = camera->render_view();
        _read->camera_depth = c.x * v.m[0][2] + c.y * v.m[1][2] + c.z * v.m[2][2] + v.m[3][2];
    }
    if (!atoms().empty() && atoms().front().primitive_count > 0)
        kvl::Model::render(device);
}

void Rope::RopeVertexProducer::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    // Tangent and binormal go to channels 20 and 21 in that order.
    channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}, {kvl::CT_FLOAT3, 20},
                {kvl::CT_FLOAT3, 21},           {kvl::CT_FLOAT2, kvl::CK_UV0},    {kvl::CT_FLOAT2, kvl::CK_UV1}};
    platform::ScopedLock lock(_rope->_geometry_lock);
    vertex_count = static_cast<uint32_t>(_rope->_mesh.positions.size());
}

void Rope::RopeVertexProducer::produce(void* destination, uint32_t first, uint32_t vertices) {
    platform::ScopedLock lock(_rope->_geometry_lock);
    const RopeMesh& mesh = _rope->_mesh;
    auto* out = static_cast<float*>(destination);
    for (uint32_t i = first; i < first + vertices && i < mesh.positions.size(); ++i) {
        for (const kvl::Vector3* v : {&mesh.positions[i], &mesh.normals[i], &mesh.tangents[i], &mesh.binormals[i]}) {
            *out++ = v->x;
            *out++ = v->y;
            *out++ = v->z;
        }
        for (int twice = 0; twice < 2; ++twice) {
            *out++ = mesh.uvs[i].x;
            *out++ = mesh.uvs[i].y;
        }
    }
}

void Rope::RopeIndexProducer::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = kvl::TRIANGLE_LIST;
    platform::ScopedLock lock(_rope->_geometry_lock);
    index_count = static_cast<uint32_t>(_rope->_mesh.indices.size());
}

void Rope::RopeIndexProducer::produce(uint16_t* destination, uint32_t first, uint32_t count) {
    platform::ScopedLock lock(_rope->_geometry_lock);
    const std::vector<uint16_t>& indices = _rope->_mesh.indices;
    if (first >= indices.size())
        return;
    const size_t n = std::min<size_t>(count, indices.size() - first);
    std::memcpy(destination, indices.data() + first, n * sizeof(uint16_t));
}

RopeMesh Rope::mesh() const {
    platform::ScopedLock lock(_geometry_lock);
    return _mesh;
}

void Rope::apply_controllers() {
    kvl::Model::apply_controllers();
    if (kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance())
        freezer->schedule(this, FREEZE_INPUT);
}

void Rope::freeze(uint32_t flags) {
    kvl::Model::freeze(flags);
    if ((flags & FREEZE_INPUT) && _read != &_inputs[0]) {
        _read->sides = _inputs[0].sides;
        _read->control_points = _inputs[0].control_points;
        _inputs[0].camera_depth = _read->camera_depth;
    }
    if (flags & FREEZE_DIRTY)
        _geometry_dirty = true;
}

bool Rope::toggle_debug_lines() {
    _debug_lines = !_debug_lines;
    kvl::log_inf << (_debug_lines ? "[Rope] debug lines enabled" : "[Rope] debug lines disabled") << std::endl;
    return _debug_lines;
}

bool Rope::toggle_debug_print() {
    _debug_print = !_debug_print;
    kvl::log_inf << (_debug_print ? "[Rope] debug print enabled" : "[Rope] debug print disabled") << std::endl;
    return _debug_print;
}
