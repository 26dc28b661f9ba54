#include "korvelx/controllers/look_at_controllers.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_fields.h"
#include "korvelx/objects/reference_map.h"

#include <cmath>

namespace kvl {

namespace {

// The world matrix of the object's parent, or the identity.
const Matrix4& parent_world(const Object3D& object) {
    return object.parent() ? object.parent()->world_transform() : Matrix4::identity();
}

// The unit vector from the target to the object's world position, or zero
// when they stand on one spot.
Vector3 from_target(const Object3D& object, const Object3D& target) {
    const Vector3 position = affine_point(object.local_position(), parent_world(object));
    return normalized_or_zero(position - target.world_transform().translation());
}

// A row left zero makes no rotation: the identity. Under a parent the world
// orientation becomes a local one.
void finish(const Object3D& object, Matrix4& m) {
    for (int i = 0; i < 3; ++i) {
        if (m.row(i).lensqr() == 0.0f) {
            m = Matrix4::identity();
            break;
        }
    }
    if (object.parent())
        m = affine_product(m, affine_inverse(object.parent()->world_transform()));
}

} // namespace

void LookAtRotationController::collect_references(ReferenceCollector& collector) {
    collector.collect(roll);
    collector.collect(target);
    collector.collect(object);
}

void LookAtRotationController::patch_references(CloneMapping& mapping) {
    remap_references(mapping, roll, target, object);
}

void LookAtRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    read_references(archive, references, roll, target, object);
}

void LookAtRotationController::save(Archive& archive, CloneMapping& references) {
    RotationController::save(archive, references);
    write_references(archive, references, roll, target, object);
}

void LookAtRotationController::evaluate_matrix(const float& time, Matrix4& matrix) {
    if (!target || !object)
        return;
    const Vector3 n = from_target(*object, *target);
    float angle = 0.0f;
    if (roll)
        roll->evaluate(time, angle);
    const Vector3 z = n;
    const Vector3 x = normalized_or_zero(cross(up, z));
    const Vector3 y = cross(z, x);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    matrix = Matrix4::identity();
    matrix.set_row(0, x * c + y * s);
    matrix.set_row(1, y * c - x * s);
    matrix.set_row(2, z);
    finish(*object, matrix);
}

void LookAtRotationController::evaluate(const float& time, GQuat& value) {
    if (!target || !object)
        return;
    Matrix4 matrix;
    evaluate_matrix(time, matrix);
    value.set_from_matrix(matrix);
}

void LookAtConstrRotationController::collect_references(ReferenceCollector& collector) {
    collector.collect(target);
    collector.collect(object);
    collector.collect(up_object);
}

void LookAtConstrRotationController::patch_references(CloneMapping& mapping) {
    remap_references(mapping, target, object, up_object);
}

void LookAtConstrRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    flags = read_u32(archive);
    read_references(archive, references, target, object, up_object);
}

void LookAtConstrRotationController::save(Archive& archive, CloneMapping& references) {
    RotationController::save(archive, references);
    write_u32(archive, flags);
    write_references(archive, references, target, object, up_object);
}

void LookAtConstrRotationController::collect_dependencies(std::vector<Object3D*>& objects) {
    objects.push_back(target);
    if (up_object)
        objects.push_back(up_object);
}

void LookAtConstrRotationController::evaluate_matrix(const float&, Matrix4& matrix) {
    if (!target || !object)
        return;
    const Vector3 n = from_target(*object, *target);
    const Vector3 look = (flags & LOOK_AWAY) ? n : -n;
    const uint32_t source = flags & UP_SOURCE_MASK;
    Vector3 up;
    if (source != 3) {
        if (up_object)
            up = up_object->world_transform().row(static_cast<int>(source));
        else
            up[static_cast<int>(source)] = 1.0f;
    }
    const uint32_t axis = (flags >> LOOK_AXIS_SHIFT) & 3;
    const uint32_t follower = (flags >> UP_AXIS_SHIFT) & 3;
    const bool down = (flags & UP_DOWNWARDS) != 0;
    // The up-following axis leans along the up vector's part across the look
    // axis; the remaining axis is across both.
    const Vector3 across_lu = normalized_or_zero(down ? cross(up, look) : cross(look, up));
    const Vector3 across_ul = normalized_or_zero(down ? cross(look, up) : cross(up, look));
    matrix = Matrix4::identity();
    switch (axis) {
    case 0:
        matrix.set_row(0, look);
        if (follower == 2) {
            matrix.set_row(1, across_ul);
            matrix.set_row(2, cross(matrix.row(0), matrix.row(1)));
        } else {
            matrix.set_row(2, across_lu);
            matrix.set_row(1, cross(matrix.row(2), matrix.row(0)));
        }
        break;
    case 1:
        matrix.set_row(1, look);
        if (follower == 0) {
            matrix.set_row(2, across_ul);
            matrix.set_row(0, cross(matrix.row(1), matrix.row(2)));
        } else {
            matrix.set_row(0, across_lu);
            matrix.set_row(2, cross(matrix.row(0), matrix.row(1)));
        }
        break;
    case 2:
        matrix.set_row(2, look);
        if (follower == 0) {
            matrix.set_row(1, across_lu);
            matrix.set_row(0, cross(matrix.row(1), matrix.row(2)));
        } else {
            matrix.set_row(0, across_ul);
            matrix.set_row(1, cross(matrix.row(2), matrix.row(0)));
        }
        break;
    default:
        break;
    }
    finish(*object, matrix);
}

void LookAtConstrRotationController::evaluate(const float& time, GQuat& value) {
    if (!target || !object)
        return;
    Matrix4 matrix;
    evaluate_matrix(time, matrix);
    value.set_from_matrix(matrix);
}

} // namespace kvl
