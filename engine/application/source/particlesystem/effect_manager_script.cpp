// The script class "EffectManager": scripts load, spawn and steer the
// particle effects of their world through it. Changes to running instances
// are requests that take effect at their set's next update.
#include "particlesystem/effect_manager.h"
#include "particlesystem/rotation_from_normal.h"

#include "context/context.h"

#include "korvelx/config/node.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/timers/timer.h"

#include "lauxlib.h"

#include <cmath>
#include <string>

namespace effects_tng {

namespace {
namespace effect_manager_stubs {

using kvl::script::idstring_argument;

EffectManager& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<EffectManager>(L, method);
}

// Ids are whole numbers that fit the 32 bits of an id; anything else names
// no instance.
int32_t id_argument(lua_State* L, int index, const char* method) {
    const lua_Number id = luaL_checknumber(L, index);
    if (!(id >= -2147483648.0 && id <= 2147483647.0) || id != std::floor(id))
        luaL_error(L, "EffectManager:%s: an effect id must be a whole number", method);
    return static_cast<int32_t>(id);
}

float finite_argument(lua_State* L, int index, const char* method) {
    const lua_Number value = luaL_checknumber(L, index);
    if (!std::isfinite(static_cast<float>(value)))
        luaL_error(L, "EffectManager:%s: argument %d must be a finite number", method, index - 1);
    return static_cast<float>(value);
}

kvl::Vector3 vector_argument(lua_State* L, int index, const char* method) {
    const kvl::Vector3 v = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        luaL_error(L, "EffectManager:%s: argument %d must be a finite vector", method, index - 1);
    return v;
}

kvl::GQuat rotation_argument(lua_State* L, int index, const char* method) {
    const kvl::GQuat q = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, index);
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        luaL_error(L, "EffectManager:%s: argument %d must be a finite rotation", method, index - 1);
    return q;
}

kvl::Matrix4 rotation_rows(const kvl::GQuat& rotation) {
    kvl::Matrix4 rows = rotation.to_matrix();
    rows.m[3][0] = rows.m[3][1] = rows.m[3][2] = 0.0f;
    rows.m[3][3] = 1.0f;
    return rows;
}

void push_vector(lua_State* L, const kvl::Vector3& v) {
    kvl::script::values::push_new_value<kvl::ScriptVector3>(L, v);
}

int set_update_enabled(lua_State* L) {
    self(L, "set_update_enabled").set_update_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

int set_rendering_enabled(lua_State* L) {
    self(L, "set_rendering_enabled").set_rendering_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

int set_spawns_enabled(lua_State* L) {
    self(L, "set_spawns_enabled").set_spawns_enabled(lua_toboolean(L, 2) != 0);
    return 0;
}

int load(lua_State* L) {
    EffectManager& manager = self(L, "load");
    manager.load_effect(idstring_argument(L, 2), lua_toboolean(L, 3) != 0);
    return 0;
}

int load_node(lua_State* L) {
    EffectManager& manager = self(L, "load_node");
    const kvl::Node* node = kvl::script::reference_cast<kvl::Node>(L, 2);
    if (!node)
        return luaL_error(L, "EffectManager:load_node: argument 1 must be a live Node");
    manager.load_effect_node(*node, idstring_argument(L, 3), lua_toboolean(L, 4) != 0);
    return 0;
}

int has_effect(lua_State* L) {
    lua_pushboolean(L, self(L, "has_effect").has_effect(idstring_argument(L, 2)));
    return 1;
}

// A field of the spawn table; nil and missing are absent.
bool field(lua_State* L, const char* name) {
    lua_getfield(L, 2, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

int spawn(lua_State* L) {
    EffectManager& manager = self(L, "spawn");
    luaL_checktype(L, 2, LUA_TTABLE);
    kvl::idstring effect;
    if (field(L, "effect")) {
        effect = idstring_argument(L, -1);
        lua_pop(L, 1);
    }
    kvl::Object3D* parent = nullptr;
    if (field(L, "parent")) {
        parent = kvl::script::reference_cast<kvl::Object3D>(L, -1);
        lua_pop(L, 1);
    }
    kvl::Vector3 position(0.0f, 0.0f, 0.0f);
    if (field(L, "position")) {
        position = vector_argument(L, lua_gettop(L), "spawn");
        lua_pop(L, 1);
    }
    kvl::GQuat rotation;
    if (field(L, "rotation")) {
        rotation = rotation_argument(L, lua_gettop(L), "spawn");
        lua_pop(L, 1);
    } else if (field(L, "normal")) {
        rotation = kvl::GQuat::from_matrix(rotation_from_normal(vector_argument(L, lua_gettop(L), "spawn")));
        lua_pop(L, 1);
    }
    kvl::Vector3 velocity(0.0f, 0.0f, 0.0f);
    if (field(L, "velocity")) {
        velocity = vector_argument(L, lua_gettop(L), "spawn");
        lua_pop(L, 1);
    }
    bool force_synch = false;
    if (field(L, "force_synch")) {
        force_synch = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    // NaN: the global quality.
    float quality = NAN;
    if (field(L, "custom_quality")) {
        quality = finite_argument(L, lua_gettop(L), "spawn");
        lua_pop(L, 1);
    }
    lua_pushinteger(L, manager.spawn(effect, position, rotation, velocity, parent, quality, force_synch));
    return 1;
}

void post(EffectManager& manager, Request::Kind kind, int32_t id, Request& request) {
    request.kind = kind;
    request.id = id;
    manager.post(request);
}

int move(lua_State* L) {
    EffectManager& manager = self(L, "move");
    Request request;
    const kvl::Vector3 p = vector_argument(L, 3, "move");
    request.position = {p.x, p.y, p.z, 0.0f};
    post(manager, Request::MOVE, id_argument(L, 2, "move"), request);
    return 0;
}

int rotate(lua_State* L) {
    EffectManager& manager = self(L, "rotate");
    Request request;
    request.rotation = rotation_rows(rotation_argument(L, 3, "rotate"));
    post(manager, Request::ROTATE, id_argument(L, 2, "rotate"), request);
    return 0;
}

int move_rotate(lua_State* L) {
    EffectManager& manager = self(L, "move_rotate");
    Request request;
    const kvl::Vector3 p = vector_argument(L, 3, "move_rotate");
    request.position = {p.x, p.y, p.z, 0.0f};
    request.rotation = rotation_rows(rotation_argument(L, 4, "move_rotate"));
    post(manager, Request::MOVE_ROTATE, id_argument(L, 2, "move_rotate"), request);
    return 0;
}

template <Request::Kind Kind>
int id_request(lua_State* L) {
    const char* method = Kind == Request::KILL ? "kill" : "fade_kill";
    EffectManager& manager = self(L, method);
    Request request;
    post(manager, Kind, id_argument(L, 2, method), request);
    return 0;
}

int alive(lua_State* L) {
    EffectManager& manager = self(L, "alive");
    lua_pushboolean(L, manager.alive(id_argument(L, 2, "alive")));
    return 1;
}

int set_remaining_lifetime(lua_State* L) {
    EffectManager& manager = self(L, "set_remaining_lifetime");
    Request request;
    request.seconds = finite_argument(L, 3, "set_remaining_lifetime");
    post(manager, Request::SET_REMAINING_LIFETIME, id_argument(L, 2, "set_remaining_lifetime"), request);
    return 0;
}

int set_timer(lua_State* L) {
    self(L, "set_timer").set_timer(kvl::script::reference_cast<kvl::Timer>(L, 2));
    return 0;
}

int get_timer(lua_State* L) {
    kvl::Timer* timer = self(L, "get_timer").timer();
    kvl::script::Stack results(L);
    results.push_object(timer);
    return results.num_values();
}

template <Request::Kind Kind>
int flag_request(lua_State* L) {
    const char* method = Kind == Request::SET_FROZEN ? "set_frozen" : "set_hidden";
    EffectManager& manager = self(L, method);
    Request request;
    request.flag = lua_toboolean(L, 3) ? 1 : 0;
    post(manager, Kind, id_argument(L, 2, method), request);
    return 0;
}

const char* set_wide_name(Request::Kind kind) {
    switch (kind) {
    case Request::SET_ALL_FROZEN: return "set_all_frozen";
    case Request::SET_ALL_HIDDEN: return "set_all_hidden";
    case Request::PUSH_FREEZE_SCOPE: return "push_freeze_scope";
    default: return "pop_freeze_scope";
    }
}

template <Request::Kind Kind>
int set_wide_request(lua_State* L) {
    EffectManager& manager = self(L, set_wide_name(Kind));
    Request request;
    request.flag = lua_toboolean(L, 2) ? 1 : 0;
    post(manager, Kind, -1, request);
    return 0;
}

template <int32_t Type>
int get_initial(lua_State* L) {
    static const char* const names[] = {"get_initial_simulator_var_int", "get_initial_simulator_var_float",
                                        "get_initial_simulator_var_vector2", "get_initial_simulator_var_vector3"};
    EffectManager& manager = self(L, names[Type]);
    const void* value = manager.initial_simulator_var(idstring_argument(L, 2), idstring_argument(L, 3),
                                                      idstring_argument(L, 4), idstring_argument(L, 5), Type);
    if constexpr (Type == VALUE_INT) {
        lua_pushinteger(L, *static_cast<const int32_t*>(value));
    } else if constexpr (Type == VALUE_FLOAT) {
        lua_pushnumber(L, *static_cast<const float*>(value));
    } else if constexpr (Type == VALUE_VECTOR2) {
        const float* v = static_cast<const float*>(value);
        push_vector(L, {v[0], v[1], 0.0f});
    } else {
        const Vec4& v = *static_cast<const Vec4*>(value);
        push_vector(L, {v.x, v.y, v.z});
    }
    return 1;
}

// The value at index into the request, by type.
template <int32_t Type>
void read_value(lua_State* L, int index, const char* method, Request& request) {
    request.value_type = Type;
    if constexpr (Type == VALUE_INT) {
        request.int_value = static_cast<int32_t>(lua_tointeger(L, index));
    } else if constexpr (Type == VALUE_FLOAT) {
        request.float_value = finite_argument(L, index, method);
    } else if constexpr (Type == VALUE_VECTOR2) {
        const kvl::Vector3 v = vector_argument(L, index, method);
        request.vector2_value = kvl::Vector2(v.x, v.y);
    } else {
        const kvl::Vector3 v = vector_argument(L, index, method);
        request.vec4_value = {v.x, v.y, v.z, 0.0f};
    }
}

template <int32_t Type>
int set_var(lua_State* L) {
    static const char* const names[] = {"set_simulator_var_int", "set_simulator_var_float",
                                        "set_simulator_var_vector2", "set_simulator_var_vector3"};
    EffectManager& manager = self(L, names[Type]);
    Request request;
    request.atom_name = idstring_argument(L, 3);
    request.simulator_name = idstring_argument(L, 4);
    request.variable_name = idstring_argument(L, 5);
    read_value<Type>(L, 6, names[Type], request);
    post(manager, Request::SET_SIMULATOR_VAR, id_argument(L, 2, names[Type]), request);
    return 0;
}

template <int32_t Type>
int set_var_all(lua_State* L) {
    static const char* const names[] = {"set_simulator_var_all_int", "set_simulator_var_all_float",
                                        "set_simulator_var_all_vector2", "set_simulator_var_all_vector3"};
    EffectManager& manager = self(L, names[Type]);
    Request request;
    request.simulator_name = idstring_argument(L, 3);
    request.variable_name = idstring_argument(L, 4);
    read_value<Type>(L, 5, names[Type], request);
    post(manager, Request::SET_SIMULATOR_VAR_ALL, id_argument(L, 2, names[Type]), request);
    return 0;
}

int register_listener(lua_State* L) {
    EffectManager& manager = self(L, "register_listener");
    Request request;
    const int32_t id = id_argument(L, 2, "register_listener");
    request.atom_name = idstring_argument(L, 3);
    request.event_name = idstring_argument(L, 4);
    lua_settop(L, 5);
    request.script_reference = luaL_ref(L, LUA_REGISTRYINDEX);
    post(manager, Request::REGISTER_LISTENER, id, request);
    return 0;
}

template <Accessor::Pattern (EffectManager::*Query)(const kvl::Node&)>
int query_access_pattern(lua_State* L, const char* method) {
    EffectManager& manager = self(L, method);
    const kvl::Node* node = kvl::script::reference_cast<kvl::Node>(L, 2);
    if (!node)
        return luaL_error(L, "EffectManager:%s: argument 1 must be a live Node", method);
    const Accessor::Pattern pattern = (manager.*Query)(*node);
    lua_createtable(L, static_cast<int>(pattern.size()), 0);
    int index = 0;
    for (const Accessor::Pair& pair : pattern) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, access_name(pair.access));
        lua_setfield(L, -2, "access");
        lua_pushstring(L, channel_name(pair.component));
        lua_setfield(L, -2, "component");
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int query_initializer_access_pattern(lua_State* L) {
    return query_access_pattern<&EffectManager::initializer_access_pattern>(L, "query_initializer_access_pattern");
}

int query_simulator_access_pattern(lua_State* L) {
    return query_access_pattern<&EffectManager::simulator_access_pattern>(L, "query_simulator_access_pattern");
}

int query_visualizer_access_pattern(lua_State* L) {
    return query_access_pattern<&EffectManager::visualizer_access_pattern>(L, "query_visualizer_access_pattern");
}

// The global quality lives in the context: any handle will do.
int set_quality(lua_State* L) {
    const lua_Number quality = luaL_checknumber(L, 2);
    if (!(quality >= 0.0 && quality <= 1.0))
        return luaL_error(L, "EffectManager:set_quality: the quality must be a number from 0 to 1");
    if (Context* context = Context::instance())
        context->_effects_quality = static_cast<float>(quality);
    return 0;
}

int add_camera(lua_State* L) {
    EffectManager& manager = self(L, "add_camera");
    const kvl::Camera* camera = kvl::script::reference_cast<kvl::Camera>(L, 2);
    if (!camera)
        return luaL_error(L, "EffectManager:add_camera: argument 1 must be a live Camera");
    manager.add_camera(*camera);
    return 0;
}

} // namespace effect_manager_stubs
} // namespace

void EffectManager::register_script_methods(kvl::script::ClassBinding<EffectManager>& binding) {
    namespace s = effect_manager_stubs;
    using kvl::lua_guarded;
    binding.function("set_update_enabled", lua_guarded<s::set_update_enabled>);
    binding.function("set_rendering_enabled", lua_guarded<s::set_rendering_enabled>);
    binding.function("set_spawns_enabled", lua_guarded<s::set_spawns_enabled>);
    binding.function("load", lua_guarded<s::load>);
    binding.function("load_node", lua_guarded<s::load_node>);
    binding.function("has_effect", lua_guarded<s::has_effect>);
    binding.function("spawn", lua_guarded<s::spawn>);
    binding.function("move", lua_guarded<s::move>);
    binding.function("rotate", lua_guarded<s::rotate>);
    binding.function("move_rotate", lua_guarded<s::move_rotate>);
    binding.function("kill", lua_guarded<s::id_request<Request::KILL>>);
    binding.function("fade_kill", lua_guarded<s::id_request<Request::FADE_KILL>>);
    binding.function("alive", lua_guarded<s::alive>);
    binding.function("set_remaining_lifetime", lua_guarded<s::set_remaining_lifetime>);
    binding.function("set_timer", lua_guarded<s::set_timer>);
    binding.function("get_timer", lua_guarded<s::get_timer>);
    binding.function("set_frozen", lua_guarded<s::flag_request<Request::SET_FROZEN>>);
    binding.function("set_all_frozen", lua_guarded<s::set_wide_request<Request::SET_ALL_FROZEN>>);
    binding.function("set_hidden", lua_guarded<s::flag_request<Request::SET_HIDDEN>>);
    binding.function("set_all_hidden", lua_guarded<s::set_wide_request<Request::SET_ALL_HIDDEN>>);
    binding.function("push_freeze_scope", lua_guarded<s::set_wide_request<Request::PUSH_FREEZE_SCOPE>>);
    binding.function("pop_freeze_scope", lua_guarded<s::set_wide_request<Request::POP_FREEZE_SCOPE>>);
    binding.function("get_initial_simulator_var_int", lua_guarded<s::get_initial<VALUE_INT>>);
    binding.function("get_initial_simulator_var_float", lua_guarded<s::get_initial<VALUE_FLOAT>>);
    binding.function("get_initial_simulator_var_vector2", lua_guarded<s::get_initial<VALUE_VECTOR2>>);
    binding.function("get_initial_simulator_var_vector3", lua_guarded<s::get_initial<VALUE_VEC4>>);
    binding.function("set_simulator_var_int", lua_guarded<s::set_var<VALUE_INT>>);
    binding.function("set_simulator_var_float", lua_guarded<s::set_var<VALUE_FLOAT>>);
    binding.function("set_simulator_var_vector2", lua_guarded<s::set_var<VALUE_VECTOR2>>);
    binding.function("set_simulator_var_vector3", lua_guarded<s::set_var<VALUE_VEC4>>);
    binding.function("set_simulator_var_all_int", lua_guarded<s::set_var_all<VALUE_INT>>);
    binding.function("set_simulator_var_all_float", lua_guarded<s::set_var_all<VALUE_FLOAT>>);
    binding.function("set_simulator_var_all_vector2", lua_guarded<s::set_var_all<VALUE_VECTOR2>>);
    binding.function("set_simulator_var_all_vector3", lua_guarded<s::set_var_all<VALUE_VEC4>>);
    binding.function("register_listener", lua_guarded<s::register_listener>);
    binding.function("query_initializer_access_pattern", lua_guarded<s::query_initializer_access_pattern>);
    binding.function("query_simulator_access_pattern", lua_guarded<s::query_simulator_access_pattern>);
    binding.function("query_visualizer_access_pattern", lua_guarded<s::query_visualizer_access_pattern>);
    binding.function("set_quality", lua_guarded<s::set_quality>);
    binding.function("add_camera", lua_guarded<s::add_camera>);
}

} // namespace effects_tng
