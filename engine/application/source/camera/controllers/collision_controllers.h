#pragma once
// The collision-keeping controllers: placed after the controllers that say
// where the camera would like to be, they keep it out of walls and keep its
// view of the target free, casting and sweeping against the physics scene.
#include "camera/camera_physics.h"
#include "camera/controllers/placement_controllers.h"

#include "world/slot_mask.h"

#include <cstdint>
#include <string>
#include <vector>

namespace target_camera {

// A debug line a controller remembers from its last update.
struct CameraDebugLine {
    kvl::Vector3 from;
    kvl::Vector3 to;
    uint32_t colour = 0;
    bool shown = false;
};

// Casts from the reference point towards the wanted position and pulls the
// camera in front of the first obstacle.
class NonPenetrationController : public ClonedController<NonPenetrationController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;
    void debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) override;

    float source_height = 0.0f;
    float extra_cast = 4.0f;
    float indent = 1.0f;
    float sphere_cast_radius = 5.0f;
    bool planar_cast = true;
    // Until "ray_type_mask" sets them: the "camera" type, none excluded.
    // The list is turned into masks once the physics settings exist.
    bool ray_types_set = false;
    bool ray_types_resolved = false;
    std::string ray_type_list;
    uint32_t ray_types = 0;
    uint32_t excluded_ray_types = 0;
    SlotMask slots = SlotMask::all();
    kvl::Vector3 penetration_offset;
    kvl::Vector3 normal_offset;
    CameraDebugLine vertical_line;
    CameraDebugLine main_line;
};

// Sweeps a thin capsule from the target along the line of sight, stretched
// over the camera's movement this frame; pulls the camera towards the target
// in front of the nearest obstacle, never nearer than min_r.
class ClearMovementAreaController : public ClonedController<ClearMovementAreaController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    void activate() override { started = false; }
    void deactivate() override { started = false; }

    float min_r = 100.0f;
    bool started = false;
    CameraIgnoreLists ignore;
};

// Sweeps a small sphere from an anchor near the reference towards the wanted
// position; puts the camera 15 in front of the facing hit nearest to it.
class CollisionRepellentController : public ClonedController<CollisionRepellentController> {
public:
    CollisionRepellentController() { candidates.reserve(CAMERA_SWEEP_HITS); }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    int32_t hit_count = 0;
    CameraSweepHits hits{};
    std::vector<kvl::Vector3> candidates;
    kvl::Vector3 additional_offset;
    CameraIgnoreLists ignore;
};

// Reads the name lists "ignore_units" and "ignore_unit_types" of a node or a
// "set_parameter" value; false for other names.
void configure_ignore_lists(const kvl::XMLNode& node, CameraIgnoreLists& lists);
bool set_ignore_list(kvl::idstring parameter, lua_State* L, int index, CameraIgnoreLists& lists);

} // namespace target_camera
