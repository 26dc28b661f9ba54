// The script methods of "Brush" and "Pen": one set of stubs for both.
// Trailing arguments may be left out; they take the primitives' defaults.
#include "brush.h"

#include "application/application.h"
#include "physics/bodies/body.h"
#include "render/render_interface.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <string>
#include <vector>

namespace {
namespace brush_stubs {

using kvl::Vector3;

Vector3 vector_at(lua_State* L, int index) { return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index); }
Vector3 vector_or(lua_State* L, int index, const Vector3& fallback) {
    return lua_isnoneornil(L, index) ? fallback : vector_at(L, index);
}
float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
float number_or(lua_State* L, int index, float fallback) {
    return lua_isnoneornil(L, index) ? fallback : number_at(L, index);
}
int32_t count_or(lua_State* L, int index, int32_t fallback) {
    return lua_isnoneornil(L, index) ? fallback : static_cast<int32_t>(lua_tointeger(L, index));
}
uint32_t color_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptColor>(L, index).to_argb32();
}

template <class T>
BrushState& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<T>(L, method);
}

// set(colour[, persistence[, screen]]): what is left out stays as it is.
template <class T>
int set(lua_State* L) {
    BrushState& brush = self<T>(L, "set");
    const uint32_t color = lua_isnoneornil(L, 2) ? brush.color() : color_at(L, 2);
    const float persistence = number_or(L, 3, brush.persistence());
    const bool screen = lua_isnoneornil(L, 4) ? brush.settings().screen_space != 0 : lua_toboolean(L, 4) != 0;
    brush.set(color, persistence, screen);
    return 0;
}

// line(from, to[, width[, facing]])
template <class T>
int line(lua_State* L) {
    BrushState& brush = self<T>(L, "line");
    brush.line(vector_at(L, 2), vector_at(L, 3), number_or(L, 4, BrushState::LINE_WIDTH),
               vector_or(L, 5, BrushState::UP));
    return 0;
}

// disc(centre, radius[, segments[, normal]])
template <class T>
int disc(lua_State* L) {
    BrushState& brush = self<T>(L, "disc");
    brush.disc(vector_at(L, 2), number_at(L, 3), count_or(L, 4, BrushState::DISC_SEGMENTS),
               vector_or(L, 5, BrushState::UP));
    return 0;
}

// circle(centre, radius[, width[, segments[, normal]]]): a ring.
template <class T>
int circle(lua_State* L) {
    BrushState& brush = self<T>(L, "circle");
    brush.circle(vector_at(L, 2), number_at(L, 3), number_or(L, 4, BrushState::LINE_WIDTH),
                 count_or(L, 5, BrushState::DISC_SEGMENTS), vector_or(L, 6, BrushState::UP));
    return 0;
}

template <class T>
int triangle(lua_State* L) {
    self<T>(L, "triangle").triangle(vector_at(L, 2), vector_at(L, 3), vector_at(L, 4));
    return 0;
}

template <class T>
int quad(lua_State* L) {
    self<T>(L, "quad").quad(vector_at(L, 2), vector_at(L, 3), vector_at(L, 4), vector_at(L, 5));
    return 0;
}

// sphere(centre, radius[, level])
template <class T>
int sphere(lua_State* L) {
    BrushState& brush = self<T>(L, "sphere");
    brush.sphere(vector_at(L, 2), number_at(L, 3), count_or(L, 4, BrushState::SPHERE_LEVEL));
    return 0;
}

// half_sphere(centre, radius[, axis[, level]])
template <class T>
int half_sphere(lua_State* L) {
    BrushState& brush = self<T>(L, "half_sphere");
    brush.half_sphere(vector_at(L, 2), number_at(L, 3), vector_or(L, 4, BrushState::UP),
                      count_or(L, 5, BrushState::SPHERE_LEVEL));
    return 0;
}

// box(centre, half extents[, rotation])
template <class T>
int box(lua_State* L) {
    BrushState& brush = self<T>(L, "box");
    const kvl::GQuat rotation = lua_isnoneornil(L, 4)
                                    ? kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f)
                                    : kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, 4);
    brush.box(kvl::Matrix4::from_rotation_position(rotation, vector_at(L, 2)), vector_at(L, 3));
    return 0;
}

// pyramid(apex, b, c, d, e): the square pyramid.
template <class T>
int pyramid(lua_State* L) {
    self<T>(L, "pyramid").pyramid(vector_at(L, 2), vector_at(L, 3), vector_at(L, 4), vector_at(L, 5),
                                  vector_at(L, 6));
    return 0;
}

