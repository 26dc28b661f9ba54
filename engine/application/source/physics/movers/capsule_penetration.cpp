// How far the capsule mover penetrates what it overlaps, and how it gets
// out: the per-step test that pushes the step's target out and finds floor
// contact, the push-out pass of find_free_position, the penetration of a
// body's own capsule, and the geometry of each kind of shape.
#include "physics/bodies/body.h"
#include "physics/movers/default_physx_mover.h"
#include "physics/scene.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
namespace penetration_detail {

using kvl::Vector3;

Vector3 cm(const NxVec3& v) { return Vector3(v.x, v.y, v.z) * 100.0f; }

bool static_body(const ps3_name_collision::Body& body) {
    return body.motion() == ps3_name_collision::Body::FIXED || body.body_template().motion_type == 1;
}

// The point of segment ab nearest to c.
Vector3 nearest_on_segment(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 ab = b - a;
    const float len2 = ab.lensqr();
    if (len2 < 1e-12f)
        return a;
    const float t = std::clamp(kvl::dot(c - a, ab) / len2, 0.0f, 1.0f);
    return a + ab * t;
}

// The nearest points of two segments; parallel overlapping segments meet
// in the middle of their overlap.
void nearest_between_segments(const Vector3& p1, const Vector3& q1, const Vector3& p2, const Vector3& q2, Vector3& c1,
                              Vector3& c2) {
    const Vector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = d1.lensqr(), e = d2.lensqr(), f = kvl::dot(d2, r);
    constexpr float tiny = 1e-12f;
    if (a <= tiny && e <= tiny) {
        c1 = p1, c2 = p2;
        return;
    }
    if (a <= tiny) {
        c1 = p1;
        c2 = nearest_on_segment(p2, q2, p1);
        return;
    }
    const float c = kvl::dot(d1, r);
    if (e <= tiny) {
        c2 = p2;
        c1 = nearest_on_segment(p1, q1, p2);
        return;
    }
    const float b = kvl::dot(d1, d2);
    const float denom = a * e - b * b;
    if (denom <= 1e-9f * a * e) {
        // Parallel: the middle of the overlap of the second segment's
        // projection onto the first.
        const float t0 = std::clamp(kvl::dot(p2 - p1, d1) / a, 0.0f, 1.0f);
        const float t1 = std::clamp(kvl::dot(q2 - p1, d1) / a, 0.0f, 1.0f);
        c1 = p1 + d1 * ((t0 + t1) / 2.0f);
        c2 = nearest_on_segment(p2, q2, c1);
        return;
    }
    float s = std::clamp((b * f - c * e) / denom, 0.0f, 1.0f);
    float t = (b * s + f) / e;
    if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
}

// Two spheres swept along segments: from the first into the second.
Vector3 round_push(const Vector3& q, const Vector3& q2, float r_sum) {
    const Vector3 gap = q2 - q;
    const float delta = gap.length();
    if (!(r_sum > delta))
        return {0.0f, 0.0f, 0.0f};
    const Vector3 dir = delta < 0.0001f ? Vector3(0.0f, 0.0f, 0.0f) : gap / delta;
    return dir * (r_sum - delta);
}

Vector3 box_penetration(const NxBoxShape& box, const Vector3& a, const Vector3& b, float r) {
    NxBox world;
    box.getWorldOBB(world);
    const Vector3 o = cm(world.center);
    const Vector3 e[3] = {Vector3(world.rot.getColumn(0).x, world.rot.getColumn(0).y, world.rot.getColumn(0).z),
                          Vector3(world.rot.getColumn(1).x, world.rot.getColumn(1).y, world.rot.getColumn(1).z),
                          Vector3(world.rot.getColumn(2).x, world.rot.getColumn(2).y, world.rot.getColumn(2).z)};
    const float h[3] = {world.extents.x * 100.0f, world.extents.y * 100.0f, world.extents.z * 100.0f};
    const Vector3 m = (a + b) / 2.0f;
    std::vector<Vector3> axes{e[0], e[1], e[2]};
    if (a != b)
        axes.push_back(kvl::normalized_or_zero(b - a));
    if (o != m)
        axes.push_back(kvl::normalized_or_zero(o - m));
    Vector3 best{0.0f, 0.0f, 0.0f};
    float best_length = FLT_MAX;
    for (const Vector3& n : axes) {
        if (n.lensqr() == 0.0f)
            continue;
        const float reach = std::fabs(kvl::dot(n, e[0])) * h[0] + std::fabs(kvl::dot(n, e[1])) * h[1] +
                            std::fabs(kvl::dot(n, e[2])) * h[2];
        const float capsule = std::fabs(kvl::dot(n, (b - a) / 2.0f)) + r;
        const float no = kvl::dot(n, o), nm = kvl::dot(n, m);
        const Vector3 push = no < nm ? n * std::max(reach + no - (nm - capsule), 0.0f)
                                     : -n * std::max(capsule + nm - (no - reach), 0.0f);
        const float length = push.length();
        if (length < best_length) {
            best_length = length;
            best = push;
        }
    }
    return -best;
}

Vector3 convex_penetration(const NxConvexShape& shape, const Vector3& a, const Vector3& b, float r) {
    const NxConvexMesh& mesh = shape.getConvexMesh();
    const void* indices = mesh.getBase(0, NX_ARRAY_TRIANGLES);
    const auto* vertices = static_cast<const NxVec3*>(mesh.getBase(0, NX_ARRAY_VERTICES));
    if (!indices || !vertices)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "indices && vertices", "");
    const NxInternalFormat format = mesh.getFormat(0, NX_ARRAY_TRIANGLES);
    const NxU32 stride = mesh.getStride(0, NX_ARRAY_TRIANGLES);
    if (format != NX_FORMAT_SHORT && format != NX_FORMAT_INT)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__,
                                 "index_format == NX_FORMAT_SHORT || index_format == NX_FORMAT_INT", "");
    if (format == NX_FORMAT_SHORT && stride != 2 * 3)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "index_format != NX_FORMAT_SHORT || triangle_stride == 2*3",
                                 "");
    if (format == NX_FORMAT_INT && stride != 4 * 3)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "index_format != NX_FORMAT_INT || triangle_stride == 4*3",
                                 "");
    const NxU32 vertex_count = mesh.getCount(0, NX_ARRAY_VERTICES);
    const NxMat34 pose = shape.getGlobalPose();
    Vector3 best{0.0f, 0.0f, 0.0f};
    float best_length = FLT_MAX;
    for (NxU32 t = 0; t < mesh.getCount(0, NX_ARRAY_TRIANGLES); ++t) {
        NxU32 k[3];
        for (int j = 0; j < 3; ++j)
            k[j] = format == NX_FORMAT_SHORT ? static_cast<const NxU16*>(indices)[t * 3 + j]
                                             : static_cast<const NxU32*>(indices)[t * 3 + j];
        if (k[0] >= vertex_count || k[1] >= vertex_count || k[2] >= vertex_count)
            continue;
        const Vector3 c0 = cm(pose * vertices[k[0]]), c1 = cm(pose * vertices[k[1]]), c2 = cm(pose * vertices[k[2]]);
        const Vector3 n = kvl::normalized_or_zero(kvl::cross(c1 - c0, c2 - c0));
        const float g = std::min(kvl::dot(n, a), kvl::dot(n, b)) - r;
        const float top = std::max({kvl::dot(n, c0), kvl::dot(n, c1), kvl::dot(n, c2)});
        const Vector3 push = g <= top ? n * (top - g) : Vector3(0.0f, 0.0f, 0.0f);
        const float length = push.length();
        if (length < best_length) {
            best_length = length;
            best = push;
        }
    }
    return -best;
}

