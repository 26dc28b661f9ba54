// The script class "Body": every method resolves argument 1 through the
// stubs' dead-handle rule, so a dead or foreign handle raises a script error
// naming the class and the method instead of reaching a missing body.
// Numbers that move a body or set its mass are checked at the door
// (number_arguments.h): one NaN would spread to every body it touches.
#include "physics/bodies/body.h"

#include "physics/queries/body_overlaps.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "world/slot_mask.h"
#include "world/unit.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/lua_table_collector.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/color.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>

using ps3_name_collision::Body;

namespace {
namespace body_stubs {

Body& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Body>(L, method); }

float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
kvl::idstring name_at(lua_State* L, int index) {
    return lua_isstring(L, index) ? kvl::script::idstring_argument(L, index) : kvl::idstring("");
}
int push_name(lua_State* L, kvl::idstring name) {
    lua_pushstring(L, name.is_null() ? "" : name.c_str());
    return 1;
}
int push_vector(lua_State* L, const kvl::Vector3& value) { return kvl::script::push_vector3(L, value); }

// A getter of a vector member of the body.
template <kvl::Vector3 (Body::*Getter)() const>
struct VectorGetter {
    static inline const char* name = "";
    static int call(lua_State* L) { return push_vector(L, (self(L, name).*Getter)()); }
};

int name(lua_State* L) { return push_name(L, self(L, "name").body_name()); }
int tag(lua_State* L) { return push_name(L, self(L, "tag").tag()); }
int set_tag(lua_State* L) {
    self(L, "set_tag").set_tag(name_at(L, 2));
    return 0;
}
int unit(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self(L, "unit").unit());
    return results.num_values();
}
int position(lua_State* L) { return push_vector(L, self(L, "position").object()->world_transform().row(3)); }
int rotation(lua_State* L) {
    return kvl::script::push_rotation(L, kvl::GQuat::from_matrix(self(L, "rotation").object()->world_transform()));
}
int set_position(lua_State* L) {
    Body& body = self(L, "set_position");
    body.set_position(kvl::script::finite_vector(L, 2, "Body:set_position", "position"));
    return 0;
}
int set_rotation(lua_State* L) {
    Body& body = self(L, "set_rotation");
    body.set_rotation(kvl::script::finite_rotation(L, 2, "Body:set_rotation", "rotation"));
    return 0;
}
int oobb(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(new kvl::ScriptOOBB(self(L, "oobb").oobb()));
    return results.num_values();
}
int set_velocity(lua_State* L) {
    Body& body = self(L, "set_velocity");
    body.set_velocity(kvl::script::finite_vector(L, 2, "Body:set_velocity", "velocity"));
    return 0;
}
int set_angular_velocity(lua_State* L) {
    Body& body = self(L, "set_angular_velocity");
    body.set_angular_velocity(kvl::script::finite_vector(L, 2, "Body:set_angular_velocity", "angular velocity"));
    return 0;
}
int is_body(lua_State* L) { return kvl::script::push_bool(L, !self(L, "is_body").is_phantom()); }
int is_phantom(lua_State* L) { return kvl::script::push_bool(L, self(L, "is_phantom").is_phantom()); }

int ray_mode(lua_State* L) {
    switch (self(L, "ray_mode").body_template().ray) {
    case RayResponse::PASS: return kvl::script::push_text(L, "pass");
    case RayResponse::IGNORE: return kvl::script::push_text(L, "ignore");
    default: return kvl::script::push_text(L, "block");
    }
}
int set_ray_mode(lua_State* L) {
    Body& body = self(L, "set_ray_mode");
    const std::string& mode = kvl::script::string_argument(L, 2);
    if (mode == "pass")
        body.edit_template().ray = RayResponse::PASS;
    else if (mode == "block")
        body.edit_template().ray = RayResponse::BLOCK;
    else if (mode == "ignore")
        body.edit_template().ray = RayResponse::IGNORE;
    return 0;
}

int dynamic(lua_State* L) { return kvl::script::push_bool(L, self(L, "dynamic").motion() == Body::DYNAMIC); }
int keyframed(lua_State* L) { return kvl::script::push_bool(L, self(L, "keyframed").motion() == Body::KEYFRAMED); }
int fixed(lua_State* L) { return kvl::script::push_bool(L, self(L, "fixed").motion() == Body::FIXED); }
int set_dynamic(lua_State* L) {
    self(L, "set_dynamic").set_motion_type(Body::DYNAMIC);
    return 0;
}
int set_fixed(lua_State* L) {
    self(L, "set_fixed").set_motion_type(Body::FIXED);
    return 0;
}
int set_keyframed(lua_State* L) {
    self(L, "set_keyframed").set_motion_type(Body::KEYFRAMED);
    return 0;
}

