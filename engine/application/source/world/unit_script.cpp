// The script class "Unit".
#include "world/unit.h"

#include "animation/statemachine/state_machine_instance.h"
#include "physics/bodies/body.h"
#include "physics/constraints/constraint_script.h"
#include "physics/constraints/vehicle.h"
#include "physics/movers/mover.h"
#include "physics/queries/query_script.h"
#include "scene/models/scene_model.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/materials/texture.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/log.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <string>
#include <type_traits>
#include <vector>

namespace {
namespace unit_stubs {

Unit& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Unit>(L, method); }

// The rotation of the unit's transform.
int rotation(lua_State* L) {
    const Unit& unit = self(L, "rotation");
    kvl::script::Stack results(L);
    results.push_rotation(kvl::GQuat::from_matrix(unit.transform()));
    return results.num_values();
}

int num_bodies(lua_State* L) {
    const Unit& unit = self(L, "num_bodies");
    lua_pushinteger(L, static_cast<lua_Integer>(unit.num_bodies()));
    return 1;
}

// add_body(body name, template name, position, rotation, shape arguments):
// a body of the unit's scene model, started as its template says.
int add_body(lua_State* L) {
    Unit& unit = self(L, "add_body");
    SceneModel* model = unit.scene_model();
    if (!model)
        return luaL_error(L, "[Unit:add_body] %s has no scene model", unit.type_name().c_str());
    World* world = unit.manager() ? unit.manager()->world() : nullptr;
    ps3_name_collision::Body* body = model->add_body(L, 2, world ? world->physics_scene() : nullptr);
    body->set_unit(&unit);
    body->set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, body->body_template().start_active, true);
    return 0;
}

// warp_to(position, rotation)
int warp_to(lua_State* L) {
    Unit& unit = self(L, "warp_to");
    const kvl::Vector3 position = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2);
    const kvl::GQuat rotation = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, 3);
    unit.warp_to(position, rotation);
    return 0;
}

// set_driving("animation" | "script" | "orientation_object")
int set_driving(lua_State* L) {
    Unit& unit = self(L, "set_driving");
    unit.set_driving(kvl::script::string_argument(L, 2));
    return 0;
}

// The scene model's methods: a unit without one answers nothing (nil).
SceneModel* model_of(lua_State* L, const char* method) { return self(L, method).scene_model(); }

float number_or(lua_State* L, int index, float fallback) {
    return lua_isnumber(L, index) ? static_cast<float>(lua_tonumber(L, index)) : fallback;
}

kvl::idstring name_argument(lua_State* L, int index, const char* call) {
    return kvl::script::name_argument(L, index, call, "name");
}

int anim_play(lua_State* L) {
    if (SceneModel* model = model_of(L, "anim_play"))
        model->anim_play(name_argument(L, 2, "Unit:anim_play"), number_or(L, 3, 1.0f));
    return 0;
}

int anim_play_to(lua_State* L) {
    if (SceneModel* model = model_of(L, "anim_play_to"))
        model->anim_play_to(name_argument(L, 2, "Unit:anim_play_to"), number_or(L, 3, 0.0f), number_or(L, 4, 1.0f));
    return 0;
}

int anim_play_loop(lua_State* L) {
    if (SceneModel* model = model_of(L, "anim_play_loop"))
        model->anim_play_loop(name_argument(L, 2, "Unit:anim_play_loop"), number_or(L, 3, 0.0f), number_or(L, 4, 1.0f),
                              number_or(L, 5, 1.0f));
    return 0;
}

int anim_set_time(lua_State* L) {
    if (SceneModel* model = model_of(L, "anim_set_time"))
        model->anim_set_time(name_argument(L, 2, "Unit:anim_set_time"), number_or(L, 3, 0.0f));
    return 0;
}

int anim_stop(lua_State* L) {
    if (SceneModel* model = model_of(L, "anim_stop"))
        model->anim_stop(name_argument(L, 2, "Unit:anim_stop"));
    return 0;
}

int anim_time(lua_State* L) {
    SceneModel* model = model_of(L, "anim_time");
    lua_pushnumber(L, model ? model->anim_time(name_argument(L, 2, "Unit:anim_time")) : 0.0f);
    return 1;
}

int anim_length(lua_State* L) {
    SceneModel* model = model_of(L, "anim_length");
    lua_pushnumber(L, model ? model->anim_length(name_argument(L, 2, "Unit:anim_length")) : 0.0f);
    return 1;
}

