#include "physics/queries/overlap_query.h"

#include "physics/bodies/body.h"
#include "physics/scene.h"
#include "world/world.h"

#include "korvelx/utility/error.h"

namespace {

NxVec3 overlap_nx(const kvl::Vector3& v) { return {v.x * 0.01f, v.y * 0.01f, v.z * 0.01f}; }

NxMat33 overlap_rotation(const std::array<kvl::Vector3, 3>& rows) {
    NxMat33 m;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m.m[row][col] = rows[col][row];
    return m;
}

} // namespace

bool OverlapQuery::run(std::vector<NxShape*>* out) const {
    if (_kind < OVERLAP_AABB || _kind > OVERLAP_ROUNDED_BOX)
        kvl::throw_check_failure("engine/application/source/physics/overlap_query", __LINE__, "false",
                                 "Incorrect query shape type.");
    World* world = World::instance();
    PhysicsScene* physics_scene = world ? world->physics_scene() : nullptr;
    NxScene* scene = physics_scene ? physics_scene->scene() : nullptr;
    if (!scene)
        return false;

    NxBounds3 bounds;
    bounds.set(overlap_nx(_box_min), overlap_nx(_box_max));
    const NxMat33 rotation = overlap_rotation(_rotation);
    const NxBox box(overlap_nx(_centre), overlap_nx(_extents), rotation);
    const NxSphere sphere(overlap_nx(_point), _radius * 0.01f);
    const NxCapsule capsule(overlap_nx(_point), overlap_nx(_second), _radius * 0.01f);
    // The rounded box: the box grown along its second axis, and two capsules
    // of radius ex along that axis, shifted either way along the third.
    const kvl::Vector3& r2 = _rotation[1];
    const kvl::Vector3& r3 = _rotation[2];
    const kvl::Vector3 shift = r3 * (_extents.z - _extents.x);
    const NxBox grown(overlap_nx(_centre), overlap_nx({_extents.x, _extents.y + _extents.x, _extents.z}), rotation);
    const NxCapsule left(overlap_nx(_centre + r2 * _extents.y + shift), overlap_nx(_centre - r2 * _extents.y + shift),
                         _extents.x * 0.01f);
    const NxCapsule right(overlap_nx(_centre + r2 * _extents.y - shift), overlap_nx(_centre - r2 * _extents.y - shift),
                          _extents.x * 0.01f);

    std::array<NxShape*, MAX_SHAPES> found{};
    NxU32 count = 0;
    switch (_kind) {
    case OVERLAP_AABB:
        count = scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, MAX_SHAPES, found.data(), nullptr, 0x23);
        break;
    case OVERLAP_OBB: count = scene->overlapOBBShapes(box, NX_ALL_SHAPES, MAX_SHAPES, found.data(), nullptr, 0x23); break;
    case OVERLAP_SPHERE:
        count = scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, MAX_SHAPES, found.data(), nullptr, 0x23);
        break;
    case OVERLAP_CAPSULE:
        count = scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, MAX_SHAPES, found.data(), nullptr, 0x23);
        break;
    default:
        count = scene->overlapOBBShapes(grown, NX_ALL_SHAPES, MAX_SHAPES, found.data(), nullptr, 0x23);
        break;
    }
    for (NxU32 i = 0; i < count && i < MAX_SHAPES; ++i) {
        NxShape& shape = *found[i];
        if (!accepts(static_cast<ps3_name_collision::Body*>(shape.getActor().userData)))
            continue;
        bool overlaps = false;
        switch (_kind) {
        case OVERLAP_AABB: overlaps = shape.checkOverlapAABB(bounds); break;
        case OVERLAP_OBB: overlaps = shape.checkOverlapOBB(box); break;
        case OVERLAP_SPHERE: overlaps = shape.checkOverlapSphere(sphere); break;
        case OVERLAP_CAPSULE: overlaps = shape.checkOverlapCapsule(capsule); break;
        default:
            overlaps = shape.checkOverlapOBB(box) || shape.checkOverlapCapsule(left) ||
                       shape.checkOverlapCapsule(right);
            break;
        }
        if (!overlaps)
            continue;
        if (!out)
            return true;
        out->push_back(&shape);
    }
    return out && !out->empty();
}
