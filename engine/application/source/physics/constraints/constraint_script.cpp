#include "physics/constraints/constraint_script.h"

#include "physics/constraints/constraint_desc.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

namespace {
namespace unit_constraint_stubs {

// A unit without a scene model has no constraints: its methods do nothing.
SceneModel* model_of(lua_State* L, const char* method) {
    return kvl::script::stub_object<Unit>(L, method)->scene_model();
}

kvl::idstring name_at(lua_State* L, int index) {
    return kvl::idstring(lua_isstring(L, index) ? lua_tostring(L, index) : "");
}

int enable_constraint(lua_State* L) {
    if (SceneModel* model = model_of(L, "enable_constraint"))
        model->enable_constraint(name_at(L, 2));
    return 0;
}

int disable_constraint(lua_State* L) {
    if (SceneModel* model = model_of(L, "disable_constraint"))
        model->disable_constraint(name_at(L, 2));
    return 0;
}

// configure_constraint(name, parameter, value)
int configure_constraint(lua_State* L) {
    if (SceneModel* model = model_of(L, "configure_constraint"))
        model->configure_constraint(name_at(L, 2), name_at(L, 3), L, 4);
    return 0;
}

int remove_constraint(lua_State* L) {
    if (SceneModel* model = model_of(L, "remove_constraint"))
        model->remove_constraint(name_at(L, 2));
    return 0;
}

int has_constraint(lua_State* L) {
    SceneModel* model = model_of(L, "has_constraint");
    lua_pushboolean(L, model && model->has_constraint(name_at(L, 2)));
    return 1;
}

int is_constraint_enabled(lua_State* L) {
    SceneModel* model = model_of(L, "is_constraint_enabled");
    lua_pushboolean(L, model && model->is_constraint_enabled(name_at(L, 2)));
    return 1;
}

// The type's name, or nil when there is no such constraint.
int constraint_type(lua_State* L) {
    SceneModel* model = model_of(L, "constraint_type");
    const kvl::idstring kind = model ? model->constraint_type(name_at(L, 2)) : kvl::idstring();
    if (kind.is_null() || kind.empty())
        lua_pushnil(L);
    else
        lua_pushstring(L, kind.c_str());
    return 1;
}

int make(lua_State* L, const char* method, const char* kind) {
    SceneModel* model = model_of(L, method);
    auto description = make_constraint_desc(kvl::idstring(kind), L, 2, lua_gettop(L));
    if (model)
        model->add_script_constraint(std::move(description));
    return 0;
}

// make_limited_hinge(name, body A, body B, pivot, axis, min angle, max angle, friction)
int make_limited_hinge(lua_State* L) { return make(L, "make_limited_hinge", "limited_hinge"); }

// make_ball_and_socket(name, body A, body B [, pivot A [, pivot B]])
int make_ball_and_socket(lua_State* L) { return make(L, "make_ball_and_socket", "ball_and_socket"); }

} // namespace unit_constraint_stubs
} // namespace

void register_unit_constraint_methods(kvl::script::ClassBinding<Unit>& binding) {
    using namespace unit_constraint_stubs;
    binding.function("enable_constraint", kvl::lua_guarded<enable_constraint>);
    binding.function("disable_constraint", kvl::lua_guarded<disable_constraint>);
    binding.function("configure_constraint", kvl::lua_guarded<configure_constraint>);
    binding.function("remove_constraint", kvl::lua_guarded<remove_constraint>);
    binding.function("has_constraint", kvl::lua_guarded<has_constraint>);
    binding.function("is_constraint_enabled", kvl::lua_guarded<is_constraint_enabled>);
    binding.function("constraint_type", kvl::lua_guarded<constraint_type>);
    binding.function("make_limited_hinge", kvl::lua_guarded<make_limited_hinge>);
    binding.function("make_ball_and_socket", kvl::lua_guarded<make_ball_and_socket>);
}