int anim_is_playing(lua_State* L) {
    SceneModel* model = model_of(L, "anim_is_playing");
    lua_pushboolean(L, model && model->anim_is_playing(name_argument(L, 2, "Unit:anim_is_playing")));
    return 1;
}

// A question about the named group: the model's answer, false or 0 without
// a model.
template <typename Answer, Answer (SceneModel::*Question)(kvl::idstring)>
int group_answer(lua_State* L, const char* method) {
    SceneModel* model = model_of(L, method);
    const Answer answer =
        model ? (model->*Question)(name_argument(L, 2, std::string("Unit:").append(method).c_str())) : Answer{};
    if constexpr (std::is_same_v<Answer, bool>)
        lua_pushboolean(L, answer);
    else
        lua_pushnumber(L, answer);
    return 1;
}

int anim_is_playing_to(lua_State* L) {
    return group_answer<bool, &SceneModel::anim_is_playing_to>(L, "anim_is_playing_to");
}
int anim_playing_to(lua_State* L) { return group_answer<float, &SceneModel::anim_playing_to>(L, "anim_playing_to"); }
int anim_playing_speed(lua_State* L) {
    return group_answer<float, &SceneModel::anim_playing_speed>(L, "anim_playing_speed");
}

int anim_groups(lua_State* L) {
    if (SceneModel* model = model_of(L, "anim_groups"))
        model->anim_groups(L);
    else
        lua_newtable(L);
    return 1;
}

int set_visibility(lua_State* L) {
    if (SceneModel* model = model_of(L, "set_visibility"))
        model->set_visibility(name_argument(L, 2, "Unit:set_visibility"), lua_toboolean(L, 3) != 0);
    return 0;
}

int visibility(lua_State* L) {
    SceneModel* model = model_of(L, "visibility");
    lua_pushboolean(L, model && model->visibility(name_argument(L, 2, "Unit:visibility")));
    return 1;
}

int activate_graphic_group(lua_State* L) {
    if (SceneModel* model = model_of(L, "activate_graphic_group"))
        model->activate_graphic_group(name_argument(L, 2, "Unit:activate_graphic_group"));
    return 0;
}

int get_objects(lua_State* L) {
    if (SceneModel* model = model_of(L, "get_objects"))
        model->get_objects(kvl::script::string_argument(L, 2), L);
    else
        lua_newtable(L);
    return 1;
}

int get_objects_by_type(lua_State* L) {
    if (SceneModel* model = model_of(L, "get_objects_by_type"))
        model->script_objects_by_type(kvl::script::string_argument(L, 2), L);
    else
        lua_newtable(L);
    return 1;
}

// The names, or the quality categories, of the textures the unit's model
// uses; an empty table without a model.
template <typename Field>
int push_used_texture_field(lua_State* L, const char* method, Field field) {
    lua_newtable(L);
    if (SceneModel* model = model_of(L, method)) {
        std::vector<kvl::Texture*> textures;
        model->used_textures(textures);
        for (kvl::Texture* texture : textures) {
            const char* text = field(*texture).c_str();
            lua_pushstring(L, text ? text : "");
            lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        }
    }
    return 1;
}

int used_texture_names(lua_State* L) {
    return push_used_texture_field(L, "used_texture_names", [](const kvl::Texture& t) { return t.name(); });
}

int used_texture_categories(lua_State* L) {
    return push_used_texture_field(L, "used_texture_categories", [](const kvl::Texture& t) { return t.category(); });
}

int set_material_config(lua_State* L) {
    const kvl::idstring name = name_argument(L, 2, "Unit:set_material_config");
    if (SceneModel* model = model_of(L, "set_material_config"))
        model->set_material_config(name, lua_toboolean(L, 3) != 0);
    lua_pushstring(L, name.c_str());
    return 1;
}

int set_morph_target_expressions(lua_State* L) {
    if (SceneModel* model = model_of(L, "set_morph_target_expressions"))
        model->set_morph_target_expressions(L, 2, lua_gettop(L));
    return 0;
}

