// One shape of a body from one model object and its template entry.
#include "physics/bodies/body_builder.h"

#include "physics/physicssettings.h"

#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void BodyBuilder::add_shape(kvl::Object3D& object, const ShapeTemplate& shape, kvl::Archive& cooked) {
    float mass = shape.mass;
    float density = shape.density;
    const PhysicsSettings* settings = PhysicsSettings::instance();
    float s = settings ? settings->skin_width() : 2.5f;
    if (shape.skin_width != -1.0f)
        s = shape.skin_width;
    // Ragdoll limbs sit close together: their shapes shrink by 2 cm.
    const char* body = body_name().c_str();
    if (body && std::strncmp(body, "rag", 3) == 0)
        s -= 2.0f;
    // The skin lies inside the shape, as its collision margin, not around
    // it: a shape is its model's surface plus the padding, so that resting
    // shapes meet where a player sees them touch and rays, sweeps, overlaps
    // and movers meet the models' own surfaces. A skin below 0 still shrinks
    // the shape by it.
    const float grow = std::min(s, 0.0f);

    if (shape.type != ShapeType::NONE && !object.is_a(kvl::Model::TYPE_ID)) {
        kvl::log_err << "[BodyBuilder] Object " << object.name().c_str()
                     << " is not a model. Cannot use it to create a body." << std::endl;
        return;
    }
    if (shape.type == ShapeType::NONE && mass <= 0.0f)
        return;

    const kvl::BoundingVolume& bounds = object.bounding_volume();
    const kvl::Vector3 half{std::max(((bounds.max.x - bounds.min.x) * 0.5f + shape.padding) * 0.01f, 0.01f),
                            std::max(((bounds.max.y - bounds.min.y) * 0.5f + shape.padding) * 0.01f, 0.01f),
                            std::max(((bounds.max.z - bounds.min.z) * 0.5f + shape.padding) * 0.01f, 0.01f)};
    Extent extent;
    extent.extent = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    extent.surface = 8.0f * (half.x * half.y + half.y * half.z + half.z * half.x);
    extent.volume = 8.0f * half.x * half.y * half.z;

    // The object's box in the body frame: the box of its eight corners.
    const kvl::Matrix4 pose = body_pose(object);
    kvl::Vector3 box_max{-1.0f, -1.0f, -1.0f};
    kvl::Vector3 box_min{1.0f, 1.0f, 1.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const kvl::Vector3 p = pose.transform_point({corner & 1 ? bounds.max.x : bounds.min.x,
                                                     corner & 2 ? bounds.max.y : bounds.min.y,
                                                     corner & 4 ? bounds.max.z : bounds.min.z});
        if (corner == 0) {
            box_min = box_max = p;
        } else {
            box_min = {std::min(box_min.x, p.x), std::min(box_min.y, p.y), std::min(box_min.z, p.z)};
            box_max = {std::max(box_max.x, p.x), std::max(box_max.y, p.y), std::max(box_max.z, p.z)};
        }
    }

    std::unique_ptr<NxShapeDesc> desc;
    switch (shape.type) {
    case ShapeType::NONE: desc = make_point(object, shape.padding, grow, extent); break;
    case ShapeType::SPHERE: desc = make_sphere(object, shape.padding, grow, extent); break;
    case ShapeType::BOX: desc = make_box(object, shape.padding, grow, extent); break;
    case ShapeType::CONVEX: desc = make_convex(object, shape.padding, grow, extent); break;
    case ShapeType::MESH: desc = make_mesh(object, shape.padding, s, extent, shape.two_sided, cooked); break;
    case ShapeType::CAPSULE: desc = make_capsule(object, shape.padding, grow, extent); break;
    default:
        kvl::throw_check_failure("engine/application/source/physics/builder", __LINE__, "0",
                                 "Unsupported collision shape");
    }
    if (!desc)
        return;
    // A flat model's box or capsule still has a millimetre either side of
    // its plane: the skin's thickness would stand it a skin above what a
    // player sees.
    if (grow == 0.0f) {
        const float thinnest = 0.001f;
        if (shape.type == ShapeType::BOX) {
            NxVec3& d = static_cast<NxBoxShapeDesc&>(*desc).dimensions;
            d = NxVec3(std::max(d.x, thinnest), std::max(d.y, thinnest), std::max(d.z, thinnest));
        } else if (shape.type == ShapeType::CAPSULE) {
            NxReal& radius = static_cast<NxCapsuleShapeDesc&>(*desc).radius;
            radius = std::max(radius, thinnest);
        }
    }

    desc->name = object.name().c_str();
    add_totals(extent, box_min, box_max);

    if (mass < 0.0f) {
        if (density <= 0.0f)
            density = 1000.0f;
        if (shape.shell > 0.0f)
            mass = shape.shell * extent.surface * density * 0.01f;
    }
    if (mass >= 0.0f) {
        desc->mass = mass;
    } else {
        mass = extent.volume * density;
        // A mesh has no volume of its own: its mass is given; the other kinds
        // get the density and the library weighs the real shape.
        if (shape.type == ShapeType::MESH)
            desc->mass = mass;
        else
            desc->density = density;
    }

    if (!desc->isValid()) {
        kvl::log_err << "[BodyBuilder] Could not create a valid shape from " << object.name().c_str() << " in "
                     << owner_name() << std::endl;
        return;
    }
    append(std::move(desc), object.name(), shape.start_enabled && shape.type != ShapeType::NONE, mass);
}
