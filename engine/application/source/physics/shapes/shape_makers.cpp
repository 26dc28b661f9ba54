// The makers of the round and box shapes, from a model object's bounds.
#include "physics/shapes/shape_builder.h"

#include "korvelx/scene/object3d.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float shape_makers_pi = 3.14159265358979f;

kvl::Vector3 shape_makers_scaled(const kvl::Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

float shape_makers_length(const kvl::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

kvl::Vector3 shape_makers_normalised(const kvl::Vector3& v) {
    const float length = shape_makers_length(v);
    return length < 0.0001f ? kvl::Vector3() : shape_makers_scaled(v, 1.0f / length);
}

void shape_makers_sphere_extent(float r, ShapeBuilder::Extent& extent) {
    extent.extent = r;
    extent.surface = 4.0f * shape_makers_pi * r * r;
    extent.volume = 4.0f / 3.0f * shape_makers_pi * r * r * r;
}

} // namespace

NxMat33 shape_builder_capsule_rotation(const kvl::Vector3& n) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    kvl::Vector3 v;
    if (ax <= ay && ax <= az)
        v = {0.0f, n.z, -n.y};
    else if (ax > ay && ay <= az)
        v = {n.z, 0.0f, -n.x};
    else if (ax <= ay && ax > az)
        v = {-n.y, n.x, 0.0f};
    else
        v = {n.y, -n.x, 0.0f};
    v = shape_makers_normalised(v);
    const kvl::Vector3 x{n.y * v.z - n.z * v.y, n.z * v.x - n.x * v.z, n.x * v.y - n.y * v.x};
    NxMat33 rotation;
    rotation.setColumn(0, NxVec3(x.x, x.y, x.z));
    rotation.setColumn(1, NxVec3(n.x, n.y, n.z));
    rotation.setColumn(2, NxVec3(v.x, v.y, v.z));
    return rotation;
}

std::unique_ptr<NxShapeDesc> ShapeBuilder::make_point(kvl::Object3D& object, float, float s, Extent& extent) {
    auto desc = std::make_unique<NxSphereShapeDesc>();
    desc->radius = (s + 1.0f) * 0.01f;
    desc->localPose = nx_mat34_from_matrix4(body_pose(object));
    shape_makers_sphere_extent(0.01f, extent);
    return desc;
}

std::unique_ptr<NxShapeDesc> ShapeBuilder::make_sphere(kvl::Object3D& object, float padding, float s, Extent& extent) {
    auto desc = std::make_unique<NxSphereShapeDesc>();
    desc->radius = (object.bounding_volume().radius + padding + s) * 0.01f;
    desc->localPose = nx_mat34_from_matrix4(body_pose(object));
    shape_makers_sphere_extent(desc->radius - s * 0.01f, extent);
    return desc;
}

std::unique_ptr<NxShapeDesc> ShapeBuilder::make_box(kvl::Object3D& object, float padding, float s, Extent&) {
    const kvl::BoundingVolume& bounds = object.bounding_volume();
    auto desc = std::make_unique<NxBoxShapeDesc>();
    const kvl::Vector3 half = shape_makers_scaled(bounds.max - bounds.min, 0.5f);
    desc->dimensions = NxVec3(std::max((half.x + padding + s) * 0.01f, s * 0.01f),
                              std::max((half.y + padding + s) * 0.01f, s * 0.01f),
                              std::max((half.z + padding + s) * 0.01f, s * 0.01f));
    kvl::Matrix4 pose = body_pose(object);
    pose.set_row(3, pose.transform_point(shape_makers_scaled(bounds.min + bounds.max, 0.5f)));
    desc->localPose = nx_mat34_from_matrix4(pose);
    return desc;
}

std::unique_ptr<NxShapeDesc> ShapeBuilder::make_capsule(kvl::Object3D& object, float padding, float s,
                                                        Extent& extent) {
    const kvl::BoundingVolume& bounds = object.bounding_volume();
    const kvl::Vector3 e = shape_makers_scaled(bounds.max - bounds.min, 0.5f);
    const float sizes[3] = {e.x, e.y, e.z};
    // Ties: the long axis is the earliest, the radius axis the latest.
    int longest = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (sizes[axis] > sizes[longest])
            longest = axis;
    int smallest = 2;
    for (int axis = 1; axis >= 0; --axis)
        if (sizes[axis] < sizes[smallest])
            smallest = axis;
    const float half_length = std::max(sizes[longest] - sizes[smallest], 0.01f);
    const float radius = std::max(sizes[smallest] + padding + s, s);
    const kvl::Vector3 along{longest == 0 ? half_length : 0.0f, longest == 1 ? half_length : 0.0f,
                             longest == 2 ? half_length : 0.0f};
    const kvl::Vector3 centre = shape_makers_scaled(bounds.min + bounds.max, 0.5f);
    const kvl::Matrix4 pose = body_pose(object);
    const kvl::Vector3 first = pose.transform_point(centre - along);
    const kvl::Vector3 second = pose.transform_point(centre + along);

    auto desc = std::make_unique<NxCapsuleShapeDesc>();
    desc->radius = radius * 0.01f;
    desc->height = shape_makers_length(second - first) * 0.01f;
    const kvl::Vector3 middle = shape_makers_scaled(first + second, 0.5f * 0.01f);
    desc->localPose.t = NxVec3(middle.x, middle.y, middle.z);
    desc->localPose.M = shape_builder_capsule_rotation(shape_makers_normalised(second - first));
    const float r = desc->radius - s * 0.01f;
    const float h = desc->height;
    extent.extent = 2.0f * r + h;
    extent.surface = r * (4.0f * shape_makers_pi * r + 2.0f * shape_makers_pi * h);
    extent.volume = r * r * (4.0f / 3.0f * shape_makers_pi * r + shape_makers_pi * h);
    return desc;
}