int set_enabled(lua_State* L) {
    self(L, "set_enabled").set_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

// Nothing for a unit without a scene model; the model does nothing
// without an animator.
int set_animations_enabled(lua_State* L) {
    if (SceneModel* model = self(L, "set_animations_enabled").scene_model())
        model->set_animations_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

// set_animatable_enabled(name, enabled)
int set_animatable_enabled(lua_State* L) {
    Unit& unit = self(L, "set_animatable_enabled");
    const kvl::idstring name(luaL_checkstring(L, 2));
    if (SceneModel* model = unit.scene_model())
        model->set_animatable_enabled(name, lua_toboolean(L, 3) != 0);
    return 0;
}

int slot(lua_State* L) {
    lua_pushinteger(L, self(L, "slot").slot());
    return 1;
}

int editor_id(lua_State* L) {
    lua_pushinteger(L, self(L, "editor_id").id());
    return 1;
}

// The active mover, nil without one.
int mover(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self(L, "mover").active_mover());
    return results.num_values();
}

int mover_by_name(lua_State* L) {
    Unit& unit = self(L, "mover_by_name");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    Mover* found = unit.mover_by_name(name);
    if (!found)
        kvl::log_wrn << "[Unit:unit_mover_by_name] No mover named " << name.c_str() << std::endl;
    kvl::script::Stack results(L);
    results.push_object(found);
    return results.num_values();
}

// activate_mover(name, [velocity]): false when the unit has no such mover.
int activate_mover(lua_State* L) {
    Unit& unit = self(L, "activate_mover");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    const kvl::Vector3 velocity = lua_isnoneornil(L, 3)
                                      ? kvl::Vector3(0.0f, 0.0f, 0.0f)
                                      : kvl::script::finite_vector(L, 3, "Unit:activate_mover", "velocity");
    const bool done = unit.activate_mover(name, velocity);
    if (!done)
        kvl::log_wrn << "[Unit:activate_mover] No mover named " << name.c_str() << std::endl;
    lua_pushboolean(L, done ? 1 : 0);
    return 1;
}

// can_activate_mover(name, [max distance, 10]): the free position, or nil.
int can_activate_mover(lua_State* L) {
    Unit& unit = self(L, "can_activate_mover");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    const float distance =
        lua_isnoneornil(L, 3) ? 10.0f : kvl::script::number_at_least(L, 3, "Unit:can_activate_mover", "distance", 0.0f);
    kvl::Vector3 free;
    if (!unit.can_activate_mover(name, distance, free)) {
        lua_pushnil(L);
        return 1;
    }
    return kvl::script::push_vector3(L, free);
}

int kill_mover(lua_State* L) {
    self(L, "kill_mover").kill_mover();
    return 0;
}

int get_active_mover_offset(lua_State* L) {
    return kvl::script::push_number(L, self(L, "get_active_mover_offset").active_mover_offset());
}

int set_active_mover_offset(lua_State* L) {
    Unit& unit = self(L, "set_active_mover_offset");
    unit.set_active_mover_offset(kvl::script::finite_number(L, 2, "Unit:set_active_mover_offset", "offset"));
    return 0;
}

int warp_to_floor(lua_State* L) {
    Unit& unit = self(L, "warp_to_floor");
    unit.warp_to_floor(kvl::script::finite_vector(L, 2, "Unit:warp_to_floor", "position"));
    return 0;
}

int add_velocity(lua_State* L) {
    Unit& unit = self(L, "add_velocity");
    const kvl::Vector3 velocity = kvl::script::finite_vector(L, 2, "Unit:add_velocity", "velocity");
    if (Mover* mover = unit.active_mover())
        mover->add_velocity(velocity);
    else
        kvl::log_wrn << "[Unit:add_velocity] Does not function for objects without mover" << std::endl;
    return 0;
}

// The unit's state machine instance, nil when it has none.
int animation_state_machine(lua_State* L) {
    animation::StateMachineInstance* instance = self(L, "animation_state_machine").state_machine_instance();
    if (instance)
        instance->push(L);
    else
        lua_pushnil(L);
    return 1;
}

// The scene model's vehicle; nil when the unit has none.
int vehicle(lua_State* L) {
    SceneModel* model = model_of(L, "vehicle");
    kvl::script::Stack results(L);
    results.push_object(model ? model->vehicle() : nullptr);
    return results.num_values();
}

int timer(lua_State* L) {
    self(L, "timer");
    lua_pushnil(L);
    return 1;
}

// set_moving([frames]): keeps the scene model awake for at least that many
// frames, 1 without a count.
int set_moving(lua_State* L) {
    const int32_t frames = lua_isnoneornil(L, 2) ? 1 : static_cast<int32_t>(lua_tointeger(L, 2));
    if (SceneModel* model = model_of(L, "set_moving"))
        model->keep_awake(frames);
    return 0;
}

} // namespace unit_stubs
} // namespace

