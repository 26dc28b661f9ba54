// The makers of hulls and triangle meshes, from a model's welded geometry
// or the object file's cooked physics file.
#include "physics/shapes/collision_mesh_db.h"
#include "physics/shapes/cooked_physics_file.h"
#include "physics/physics.h"
#include "physics/shapes/shape_builder.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace {

constexpr const char* shape_mesh_makers_source = "engine/application/source/physics/builder";

// A mesh whose every triangle has no area holds nothing up: bodies would fall
// through the shape.
bool has_area(const NxTriangleMesh& mesh) {
    const auto* points = static_cast<const NxVec3*>(mesh.getBase(0, NX_ARRAY_VERTICES));
    const auto* corners = static_cast<const NxU16*>(mesh.getBase(0, NX_ARRAY_TRIANGLES));
    const NxU32 count = mesh.getCount(0, NX_ARRAY_VERTICES);
    for (NxU32 t = 0; t < mesh.getCount(0, NX_ARRAY_TRIANGLES); ++t) {
        const NxU16* c = corners + 3 * t;
        if (c[0] >= count || c[1] >= count || c[2] >= count)
            continue;
        const NxVec3 normal = (points[c[1]] - points[c[0]]).cross(points[c[2]] - points[c[0]]);
        // Twice the area in square metres, squared: a millimetre's triangle passes.
        if (normal.dot(normal) > 1e-20f)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<NxShapeDesc> ShapeBuilder::make_convex(kvl::Object3D& object, float padding, float s, Extent&) {
    bool refused = false;
    const CollisionMeshDB::MeshGeometry* geometry =
        CollisionMeshDB::MeshGeometry::find_or_create(CollisionMeshDB::mesh_geometry_cache(), object, &refused);
    if (refused)
        return nullptr;
    if (!geometry)
        kvl::throw_check_failure(shape_mesh_makers_source, __LINE__, "ga",
                                 "[ShapeBuilder::make_convex] Failed getting access to vertex and index data from model.");
    const kvl::BoundingVolume& bounds = object.bounding_volume();
    const kvl::Vector3 centre{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                              (bounds.min.z + bounds.max.z) * 0.5f};
    const kvl::Matrix4 pose = body_pose(object);
    std::vector<kvl::Vector3> points;
    points.reserve(geometry->positions().size());
    for (const kvl::Vector3& position : geometry->positions()) {
        kvl::Vector3 p = position;
        const kvl::Vector3 out = p - centre;
        const float distance = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
        if (distance >= 0.0001f) {
            const float push = (padding + s) / distance;
            p = {p.x + out.x * push, p.y + out.y * push, p.z + out.z * push};
        }
        p = pose.transform_point(p);
        points.push_back({p.x * 0.01f, p.y * 0.01f, p.z * 0.01f});
    }
    NxConvexMesh* mesh = Physics::instance()->cook_convex_mesh(points, owner_name());
    if (!mesh)
        return nullptr;
    _convex_meshes.push_back(mesh);
    auto desc = std::make_unique<NxConvexShapeDesc>();
    desc->meshData = mesh;
    return desc;
}

std::unique_ptr<NxShapeDesc> ShapeBuilder::make_mesh(kvl::Object3D& object, float, float, Extent&, bool two_sided,
                                                     kvl::Archive& cooked) {
    NxTriangleMesh* mesh = nullptr;
    if (kvl::is_valid_archive(cooked)) {
        mesh = load_cooked_physics_file(cooked, object.name().c_str());
        if (!mesh) {
            kvl::log_err << "[BodyBuilder] No cooked mesh for " << object.name().c_str() << " in " << cooked.name()
                         << std::endl;
            return nullptr;
        }
    } else {
        bool refused = false;
        const CollisionMeshDB::MeshGeometry* geometry =
            CollisionMeshDB::MeshGeometry::find_or_create(CollisionMeshDB::mesh_geometry_cache(), object, &refused);
        if (refused)
            return nullptr;
        if (!geometry)
            kvl::throw_check_failure(shape_mesh_makers_source, __LINE__, "ga",
                                     "[ShapeBuilder::make_mesh] Failed getting access to vertex and index data from model.");
        if (geometry->indices().primitive_type != kvl::TRIANGLE_LIST)
            kvl::throw_check_failure(shape_mesh_makers_source, __LINE__,
                                     "indices->type() == IndexProducer::TRIANGLE_LIST", std::string());
        const kvl::Matrix4 pose = body_pose(object);
        std::vector<kvl::Vector3> points;
        points.reserve(geometry->positions().size());
        for (const kvl::Vector3& position : geometry->positions()) {
            const kvl::Vector3 p = pose.transform_point(position);
            points.push_back({p.x * 0.01f, p.y * 0.01f, p.z * 0.01f});
        }
        mesh = Physics::instance()->cook_triangle_mesh(points, geometry->indices().count, geometry->indices().indices);
    }
    if (mesh && !has_area(*mesh)) {
        kvl::log_wrn << "[BodyBuilder] Mesh of " << object.name().c_str() << " in " << owner_name()
                     << " has no triangle with an area; the shape is left out." << std::endl;
        Physics::instance()->release_triangle_mesh(mesh);
        return nullptr;
    }
    if (mesh)
        _triangle_meshes.push_back(mesh);
    auto desc = std::make_unique<NxTriangleMeshShapeDesc>();
    desc->meshData = mesh;
    desc->meshFlags = NxU32(NX_MESH_SMOOTH_SPHERE_COLLISIONS) | (two_sided ? NxU32(NX_MESH_DOUBLE_SIDED) : 0u);
    desc->skinWidth = 0.0f;
    desc->meshPagingMode = NX_MESH_PAGING_AUTO;
    return desc;
}
