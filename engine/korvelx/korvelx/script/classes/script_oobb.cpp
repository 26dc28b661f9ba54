#include "korvelx/script/classes/script_oobb.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/color.h"
#include "korvelx/utility/line_sink.h"
#include "korvelx/script/binding/convert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace kvl {

namespace {

using script::push_number;

std::atomic<LineSink*> g_debug_lines{nullptr};

ScriptOOBB* self(lua_State* L, const char* method) { return script::stub_object<ScriptOOBB>(L, method); }

// A live OOBB argument; anything else is a script error.
const OOBB& box_argument(lua_State* L, int index, const char* method) {
    if (ScriptOOBB* box = script::reference_cast<ScriptOOBB>(L, index))
        return box->box();
    script::throw_wrong_value_argument(L, index, method);
}

Vector3 vector_argument(lua_State* L, int index) { return script::values::value_copy_of<ScriptVector3>(L, index); }

float number_argument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        script::throw_wrong_value_argument(L, index, "number");
    return static_cast<float>(lua_tonumber(L, index));
}

int push_vector(lua_State* L, const Vector3& v) {
    ScriptVector3::push_value(L, v);
    return 1;
}

// The 19 numbers in comparison order: the axis rows, the centre, the w
// column, the half extents.
std::array<float, 19> numbers_of(const OOBB& box) {
    const Matrix4& m = box.transform();
    const Vector3 e = box.half_extents();
    return {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0],
            m.m[2][1], m.m[2][2], m.m[3][0], m.m[3][1], m.m[3][2], m.m[0][3], m.m[1][3],
            m.m[2][3], m.m[3][3], e.x,       e.y,       e.z};
}

// OOBB(centre, x, y, z): x, y and z are the half-axis vectors.
int script_construct(lua_State* L) {
    const Vector3 centre = vector_argument(L, 2);
    Matrix4 transform = Matrix4::identity();
    Vector3 extents;
    for (int i = 0; i < 3; ++i) {
        const Vector3 half_axis = vector_argument(L, 3 + i);
        transform.set_row(i, script::values::normalized_vector(half_axis));
        extents[i] = half_axis.length();
    }
    transform.set_row(3, centre);
    auto box = std::make_unique<ScriptOOBB>(OOBB(transform, extents));
    box.release()->push(L);
    return 1;
}

int script_eq(lua_State* L) {
    lua_pushboolean(L, numbers_of(box_argument(L, 1, "OOBB")) == numbers_of(box_argument(L, 2, "OOBB")));
    return 1;
}

int script_lt(lua_State* L) {
    lua_pushboolean(L, numbers_of(box_argument(L, 1, "OOBB")) < numbers_of(box_argument(L, 2, "OOBB")));
    return 1;
}

int script_le(lua_State* L) {
    lua_pushboolean(L, numbers_of(box_argument(L, 1, "OOBB")) <= numbers_of(box_argument(L, 2, "OOBB")));
    return 1;
}

int script_tostring(lua_State* L) {
    lua_pushstring(L, "OOBB");
    return 1;
}

int script_area(lua_State* L) {
    const Vector3 e = self(L, "area")->box().half_extents();
    return push_number(L, 4.0f * (e.x * e.y + e.x * e.z + e.y * e.z));
}

int script_volume(lua_State* L) {
    const Vector3 e = self(L, "volume")->box().half_extents();
    return push_number(L, 8.0f * e.x * e.y * e.z);
}

int script_center(lua_State* L) { return push_vector(L, self(L, "center")->box().centre()); }

int script_size(lua_State* L) { return push_vector(L, self(L, "size")->box().half_extents() * 2.0f); }

int script_corner(lua_State* L) {
    const OOBB& box = self(L, "corner")->box();
    return push_vector(L, box.corner(script::checked_integer(L, number_argument(L, 2), 2, "OOBB:corner", "corner")));
}

// Outside 0 to 2 there is no edge and nothing is returned.
int script_edge(lua_State* L) {
    const OOBB& box = self(L, "edge")->box();
    const float index = number_argument(L, 2);
    if (!(index >= 0.0f && index < 3.0f))
        return 0;
    const int i = static_cast<int>(index);
    return push_vector(L, box.axis(i) * box.half_extents()[i]);
}

Vector3 local_of(const OOBB& box, const Vector3& p) {
    const Vector3 offset = p - box.centre();
    return {dot(offset, box.axis(0)), dot(offset, box.axis(1)), dot(offset, box.axis(2))};
}

