#include "korvelx/script/classes/script_polygon2d.h"

#include "korvelx/script/binding/reference_class.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <string>
#include <vector>

namespace kvl {

namespace {

using script::values::float_text;

ScriptPolygon2D* self(lua_State* L, const char* method) { return script::stub_object<ScriptPolygon2D>(L, method); }

std::vector<Vector2>& points_of(lua_State* L, const char* method) { return self(L, method)->polygon().points(); }

Vector2 point_argument(lua_State* L, int index) {
    const Vector3 v = script::values::value_copy_of<ScriptVector3>(L, index);
    return {v.x, v.y};
}

void push_point(lua_State* L, const Vector2& p) { ScriptVector3::push_value(L, Vector3(p.x, p.y, 0.0f)); }

// A number argument that must be given; any other kind is a script error.
int32_t required_integer_argument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        script::throw_wrong_value_argument(L, index, "number");
    return static_cast<int32_t>(lua_tointeger(L, index));
}

int count(const std::vector<Vector2>& points) { return static_cast<int>(points.size()); }

// Index k counted from 1, or from the end when negative; -1 outside the polygon.
int slot_of(int32_t k, int n) {
    if (k >= 1 && k <= n)
        return k - 1;
    if (k < 0 && k >= -n)
        return n + k;
    return -1;
}

// ScriptPolygon2D(...): Vector3 arguments and the Vector3 elements of table
// arguments, in order; anything else is skipped.
int script_construct(lua_State* L) {
    auto polygon = std::make_unique<ScriptPolygon2D>();
    std::vector<Vector2>& points = polygon->polygon().points();
    for (int i = 2, top = lua_gettop(L); i <= top; ++i) {
        if (script::is_value<ScriptVector3>(L, i)) {
            points.push_back(point_argument(L, i));
        } else if (lua_istable(L, i)) {
            for (int k = 1, n = static_cast<int>(lua_objlen(L, i)); k <= n; ++k) {
                lua_rawgeti(L, i, k);
                if (script::is_value<ScriptVector3>(L, -1))
                    points.push_back(point_argument(L, lua_gettop(L)));
                lua_pop(L, 1);
            }
        }
    }
    polygon.release()->push(L);
    return 1;
}

int script_to_string(lua_State* L) {
    std::string text = "ScriptPolygon2D {";
    for (const Vector2& p : points_of(L, "to_string"))
        text += "Vector3(" + float_text(p.x) + ", " + float_text(p.y) + "), ";
    text += "}";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int script_to_table(lua_State* L) {
    const std::vector<Vector2>& points = points_of(L, "to_table");
    lua_createtable(L, count(points), 0);
    for (int i = 0; i < count(points); ++i) {
        push_point(L, points[static_cast<size_t>(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// insert(point) appends; insert(position, point) inserts before position
// (1 to n + 1); other positions and other argument counts change nothing.
int script_insert(lua_State* L) {
    std::vector<Vector2>& points = points_of(L, "insert");
    const int arguments = lua_gettop(L) - 1;
    if (arguments == 1) {
        points.push_back(point_argument(L, 2));
    } else if (arguments == 2) {
        const int32_t position = required_integer_argument(L, 2);
        const Vector2 point = point_argument(L, 3);
        if (position >= 1 && position <= count(points) + 1)
            points.insert(points.begin() + (position - 1), point);
    }
    return 0;
}

int script_maxn(lua_State* L) {
    lua_pushinteger(L, count(points_of(L, "maxn")));
    return 1;
}

int script_remove(lua_State* L) {
    std::vector<Vector2>& points = points_of(L, "remove");
    const int32_t position = lua_isnoneornil(L, 2) ? count(points) : required_integer_argument(L, 2);
    Vector2 removed;
    if (position >= 1 && position <= count(points)) {
        removed = points[static_cast<size_t>(position - 1)];
        points.erase(points.begin() + (position - 1));
    }
    push_point(L, removed);
    return 1;
}

int script_inside(lua_State* L) {
    ScriptPolygon2D* polygon = self(L, "inside");
    lua_pushboolean(L, polygon->polygon().inside(point_argument(L, 2)));
    return 1;
}

int script_closest_edge_point_to(lua_State* L) {
    ScriptPolygon2D* polygon = self(L, "closest_edge_point_to");
    push_point(L, polygon->polygon().closest_edge_point_to(point_argument(L, 2)));
    return 1;
}

int script_distance_to_edge(lua_State* L) {
    ScriptPolygon2D* polygon = self(L, "distance_to_edge");
    lua_pushnumber(L, polygon->polygon().distance_to_edge(point_argument(L, 2)));
    return 1;
}

// Number keys read points; strings (and other keys with a text) look in the
// class table; keys without a text give nil.
int script_index(lua_State* L) {
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const std::vector<Vector2>& points = points_of(L, "__index");
        const int slot = slot_of(static_cast<int32_t>(lua_tointeger(L, 2)), count(points));
        if (slot < 0)
            lua_pushnil(L);
        else
            push_point(L, points[static_cast<size_t>(slot)]);
        return 1;
    }
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    script::push_class_table(L, ScriptPolygon2D::class_index());
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

// polygon[k] = point: k counted as for reading; a k above n grows the
// polygon with (0, 0) points, at most MAX_GROWTH past its end.
int script_newindex(lua_State* L) {
    std::vector<Vector2>& points = points_of(L, "__newindex");
    const int32_t k = required_integer_argument(L, 2);
    const Vector2 point = point_argument(L, 3);
    const int n = count(points);
    if (k > n) {
        if (k - n > ScriptPolygon2D::MAX_GROWTH)
            throw LuaRuntimeError("[ScriptPolygon2D] point " + std::to_string(k) + " is too far past the end (" +
                                  std::to_string(n) + " points)");
        points.resize(static_cast<size_t>(k));
        points[static_cast<size_t>(k - 1)] = point;
        return 0;
    }
    const int slot = slot_of(k, n);
    if (slot >= 0)
        points[static_cast<size_t>(slot)] = point;
    return 0;
}

} // namespace

void ScriptPolygon2D::register_script_methods(script::ClassBinding<ScriptPolygon2D>& binding) {
    lua_State* L = binding.state();
    binding.function("to_string", lua_guarded<&script_to_string>);
    binding.function("__tostring", lua_guarded<&script_to_string>);
    binding.function("to_table", lua_guarded<&script_to_table>);
    binding.function("insert", lua_guarded<&script_insert>);
    binding.function("maxn", lua_guarded<&script_maxn>);
    binding.function("__len", lua_guarded<&script_maxn>);
    binding.function("remove", lua_guarded<&script_remove>);
    binding.function("inside", lua_guarded<&script_inside>);
    binding.function("closest_edge_point_to", lua_guarded<&script_closest_edge_point_to>);
    binding.function("distance_to_edge", lua_guarded<&script_distance_to_edge>);
    binding.function("__index", lua_guarded<&script_index>);
    binding.function("__newindex", lua_guarded<&script_newindex>);
    // ScriptPolygon2D(...) makes a polygon.
    lua_newtable(L);
    lua_pushcfunction(L, lua_guarded<&script_construct>);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, binding.table());
}

} // namespace kvl
