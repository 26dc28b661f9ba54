#include "culling/cullable_object.h"

#include "culling/culling_group.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/nice.h"

namespace culling_manager {

namespace {

bool nice3(const float v[3]) { return kvl::nice(v[0]) && kvl::nice(v[1]) && kvl::nice(v[2]); }

} // namespace

CullableObject::CullableObject(kvl::RenderableObject3D* object, Group* group, bool use_group_bounds, bool lit,
                               bool has_nested_set)
    : object(object), group(group), use_group_bounds(use_group_bounds), has_nested_set(has_nested_set),
      is_lod(object->is_a(LOD_RENDERABLE_TYPE_ID)), lit(lit) {
    publisher()->add_subscriber(this);
    tm = object->world_transform();
    if (use_group_bounds)
        set_bounds(group->bounds());
    else
        set_bounds(object->bounding_volume());
}

CullableObject::CullableObject(const CullableObject& other)
    : kvl::EventSubscriber(other), tm(other.tm), bv(other.bv), object(other.object), group(other.group),
      stamp(other.stamp), use_group_bounds(other.use_group_bounds), has_nested_set(other.has_nested_set),
      is_lod(other.is_lod), lit(other.lit) {
    publisher()->replace_subscriber(this, const_cast<CullableObject*>(&other));
}

CullableObject& CullableObject::operator=(const CullableObject& other) {
    if (this == &other)
        return *this;
    // The overwritten entry's object no longer reaches this place.
    publisher()->remove_subscriber(this);
    tm = other.tm;
    bv = other.bv;
    object = other.object;
    group = other.group;
    stamp = other.stamp;
    use_group_bounds = other.use_group_bounds;
    has_nested_set = other.has_nested_set;
    is_lod = other.is_lod;
    lit = other.lit;
    publisher()->replace_subscriber(this, const_cast<CullableObject*>(&other));
    return *this;
}

CullableObject::~CullableObject() {
    if (s_unsubscribe)
        publisher()->remove_subscriber(this);
}

kvl::EventPublisher* CullableObject::publisher() const { return static_cast<kvl::Renderable*>(object); }

void CullableObject::set_bounds(const CullingBounds& bounds) {
    bv = bounds;
    --stamp;
}

void CullableObject::set_bounds(const kvl::BoundingVolume& bounds) {
    CullingBounds copy;
    copy.box_min[0] = bounds.min.x;
    copy.box_min[1] = bounds.min.y;
    copy.box_min[2] = bounds.min.z;
    copy.box_max[0] = bounds.max.x;
    copy.box_max[1] = bounds.max.y;
    copy.box_max[2] = bounds.max.z;
    copy.radius = bounds.radius;
    copy.flags = bounds.flags;
    set_bounds(copy);
}

void CullableObject::on_event(kvl::EventPublisher*, uint32_t code) {
    if (!object->is_a(kvl::RenderableObject3D::TYPE_ID))
        kvl::throw_check_failure("cullingmanager", 28, "object->is_type(kvl::RenderableObject3D::TYPE_ID)",
                                 "object != RenderableObject3D");
    if (!kvl::nice(tm))
        kvl::throw_check_failure("cullingmanager", 29, "nice(tm)", "!nice(tm)");
    if (!nice3(bv.box_max))
        kvl::throw_check_failure("cullingmanager", 30, "nice(bv.box_max)", "!nice(bv.box_max)");
    if (!nice3(bv.box_min))
        kvl::throw_check_failure("cullingmanager", 31, "nice(bv.box_min)", "!nice(bv.box_min)");

    if (code == kvl::EventPublisher::EVENT_TRANSFORM) {
        tm = object->world_transform();
    } else if (code == kvl::EventPublisher::EVENT_BOUNDS) {
        if (use_group_bounds) {
            --stamp;
        } else {
            set_bounds(object->bounding_volume());
        }
    }
}

} // namespace culling_manager