// Template names and numbers that scripts read and write as they stand.
template <kvl::idstring BodyTemplate::*Field>
struct NameField {
    static inline const char* getter = "";
    static inline const char* setter = "";
    static int get(lua_State* L) { return push_name(L, self(L, getter).body_template().*Field); }
    static int set(lua_State* L) {
        self(L, setter).edit_template().*Field = name_at(L, 2);
        return 0;
    }
};
template <float BodyTemplate::*Field>
struct NumberField {
    static inline const char* getter = "";
    static inline const char* setter = "";
    static int get(lua_State* L) { return kvl::script::push_number(L, self(L, getter).body_template().*Field); }
    static int set(lua_State* L) {
        self(L, setter).edit_template().*Field = number_at(L, 2);
        return 0;
    }
};

int enabled(lua_State* L) { return kvl::script::push_bool(L, self(L, "enabled").actor() != nullptr); }
int set_enabled(lua_State* L) {
    self(L, "set_enabled").set_enabled_bits(Body::ENABLE_SCRIPT, lua_toboolean(L, 2) != 0, true);
    return 0;
}
int enable_with_no_velocity(lua_State* L) {
    self(L, "enable_with_no_velocity").set_enabled_bits(Body::ENABLE_SCRIPT, true, false);
    return 0;
}
int mass(lua_State* L) { return kvl::script::push_number(L, self(L, "mass").mass()); }
int set_mass(lua_State* L) {
    Body& body = self(L, "set_mass");
    body.set_mass(kvl::script::number_above(L, 2, "Body:set_mass", "mass", 0.0f));
    return 0;
}
int volume(lua_State* L) { return kvl::script::push_number(L, self(L, "volume").volume()); }
int area(lua_State* L) { return kvl::script::push_number(L, self(L, "area").area()); }
int density(lua_State* L) { return kvl::script::push_number(L, self(L, "density").density()); }
int water_density(lua_State* L) { return kvl::script::push_number(L, self(L, "water_density").water_density()); }

// The pusher's mass: a negative one has no meaning, and minus the body's
// own mass divides by zero in the push.
int push(lua_State* L) {
    Body& body = self(L, "push");
    const float mass = kvl::script::number_at_least(L, 2, "Body:push", "mass", 0.0f);
    body.push(mass, kvl::script::finite_vector(L, 3, "Body:push", "velocity"));
    return 0;
}
int push_at(lua_State* L) {
    Body& body = self(L, "push_at");
    const float mass = kvl::script::number_at_least(L, 2, "Body:push_at", "mass", 0.0f);
    const kvl::Vector3 velocity = kvl::script::finite_vector(L, 3, "Body:push_at", "velocity");
    body.push_at(mass, velocity, kvl::script::finite_vector(L, 4, "Body:push_at", "position"));
    return 0;
}
int accelerate(lua_State* L) {
    Body& body = self(L, "accelerate");
    body.accelerate(kvl::script::finite_vector(L, 2, "Body:accelerate", "acceleration"));
    return 0;
}
int accelerate_at(lua_State* L) {
    Body& body = self(L, "accelerate_at");
    const kvl::Vector3 acceleration = kvl::script::finite_vector(L, 2, "Body:accelerate_at", "acceleration");
    body.accelerate_at(acceleration, kvl::script::finite_vector(L, 3, "Body:accelerate_at", "position"));
    return 0;
}
int rot_accelerate(lua_State* L) {
    Body& body = self(L, "rot_accelerate");
    body.rot_accelerate(kvl::script::finite_vector(L, 2, "Body:rot_accelerate", "acceleration"));
    return 0;
}
int replace(lua_State* L) {
    Body& body = self(L, "replace");
    Body* other = kvl::script::reference_cast<Body>(L, 2);
    if (!other)
        return luaL_error(L, "[Body:replace] the body to replace is not alive");
    body.replace(*other);
    return 0;
}
// The collision effect is chosen by data alone.
int set_collision_effect(lua_State* L) {
    self(L, "set_collision_effect");
    return 0;
}
int collision_script_tag(lua_State* L) {
    return push_name(L, self(L, "collision_script_tag").body_template().collision_script_tag);
}
int set_collision_script_tag(lua_State* L) {
    self(L, "set_collision_script_tag").set_collision_script_tag(name_at(L, 2));
    return 0;
}
int in_water(lua_State* L) { return kvl::script::push_number(L, self(L, "in_water").in_water()); }

