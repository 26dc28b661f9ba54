// The script class "Cloth". Vertices are 0-based; numbers and vectors are
// checked at the door; a vertex outside the cloth does nothing.
#include "physics/cloth/cloth.h"

#include "physics/bodies/body.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <cmath>
#include <string>

namespace {
namespace cloth_stubs {

using ps3_name_collision::Body;
using ps3_name_collision::Cloth;

Cloth& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Cloth>(L, method); }

std::string call_name(const char* method) { return std::string("Cloth:") + method; }

// An integer by truncation toward zero; a number past the 32-bit integers
// reads as -1, a vertex no cloth has.
int32_t integer_at(lua_State* L, int index, const char* method) {
    const float value = kvl::script::finite_number(L, index, call_name(method).c_str(), "vertex");
    const double whole = std::trunc(static_cast<double>(value));
    return whole >= -2147483648.0 && whole <= 2147483647.0 ? static_cast<int32_t>(whole) : -1;
}

kvl::Vector3 vector_at(lua_State* L, int index, const char* method, const char* what) {
    return kvl::script::finite_vector(L, index, call_name(method).c_str(), what);
}

float number_at(lua_State* L, int index, const char* method, const char* what) {
    return kvl::script::finite_number(L, index, call_name(method).c_str(), what);
}

// A string becomes a name; anything else the empty name.
kvl::idstring group_at(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? kvl::idstring(lua_tostring(L, index)) : kvl::idstring("");
}

bool flag_at(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

Body* body_at(lua_State* L, int index) { return kvl::script::reference_cast<Body>(L, index); }

int name(lua_State* L) {
    const kvl::idstring n = self(L, "name").cloth_name();
    lua_pushstring(L, n.is_null() ? "" : n.c_str());
    return 1;
}

int attach_vertex_to_position(lua_State* L) {
    Cloth& cloth = self(L, "attach_vertex_to_position");
    cloth.attach_vertex_to_position(integer_at(L, 2, "attach_vertex_to_position"),
                                    vector_at(L, 3, "attach_vertex_to_position", "position"));
    return 0;
}

int attach_to_body(lua_State* L) {
    self(L, "attach_to_body").attach_to_body(body_at(L, 2), flag_at(L, 3), flag_at(L, 4));
    return 0;
}

int attach_to_colliding_bodies(lua_State* L) {
    self(L, "attach_to_colliding_bodies").attach_to_colliding_bodies(flag_at(L, 2), flag_at(L, 3));
    return 0;
}

int attach_vertex(lua_State* L) {
    Cloth& cloth = self(L, "attach_vertex");
    cloth.attach_vertex(integer_at(L, 2, "attach_vertex"));
    return 0;
}

int attach_vertex_to_body(lua_State* L) {
    Cloth& cloth = self(L, "attach_vertex_to_body");
    const int32_t vertex = integer_at(L, 2, "attach_vertex_to_body");
    const kvl::Vector3 position = vector_at(L, 4, "attach_vertex_to_body", "position");
    cloth.attach_vertex_to_body(vertex, body_at(L, 3), position, flag_at(L, 5), flag_at(L, 6), flag_at(L, 7));
    return 0;
}

int detach_vertex(lua_State* L) {
    Cloth& cloth = self(L, "detach_vertex");
    cloth.detach_vertex(integer_at(L, 2, "detach_vertex"));
    return 0;
}

int detach_from_body(lua_State* L) {
    self(L, "detach_from_body").detach_from_body(body_at(L, 2));
    return 0;
}

int min(lua_State* L) { return kvl::script::push_vector3(L, self(L, "min").min()); }
int max(lua_State* L) { return kvl::script::push_vector3(L, self(L, "max").max()); }
int center(lua_State* L) { return kvl::script::push_vector3(L, self(L, "center").center()); }

int raycast(lua_State* L) {
    Cloth& cloth = self(L, "raycast");
    const kvl::Vector3 from = vector_at(L, 2, "raycast", "from");
    const kvl::Vector3 to = vector_at(L, 3, "raycast", "to");
    cloth.raycast(from, to, L);
    return 1;
}

int set_external_acceleration(lua_State* L) {
    Cloth& cloth = self(L, "set_external_acceleration");
    cloth.set_external_acceleration(vector_at(L, 2, "set_external_acceleration", "acceleration"));
    return 0;
}

int add_velocity_change_at_vertex(lua_State* L) {
    Cloth& cloth = self(L, "add_velocity_change_at_vertex");
    const int32_t vertex = integer_at(L, 2, "add_velocity_change_at_vertex");
    cloth.add_velocity_change_at_vertex(vertex, vector_at(L, 3, "add_velocity_change_at_vertex", "velocity"));
    return 0;
}

int add_velocity_change_at_pos(lua_State* L) {
    self(L, "add_velocity_change_at_pos");
    kvl::log_wrn << "add_velocity_change_at_pos() does not work in 2.7.0 -- use add_velocity_change_at_vertex instead"
                 << std::endl;
    return 0;
}

int tear_vertex(lua_State* L) {
    Cloth& cloth = self(L, "tear_vertex");
    const int32_t vertex = integer_at(L, 2, "tear_vertex");
    cloth.tear_vertex(vertex, vector_at(L, 3, "tear_vertex", "normal"));
    return 0;
}

int debug_draw(lua_State* L) {
    Cloth& cloth = self(L, "debug_draw");
    cloth.debug_draw(number_at(L, 2, "debug_draw", "r"), number_at(L, 3, "debug_draw", "g"),
                     number_at(L, 4, "debug_draw", "b"));
    return 0;
}

int group_num_vertices(lua_State* L) {
    Cloth& cloth = self(L, "group_num_vertices");
    lua_pushnumber(L, static_cast<lua_Number>(cloth.desc().group_vertices(group_at(L, 2)).size()));
    return 1;
}

int group_vertex(lua_State* L) {
    Cloth& cloth = self(L, "group_vertex");
    const std::vector<uint32_t>& vertices = cloth.desc().group_vertices(group_at(L, 2));
    const float at = kvl::script::finite_number(L, 3, "Cloth:group_vertex", "index");
    const double index = std::trunc(static_cast<double>(at));
    if (index < 0.0 || index >= static_cast<double>(vertices.size()))
        kvl::script::refuse_argument(L, "Cloth:group_vertex", 3, "index",
                                     ("0 to " + std::to_string(static_cast<long long>(vertices.size()) - 1) +
                                      " for the group's vertices")
                                         .c_str(),
                                     std::to_string(at));
    lua_pushnumber(L, static_cast<lua_Number>(vertices[static_cast<size_t>(index)]));
    return 1;
}

int attach_group(lua_State* L) {
    self(L, "attach_group").attach_group(group_at(L, 2));
    return 0;
}

int detach_group(lua_State* L) {
    self(L, "detach_group").detach_group(group_at(L, 2));
    return 0;
}

int add_velocity_change_to_group(lua_State* L) {
    Cloth& cloth = self(L, "add_velocity_change_to_group");
    cloth.add_velocity_change_to_group(group_at(L, 2), vector_at(L, 3, "add_velocity_change_to_group", "velocity"));
    return 0;
}

int tear_group(lua_State* L) {
    Cloth& cloth = self(L, "tear_group");
    cloth.tear_group(group_at(L, 2), vector_at(L, 3, "tear_group", "normal"));
    return 0;
}

int unit(lua_State* L) {
    Cloth& cloth = self(L, "unit");
    kvl::script::Stack results(L);
    results.push_object(cloth.unit());
    return results.num_values();
}

int add_radial_velocity_change(lua_State* L) {
    Cloth& cloth = self(L, "add_radial_velocity_change");
    cloth.add_radial_velocity_change(vector_at(L, 2, "add_radial_velocity_change", "position"),
                                     number_at(L, 3, "add_radial_velocity_change", "magnitude"),
                                     number_at(L, 4, "add_radial_velocity_change", "radius"));
    return 0;
}

} // namespace cloth_stubs
} // namespace