Vector3 mesh_penetration(const NxTriangleMeshShape& shape, const Vector3& a, const Vector3& b, float r) {
    NxBounds3 bounds;
    const Vector3 lo{std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r};
    const Vector3 hi{std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r};
    bounds.set({lo.x * 0.01f, lo.y * 0.01f, lo.z * 0.01f}, {hi.x * 0.01f, hi.y * 0.01f, hi.z * 0.01f});
    std::vector<NxU32> triangles;
    shape.overlapAABBTriangles(bounds, triangles);
    const NxTriangleMesh& mesh = shape.getTriangleMesh();
    const auto* vertices = static_cast<const NxVec3*>(mesh.getBase(0, NX_ARRAY_VERTICES));
    const auto* indices = static_cast<const NxU16*>(mesh.getBase(0, NX_ARRAY_TRIANGLES));
    const NxMat34 pose = shape.getGlobalPose();
    Vector3 sum{0.0f, 0.0f, 0.0f};
    for (const NxU32 t : triangles) {
        const Vector3 k0 = cm(pose * vertices[indices[t * 3]]), k1 = cm(pose * vertices[indices[t * 3 + 1]]),
                      k2 = cm(pose * vertices[indices[t * 3 + 2]]);
        combine_push(sum, capsule_triangle_push(a, b, r, k0, k1, k2, 0.0f));
    }
    return -sum;
}