// Tables the scene model's constraints would fill: empty until the scene
// model links bodies through constraints.
int constrained_bodies(lua_State* L) {
    self(L, "constrained_bodies");
    lua_newtable(L);
    return 1;
}
int constraints(lua_State* L) {
    self(L, "constraints");
    lua_newtable(L);
    return 1;
}

uint32_t ray_type_bit(lua_State* L, int index) {
    PhysicsSettings* settings = PhysicsSettings::instance();
    if (!settings)
        return 0;
    const int32_t bit = settings->ray_type_index(name_at(L, index));
    return bit >= 0 && bit < 32 ? (1u << bit) : 0u;
}
int add_ray_type(lua_State* L) {
    Body& body = self(L, "add_ray_type");
    body.edit_template().ray_types |= ray_type_bit(L, 2);
    return 0;
}
int remove_ray_type(lua_State* L) {
    Body& body = self(L, "remove_ray_type");
    body.edit_template().ray_types &= ~ray_type_bit(L, 2);
    return 0;
}
int has_ray_type(lua_State* L) {
    Body& body = self(L, "has_ray_type");
    return kvl::script::push_bool(L, (body.body_template().ray_types & ray_type_bit(L, 2)) != 0);
}
int set_disable_collision_with_unit(lua_State* L) {
    Body& body = self(L, "set_disable_collision_with_unit");
    Unit* other = kvl::script::reference_cast<Unit>(L, 2);
    if (!other)
        return luaL_error(L, "[Body:set_disable_collision_with_unit] the unit is not alive");
    body.disable_collision_with_unit(*other);
    return 0;
}

enum class OverlapKind { BODIES, PHANTOMS, UNITS };
int overlapping(lua_State* L, const char* method, OverlapKind kind) {
    Body& body = self(L, method);
    const SlotMask mask = SlotMask::from_script_arguments(L, 2, lua_gettop(L));
    lua_newtable(L);
    kvl::ScriptRef table(L, -1);
    if (kind == OverlapKind::UNITS) {
        kvl::LuaTableCollector<Unit*> collector(&table);
        overlapping_units(body, mask, collector);
    } else {
        kvl::LuaTableCollector<Body*> collector(&table);
        if (kind == OverlapKind::BODIES)
            overlapping_bodies(body, mask, collector);
        else
            overlapping_phantoms(body, mask, collector);
    }
    return 1;
}
int get_overlapping_bodies(lua_State* L) { return overlapping(L, "get_overlapping_bodies", OverlapKind::BODIES); }
int get_overlapping_phantoms(lua_State* L) {
    return overlapping(L, "get_overlapping_phantoms", OverlapKind::PHANTOMS);
}
int get_overlapping_units(lua_State* L) { return overlapping(L, "get_overlapping_units", OverlapKind::UNITS); }

int collisions_enabled(lua_State* L) {
    return kvl::script::push_bool(L, !self(L, "collisions_enabled").collisions_disabled());
}
int set_collisions_enabled(lua_State* L) {
    self(L, "set_collisions_enabled").set_collisions_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}
int root_object(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self(L, "root_object").object());
    return results.num_values();
}
// Into the fifth of the engine's shared line objects.
int debug_draw(lua_State* L) {
    Body& body = self(L, "debug_draw");
    const uint32_t colour = kvl::Color::to_argb32(number_at(L, 2), number_at(L, 3), number_at(L, 4), 1.0f);
    if (kvl::LineObject3D* lines = kvl::Korvel::line_object(4))
        body.debug_draw(*lines, colour);
    return 0;
}
int impact_from_collision_with(lua_State* L) {
    Body& body = self(L, "impact_from_collision_with");
    Body* other = kvl::script::reference_cast<Body>(L, 2);
    if (!other)
        return luaL_error(L, "[Body:impact_from_collision_with] the other body is not alive");
    return push_vector(L, body.impact_from_collision_with(*other));
}
int set_sphere_radius(lua_State* L) {
    self(L, "set_sphere_radius").set_sphere_radius(number_at(L, 2));
    return 0;
}

