// The Lua answers of the script casts, with their debug drawing.
#include "physics/bodies/body.h"
#include "physics/queries/raycast_debug.h"
#include "physics/queries/raycast_query.h"
#include "world/unit.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/script/binding/convert.h"

namespace {

constexpr uint32_t answer_green = 0xFF00FF00u;
constexpr uint32_t answer_red = 0xFFFF0000u;
constexpr uint32_t answer_yellow = 0xFFFFFF00u;
constexpr uint32_t answer_cyan = 0xFF00FFFFu;

void answer_set_vector(lua_State* L, const char* key, const kvl::Vector3& value) {
    kvl::script::push_vector3_value(L, value);
    lua_setfield(L, -2, key);
}

// A new hit table on the stack.
void answer_push_table(lua_State* L, const RaycastHit& hit, bool with_segment) {
    lua_newtable(L);
    if (hit.body)
        hit.body->push(L);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "body");
    if (hit.unit)
        hit.unit->push(L);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "unit");
    lua_pushnumber(L, hit.distance);
    lua_setfield(L, -2, "distance");
    answer_set_vector(L, "position", hit.position);
    answer_set_vector(L, "hit_position", hit.hit_position);
    answer_set_vector(L, "ray", kvl::normalized_or_zero(hit.position - hit.from));
    answer_set_vector(L, "normal", hit.normal);
    if (with_segment && hit.segment >= 0) {
        lua_pushinteger(L, hit.segment + 1);
        lua_setfield(L, -2, "hit_segment");
    }
}

void answer_draw_hit(kvl::LineObject3D& lines, const RaycastHit& hit, const kvl::Vector3& red_to, float radius) {
    lines.add_line(hit.from, red_to, answer_red);
    lines.add_line(hit.position, hit.position + hit.normal * 100.0f, answer_yellow);
    if (radius > 0.0f) {
        lines.add_capsule(hit.from, hit.position, radius, answer_red, 20, 4);
        lines.add_sphere(hit.position, radius, answer_yellow, 20, 2);
        lines.add_sphere(hit.hit_position, 4.0f, answer_cyan, 20, 2);
    } else {
        lines.add_sphere(hit.position, 10.0f, answer_yellow, 20, 2);
    }
}

kvl::LineObject3D* answer_lines() {
    thread_local DebugFlagWatch show_raycast_flag("show_raycast");
    return show_raycast_flag.on() ? raycast_line_object(0) : nullptr;
}

} // namespace

int RaycastQuery::script_cast(lua_State* L) {
    _all_hits = false;
    _user_data = L;
    execute();
    push_hit(L);
    return 1;
}

int RaycastQuery::script_cast_all(lua_State* L) {
    _all_hits = true;
    _user_data = L;
    _hits.clear();
    execute();
    push_all_hits(L);
    return 1;
}

void RaycastQuery::push_hit(lua_State* L) {
    kvl::LineObject3D* lines = _disabled ? nullptr : answer_lines();
    if (lines) {
        lines->add_line(_result.from, _result.to, answer_green);
        if (_sphere_cast_radius > 0.0f)
            lines->add_capsule(_result.from, _result.to, _sphere_cast_radius, answer_green, 20, 4);
    }
    if (!_result.hit || _disabled) {
        lua_pushnil(L);
        return;
    }
    answer_push_table(L, _result, true);
    if (lines)
        answer_draw_hit(*lines, _result, _result.position, _sphere_cast_radius);
}

void RaycastQuery::push_all_hits(lua_State* L) {
    kvl::LineObject3D* lines = answer_lines();
    lua_newtable(L);
    int n = 0;
    for (const RaycastHit& hit : _hits) {
        answer_push_table(L, hit, false);
        lua_rawseti(L, -2, ++n);
        if (lines)
            answer_draw_hit(*lines, hit, hit.to, _sphere_cast_radius);
    }
}