// Shapes known only by their bounds: the shortest of six pushes out of the
// box, refined by halving against the shape's own overlap test.
Vector3 bounds_penetration(const NxShape& shape, const Vector3& a, const Vector3& b, float r, bool standing) {
    NxBounds3 bounds;
    shape.getWorldBounds(bounds);
    const Vector3 lo = cm(bounds.min), hi = cm(bounds.max);
    struct Candidate {
        Vector3 dir;
        float length;
        bool usable;
    };
    const Candidate candidates[6] = {
        {{-1, 0, 0}, a.x - lo.x + r, true},  {{1, 0, 0}, hi.x - a.x + r, true},
        {{0, -1, 0}, a.y - lo.y + r, true},  {{0, 1, 0}, hi.y - a.y + r, true},
        {{0, 0, -1}, b.z - lo.z + r, !standing}, {{0, 0, 1}, hi.z - a.z + r, true}};
    int chosen = -1;
    for (int i = 0; i < 6; ++i) {
        if (!candidates[i].usable)
            continue;
        bool shortest = true;
        for (int j = i + 1; j < 6; ++j)
            if (candidates[j].usable && !(candidates[i].length < candidates[j].length))
                shortest = false;
        if (shortest) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0)
        return {0.0f, 0.0f, 0.0f};
    const Vector3 dir = candidates[chosen].dir;
    float length = candidates[chosen].length;
    if (length > 0.1f) {
        float low = 0.0f, high = length;
        while (high - low > 0.1f) {
            const float mid = (low + high) / 2.0f;
            const Vector3 sa = (a + dir * mid) * 0.01f, sb = (b + dir * mid) * 0.01f;
            if (shape.checkOverlapCapsule(NxCapsule({sa.x, sa.y, sa.z}, {sb.x, sb.y, sb.z}, r * 0.01f)))
                low = mid;
            else
                high = mid;
        }
        length = high;
    }
    return -(dir * length);
}

} // namespace penetration_detail
} // namespace

void combine_push(kvl::Vector3& sum, const kvl::Vector3& v) {
    const float len2 = v.lensqr();
    const float along = kvl::dot(v, sum);
    if (len2 > along)
        sum += v * (1.0f - along / len2);
}

bool apply_push(const kvl::Vector3& p, kvl::Vector3& target, const kvl::Vector3& push) {
    const float length = push.length();
    const kvl::Vector3 longer = length >= 0.0001f ? push * ((length + 0.1f) / length) : kvl::Vector3(0, 0, 0);
    const kvl::Vector3 d = target - p;
    const float k = longer.lensqr();
    const float m = kvl::dot(longer, d);
    if (!(k > m))
        return false;
    target = p + d + longer * (1.0f - m / k);
    return true;
}

