// The debug-drawing rows of "Application": lines and wire shapes into the
// engine's game line set (cleared by running frames only) or its unpaused
// line set (cleared every frame), and the oriented boxes of units, scene
// objects and bodies; the warning box.
#include "application_script.h"

#include "application.h"

#include "physics/bodies/body.h"
#include "world/unit.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/oobb.h"

#include <cmath>
#include <string>

namespace application_script {

uint32_t debug_line_color(float r, float g, float b) {
    // Each channel times 255, truncated and cut to its low eight bits; the
    // remainder keeps the cut exact for any finite number.
    const auto channel = [](float value) {
        double truncated = std::fmod(std::trunc(double(value) * 255.0), 256.0);
        if (truncated < 0) truncated += 256.0;
        return uint32_t(truncated);
    };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

namespace {
namespace drawing_rows {

using kvl::Vector3;

kvl::LineObject3D* lines(int which) { return kvl::Korvel::line_object(which); }

Vector3 vector_at(lua_State* L, int index, const char* call, const char* what) {
    return kvl::script::finite_vector(L, index, call, what);
}
float number_at(lua_State* L, int index, const char* call, const char* what) {
    return kvl::script::finite_number(L, index, call, what);
}
// The colour from the numbers r, g, b at first, first + 1, first + 2.
uint32_t color_at(lua_State* L, int first, const char* call) {
    return debug_line_color(number_at(L, first, call, "r"), number_at(L, first + 1, call, "g"),
                            number_at(L, first + 2, call, "b"));
}

// draw_line(from, to, r, g, b) on the set of the index.
template <int Set>
int line(lua_State* L) {
    const char* call = Set == kvl::Korvel::LINES_UNPAUSED ? "Application:draw_line_unpaused" : "Application:draw_line";
    self(L, call + 12);
    const Vector3 from = vector_at(L, 2, call, "from"), to = vector_at(L, 3, call, "to");
    const uint32_t color = color_at(L, 4, call);
    if (kvl::LineObject3D* set = lines(Set)) set->add_line(from, to, color);
    return 0;
}

// draw_circle(center, radius, r, g, b[, normal])
int circle(lua_State* L) {
    const char* call = "Application:draw_circle";
    self(L, "draw_circle");
    const Vector3 centre = vector_at(L, 2, call, "center");
    const float radius = number_at(L, 3, call, "radius");
    const uint32_t color = color_at(L, 4, call);
    const Vector3 normal = has_argument(L, 7) ? vector_at(L, 7, call, "normal") : Vector3(0, 0, 1);
    if (kvl::LineObject3D* set = lines(kvl::Korvel::LINES_NORMAL)) set->add_circle(centre, radius, 32, color, normal);
    return 0;
}

// draw_rotation(position, rotation): its axes, 100 long, in red, green and blue.
int rotation(lua_State* L) {
    const char* call = "Application:draw_rotation";
    self(L, "draw_rotation");
    const Vector3 position = vector_at(L, 2, call, "position");
    const kvl::GQuat q = kvl::script::finite_rotation(L, 3, call, "rotation");
    kvl::LineObject3D* set = lines(kvl::Korvel::LINES_NORMAL);
    if (!set) return 0;
    const Vector3 axes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    const uint32_t colors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; ++i)
        set->add_line(position, position + q.rotate(axes[i]) * 100.0f, colors[i]);
    return 0;
}

// draw_sphere(center, radius, r, g, b) on the set of the index.
template <int Set>
int sphere(lua_State* L) {
    const char* call =
        Set == kvl::Korvel::LINES_UNPAUSED ? "Application:draw_sphere_unpaused" : "Application:draw_sphere";
    self(L, call + 12);
    const Vector3 centre = vector_at(L, 2, call, "center");
    const float radius = number_at(L, 3, call, "radius");
    const uint32_t color = color_at(L, 4, call);
    if (kvl::LineObject3D* set = lines(Set)) set->add_sphere(centre, radius, color, 20, 2);
    return 0;
}

// draw_cylinder(from, to, radius, r, g, b)
int cylinder(lua_State* L) {
    const char* call = "Application:draw_cylinder";
    self(L, "draw_cylinder");
    const Vector3 from = vector_at(L, 2, call, "from"), to = vector_at(L, 3, call, "to");
    const float radius = number_at(L, 4, call, "radius");
    const uint32_t color = color_at(L, 5, call);
    if (kvl::LineObject3D* set = lines(kvl::Korvel::LINES_NORMAL)) set->add_cylinder(from, to, radius, color, 20, 4, 10);
    return 0;
}

// draw_cone(from, to, radius, r, g, b)
int cone(lua_State* L) {
    const char* call = "Application:draw_cone";
    self(L, "draw_cone");
    const Vector3 from = vector_at(L, 2, call, "from"), to = vector_at(L, 3, call, "to");
    const float radius = number_at(L, 4, call, "radius");
    const uint32_t color = color_at(L, 5, call);
    if (kvl::LineObject3D* set = lines(kvl::Korvel::LINES_NORMAL)) set->add_cone(from, to, radius, color, 20, 10);
    return 0;
}

// draw(object, r, g, b): the box of a unit or scene object, or a body's own
// drawing. A unit or object already marked as garbage passes the class test
// but has nothing to draw.
int draw(lua_State* L) {
    const char* call = "Application:draw";
    self(L, "draw");
    const uint32_t color = color_at(L, 3, call);
    kvl::LineObject3D* set = lines(kvl::Korvel::LINES_NORMAL);
    if (kvl::script::is_reference<Unit>(L, 2)) {
        const Unit* unit = kvl::script::reference_cast<Unit>(L, 2);
        const kvl::Object3D* root = unit ? unit->root_object() : nullptr;
        if (root && set) {
            kvl::OOBB box;
            box.set_from_box(root->bounding_volume().min, root->bounding_volume().max, unit->transform());
            box.draw(*set, color);
        }
        return 0;
    }
    if (kvl::script::is_reference<kvl::Object3D>(L, 2)) {
        if (const kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, 2); object && set)
            object->oobb().draw(*set, color);
        return 0;
    }
    if (const auto* body = kvl::script::reference_cast<ps3_name_collision::Body>(L, 2)) {
        if (set) body->debug_draw(*set, color);
        return 0;
    }
    const char* text = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    kvl::log_err << "[Application] Don't know how to draw " << text << std::endl;
    return 0;
}

// warn(text, seconds): the warning box for that long.
int warn(lua_State* L) {
    const char* call = "Application:warn";
    Application& app = self(L, "warn");
    const std::string text = kvl::script::string_argument(L, 2);
    const float seconds = number_at(L, 3, call, "seconds");
    // A line longer than one atom of the drawer holds is the script's mistake.
    kvl::script::refused_as(L, call, 2, "text", "lines that fit the drawer", kvl::script::argument_text(L, 2),
                            [&] { app.warn(text, seconds); });
    return 0;
}

} // namespace drawing_rows
} // namespace

void add_drawing_rows(Rows& rows) {
    using kvl::lua_guarded;
    using namespace drawing_rows;
    rows.insert(rows.end(), {
        {"draw_line", lua_guarded<line<kvl::Korvel::LINES_NORMAL>>},
        {"draw_line_unpaused", lua_guarded<line<kvl::Korvel::LINES_UNPAUSED>>},
        {"draw_circle", lua_guarded<circle>},
        {"draw_rotation", lua_guarded<rotation>},
        {"draw_sphere", lua_guarded<sphere<kvl::Korvel::LINES_NORMAL>>},
        {"draw_sphere_unpaused", lua_guarded<sphere<kvl::Korvel::LINES_UNPAUSED>>},
        {"draw_cylinder", lua_guarded<cylinder>},
        {"draw_cone", lua_guarded<cone>},
        {"draw", lua_guarded<draw>},
        {"warn", lua_guarded<warn>},
    });
}

} // namespace application_script