template <uint32_t Flag>
struct FlagField {
    static inline const char* getter = "";
    static int get(lua_State* L) {
        return kvl::script::push_bool(L, (self(L, getter).body_template().flags & Flag) != 0);
    }
};
int set_collides_with_mover(lua_State* L) {
    self(L, "set_collides_with_mover").set_collides_with_mover(lua_toboolean(L, 2) != 0);
    return 0;
}
int set_pushed_by_mover(lua_State* L) {
    self(L, "set_pushed_by_mover").set_pushed_by_mover(lua_toboolean(L, 2) != 0);
    return 0;
}
int set_ignore_static(lua_State* L) {
    self(L, "set_ignore_static").set_ignore_static(lua_toboolean(L, 2) != 0);
    return 0;
}
int set_shape_enabled(lua_State* L) {
    self(L, "set_shape_enabled").set_shape_enabled(name_at(L, 2), lua_toboolean(L, 3) != 0);
    return 0;
}
int set_friction(lua_State* L) {
    Body& body = self(L, "set_friction");
    body.set_friction(number_at(L, 2), lua_isnoneornil(L, 3) ? -1.0f : number_at(L, 3));
    return 0;
}
int set_mover(lua_State* L) {
    Body& body = self(L, "set_mover");
    if (kvl::script::string_argument(L, 2) == "callback")
        body.edit_template().apply_mover_mode();
    return 0;
}
int active(lua_State* L) { return kvl::script::push_bool(L, self(L, "active").active()); }
int put_to_sleep(lua_State* L) {
    if (NxActor* actor = self(L, "put_to_sleep").actor())
        PhysicsQueue::instance().put_to_sleep(actor);
    return 0;
}
constexpr float body_radians_to_degrees = 57.29577951308232f;
int max_walk_angle(lua_State* L) {
    const float cosine = self(L, "max_walk_angle").body_template().cos_walk_angle;
    return kvl::script::push_number(L, std::acos(std::clamp(cosine, -1.0f, 1.0f)) * body_radians_to_degrees);
}
int set_max_walk_angle(lua_State* L) {
    BodyTemplate& t = self(L, "set_max_walk_angle").edit_template();
    t.has_walk_angle = true;
    t.cos_walk_angle = std::max(0.01f, std::cos(number_at(L, 2) / body_radians_to_degrees));
    return 0;
}
int interpolate(lua_State* L) {
    self(L, "interpolate").interpolate(static_cast<int32_t>(lua_tointeger(L, 2)));
    return 0;
}

} // namespace body_stubs
} // namespace