kvl::Vector3 capsule_triangle_push(const kvl::Vector3& a, const kvl::Vector3& b, float r, const kvl::Vector3& k0,
                                   const kvl::Vector3& k1, const kvl::Vector3& k2, float threshold) {
    using kvl::Vector3;
    const Vector3 k[3] = {k0, k1, k2};
    const Vector3 axis = kvl::normalized_or_zero(b - a);
    const Vector3 normal = kvl::normalized_or_zero(kvl::cross(k1 - k0, k2 - k0));
    std::vector<Vector3> axes{normal, axis};
    for (int i = 0; i < 3; ++i) {
        const Vector3 edge = k[(i + 1) % 3] - k[i];
        axes.push_back(kvl::normalized_or_zero(kvl::cross(edge, normal)));
        const Vector3 off = k[i] - a;
        axes.push_back(kvl::normalized_or_zero(off - axis * kvl::dot(off, axis)));
        axes.push_back(kvl::normalized_or_zero(k[i] - a));
        axes.push_back(kvl::normalized_or_zero(k[i] - b));
    }
    Vector3 best_dir{0.0f, 0.0f, 0.0f};
    float best = FLT_MAX;
    for (const Vector3& n : axes) {
        if (n.lensqr() == 0.0f)
            continue;
        const float ca = kvl::dot(n, a), cb = kvl::dot(n, b);
        const float cmin = std::min(ca, cb) - r, cmax = std::max(ca, cb) + r;
        const float t0 = kvl::dot(n, k0), t1 = kvl::dot(n, k1), t2 = kvl::dot(n, k2);
        const float tmin = std::min({t0, t1, t2}), tmax = std::max({t0, t1, t2});
        if (cmax < tmin || tmax < cmin)
            return {0.0f, 0.0f, 0.0f};
        const float up = tmax - cmin, down = cmax - tmin;
        const float depth = std::min(up, down);
        if (depth < best) {
            best = depth;
            best_dir = up <= down ? n : -n;
            if (best <= threshold)
                break;
        }
    }
    // The push that moves the capsule out of the triangle.
    return best == FLT_MAX ? Vector3(0.0f, 0.0f, 0.0f) : best_dir * best;
}

kvl::Vector3 capsule_penetration(const NxShape& shape, const NxCapsule& capsule, bool standing) {
    using namespace penetration_detail;
    const Vector3 a = cm(capsule.p0), b = cm(capsule.p1);
    const float r = capsule.radius * 100.0f;
    NxShape& any = const_cast<NxShape&>(shape);
    if (const NxSphereShape* sphere = any.isSphere()) {
        NxSphere world;
        sphere->getWorldSphere(world);
        const Vector3 c = cm(world.center);
        return round_push(nearest_on_segment(a, b, c), c, r + world.radius * 100.0f);
    }
    if (const NxCapsuleShape* other = any.isCapsule()) {
        NxCapsule world;
        other->getWorldCapsule(world);
        Vector3 q, q2;
        nearest_between_segments(a, b, cm(world.p0), cm(world.p1), q, q2);
        return round_push(q, q2, r + world.radius * 100.0f);
    }
    if (const NxBoxShape* box = any.isBox())
        return box_penetration(*box, a, b, r);
    if (const NxConvexShape* convex = any.isConvexMesh())
        return convex_penetration(*convex, a, b, r);
    if (const NxTriangleMeshShape* mesh = any.isTriangleMesh())
        return mesh_penetration(*mesh, a, b, r);
    return bounds_penetration(shape, a, b, r, standing);
}

bool DefaultPhysXMover::penetration_test(kvl::Vector3& p, kvl::Vector3& target) {
    using ps3_name_collision::Body;
    if (_disable_penetration_check)
        return false;
    _floor_contact = false;
    PhysicsScene* scene = physics_scene();
    if (!scene || !scene->scene())
        return false;
    NxGroupsMask mask;
    mask.bits0 = 2;
    const NxCapsule capsule = capsule_at(p);
    if (!scene->scene()->checkOverlapCapsule(capsule, NX_ALL_SHAPES, 0xFFFFFFFFu, &mask)) {
        _last_free_position = p;
        return false;
    }
    NxShape* shapes[100];
    NxU32 count =
        scene->scene()->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 100, shapes, nullptr, 0xFFFFFFFFu, &mask, true);
    bool static_overlap = false;
    for (NxU32 i = 0; i < count; ++i)
        if (const Body* body = static_cast<Body*>(shapes[i]->getActor().userData))
            static_overlap = static_overlap || penetration_detail::static_body(*body);
    if (!static_overlap) {
        _last_free_position = p;
        count = std::min<NxU32>(count, 20);
    }
    bool pushed = false;
    for (NxU32 i = 0; i < count; ++i) {
        Body* body = static_cast<Body*>(shapes[i]->getActor().userData);
        if (!body)
            continue;
        const bool fixed = penetration_detail::static_body(*body);
        if (static_overlap && !fixed) {
            _touched_bodies.insert(body);
            continue;
        }
        kvl::Vector3 push = -capsule_penetration(*shapes[i], capsule, standing());
        const kvl::Vector3 dir = push.length() < 0.0001f ? kvl::Vector3(0, 0, 0) : push / push.length();
        body->on_mover_contact({_unit, _position + kvl::Vector3(0.0f, 0.0f, _height / 2.0f + _radius), dir,
                                _velocity, sampled_velocity()});
        if (body->body_template().flags & body_flags::MOVER_CALLBACK)
            continue;
        const float f = body->body_template().has_walk_angle ? body->body_template().cos_walk_angle : _floor_cos;
        if (dir.z > f) {
            _floor_contact = true;
            _standing_body.set(body);
            SweepHit ground;
            ground.hit = true;
            ground.body = body;
            ground.point = p + push;
            ground.position = p;
            take_surface_velocity(ground);
            push.x = 0.0f;
            push.y = 0.0f;
        }
        // A standing mover is not pushed down into its ground.
        if (_standing && -dir.z > _standing_normal.z)
            push -= _standing_normal * kvl::dot(_standing_normal, push);
        if (!fixed)
            _touched_bodies.insert(body);
        if (!pushed)
            pushed = apply_push(p, target, push);
    }
    if (static_overlap && _last_free_position.z < FLT_MAX)
        p = _last_free_position;
    return pushed;
}

