#pragma once
// Which bodies or units lie in a volume: a sphere, cone, cylinder, capsule,
// box, oriented box, an object's or unit's bounding volume, or a cone or
// frustum seen through a camera. Candidates come from the physics scene (a
// box query, then a test of each body) or from the unit manager's slot
// lists. Centimetres; the scene gets metres.
#include "world/slot_mask.h"

#include "korvelx/collections/collector.h"
#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <array>
#include <cstdint>

class Unit;
class UnitManager;
namespace kvl {
class Camera;
class Object3D;
} // namespace kvl
namespace ps3_name_collision {
class Body;
}

enum BodyFinderShape : int32_t {
    FINDER_NONE = 0,
    FINDER_SPHERE = 1,
    FINDER_CONE = 2,
    FINDER_FRUSTUM = 3,
    FINDER_AABB = 4,
    FINDER_BOUNDING_VOLUME = 5,
    FINDER_GROWN_SPHERE = 6,
    FINDER_CAPSULE = 7,
    FINDER_CYLINDER = 8,
    FINDER_BOX_ANY = 9,
    FINDER_ALL = 10,
};

class BodyFinder {
public:
    using BodyCollector = kvl::Collector<ps3_name_collision::Body*>;
    using UnitCollector = kvl::Collector<Unit*>;

    BodyFinder();
    ~BodyFinder();

    void set_sphere(const kvl::Vector3& centre, float radius);
    void set_cone(const kvl::Vector3& apex, const kvl::Vector3& base, float radius);
    void set_cylinder(const kvl::Vector3& first, const kvl::Vector3& second, float radius);
    void set_capsule(const kvl::Vector3& first, const kvl::Vector3& second, float radius);
    void set_aabb(const kvl::Vector3& lower, const kvl::Vector3& upper);
    // Rows 0 to 2 unit axes, row 3 the centre; half extents along them.
    void set_box(const kvl::Matrix4& transform, const kvl::Vector3& half_extents);
    void set_object(const kvl::Object3D& object);
    // The unit's root object; nothing is found for a unit without one.
    void set_unit(const Unit& unit);
    void set_frustum(const kvl::Vector3& apex, const std::array<kvl::Vector3, 4>& corners);
    void set_camera_cone(const kvl::Camera& camera, const kvl::Vector3& point, float a, float b);
    void set_camera_frustum(const kvl::Camera& camera, const kvl::Vector3& p1, const kvl::Vector3& p2, float depth);

    // Fills the finder from the script arguments first to last.
    void intersect(lua_State* L, int first, int last);

    bool contains(const kvl::Vector3& point, float radius) const;
    bool intersects_body(const ps3_name_collision::Body& body) const;

    void find_bodies(BodyCollector& collector);
    void find_units(UnitCollector& collector);
    void find_units_quick(UnitCollector& collector);
    // The same, nearest to the finder's point first.
    void find_bodies_sorted(BodyCollector& collector);
    void find_units_sorted(UnitCollector& collector);
    void find_units_quick_sorted(UnitCollector& collector);
    // Every body whose scene box meets the volume's world box.
    void query_physics(BodyCollector& collector);
    // Phantom bodies whose shapes' boxes hold the point.
    void find_bodies_at_point(const kvl::Vector3& point, BodyCollector& collector);

    UnitManager* _unit_manager = nullptr;
    SlotMask _slot_mask = SlotMask::all();
    Unit* _ignore_unit = nullptr;
    int32_t _kind = FINDER_NONE;
    kvl::Vector3 _point;
    float _radius = 0.0f;
    kvl::Vector3 _end;
    std::array<kvl::Vector3, 4> _corners{};
    kvl::Vector3 _box_max{-1.0f, -1.0f, -1.0f};
    kvl::Vector3 _box_min{1.0f, 1.0f, 1.0f};
    kvl::BoundingVolume _volume;
    float _radius_squared = 0.0f;
    kvl::Vector3 _axis;
    float _length_squared = 0.0f;
    kvl::Matrix4 _transform;
    kvl::Matrix4 _inverse_transform;
    bool _force_physics = false;
    bool _force_slot = false;
    bool _intersect = false;
    bool _include_disabled = false;

private:
    void set_axis(const kvl::Vector3& first, const kvl::Vector3& second, float radius);
    void walk_units(UnitCollector& collector);
};

// A unit's reach: the bounding radius of its root object, 0 without one.
float unit_bounding_radius(const Unit& unit);
// Where a body is: the world position of its object.
kvl::Vector3 body_object_position(const ps3_name_collision::Body& body);