namespace ps3_name_collision {

void Cloth::register_script_methods(kvl::script::ClassBinding<Cloth>& binding) {
    binding.function("name", kvl::lua_guarded<cloth_stubs::name>);
    binding.function("attach_vertex_to_position", kvl::lua_guarded<cloth_stubs::attach_vertex_to_position>);
    binding.function("attach_to_body", kvl::lua_guarded<cloth_stubs::attach_to_body>);
    binding.function("attach_to_colliding_bodies", kvl::lua_guarded<cloth_stubs::attach_to_colliding_bodies>);
    binding.function("attach_vertex", kvl::lua_guarded<cloth_stubs::attach_vertex>);
    binding.function("attach_vertex_to_body", kvl::lua_guarded<cloth_stubs::attach_vertex_to_body>);
    binding.function("detach_vertex", kvl::lua_guarded<cloth_stubs::detach_vertex>);
    binding.function("detach_from_body", kvl::lua_guarded<cloth_stubs::detach_from_body>);
    binding.function("min", kvl::lua_guarded<cloth_stubs::min>);
    binding.function("max", kvl::lua_guarded<cloth_stubs::max>);
    binding.function("center", kvl::lua_guarded<cloth_stubs::center>);
    binding.function("raycast", kvl::lua_guarded<cloth_stubs::raycast>);
    binding.function("set_external_acceleration", kvl::lua_guarded<cloth_stubs::set_external_acceleration>);
    binding.function("add_velocity_change_at_vertex", kvl::lua_guarded<cloth_stubs::add_velocity_change_at_vertex>);
    binding.function("add_velocity_change_at_pos", kvl::lua_guarded<cloth_stubs::add_velocity_change_at_pos>);
    binding.function("tear_vertex", kvl::lua_guarded<cloth_stubs::tear_vertex>);
    binding.function("debug_draw", kvl::lua_guarded<cloth_stubs::debug_draw>);
    binding.function("group_num_vertices", kvl::lua_guarded<cloth_stubs::group_num_vertices>);
    binding.function("group_vertex", kvl::lua_guarded<cloth_stubs::group_vertex>);
    binding.function("attach_group", kvl::lua_guarded<cloth_stubs::attach_group>);
    binding.function("detach_group", kvl::lua_guarded<cloth_stubs::detach_group>);
    binding.function("add_velocity_change_to_group", kvl::lua_guarded<cloth_stubs::add_velocity_change_to_group>);
    binding.function("tear_group", kvl::lua_guarded<cloth_stubs::tear_group>);
    binding.function("unit", kvl::lua_guarded<cloth_stubs::unit>);
    binding.function("add_radial_velocity_change", kvl::lua_guarded<cloth_stubs::add_radial_velocity_change>);
}

} // namespace ps3_name_collision