bool DefaultPhysXMover::depenetrate(const kvl::Vector3& p, kvl::Vector3& target) {
    using ps3_name_collision::Body;
    PhysicsScene* scene = physics_scene();
    if (!scene || !scene->scene())
        return false;
    NxGroupsMask mask;
    mask.bits0 = 2;
    const NxCapsule capsule = capsule_at(p);
    if (!scene->scene()->checkOverlapCapsule(capsule, NX_ALL_SHAPES, 0xFFFFFFFFu, &mask))
        return false;
    NxShape* shapes[100];
    const NxU32 count = std::min<NxU32>(
        scene->scene()->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 100, shapes, nullptr, 0xFFFFFFFFu, &mask, true),
        20);
    bool moved = false;
    for (NxU32 i = 0; i < count; ++i) {
        const Body* body = static_cast<Body*>(shapes[i]->getActor().userData);
        if (!body || (body->body_template().flags & body_flags::MOVER_CALLBACK))
            continue;
        if (apply_push(p, target, -capsule_penetration(*shapes[i], capsule, standing())))
            moved = true;
    }
    return moved;
}

bool DefaultPhysXMover::find_free_position(float max_distance, kvl::Vector3& out) {
    out = _position;
    kvl::Vector3 current = _position, candidate = _position;
    for (int i = 0; i < 4; ++i) {
        if (!depenetrate(current, candidate)) {
            out = candidate;
            return true;
        }
        if ((candidate - _position).length() > max_distance)
            return false;
        current = candidate;
    }
    return false;
}

kvl::Vector3 DefaultPhysXMover::body_penetration(ps3_name_collision::Body* body) {
    using ps3_name_collision::Body;
    PhysicsScene* scene = physics_scene();
    if (!body || !body->actor() || body->actor()->getNbShapes() != 1 || !scene || !scene->scene())
        return {0.0f, 0.0f, 0.0f};
    NxShape* own = body->actor()->getShapes()[0];
    NxCapsule capsule;
    if (NxSphereShape* sphere = own->isSphere()) {
        NxSphere world;
        sphere->getWorldSphere(world);
        capsule = NxCapsule(world.center, world.center, world.radius);
    } else if (NxCapsuleShape* round = own->isCapsule()) {
        round->getWorldCapsule(capsule);
    } else {
        return {0.0f, 0.0f, 0.0f};
    }
    NxShape* shapes[100];
    const NxU32 count = std::min<NxU32>(
        scene->scene()->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 20, shapes, nullptr, 0xFFFFFFFFu, nullptr, true),
        20);
    kvl::Vector3 sum{0.0f, 0.0f, 0.0f};
    for (NxU32 i = 0; i < count; ++i)
        if (shapes[i] != own && shapes[i]->getActor().userData)
            combine_push(sum, -capsule_penetration(*shapes[i], capsule, standing()));
    return sum;
}