void Unit::register_script_methods(kvl::script::ClassBinding<Unit>& binding) {
    binding.property<&Unit::name>("name");
    binding.property<&Unit::type_name>("type");
    binding.property_function("rotation", kvl::lua_guarded<unit_stubs::rotation>);
    binding.property<&Unit::enabled>("enabled");
    binding.property_function("num_bodies", kvl::lua_guarded<unit_stubs::num_bodies>);
    binding.property_writer<&Unit::set_visible>("set_visible");
    binding.function("warp_to", kvl::lua_guarded<unit_stubs::warp_to>);
    binding.function("add_body", kvl::lua_guarded<unit_stubs::add_body>);
    binding.function("anim_play", kvl::lua_guarded<unit_stubs::anim_play>);
    binding.function("anim_play_to", kvl::lua_guarded<unit_stubs::anim_play_to>);
    binding.function("anim_play_loop", kvl::lua_guarded<unit_stubs::anim_play_loop>);
    binding.function("anim_set_time", kvl::lua_guarded<unit_stubs::anim_set_time>);
    binding.function("anim_stop", kvl::lua_guarded<unit_stubs::anim_stop>);
    binding.function("anim_time", kvl::lua_guarded<unit_stubs::anim_time>);
    binding.function("anim_length", kvl::lua_guarded<unit_stubs::anim_length>);
    binding.function("anim_is_playing", kvl::lua_guarded<unit_stubs::anim_is_playing>);
    binding.function("anim_groups", kvl::lua_guarded<unit_stubs::anim_groups>);
    binding.function("anim_is_playing_to", kvl::lua_guarded<unit_stubs::anim_is_playing_to>);
    binding.function("anim_playing_to", kvl::lua_guarded<unit_stubs::anim_playing_to>);
    binding.function("anim_playing_speed", kvl::lua_guarded<unit_stubs::anim_playing_speed>);
    binding.function("set_visibility", kvl::lua_guarded<unit_stubs::set_visibility>);
    binding.function("visibility", kvl::lua_guarded<unit_stubs::visibility>);
    binding.function("activate_graphic_group", kvl::lua_guarded<unit_stubs::activate_graphic_group>);
    binding.function("get_objects", kvl::lua_guarded<unit_stubs::get_objects>);
    binding.function("get_objects_by_type", kvl::lua_guarded<unit_stubs::get_objects_by_type>);
    binding.function("set_material_config", kvl::lua_guarded<unit_stubs::set_material_config>);
    binding.function("used_texture_names", kvl::lua_guarded<unit_stubs::used_texture_names>);
    binding.function("used_texture_categories", kvl::lua_guarded<unit_stubs::used_texture_categories>);
    binding.function("set_enabled", kvl::lua_guarded<unit_stubs::set_enabled>);
    binding.function("set_morph_target_expressions", kvl::lua_guarded<unit_stubs::set_morph_target_expressions>);
    binding.function("set_driving", kvl::lua_guarded<unit_stubs::set_driving>);
    binding.function("set_animations_enabled", kvl::lua_guarded<unit_stubs::set_animations_enabled>);
    binding.function("set_animatable_enabled", kvl::lua_guarded<unit_stubs::set_animatable_enabled>);
    binding.function("mover", kvl::lua_guarded<unit_stubs::mover>);
    binding.function("mover_by_name", kvl::lua_guarded<unit_stubs::mover_by_name>);
    binding.function("activate_mover", kvl::lua_guarded<unit_stubs::activate_mover>);
    binding.function("can_activate_mover", kvl::lua_guarded<unit_stubs::can_activate_mover>);
    binding.function("kill_mover", kvl::lua_guarded<unit_stubs::kill_mover>);
    binding.function("get_active_mover_offset", kvl::lua_guarded<unit_stubs::get_active_mover_offset>);
    binding.function("set_active_mover_offset", kvl::lua_guarded<unit_stubs::set_active_mover_offset>);
    binding.function("warp_to_floor", kvl::lua_guarded<unit_stubs::warp_to_floor>);
    binding.function("add_velocity", kvl::lua_guarded<unit_stubs::add_velocity>);
    binding.function("vehicle", kvl::lua_guarded<unit_stubs::vehicle>);
    binding.function("animation_state_machine", kvl::lua_guarded<unit_stubs::animation_state_machine>);
    binding.property_function("slot", kvl::lua_guarded<unit_stubs::slot>);
    binding.property_function("editor_id", kvl::lua_guarded<unit_stubs::editor_id>);
    binding.property_function("timer", kvl::lua_guarded<unit_stubs::timer>);
    binding.function("set_moving", kvl::lua_guarded<unit_stubs::set_moving>);
    register_unit_query_methods(binding);
    register_unit_constraint_methods(binding);
}
