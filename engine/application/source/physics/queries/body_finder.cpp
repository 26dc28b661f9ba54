#include "physics/queries/body_finder.h"

#include "physics/bodies/body.h"
#include "physics/queries/query_collectors.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d.h"

#include <algorithm>
#include <cmath>

namespace {

NxScene* finder_scene() {
    World* world = World::instance();
    PhysicsScene* scene = world ? world->physics_scene() : nullptr;
    return scene ? scene->scene() : nullptr;
}

kvl::Vector3 finder_min(const kvl::Vector3& a, const kvl::Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
kvl::Vector3 finder_max(const kvl::Vector3& a, const kvl::Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

} // namespace

float unit_bounding_radius(const Unit& unit) {
    const kvl::Object3D* root = unit.root_object();
    return root ? root->bounding_volume().radius : 0.0f;
}

kvl::Vector3 body_object_position(const ps3_name_collision::Body& body) {
    return body.object() ? body.object()->world_transform().translation() : kvl::Vector3();
}

BodyFinder::BodyFinder() {
    if (World* world = World::instance())
        _unit_manager = &world->unit_manager();
}

BodyFinder::~BodyFinder() = default;

void BodyFinder::set_sphere(const kvl::Vector3& centre, float radius) {
    _kind = FINDER_SPHERE;
    _point = centre;
    _radius = radius;
    _radius_squared = radius * radius;
}

void BodyFinder::set_axis(const kvl::Vector3& first, const kvl::Vector3& second, float radius) {
    _point = first;
    _end = second;
    _radius = radius;
    _radius_squared = radius * radius;
    _axis = kvl::normalized_or_zero(second - first);
    _length_squared = (second - first).lensqr();
}

void BodyFinder::set_cone(const kvl::Vector3& apex, const kvl::Vector3& base, float radius) {
    _kind = FINDER_CONE;
    set_axis(apex, base, radius);
}

void BodyFinder::set_cylinder(const kvl::Vector3& first, const kvl::Vector3& second, float radius) {
    _kind = FINDER_CYLINDER;
    set_axis(first, second, radius);
}

void BodyFinder::set_capsule(const kvl::Vector3& first, const kvl::Vector3& second, float radius) {
    _kind = FINDER_CAPSULE;
    set_axis(first, second, radius);
}

void BodyFinder::set_aabb(const kvl::Vector3& lower, const kvl::Vector3& upper) {
    _kind = FINDER_AABB;
    _box_min = lower;
    _box_max = upper;
}

void BodyFinder::set_box(const kvl::Matrix4& transform, const kvl::Vector3& half_extents) {
    _kind = FINDER_BOUNDING_VOLUME;
    _transform = transform;
    _inverse_transform = transform;
    _inverse_transform.invert();
    _volume = kvl::BoundingVolume();
    _volume.min = -half_extents;
    _volume.max = half_extents;
    _volume.flags = kvl::BoundingVolume::BOX_VALID;
}

void BodyFinder::set_object(const kvl::Object3D& object) {
    _kind = FINDER_BOUNDING_VOLUME;
    _volume = object.bounding_volume();
    _transform = object.world_transform();
    _inverse_transform = _transform;
    _inverse_transform.invert();
}

void BodyFinder::set_unit(const Unit& unit) {
    if (const kvl::Object3D* root = unit.root_object())
        set_object(*root);
    else
        _kind = FINDER_NONE;
}

void BodyFinder::set_frustum(const kvl::Vector3& apex, const std::array<kvl::Vector3, 4>& corners) {
    _kind = FINDER_FRUSTUM;
    _point = apex;
    _corners = corners;
}

void BodyFinder::set_camera_cone(const kvl::Camera& camera, const kvl::Vector3& p, float a, float b) {
    const kvl::Vector3 apex = camera.screen_to_world(p);
    const kvl::Vector3 base = camera.screen_to_world(p + kvl::Vector3(0, 0, b));
    const float radius = (camera.screen_to_world(p + kvl::Vector3(0, a, b)) - base).length();
    set_cone(apex, base, radius);
}

void BodyFinder::set_camera_frustum(const kvl::Camera& camera, const kvl::Vector3& p1, const kvl::Vector3& p2,
                                    float depth) {
    set_frustum(camera.screen_to_world((p1 + p2) * 0.5f),
                {camera.screen_to_world({p1.x, p1.y, depth}), camera.screen_to_world({p2.x, p1.y, depth}),
                 camera.screen_to_world({p1.x, p2.y, depth}), camera.screen_to_world({p2.x, p2.y, depth})});
}

bool BodyFinder::contains(const kvl::Vector3& p, float r) const {
    const kvl::Vector3 v = p - _point;
    const float f = kvl::dot(v, _axis);
    const kvl::Vector3 q = v - _axis * f;
    switch (_kind) {
    case FINDER_SPHERE: return v.lensqr() <= _radius_squared;
    case FINDER_CONE:
        return f > 0.0f && f * f < _length_squared && _radius_squared / _length_squared > q.lensqr() / (f * f);
    case FINDER_FRUSTUM: {
        static constexpr int pairs[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
        for (const auto& pair : pairs) {
            const kvl::Vector3 n = kvl::normalized_or_zero(
                kvl::cross(_corners[pair[1]] - _point, _corners[pair[0]] - _point));
            if (kvl::dot(n, p) > kvl::dot(n, _point))
                return false;
        }
        const kvl::Vector3 far = kvl::normalized_or_zero((_corners[0] + _corners[3]) * 0.5f - _point);
        return kvl::dot(far, p) <= kvl::dot(far, _corners[0]);
    }
    case FINDER_AABB:
        return p.x >= _box_min.x && p.y >= _box_min.y && p.z >= _box_min.z && p.x <= _box_max.x &&
               p.y <= _box_max.y && p.z <= _box_max.z;
    case FINDER_BOUNDING_VOLUME: {
        const kvl::Vector3 local = _inverse_transform.transform_point(p);
        if (_volume.flags & kvl::BoundingVolume::SPHERE_VALID)
            return local.length() <= _volume.radius;
        if (_volume.flags & kvl::BoundingVolume::BOX_VALID)
            return local.x >= _volume.min.x && local.y >= _volume.min.y && local.z >= _volume.min.z &&
                   local.x <= _volume.max.x && local.y <= _volume.max.y && local.z <= _volume.max.z;
        return true;
    }
    case FINDER_GROWN_SPHERE: return v.length() <= _radius + r;
    case FINDER_CAPSULE:
        if ((p - _point).lensqr() >= _length_squared)
            return (p - _end).lensqr() <= _radius_squared;
        if ((p - _end).lensqr() >= _length_squared)
            return v.lensqr() <= _radius_squared;
        return q.lensqr() <= _radius_squared;
    case FINDER_CYLINDER: return f > 0.0f && f * f < _length_squared && q.lensqr() < _radius_squared;
    case FINDER_BOX_ANY:
    case FINDER_ALL: return true;
    default: return false;
    }
}

void BodyFinder::query_physics(BodyCollector& collector) {
    NxScene* scene = finder_scene();
    if (!scene)
        return;
    kvl::Vector3 lo, hi;
    switch (_kind) {
    case FINDER_SPHERE:
    case FINDER_GROWN_SPHERE:
    case FINDER_BOX_ANY: {
        const kvl::Vector3 r(_radius, _radius, _radius);
        lo = _point - r;
        hi = _point + r;
        break;
    }
    case FINDER_CONE: {
        const kvl::Vector3 r(_radius, _radius, _radius);
        lo = finder_min(_point, _end - r);
        hi = finder_max(_point, _end + r);
        break;
    }
    case FINDER_FRUSTUM:
        lo = hi = _point;
        for (const kvl::Vector3& c : _corners) {
            lo = finder_min(lo, c);
            hi = finder_max(hi, c);
        }
        break;
    case FINDER_AABB:
        lo = _box_min;
        hi = _box_max;
        break;
    case FINDER_BOUNDING_VOLUME:
        if (_volume.flags == 0)
            return;
        if (_volume.flags & kvl::BoundingVolume::BOX_VALID) {
            for (int i = 0; i < 8; ++i) {
                const kvl::Vector3 corner = _transform.transform_point(
                    {i & 1 ? _volume.max.x : _volume.min.x, i & 2 ? _volume.max.y : _volume.min.y,
                     i & 4 ? _volume.max.z : _volume.min.z});
                lo = i ? finder_min(lo, corner) : corner;
                hi = i ? finder_max(hi, corner) : corner;
            }
        } else {
            const kvl::Vector3 r(_volume.radius, _volume.radius, _volume.radius);
            lo = _transform.translation() - r;
            hi = _transform.translation() + r;
        }
        break;
    case FINDER_CAPSULE:
    case FINDER_CYLINDER: {
        const kvl::Vector3 r(_radius, _radius, _radius);
        lo = finder_min(_point - r, _end - r);
        hi = finder_max(_point + r, _end + r);
        break;
    }
    case FINDER_ALL: {
        NxActor** actors = scene->getActors();
        for (NxU32 i = 0, n = scene->getNbActors(); i < n; ++i)
            if (auto* body = static_cast<ps3_name_collision::Body*>(actors[i]->userData))
                collector.collect(body);
        collector.end_of_query(false);
        return;
    }
    default: return;
    }
    NxBounds3 bounds;
    bounds.set(NxVec3(lo.x * 0.01f, lo.y * 0.01f, lo.z * 0.01f), NxVec3(hi.x * 0.01f, hi.y * 0.01f, hi.z * 0.01f));
    FindPhysicsReporter reporter(&collector, FindPhysicsReporter::BODIES);
    scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, 0, nullptr, &reporter, 0xFFFFFFFFu, nullptr, false);
    collector.end_of_query(false);
}

void BodyFinder::walk_units(UnitCollector& collector) {
    if (!_unit_manager)
        return;
    if (_include_disabled)
        _unit_manager->get_units(collector, _slot_mask);
    else
        _unit_manager->get_enabled_units(collector, _slot_mask);
}

void BodyFinder::find_bodies(BodyCollector& collector) {
    if (_kind == FINDER_NONE)
        return;
    BodyFinderBodyCollector test(&collector, *this);
    if (_force_slot) {
        ExtractBodiesCollector extract(&test, *this);
        walk_units(extract);
    } else {
        query_physics(test);
    }
}

void BodyFinder::find_units(UnitCollector& collector) {
    if (_kind == FINDER_NONE)
        return;
    if (_force_physics) {
        UnitsFromBodiesCollector units(&collector, *this);
        query_physics(units);
    } else {
        BodyFinderUnitCollector test(&collector, false, *this);
        walk_units(test);
    }
}

void BodyFinder::find_units_quick(UnitCollector& collector) {
    if (_kind == FINDER_NONE)
        return;
    BodyFinderUnitCollector test(&collector, true, *this);
    walk_units(test);
}

void BodyFinder::find_bodies_sorted(BodyCollector& collector) {
    SortCollector<ps3_name_collision::Body*> sort(&collector, &_point);
    find_bodies(sort);
}

void BodyFinder::find_units_sorted(UnitCollector& collector) {
    SortCollector<Unit*> sort(&collector, &_point);
    find_units(sort);
}

void BodyFinder::find_units_quick_sorted(UnitCollector& collector) {
    SortCollector<Unit*> sort(&collector, &_point);
    find_units_quick(sort);
}

void BodyFinder::find_bodies_at_point(const kvl::Vector3& point, BodyCollector& collector) {
    if (NxScene* scene = finder_scene()) {
        const NxVec3 at(point.x * 0.01f, point.y * 0.01f, point.z * 0.01f);
        // The scene finds nothing in a box of no size: a millimetre box
        // stands for the point.
        const NxVec3 half(0.0005f, 0.0005f, 0.0005f);
        NxBounds3 bounds;
        bounds.set(at - half, at + half);
        FindPhysicsReporter reporter(&collector, FindPhysicsReporter::PHANTOMS);
        scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, 0, nullptr, &reporter, 0xFFFFFFFFu, nullptr, false);
    }
    collector.end_of_query(false);
}