void Body::register_script_methods(kvl::script::ClassBinding<Body>& binding) {
    using namespace body_stubs;
    lua_State* L = binding.state();
    const auto add = [&](const char* name, lua_CFunction function, const char* list) {
        binding.function(name, function);
        if (!list)
            return;
        lua_getfield(L, binding.table(), list);
        lua_pushstring(L, name);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
    };
    const char* const P = "__properties";
    const char* const W = "__property_writers";
    const char* const M = nullptr;
    const auto vector = [&]<kvl::Vector3 (Body::*Getter)() const>(const char* name) {
        VectorGetter<Getter>::name = name;
        add(name, kvl::lua_guarded<&VectorGetter<Getter>::call>, P);
    };
    const auto names = [&]<kvl::idstring BodyTemplate::*Field>(const char* setter, const char* getter,
                                                                const char* setter_list, const char* getter_list) {
        NameField<Field>::getter = getter;
        NameField<Field>::setter = setter;
        if (setter)
            add(setter, kvl::lua_guarded<&NameField<Field>::set>, setter_list);
        if (getter)
            add(getter, kvl::lua_guarded<&NameField<Field>::get>, getter_list);
    };
    const auto numbers = [&]<float BodyTemplate::*Field>(const char* setter, const char* getter,
                                                          const char* setter_list, const char* getter_list) {
        NumberField<Field>::getter = getter;
        NumberField<Field>::setter = setter;
        if (setter)
            add(setter, kvl::lua_guarded<&NumberField<Field>::set>, setter_list);
        if (getter)
            add(getter, kvl::lua_guarded<&NumberField<Field>::get>, getter_list);
    };
    const auto flag = [&]<uint32_t Flag>(const char* getter) {
        FlagField<Flag>::getter = getter;
        add(getter, kvl::lua_guarded<&FlagField<Flag>::get>, P);
    };

    add("name", kvl::lua_guarded<body_stubs::name>, P);
    add("tag", kvl::lua_guarded<body_stubs::tag>, P);
    add("set_tag", kvl::lua_guarded<body_stubs::set_tag>, W);
    add("unit", kvl::lua_guarded<body_stubs::unit>, P);
    add("position", kvl::lua_guarded<body_stubs::position>, P);
    add("rotation", kvl::lua_guarded<body_stubs::rotation>, P);
    vector.template operator()<&Body::center_of_mass>("center_of_mass");
    add("set_position", kvl::lua_guarded<body_stubs::set_position>, W);
    add("set_rotation", kvl::lua_guarded<body_stubs::set_rotation>, W);
    add("oobb", kvl::lua_guarded<body_stubs::oobb>, P);
    vector.template operator()<&Body::velocity>("velocity");
    add("set_velocity", kvl::lua_guarded<body_stubs::set_velocity>, W);
    vector.template operator()<&Body::animated_velocity>("animated_velocity");
    vector.template operator()<&Body::animated_angular_velocity>("animated_angular_velocity");
    vector.template operator()<&Body::angular_velocity>("angular_velocity");
    add("set_angular_velocity", kvl::lua_guarded<body_stubs::set_angular_velocity>, W);
    add("is_body", kvl::lua_guarded<body_stubs::is_body>, P);
    add("is_phantom", kvl::lua_guarded<body_stubs::is_phantom>, P);
    add("ray_mode", kvl::lua_guarded<body_stubs::ray_mode>, P);
    add("set_ray_mode", kvl::lua_guarded<body_stubs::set_ray_mode>, W);
    add("dynamic", kvl::lua_guarded<body_stubs::dynamic>, P);
    add("keyframed", kvl::lua_guarded<body_stubs::keyframed>, P);
    add("fixed", kvl::lua_guarded<body_stubs::fixed>, P);
    add("set_dynamic", kvl::lua_guarded<body_stubs::set_dynamic>, W);
    add("set_fixed", kvl::lua_guarded<body_stubs::set_fixed>, W);
    add("set_keyframed", kvl::lua_guarded<body_stubs::set_keyframed>, W);
    names.template operator()<&BodyTemplate::activate_tag>("set_activate_tag", "activate_tag", W, P);
    names.template operator()<&BodyTemplate::deactivate_tag>("set_deactivate_tag", "deactivate_tag", W, P);
    add("enabled", kvl::lua_guarded<body_stubs::enabled>, P);
    add("set_enabled", kvl::lua_guarded<body_stubs::set_enabled>, W);
    add("enable_with_no_velocity", kvl::lua_guarded<body_stubs::enable_with_no_velocity>, M);
    add("mass", kvl::lua_guarded<body_stubs::mass>, P);
    add("set_mass", kvl::lua_guarded<body_stubs::set_mass>, W);
    add("volume", kvl::lua_guarded<body_stubs::volume>, P);
    add("area", kvl::lua_guarded<body_stubs::area>, P);
    add("density", kvl::lua_guarded<body_stubs::density>, P);
    add("water_density", kvl::lua_guarded<body_stubs::water_density>, P);
    numbers.template operator()<&BodyTemplate::water_density>("set_water_density", nullptr, W, nullptr);
    add("push", kvl::lua_guarded<body_stubs::push>, M);
    add("push_at", kvl::lua_guarded<body_stubs::push_at>, M);
    add("accelerate", kvl::lua_guarded<body_stubs::accelerate>, M);
    add("accelerate_at", kvl::lua_guarded<body_stubs::accelerate_at>, M);
    add("rot_accelerate", kvl::lua_guarded<body_stubs::rot_accelerate>, M);
    add("replace", kvl::lua_guarded<body_stubs::replace>, M);
    add("set_collision_effect", kvl::lua_guarded<body_stubs::set_collision_effect>, M);
    numbers.template operator()<&BodyTemplate::collision_effect_filter>("set_collision_effect_filter", nullptr, M,
                                                                          nullptr);
    add("collision_script_tag", kvl::lua_guarded<body_stubs::collision_script_tag>, M);
    add("set_collision_script_tag", kvl::lua_guarded<body_stubs::set_collision_script_tag>, M);
    numbers.template operator()<&BodyTemplate::collision_script_filter>("set_collision_script_filter", nullptr, M,
                                                                          nullptr);
    numbers.template operator()<&BodyTemplate::collision_script_quiet_time>("set_collision_script_quiet_time",
                                                                              nullptr, M, nullptr);
    numbers.template operator()<&BodyTemplate::collision_effect_quiet_time>("set_collision_effect_quiet_time",
                                                                              nullptr, M, nullptr);
    // Effects are resolved from their names when first played, so a new
    // name is all a change needs.
    names.template operator()<&BodyTemplate::enter_water_effect>("set_enter_water_effect", nullptr, M, nullptr);
    numbers.template operator()<&BodyTemplate::enter_water_effect_filter>("set_enter_water_effect_filter", nullptr,
                                                                            M, nullptr);
    names.template operator()<&BodyTemplate::enter_water_script_tag>("set_enter_water_script_tag",
                                                                       "enter_water_script_tag", M, M);
    numbers.template operator()<&BodyTemplate::enter_water_script_filter>("set_enter_water_script_filter", nullptr,
                                                                            M, nullptr);
    names.template operator()<&BodyTemplate::exit_water_effect>("set_exit_water_effect", nullptr, M, nullptr);
    numbers.template operator()<&BodyTemplate::exit_water_effect_filter>("set_exit_water_effect_filter", nullptr, M,
                                                                           nullptr);
    names.template operator()<&BodyTemplate::exit_water_script_tag>("set_exit_water_script_tag",
                                                                      "exit_water_script_tag", M, M);
    numbers.template operator()<&BodyTemplate::exit_water_script_filter>("set_exit_water_script_filter", nullptr,
                                                                           M, nullptr);
    add("in_water", kvl::lua_guarded<body_stubs::in_water>, P);
    add("constrained_bodies", kvl::lua_guarded<body_stubs::constrained_bodies>, M);
    add("constraints", kvl::lua_guarded<body_stubs::constraints>, M);
    add("add_ray_type", kvl::lua_guarded<body_stubs::add_ray_type>, M);
    add("remove_ray_type", kvl::lua_guarded<body_stubs::remove_ray_type>, M);
    add("has_ray_type", kvl::lua_guarded<body_stubs::has_ray_type>, M);
    add("set_disable_collision_with_unit", kvl::lua_guarded<body_stubs::set_disable_collision_with_unit>, M);
    add("get_overlapping_bodies", kvl::lua_guarded<body_stubs::get_overlapping_bodies>, M);
    add("get_overlapping_phantoms", kvl::lua_guarded<body_stubs::get_overlapping_phantoms>, M);
    add("get_overlapping_units", kvl::lua_guarded<body_stubs::get_overlapping_units>, M);
    add("collisions_enabled", kvl::lua_guarded<body_stubs::collisions_enabled>, P);
    add("set_collisions_enabled", kvl::lua_guarded<body_stubs::set_collisions_enabled>, W);
    add("root_object", kvl::lua_guarded<body_stubs::root_object>, P);
    add("debug_draw", kvl::lua_guarded<body_stubs::debug_draw>, M);
    add("impact_from_collision_with", kvl::lua_guarded<body_stubs::impact_from_collision_with>, M);
    add("set_sphere_radius", kvl::lua_guarded<body_stubs::set_sphere_radius>, M);
    flag.template operator()<body_flags::COLLIDES_WITH_MOVER>("collides_with_mover");
    add("set_collides_with_mover", kvl::lua_guarded<body_stubs::set_collides_with_mover>, W);
    flag.template operator()<body_flags::PUSHED_BY_MOVER>("pushed_by_mover");
    add("set_pushed_by_mover", kvl::lua_guarded<body_stubs::set_pushed_by_mover>, W);
    add("set_ignore_static", kvl::lua_guarded<body_stubs::set_ignore_static>, M);
    numbers.template operator()<&BodyTemplate::wind_coefficient>("set_wind_coefficient", "wind_coefficient", W, P);
    add("set_shape_enabled", kvl::lua_guarded<body_stubs::set_shape_enabled>, M);
    add("set_friction", kvl::lua_guarded<body_stubs::set_friction>, M);
    add("set_mover", kvl::lua_guarded<body_stubs::set_mover>, M);
    add("active", kvl::lua_guarded<body_stubs::active>, M);
    add("put_to_sleep", kvl::lua_guarded<body_stubs::put_to_sleep>, M);
    add("max_walk_angle", kvl::lua_guarded<body_stubs::max_walk_angle>, P);
    add("set_max_walk_angle", kvl::lua_guarded<body_stubs::set_max_walk_angle>, W);
    add("interpolate", kvl::lua_guarded<body_stubs::interpolate>, M);
}
