// How one node's attributes change a body template.
#include "physics/physicssettings.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace body_template_reading {

struct Reader {
    const kvl::XMLNode& node;
    const std::string& file;

    const std::string* text(const char* key) const {
        auto found = node.find_parameter(kvl::idstring(key));
        return found == node.parameter_list().end() ? nullptr : &found->second;
    }
    // Every number must be finite; those with a range say it.
    void number(const char* key, float& out, float low = -FLT_MAX, float high = FLT_MAX) const {
        PhysicsSettings::read_number(node, key, out, low, high, file);
    }
    void integer(const char* key, int32_t& out) const {
        int value = 0;
        if (node.get_int_parameter(kvl::idstring(key), value))
            out = value;
    }
    void flag(const char* key, bool& out) const { node.get_bool_parameter(kvl::idstring(key), out); }
    void name(const char* key, kvl::idstring& out) const {
        if (const std::string* value = text(key))
            out = kvl::idstring(value->c_str());
    }
    void vector(const char* key, kvl::Vector3& out) const {
        if (const std::string* value = text(key)) {
            std::istringstream words(*value);
            kvl::Vector3 read;
            if (words >> read.x >> read.y >> read.z)
                out = read;
        }
    }
    // Absent gives the empty text, which keeps the slot-list default.
    SlotMask slots(const char* key) const {
        const std::string* value = text(key);
        return SlotMask::from_string(value ? *value : std::string(), SlotMaskWords{{0, 0}});
    }
    bool is_true(const char* key) const {
        bool value = false;
        return node.get_bool_parameter(kvl::idstring(key), value) && value;
    }
};

struct FlagKey {
    uint32_t bit;
    const char* key;
};

// Table order: later keys win over earlier ones for the shared bit.
constexpr FlagKey flag_keys[] = {
    {0x1, "collides_with_mover"},
    {0x2, "pushed_by_mover"},
    {0x4, "minor_body"},
    {0x8, "no_collision"},
    {0x10, "ignore_static"},
    {0x20, "collision_force_from_mover"},
    {0x40, "give_standing_velocity"},
    {0x80, "get_standing_weight"},
    {0x100, "synchronized"},
    {0x200, "collides_with_wheels"},
    {0x400, "novodex_disabled"},
    {0x800, "novodex_exclusive"},
    {0x1000, "activate_on_spawn"},
    {0x2000, "findable"},
    {0x4000, "editor_only"},
    {0x8000, "hardware"},
    {0x10000, "pooled"},
    {0x20000, "two_sided"},
    {0x40000, "collides_with_cloth"},
    {0x100000, "ignore_unit_physics"},
    {0x100000, "doesnt_freeze"},
    {0x200000, "camera_thick"},
};

} // namespace body_template_reading

