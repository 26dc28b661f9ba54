#include "physics/shapes/shape_builder.h"

#include "physics/physics_queue.h"

#include "korvelx/scene/object3d.h"

#include <algorithm>

NxMat34 nx_mat34_from_matrix4(const kvl::Matrix4& matrix) {
    NxMat34 pose;
    // Row i of the engine matrix becomes column i of the pose.
    for (int i = 0; i < 3; ++i)
        pose.M.setColumn(i, NxVec3(matrix.m[i][0], matrix.m[i][1], matrix.m[i][2]));
    pose.t = NxVec3(matrix.m[3][0] * 0.01f, matrix.m[3][1] * 0.01f, matrix.m[3][2] * 0.01f);
    return pose;
}

ShapeBuilder::ShapeBuilder() = default;

ShapeBuilder::~ShapeBuilder() {
    _shapes.clear();
    PhysicsQueue& queue = PhysicsQueue::instance();
    for (NxConvexMesh* mesh : _convex_meshes)
        queue.release_convex_mesh(mesh);
    for (NxTriangleMesh* mesh : _triangle_meshes)
        queue.release_triangle_mesh(mesh);
}

void ShapeBuilder::set_frame(const kvl::Matrix4& frame) {
    _frame = frame;
    _inverse_frame = frame;
    _inverse_frame.invert();
}

kvl::Matrix4 ShapeBuilder::body_pose(const kvl::Object3D& object) const {
    return object.world_transform() * _inverse_frame;
}

void ShapeBuilder::add_totals(const Extent& extent, const kvl::Vector3& box_min, const kvl::Vector3& box_max) {
    if (extent.extent > _max_extent)
        _max_extent = extent.extent;
    _total_area += extent.surface;
    _total_volume += extent.volume;
    const bool have = _bounds_max.x >= _bounds_min.x && _bounds_max.y >= _bounds_min.y && _bounds_max.z >= _bounds_min.z;
    if (have) {
        _bounds_min = {std::min(_bounds_min.x, box_min.x), std::min(_bounds_min.y, box_min.y),
                       std::min(_bounds_min.z, box_min.z)};
        _bounds_max = {std::max(_bounds_max.x, box_max.x), std::max(_bounds_max.y, box_max.y),
                       std::max(_bounds_max.z, box_max.z)};
    } else {
        _bounds_min = box_min;
        _bounds_max = box_max;
    }
}

void ShapeBuilder::append(std::unique_ptr<NxShapeDesc> desc, kvl::idstring object_name, bool enabled, float mass) {
    // The library's default shape flags; the layer keeps them unread.
    desc->shapeFlags = 0x120008;
    desc->name = object_name.c_str();
    _shapes.push_back({std::move(desc), object_name, enabled});
    _total_mass += mass;
}