// cylinder(from, to, radius[, segments])
template <class T>
int cylinder(lua_State* L) {
    BrushState& brush = self<T>(L, "cylinder");
    brush.cylinder(vector_at(L, 2), vector_at(L, 3), number_at(L, 4), count_or(L, 5, BrushState::CYLINDER_SEGMENTS));
    return 0;
}

// cone(apex, base centre, radius[, segments])
template <class T>
int cone(lua_State* L) {
    BrushState& brush = self<T>(L, "cone");
    brush.cone(vector_at(L, 2), vector_at(L, 3), number_at(L, 4), count_or(L, 5, BrushState::CYLINDER_SEGMENTS));
    return 0;
}

// torus(centre, ring radius, tube radius[, normal[, tube segments[, ring segments]]])
template <class T>
int torus(lua_State* L) {
    BrushState& brush = self<T>(L, "torus");
    brush.torus(vector_at(L, 2), number_at(L, 3), number_at(L, 4), vector_or(L, 5, BrushState::UP),
                count_or(L, 6, BrushState::TORUS_TUBE_SEGMENTS), count_or(L, 7, BrushState::TORUS_RING_SEGMENTS));
    return 0;
}

// convex({p1, p2, ...})
template <class T>
int convex(lua_State* L) {
    BrushState& brush = self<T>(L, "convex");
    luaL_checktype(L, 2, LUA_TTABLE);
    std::vector<Vector3> points;
    const int count = static_cast<int>(lua_objlen(L, 2));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, i);
        points.push_back(vector_at(L, -1));
        lua_pop(L, 1);
    }
    brush.convex(points);
    return 0;
}

// A unit draws its scene model's box; a unit has none yet, so it draws
// nothing. Anything else but a live object is a script error.
enum class BoxTarget { NONE, UNIT, OBJECT };

BoxTarget box_target(lua_State* L, int index, const char* type_name, const char* method, kvl::OOBB& box) {
    if (kvl::script::reference_cast<Unit>(L, index))
        return BoxTarget::UNIT;
    if (const kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, index)) {
        box = object->oobb();
        return BoxTarget::OBJECT;
    }
    luaL_error(L, "[%s] %s: no live unit or object given", type_name, method);
    return BoxTarget::NONE;
}

// draw(unit or object): the box's edges.
template <class T>
int draw(lua_State* L) {
    BrushState& brush = self<T>(L, "draw");
    kvl::OOBB box;
    if (box_target(L, 2, T::TYPE_NAME, "draw", box) == BoxTarget::OBJECT)
        brush.outline_oobb(box);
    return 0;
}

// unit(unit) and object(object): the box filled.
// A unit's box is its scene model's, which units do not have yet.
template <class T>
int unit(lua_State* L) {
    self<T>(L, "unit");
    if (!kvl::script::reference_cast<Unit>(L, 2))
        return luaL_error(L, "[%s] unit: no live unit given", T::TYPE_NAME);
    return 0;
}

template <class T>
int object(lua_State* L) {
    BrushState& brush = self<T>(L, "object");
    kvl::OOBB box;
    if (box_target(L, 2, T::TYPE_NAME, "object", box) == BoxTarget::OBJECT)
        brush.fill_oobb(box);
    return 0;
}

// body(body): the body's oriented box filled.
template <class T>
int body(lua_State* L) {
    BrushState& brush = self<T>(L, "body");
    const ps3_name_collision::Body* target = kvl::script::reference_cast<ps3_name_collision::Body>(L, 2);
    if (!target)
        return luaL_error(L, "[%s] body: no live body given", T::TYPE_NAME);
    brush.fill_oobb(target->oobb());
    return 0;
}

// oobb(box): the script's oriented box filled.
template <class T>
int oobb(lua_State* L) {
    BrushState& brush = self<T>(L, "oobb");
    const kvl::ScriptOOBB* box = kvl::script::reference_cast<kvl::ScriptOOBB>(L, 2);
    if (!box)
        return luaL_error(L, "[%s] oobb: no live OOBB given", T::TYPE_NAME);
    brush.fill_oobb(box->box());
    return 0;
}

// On screen text runs along x and down the screen; in the world along the
// right and down axes of the camera drawn last.
void text_axes(const BrushState& brush, Vector3& right, Vector3& down) {
    right = {1.0f, 0.0f, 0.0f};
    down = {0.0f, -1.0f, 0.0f};
    if (brush.settings().screen_space)
        return;
    down = {0.0f, 0.0f, -1.0f};
    const Application* application = Application::instance();
    RenderInterface* renderer = application ? application->render_interface() : nullptr;
    if (!renderer)
        return;
    const kvl::Matrix4 camera = renderer->last_camera().rotation.to_matrix();
    right = camera.row(0);
    down = camera.row(2) * -1.0f;
}