void PhysicsSettings::read_body_template(BodyTemplate& body, const kvl::XMLNode& node, const std::string& file) {
    const body_template_reading::Reader in{node, file};

    if (const std::string* base = in.text("template")) {
        const BodyTemplate* found = find_body_template(kvl::idstring(base->c_str()));
        if (found)
            body = *found;
        else
            kvl::log_err << "[Physics] No such template " << *base << std::endl;
    }
    if (const std::string* material = in.text("material"))
        body.material = material_index(*material);
    if (const std::string* water = in.text("water_density")) {
        const float value = static_cast<float>(std::atof(water->c_str()));
        body.water_density = value != 0.0f ? value : _materials[static_cast<size_t>(material_index(*water))].density;
    }
    if (const std::string* group = in.text("collision_group")) {
        body.collision_group = std::atoi(group->c_str());
        if (body.collision_group > 31)
            kvl::log_err << "[BodyTemplate] Collision group cannot be greater than 31." << std::endl;
    }
    if (const std::string* list = in.text("collides_with")) {
        body.collides_with_mask = 0;
        std::istringstream words(*list);
        int group = 0;
        while (words >> group)
            body.collides_with_mask |= 1u << (group & 31);
        body.has_collides_with = true;
    }
    in.name("collision_class", body.collision_class);
    in.name("name", body.name);
    in.number("ang_damping", body.angular_damping, 0.0f);
    in.number("lin_damping", body.linear_damping, 0.0f);
    if (const std::string* ray = in.text("ray")) {
        if (*ray == "block")
            body.ray = RayResponse::BLOCK;
        else if (*ray == "ignore")
            body.ray = RayResponse::IGNORE;
        else if (*ray == "pass")
            body.ray = RayResponse::PASS;
        else
            kvl::log_err << "[xml_parameter] No such parameter p=" << *ray << " for node " << node.name().c_str()
                         << std::endl;
    }
    if (const std::string* add = in.text("add_ray_type"))
        body.ray_types |= ray_type_mask(*add);
    if (const std::string* remove = in.text("remove_ray_type"))
        body.ray_types &= ~ray_type_mask(*remove);
    if (in.text("friction")) {
        in.number("friction", body.friction, 0.0f);
        body.anisotropic_friction = body.friction;
    }
    in.number("anisotropic_friction", body.anisotropic_friction, 0.0f);
    in.vector("friction_direction", body.friction_direction);
    in.number("restitution", body.restitution, 0.0f, 1.0f);
    in.number("wind_coefficient", body.wind_coefficient);

    in.name("collision_effect", body.collision_effect);
    in.number("collision_effect_filter", body.collision_effect_filter);
    in.name("collision_script_tag", body.collision_script_tag);
    in.number("collision_script_filter", body.collision_script_filter);
    in.number("collision_script_quiet_time", body.collision_script_quiet_time);
    in.number("collision_effect_quiet_time", body.collision_effect_quiet_time);
    in.name("enter_water_effect", body.enter_water_effect);
    in.number("enter_water_effect_filter", body.enter_water_effect_filter);
    in.name("enter_water_script_tag", body.enter_water_script_tag);
    in.number("enter_water_script_filter", body.enter_water_script_filter);
    in.name("exit_water_effect", body.exit_water_effect);
    in.number("exit_water_effect_filter", body.exit_water_effect_filter);
    in.name("exit_water_script_tag", body.exit_water_script_tag);
    in.number("exit_water_script_filter", body.exit_water_script_filter);
    // An absent key parses the empty text: the slot list's default.
    if (in.text("collision_script_slot_mask"))
        body.collision_script_slot_mask = in.slots("collision_script_slot_mask");
    if (in.text("collision_effect_slot_mask"))
        body.collision_effect_slot_mask = in.slots("collision_effect_slot_mask");
    in.name("activate_tag", body.activate_tag);
    in.name("deactivate_tag", body.deactivate_tag);
    in.flag("start_active", body.start_active);
    in.name("on_collision", body.on_collision);
    in.number("filter_velocity", body.filter_velocity);
    in.name("tag", body.tag);
    in.number("max_velocity", body.max_velocity);
    if (in.text("max_angular_velocity")) {
        in.number("max_angular_velocity", body.max_angular_velocity);
        body.max_angular_velocity *= 6.2831855f;
    }
    in.flag("sweep", body.sweep);
    in.number("sweep_velocity", body.sweep_velocity);
    if (in.text("max_walk_angle")) {
        float degrees = 0.0f;
        in.number("max_walk_angle", degrees);
        body.has_walk_angle = true;
        body.cos_walk_angle = degrees == 0.0f ? 1.0f : std::max(0.01f, std::cos(degrees * 0.017453292f));
    }
    in.number("kick_velocity", body.kick_velocity);
    in.integer("solver_iteration_count", body.solver_iteration_count);
    in.name("audio_dampening_type", body.audio_dampening_type);
    if (in.text("sleep_linear_velocity")) {
        in.number("sleep_linear_velocity", body.sleep_linear_velocity);
        body.sleep_linear_velocity *= 0.01f;
    }
    in.number("sleep_angular_velocity", body.sleep_angular_velocity);
    if (in.text("sleep_energy")) {
        in.number("sleep_energy", body.sleep_energy);
        body.has_sleep_energy = true;
    }

    if (in.is_true("editable"))
        body.motion_type = 1;
    else if (in.is_true("fixed"))
        body.motion_type = 0;
    else if (in.is_true("keyframed"))
        body.motion_type = 2;

    for (const body_template_reading::FlagKey& entry : body_template_reading::flag_keys) {
        if (entry.bit == body_flags::COLLIDES_WITH_WHEELS && in.text("minor_body") &&
            (body.flags & body_flags::MINOR_BODY) && (body.flags & body_flags::COLLIDES_WITH_WHEELS))
            body.flags &= ~body_flags::COLLIDES_WITH_WHEELS;
        bool value = false;
        if (node.get_bool_parameter(kvl::idstring(entry.key), value)) {
            if (value)
                body.flags |= entry.bit;
            else
                body.flags &= ~entry.bit;
        }
    }
    if (const std::string* mover = in.text("mover"))
        if (*mover == "callback")
            body.apply_mover_mode();
}
