#include "physics/movers/mesh_crawler_mover.h"

#include "physics/movers/mover_data.h"
#include "physics/movers/mover_script_methods.h"
#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/triangle_geometry.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {
namespace crawler_detail {

constexpr const char* SOURCE = "engine/application/source/physics/staticmover";

kvl::GQuat rotation_of(const kvl::Matrix4& m) {
    kvl::Matrix4 r = m;
    r.set_row(3, {0.0f, 0.0f, 0.0f});
    r.orthonormalize();
    return kvl::GQuat::from_matrix(r);
}

} // namespace crawler_detail
} // namespace

MeshCrawlerMover::MeshCrawlerMover(Unit* unit, const kvl::Vector3& position, const MeshCrawlerMoverData& data)
    : kvl::ScriptReference<MeshCrawlerMover, Mover>(unit, position, data) {}

kvl::Model* MeshCrawlerMover::mesh_model() const { return _mesh_model.get(); }

void MeshCrawlerMover::integrate(float dt) {
    _next_position += _velocity * dt + _gravity * (dt * dt / 2.0f);
    _velocity *= std::exp(-15.0f * dt);
}

void MeshCrawlerMover::set_mesh(kvl::Model* model) {
    _mesh_pose_valid = false;
    // A refused model leaves the crawler without one: it stays where it is.
    _mesh_model.set(nullptr);
    _mesh_triangles.clear();
    if (!model)
        return;
    CollisionMeshDB::MeshGeometry* ga =
        CollisionMeshDB::MeshGeometry::find_or_create(CollisionMeshDB::mesh_geometry_cache(), *model);
    if (!ga)
        kvl::throw_check_failure(crawler_detail::SOURCE, __LINE__, "ga",
                                 "[MeshCrawlerMover::make_mesh_mopp] Failed getting access to vertex and index data "
                                 "from model.");
    // The collision copy reads any index list as triangles: the model's own
    // atom tells whether it is one.
    bool triangle_list = ga->indices().primitive_type == kvl::TRIANGLE_LIST;
    for (const kvl::RenderAtom& atom : model->atoms()) {
        bool has_geometry = false;
        for (const kvl::GeometryProducer* producer : atom.geometry)
            has_geometry = has_geometry || producer;
        if (has_geometry) {
            triangle_list = triangle_list && atom.primitive_kind == 3;
            break;
        }
    }
    if (!triangle_list)
        kvl::throw_check_failure(crawler_detail::SOURCE, __LINE__, "indices->type() == IndexProducer::TRIANGLE_LIST",
                                 "");
    const kvl::vertexstream::channel_base position = ga->vertices().find_channel(kvl::CK_POSITION);
    const uint32_t count = ga->indices().count;
    const uint16_t* indices = ga->indices().indices;
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= position.count) {
            kvl::log_err << "[MeshCrawlerMover] Index " << indices[i] << " past the " << position.count
                         << " vertices of " << model->name().c_str() << ", no mesh" << std::endl;
            return;
        }
    _mesh_triangles.reserve(count / 3);
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        Triangle triangle;
        for (uint32_t k = 0; k < 3; ++k)
            std::memcpy(&triangle[k], position.element(indices[t + k]), sizeof(kvl::Vector3));
        _mesh_triangles.push_back(triangle);
    }
    _mesh_model.set(model);
}

void MeshCrawlerMover::crawl(const kvl::Vector3& target) {
    const kvl::Model* model = mesh_model();
    if (!model)
        return;
    const kvl::Matrix4 world = model->world_transform();
    kvl::Matrix4 inverse = world;
    inverse.invert();
    const kvl::Vector3 t = inverse.transform_point(target);
    kvl::Vector3 best{0.0f, 0.0f, 0.0f};
    float best_distance = FLT_MAX;
    for (const Triangle& triangle : _mesh_triangles) {
        const kvl::Vector3 q = kvl::closest_point_on_triangle(triangle[0], triangle[1], triangle[2], t);
        const float distance = (q - t).lensqr();
        if (distance < best_distance) {
            best_distance = distance;
            best = q;
        }
    }
    _position = world.transform_point(best);
}

void MeshCrawlerMover::update(float dt, const kvl::Vector3& displacement, const kvl::GQuat& rotation) {
    if (dt > 0.0f) {
        _previous_position = _position;
        _last_dt = dt;
    }
    _rotation = rotation;
    integrate(dt);
    kvl::Vector3 target = _next_position + displacement;
    const kvl::Model* model = mesh_model();
    if (model && _mesh_pose_valid) {
        // Riding: the model carries the target and turns the heading.
        const kvl::Matrix4 world = model->world_transform();
        kvl::Matrix4 inverse = _mesh_pose;
        inverse.invert();
        target += world.transform_point(inverse.transform_point(_position)) - _position;
        _rotation = crawler_detail::rotation_of(world) * crawler_detail::rotation_of(_mesh_pose).invert() * _rotation;
    }
    if (model) {
        _mesh_pose = model->world_transform();
        _mesh_pose_valid = true;
    } else {
        _mesh_pose_valid = false;
    }
    crawl(target);
    _next_position = _position;
    if (model) {
        const kvl::Vector3 up = kvl::normalized_or_zero(_mesh_pose.row(2));
        kvl::Vector3 x = _rotation.to_matrix().row(0);
        x = kvl::normalized_or_zero(x - up * kvl::dot(x, up));
        if (x.lensqr() > 0.0f && up.lensqr() > 0.0f) {
            kvl::Matrix4 frame = kvl::Matrix4::identity();
            frame.set_row(0, x);
            frame.set_row(1, kvl::cross(up, x));
            frame.set_row(2, up);
            _rotation = kvl::GQuat::from_matrix(frame);
        }
    }
}

namespace {
namespace crawler_stubs {

int set_mesh(lua_State* L) {
    MeshCrawlerMover& mover = *kvl::script::stub_object<MeshCrawlerMover>(L, "set_mesh");
    mover.set_mesh(kvl::script::reference_cast<kvl::Model>(L, 2));
    return 0;
}

} // namespace crawler_stubs
} // namespace

void MeshCrawlerMover::register_script_methods(kvl::script::ClassBinding<MeshCrawlerMover>& binding) {
    register_common_script_methods(binding);
    binding.function("set_mesh", kvl::lua_guarded<crawler_stubs::set_mesh>);
}