int script_to_local(lua_State* L) {
    const OOBB& box = self(L, "to_local")->box();
    return push_vector(L, local_of(box, vector_argument(L, 2)));
}

int script_point_inside(lua_State* L) {
    const OOBB& box = self(L, "point_inside")->box();
    const Vector3 local = local_of(box, vector_argument(L, 2));
    const Vector3 e = box.half_extents();
    bool inside = true;
    for (int i = 0; i < 3; ++i)
        inside = inside && std::fabs(local[i]) <= e[i];
    lua_pushboolean(L, inside);
    return 1;
}

int script_distance_to_point(lua_State* L) {
    const OOBB& box = self(L, "distance_to_point")->box();
    const Vector3 local = local_of(box, vector_argument(L, 2));
    const Vector3 e = box.half_extents();
    Vector3 excess;
    for (int i = 0; i < 3; ++i)
        excess[i] = std::max(std::fabs(local[i]) - e[i], 0.0f);
    return push_number(L, excess.length());
}

int script_principal_distance(lua_State* L) {
    const OOBB& box = self(L, "principal_distance")->box();
    return push_number(L, box.principal_distance(box_argument(L, 2, "OOBB")));
}

int script_quad_on_plane(lua_State* L) {
    const OOBB& box = self(L, "quad_on_plane")->box();
    const std::array<Vector3, 4> quad = box.quad_on_plane(vector_argument(L, 2));
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; ++i) {
        ScriptVector3::push_value(L, quad[static_cast<size_t>(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int script_raycast(lua_State* L) {
    const OOBB& box = self(L, "raycast")->box();
    const OOBBHit hit = box.raycast(vector_argument(L, 2), vector_argument(L, 3));
    if (!hit.hit)
        return 0;
    ScriptVector3::push_value(L, hit.point);
    ScriptVector3::push_value(L, hit.normal);
    return 2;
}

int script_grow(lua_State* L) {
    OOBB& box = self(L, "grow")->box();
    const float d = number_argument(L, 2);
    box = OOBB(box.transform(), box.half_extents() + Vector3(d, d, d));
    return 0;
}

int script_shrink(lua_State* L) {
    OOBB& box = self(L, "shrink")->box();
    const float d = number_argument(L, 2);
    const Vector3 e = box.half_extents();
    box = OOBB(box.transform(), Vector3(std::max(e.x - d, 0.0f), std::max(e.y - d, 0.0f), std::max(e.z - d, 0.0f)));
    return 0;
}

int script_debug_draw(lua_State* L) {
    const OOBB& box = self(L, "debug_draw")->box();
    const uint32_t argb = Color::to_argb32(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4), 1.0f);
    if (LineSink* lines = g_debug_lines.load(std::memory_order_acquire))
        box.draw(*lines, argb);
    return 0;
}

} // namespace

void ScriptOOBB::set_debug_lines(LineSink* lines) { g_debug_lines.store(lines, std::memory_order_release); }

void ScriptOOBB::register_script_methods(script::ClassBinding<ScriptOOBB>& binding) {
    lua_State* L = binding.state();
    binding.function("__eq", lua_guarded<&script_eq>);
    binding.function("__lt", lua_guarded<&script_lt>);
    binding.function("__le", lua_guarded<&script_le>);
    binding.function("__tostring", lua_guarded<&script_tostring>);
    binding.function("tostring", lua_guarded<&script_tostring>);
    binding.function("area", lua_guarded<&script_area>);
    binding.function("volume", lua_guarded<&script_volume>);
    binding.function("center", lua_guarded<&script_center>);
    binding.function("size", lua_guarded<&script_size>);
    binding.function("corner", lua_guarded<&script_corner>);
    binding.function("edge", lua_guarded<&script_edge>);
    binding.function("to_local", lua_guarded<&script_to_local>);
    binding.function("point_inside", lua_guarded<&script_point_inside>);
    binding.function("distance_to_point", lua_guarded<&script_distance_to_point>);
    binding.function("principal_distance", lua_guarded<&script_principal_distance>);
    binding.function("quad_on_plane", lua_guarded<&script_quad_on_plane>);
    binding.function("raycast", lua_guarded<&script_raycast>);
    binding.function("grow", lua_guarded<&script_grow>);
    binding.function("shrink", lua_guarded<&script_shrink>);
    binding.function("debug_draw", lua_guarded<&script_debug_draw>);
    // OOBB(centre, x, y, z) makes a box.
    lua_newtable(L);
    lua_pushcfunction(L, lua_guarded<&script_construct>);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, binding.table());
}

} // namespace kvl
