#pragma once
// The record every body copies from its template, and the shape entries of a
// model's body node. The defaults of the damping, friction and restitution
// come from the physics settings in force when the template is made.
#include "world/slot_mask.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace body_flags {
inline constexpr uint32_t COLLIDES_WITH_MOVER = 0x1;
inline constexpr uint32_t PUSHED_BY_MOVER = 0x2;
inline constexpr uint32_t MINOR_BODY = 0x4;
inline constexpr uint32_t NO_COLLISION = 0x8;
inline constexpr uint32_t IGNORE_STATIC = 0x10;
inline constexpr uint32_t COLLISION_FORCE_FROM_MOVER = 0x20;
inline constexpr uint32_t GIVE_STANDING_VELOCITY = 0x40;
inline constexpr uint32_t GET_STANDING_WEIGHT = 0x80;
inline constexpr uint32_t SYNCHRONIZED = 0x100;
inline constexpr uint32_t COLLIDES_WITH_WHEELS = 0x200;
inline constexpr uint32_t NOVODEX_DISABLED = 0x400;
inline constexpr uint32_t NOVODEX_EXCLUSIVE = 0x800;
inline constexpr uint32_t ACTIVATE_ON_SPAWN = 0x1000;
inline constexpr uint32_t FINDABLE = 0x2000;
inline constexpr uint32_t EDITOR_ONLY = 0x4000;
inline constexpr uint32_t HARDWARE = 0x8000;
inline constexpr uint32_t POOLED = 0x10000;
inline constexpr uint32_t TWO_SIDED = 0x20000;
inline constexpr uint32_t COLLIDES_WITH_CLOTH = 0x40000;
inline constexpr uint32_t MOVER_CALLBACK = 0x80000;
inline constexpr uint32_t IGNORE_UNIT_PHYSICS = 0x100000;
inline constexpr uint32_t CAMERA_THICK = 0x200000;
inline constexpr uint32_t DEFAULTS = 0x1322;
} // namespace body_flags

enum class RayResponse : int32_t { BLOCK = 0, PASS = 1, IGNORE = 2 };

struct BodyTemplate {
    // Damping, friction and restitution from the settings, when there are any.
    BodyTemplate();

    // "mover" = "callback": the mover reports to the body and neither side
    // pushes the other.
    void apply_mover_mode();

    // Whether bodies of the two templates collide: always when either has no
    // group (-1); without "collides_with" sets exactly when the groups
    // differ; else when a set holds the other's group. A group outside 0 to
    // 31 is in no set.
    bool collides_with(const BodyTemplate& other) const;

    kvl::idstring name;
    int32_t collision_group = -1;
    uint32_t collides_with_mask = 0xFFFFFFFFu;
    bool has_collides_with = false;
    kvl::idstring collision_class;
    bool start_active = true;
    RayResponse ray = RayResponse::BLOCK;
    uint32_t ray_types = 3;
    int32_t material = 0;
    float water_density = 0.0f;
    float angular_damping = 0.1f;
    float linear_damping = 0.1f;
    float friction = 0.5f;
    float anisotropic_friction = 0.5f;
    kvl::Vector3 friction_direction{0.0f, 1.0f, 0.0f};
    float restitution = 0.4f;
    float wind_coefficient = 1.0f;
    kvl::idstring collision_effect;
    float collision_effect_filter = 0.0f;
    kvl::idstring collision_script_tag;
    float collision_script_filter = 0.0f;
    float collision_script_quiet_time = 0.0f;
    float collision_effect_quiet_time = 0.0f;
    SlotMask collision_script_slot_mask = SlotMask::all();
    SlotMask collision_effect_slot_mask = SlotMask::all();
    kvl::idstring enter_water_effect;
    float enter_water_effect_filter = 0.0f;
    kvl::idstring enter_water_script_tag;
    float enter_water_script_filter = 0.0f;
    kvl::idstring exit_water_effect;
    float exit_water_effect_filter = 0.0f;
    kvl::idstring exit_water_script_tag;
    float exit_water_script_filter = 0.0f;
    kvl::idstring activate_tag;
    kvl::idstring deactivate_tag;
    kvl::idstring on_collision;
    float filter_velocity = 0.0f;
    kvl::idstring audio_dampening_type;
    uint32_t flags = body_flags::DEFAULTS;
    kvl::idstring tag;
    float max_velocity = -1.0f;
    float max_angular_velocity = -1.0f;
    bool sweep = false;
    float sweep_velocity = 300.0f;
    bool has_walk_angle = false;
    float cos_walk_angle = 0.5f;
    float kick_velocity = 0.0f;
    int32_t solver_iteration_count = 4;
    float sleep_linear_velocity = -1.0f;
    float sleep_angular_velocity = -1.0f;
    float sleep_energy = -1.0f;
    bool has_sleep_energy = false;
    // 0 fixed, 1 editable, 2 keyframed, 3 dynamic.
    int32_t motion_type = 3;
};

enum class ShapeType : int32_t { NONE = 0, SPHERE = 1, BOX = 2, CONVEX = 3, MESH = 4, CAPSULE = 5 };

struct ShapeTemplate {
    ShapeType type = ShapeType::NONE;
    float mass = -1.0f;
    int32_t material = 0;
    float density = 0.0f; // filled when the shape is made
    float shell = 0.0f;
    kvl::idstring name;
    float padding = 0.0f;
    bool two_sided = false;
    float skin_width = -1.0f;
    bool start_enabled = true;
};