void write_text(lua_State* L, BrushState& brush, bool centred) {
    const std::string text = kvl::script::string_argument(L, 3);
    Vector3 right, down;
    text_axes(brush, right, down);
    Vector3 origin = vector_at(L, 2);
    if (centred)
        origin = origin - right * (brush.string_width(text) * 0.5f);
    brush.text(origin, right, down, text);
}

// text(position, text)
template <class T>
int text(lua_State* L) {
    write_text(L, self<T>(L, "text"), false);
    return 0;
}

// center_text(position, text): centred on the position along the text.
template <class T>
int center_text(lua_State* L) {
    write_text(L, self<T>(L, "center_text"), true);
    return 0;
}

template <class T>
int string_width(lua_State* L) {
    const BrushState& brush = self<T>(L, "string_width");
    lua_pushnumber(L, brush.string_width(kvl::script::string_argument(L, 2)));
    return 1;
}

template <class T>
int set_color(lua_State* L) {
    self<T>(L, "set_color").set_color(color_at(L, 2));
    return 0;
}

template <class T>
int set_render_template(lua_State* L) {
    self<T>(L, "set_render_template").set_render_template(kvl::script::idstring_argument(L, 2));
    return 0;
}

template <class T>
int set_blend_mode(lua_State* L) {
    self<T>(L, "set_blend_mode").set_blend_mode(kvl::script::string_argument(L, 2));
    return 0;
}

template <class T>
int set_persistance(lua_State* L) {
    self<T>(L, "set_persistance").set_persistance(number_at(L, 2));
    return 0;
}

template <class T>
int set_screen(lua_State* L) {
    self<T>(L, "set_screen").set_screen(lua_toboolean(L, 2) != 0);
    return 0;
}

// set_font(name, height)
template <class T>
int set_font(lua_State* L) {
    self<T>(L, "set_font").set_font(kvl::script::idstring_argument(L, 2), number_at(L, 3));
    return 0;
}

template <class T>
int set_font_height(lua_State* L) {
    self<T>(L, "set_font_height").set_font_height(number_at(L, 2));
    return 0;
}

// The registrar's order, then "set", "box" and "string_width".
template <class T>
void register_brush_methods(kvl::script::ClassBinding<T>& binding) {
    const struct {
        const char* name;
        lua_CFunction function;
    } methods[] = {
        {"line", kvl::lua_guarded<line<T>>},
        {"disc", kvl::lua_guarded<disc<T>>},
        {"circle", kvl::lua_guarded<circle<T>>},
        {"triangle", kvl::lua_guarded<triangle<T>>},
        {"quad", kvl::lua_guarded<quad<T>>},
        {"convex", kvl::lua_guarded<convex<T>>},
        {"sphere", kvl::lua_guarded<sphere<T>>},
        {"half_sphere", kvl::lua_guarded<half_sphere<T>>},
        {"pyramid", kvl::lua_guarded<pyramid<T>>},
        {"cylinder", kvl::lua_guarded<cylinder<T>>},
        {"cone", kvl::lua_guarded<cone<T>>},
        {"torus", kvl::lua_guarded<torus<T>>},
        {"unit", kvl::lua_guarded<unit<T>>},
        {"object", kvl::lua_guarded<object<T>>},
        {"body", kvl::lua_guarded<body<T>>},
        {"oobb", kvl::lua_guarded<oobb<T>>},
        {"draw", kvl::lua_guarded<draw<T>>},
        {"set_color", kvl::lua_guarded<set_color<T>>},
        {"set_render_template", kvl::lua_guarded<set_render_template<T>>},
        {"set_blend_mode", kvl::lua_guarded<set_blend_mode<T>>},
        {"set_persistance", kvl::lua_guarded<set_persistance<T>>},
        {"set_screen", kvl::lua_guarded<set_screen<T>>},
        {"set_font", kvl::lua_guarded<set_font<T>>},
        {"set_font_height", kvl::lua_guarded<set_font_height<T>>},
        {"text", kvl::lua_guarded<text<T>>},
        {"center_text", kvl::lua_guarded<center_text<T>>},
        {"set", kvl::lua_guarded<set<T>>},
        {"box", kvl::lua_guarded<box<T>>},
        {"string_width", kvl::lua_guarded<string_width<T>>},
    };
    for (const auto& method : methods)
        binding.function(method.name, method.function);
}

} // namespace brush_stubs
} // namespace

void Brush::register_script_methods(kvl::script::ClassBinding<Brush>& binding) {
    brush_stubs::register_brush_methods(binding);
}

void Pen::register_script_methods(kvl::script::ClassBinding<Pen>& binding) {
    brush_stubs::register_brush_methods(binding);
}
