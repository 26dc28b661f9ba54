// The script methods of "Object": positions and sizes in world and local
// (parent-relative) form, layers, alignment, name, hierarchy, visibility and
// the script table.
#include "gui/gui_object_methods.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/stack_guard.h"

namespace gui {
bool read_align_argument(lua_State* L, int index, bool horizontal, AlignFactors& out);
}

namespace gui::object_methods {
namespace {

Object& self(lua_State* L) {
    Object* object = kvl::script::reference_cast<Object>(L, 1);
    if (!object)
        kvl::script::throw_no_object(Object::TYPE_NAME, "method");
    return *object;
}

float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// The parent's world top-left corner.
float px(const Object& o) { return o.parent()->world_x(); }
float py(const Object& o) { return o.parent()->world_y(); }
float right(const Object& o) { return o.world_x() + o.width(); }
float bottom(const Object& o) { return o.world_y() + o.height(); }
float centre_x(const Object& o) { return o.world_x() + o.width() * 0.5f; }
float centre_y(const Object& o) { return o.world_y() + o.height() * 0.5f; }

using Get = float (*)(const Object&);

template <Get... Values>
int get(lua_State* L) {
    const Object& o = self(L);
    (lua_pushnumber(L, Values(o)), ...);
    return static_cast<int>(sizeof...(Values));
}

float g_world_x(const Object& o) { return o.world_x(); }
float g_world_y(const Object& o) { return o.world_y(); }
float g_x(const Object& o) { return o.world_x() - px(o); }
float g_y(const Object& o) { return o.world_y() - py(o); }
float g_world_right(const Object& o) { return right(o); }
float g_world_bottom(const Object& o) { return bottom(o); }
float g_right(const Object& o) { return right(o) - px(o); }
float g_bottom(const Object& o) { return bottom(o) - py(o); }
float g_world_center_x(const Object& o) { return centre_x(o); }
float g_world_center_y(const Object& o) { return centre_y(o); }
float g_center_x(const Object& o) { return centre_x(o) - px(o); }
float g_center_y(const Object& o) { return centre_y(o) - py(o); }
float g_width(const Object& o) { return o.width(); }
float g_height(const Object& o) { return o.height(); }

// Setters of one value: the new world rectangle from (object, value).
struct Shape {
    float x, y, w, h;
};
using Set1 = Shape (*)(const Object&, float);

Shape same(const Object& o) { return {o.world_x(), o.world_y(), o.width(), o.height()}; }

template <Set1 Make>
int set1(lua_State* L) {
    Object& o = self(L);
    const Shape s = Make(o, number_at(L, 2));
    o.set_world_shape(s.x, s.y, s.w, s.h);
    return 0;
}

Shape s_world_x(const Object& o, float v) { Shape s = same(o); s.x = v; return s; }
Shape s_world_y(const Object& o, float v) { Shape s = same(o); s.y = v; return s; }
Shape s_x(const Object& o, float v) { Shape s = same(o); s.x = px(o) + v; return s; }
Shape s_y(const Object& o, float v) { Shape s = same(o); s.y = py(o) + v; return s; }
Shape s_world_right(const Object& o, float v) { Shape s = same(o); s.x = v - o.width(); return s; }
Shape s_world_bottom(const Object& o, float v) { Shape s = same(o); s.y = v - o.height(); return s; }
Shape s_right(const Object& o, float v) { Shape s = same(o); s.x = px(o) + v - o.width(); return s; }
Shape s_bottom(const Object& o, float v) { Shape s = same(o); s.y = py(o) + v - o.height(); return s; }
Shape s_world_center_x(const Object& o, float v) { Shape s = same(o); s.x = v - o.width() * 0.5f; return s; }
Shape s_world_center_y(const Object& o, float v) { Shape s = same(o); s.y = v - o.height() * 0.5f; return s; }
Shape s_center_x(const Object& o, float v) { Shape s = same(o); s.x = px(o) + v - o.width() * 0.5f; return s; }
Shape s_center_y(const Object& o, float v) { Shape s = same(o); s.y = py(o) + v - o.height() * 0.5f; return s; }
Shape s_width(const Object& o, float v) { Shape s = same(o); s.w = v; return s; }
Shape s_height(const Object& o, float v) { Shape s = same(o); s.h = v; return s; }

// Setters of two values.
using Set2 = Shape (*)(const Object&, float, float);

template <Set2 Make>
int set2(lua_State* L) {
    Object& o = self(L);
    const Shape s = Make(o, number_at(L, 2), number_at(L, 3));
    o.set_world_shape(s.x, s.y, s.w, s.h);
    return 0;
}

Shape s_world_position(const Object& o, float x, float y) { return {x, y, o.width(), o.height()}; }
Shape s_position(const Object& o, float x, float y) { return {px(o) + x, py(o) + y, o.width(), o.height()}; }
Shape s_world_righttop(const Object& o, float x, float y) { return {x - o.width(), y, o.width(), o.height()}; }
Shape s_righttop(const Object& o, float x, float y) { return {px(o) + x - o.width(), py(o) + y, o.width(), o.height()}; }
Shape s_world_leftbottom(const Object& o, float x, float y) { return {x, y - o.height(), o.width(), o.height()}; }
Shape s_leftbottom(const Object& o, float x, float y) { return {px(o) + x, py(o) + y - o.height(), o.width(), o.height()}; }
Shape s_world_rightbottom(const Object& o, float x, float y) {
    return {x - o.width(), y - o.height(), o.width(), o.height()};
}
Shape s_rightbottom(const Object& o, float x, float y) {
    return {px(o) + x - o.width(), py(o) + y - o.height(), o.width(), o.height()};
}
Shape s_world_center(const Object& o, float x, float y) {
    return {x - o.width() * 0.5f, y - o.height() * 0.5f, o.width(), o.height()};
}
Shape s_center(const Object& o, float x, float y) {
    return {px(o) + x - o.width() * 0.5f, py(o) + y - o.height() * 0.5f, o.width(), o.height()};
}
Shape s_size(const Object& o, float w, float h) { return {o.world_x(), o.world_y(), w, h}; }
Shape s_move(const Object& o, float dx, float dy) { return {o.world_x() + dx, o.world_y() + dy, o.width(), o.height()}; }
Shape s_grow(const Object& o, float dw, float dh) { return {o.world_x(), o.world_y(), o.width() + dw, o.height() + dh}; }

int set_world_shape(lua_State* L) {
    self(L).set_world_shape(number_at(L, 2), number_at(L, 3), number_at(L, 4), number_at(L, 5));
    return 0;
}

int set_shape(lua_State* L) {
    Object& o = self(L);
    o.set_world_shape(px(o) + number_at(L, 2), py(o) + number_at(L, 3), number_at(L, 4), number_at(L, 5));
    return 0;
}

int configure(lua_State* L) {
    self(L).configure(L, 2);
    return 0;
}

int set_script(lua_State* L) {
    Object& o = self(L);
    if (lua_type(L, 2) == LUA_TTABLE)
        o.script().set(L, 2);
    else
        o.script() = kvl::ScriptRef();
    return 0;
}

int script(lua_State* L) {
    Object& o = self(L);
    if (!o.script().can_deref(L)) {
        lua_newtable(L);
        o.script().set(L, lua_gettop(L));
        return 1;
    }
    o.script().deref(L);
    return 1;
}

int has_script(lua_State* L) {
    lua_pushboolean(L, self(L).has_script());
    return 1;
}

int layer(lua_State* L) {
    lua_pushinteger(L, self(L).layer());
    return 1;
}

int world_layer(lua_State* L) {
    lua_pushinteger(L, self(L).world_layer());
    return 1;
}

int set_layer(lua_State* L) {
    // Layers are whole numbers a float holds exactly.
    const float layer = kvl::script::number_in_range(L, 2, "set_layer", "layer", -16777216.0f, 16777216.0f);
    self(L).set_layer(static_cast<int32_t>(layer));
    return 0;
}

int push_align(lua_State* L, const AlignFactors& factors, bool horizontal) {
    if (const char* name = align_factors_name(factors, horizontal)) {
        lua_pushstring(L, name);
        return 1;
    }
    lua_createtable(L, 4, 0);
    const float values[4] = {factors.position, factors.size, factors.scale_position, factors.scale_size};
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int halign(lua_State* L) { return push_align(L, self(L).halign(), true); }
int valign(lua_State* L) { return push_align(L, self(L).valign(), false); }

void set_align_at(lua_State* L, Object& o, int index, bool horizontal) {
    AlignFactors factors = horizontal ? o.halign() : o.valign();
    if (!read_align_argument(L, index, horizontal, factors))
        return;
    if (horizontal)
        o.set_halign(factors);
    else
        o.set_valign(factors);
}

int set_halign(lua_State* L) {
    set_align_at(L, self(L), 2, true);
    return 0;
}

int set_valign(lua_State* L) {
    set_align_at(L, self(L), 2, false);
    return 0;
}

int set_align(lua_State* L) {
    Object& o = self(L);
    set_align_at(L, o, 2, true);
    set_align_at(L, o, 3, false);
    return 0;
}

int inside(lua_State* L) {
    lua_pushboolean(L, self(L).inside(number_at(L, 2), number_at(L, 3)));
    return 1;
}

int outside(lua_State* L) {
    lua_pushboolean(L, !self(L).inside(number_at(L, 2), number_at(L, 3)));
    return 1;
}

int name(lua_State* L) {
    lua_pushstring(L, self(L).name().c_str());
    return 1;
}

int set_name(lua_State* L) {
    Object& o = self(L);
    // A number is taken as its text (lua_isstring is true for both).
    o.set_name(kvl::script::name_argument(L, 2, "Object:set_name", "name"));
    return 0;
}

int parent(lua_State* L) {
    self(L).parent()->push(L);
    return 1;
}

int root(lua_State* L) {
    self(L).root()->push(L);
    return 1;
}

int visible(lua_State* L) {
    lua_pushboolean(L, self(L).visible());
    return 1;
}

int tree_visible(lua_State* L) {
    lua_pushboolean(L, self(L).tree_visible());
    return 1;
}

int set_visible(lua_State* L) {
    self(L).set_visible(lua_toboolean(L, 2) != 0);
    return 0;
}

int show(lua_State* L) {
    self(L).show();
    return 0;
}

int hide(lua_State* L) {
    self(L).hide();
    return 0;
}

template <lua_CFunction F>
constexpr lua_CFunction guarded = kvl::lua_guarded<F>;

// Properties first, in their listed order; then the writers in theirs; then
// the plain methods.
const Entry all_entries[] = {
    {"world_x", guarded<get<g_world_x>>, 1},
    {"world_y", guarded<get<g_world_y>>, 1},
    {"x", guarded<get<g_x>>, 1},
    {"y", guarded<get<g_y>>, 1},
    {"world_left", guarded<get<g_world_x>>, 1},
    {"world_top", guarded<get<g_world_y>>, 1},
    {"left", guarded<get<g_x>>, 1},
    {"top", guarded<get<g_y>>, 1},
    {"world_right", guarded<get<g_world_right>>, 1},
    {"world_bottom", guarded<get<g_world_bottom>>, 1},
    {"right", guarded<get<g_right>>, 1},
    {"bottom", guarded<get<g_bottom>>, 1},
    {"world_center_x", guarded<get<g_world_center_x>>, 1},
    {"world_center_y", guarded<get<g_world_center_y>>, 1},
    {"center_x", guarded<get<g_center_x>>, 1},
    {"center_y", guarded<get<g_center_y>>, 1},
    {"width", guarded<get<g_width>>, 1},
    {"height", guarded<get<g_height>>, 1},
    {"layer", guarded<layer>, 1},
    {"world_layer", guarded<world_layer>, 1},
    {"name", guarded<name>, 1},
    {"parent", guarded<parent>, 1},
    {"root", guarded<root>, 1},
    {"visible", guarded<visible>, 1},
    {"tree_visible", guarded<tree_visible>, 1},
    {"set_world_x", guarded<set1<s_world_x>>, 2},
    {"set_world_y", guarded<set1<s_world_y>>, 2},
    {"set_world_left", guarded<set1<s_world_x>>, 2},
    {"set_world_top", guarded<set1<s_world_y>>, 2},
    {"set_x", guarded<set1<s_x>>, 2},
    {"set_y", guarded<set1<s_y>>, 2},
    {"set_left", guarded<set1<s_x>>, 2},
    {"set_top", guarded<set1<s_y>>, 2},
    {"set_world_right", guarded<set1<s_world_right>>, 2},
    {"set_world_bottom", guarded<set1<s_world_bottom>>, 2},
    {"set_right", guarded<set1<s_right>>, 2},
    {"set_bottom", guarded<set1<s_bottom>>, 2},
    {"set_world_center_x", guarded<set1<s_world_center_x>>, 2},
    {"set_world_center_y", guarded<set1<s_world_center_y>>, 2},
    {"set_center_x", guarded<set1<s_center_x>>, 2},
    {"set_center_y", guarded<set1<s_center_y>>, 2},
    {"set_width", guarded<set1<s_width>>, 2},
    {"set_height", guarded<set1<s_height>>, 2},
    {"set_layer", guarded<set_layer>, 2},
    {"set_name", guarded<set_name>, 2},
    {"set_visible", guarded<set_visible>, 2},
    {"w", guarded<get<g_width>>, 0},
    {"h", guarded<get<g_height>>, 0},
    {"world_position", guarded<get<g_world_x, g_world_y>>, 0},
    {"world_lefttop", guarded<get<g_world_x, g_world_y>>, 0},
    {"position", guarded<get<g_x, g_y>>, 0},
    {"lefttop", guarded<get<g_x, g_y>>, 0},
    {"world_righttop", guarded<get<g_world_right, g_world_y>>, 0},
    {"righttop", guarded<get<g_right, g_y>>, 0},
    {"world_leftbottom", guarded<get<g_world_x, g_world_bottom>>, 0},
    {"leftbottom", guarded<get<g_x, g_bottom>>, 0},
    {"world_rightbottom", guarded<get<g_world_right, g_world_bottom>>, 0},
    {"rightbottom", guarded<get<g_right, g_bottom>>, 0},
    {"world_center", guarded<get<g_world_center_x, g_world_center_y>>, 0},
    {"center", guarded<get<g_center_x, g_center_y>>, 0},
    {"size", guarded<get<g_width, g_height>>, 0},
    {"world_shape", guarded<get<g_world_x, g_world_y, g_width, g_height>>, 0},
    {"shape", guarded<get<g_x, g_y, g_width, g_height>>, 0},
    {"set_world_shape", guarded<set_world_shape>, 0},
    {"set_shape", guarded<set_shape>, 0},
    {"move", guarded<set2<s_move>>, 0},
    {"grow", guarded<set2<s_grow>>, 0},
    {"set_world_position", guarded<set2<s_world_position>>, 0},
    {"set_world_lefttop", guarded<set2<s_world_position>>, 0},
    {"set_position", guarded<set2<s_position>>, 0},
    {"set_lefttop", guarded<set2<s_position>>, 0},
    {"set_world_righttop", guarded<set2<s_world_righttop>>, 0},
    {"set_righttop", guarded<set2<s_righttop>>, 0},
    {"set_world_leftbottom", guarded<set2<s_world_leftbottom>>, 0},
    {"set_leftbottom", guarded<set2<s_leftbottom>>, 0},
    {"set_world_rightbottom", guarded<set2<s_world_rightbottom>>, 0},
    {"set_rightbottom", guarded<set2<s_rightbottom>>, 0},
    {"set_world_center", guarded<set2<s_world_center>>, 0},
    {"set_center", guarded<set2<s_center>>, 0},
    {"set_w", guarded<set1<s_width>>, 0},
    {"set_h", guarded<set1<s_height>>, 0},
    {"set_size", guarded<set2<s_size>>, 0},
    {"configure", guarded<configure>, 0},
    {"set_script", guarded<set_script>, 0},
    {"script", guarded<script>, 0},
    {"has_script", guarded<has_script>, 0},
    {"halign", guarded<halign>, 0},
    {"valign", guarded<valign>, 0},
    {"set_halign", guarded<set_halign>, 0},
    {"set_valign", guarded<set_valign>, 0},
    {"set_align", guarded<set_align>, 0},
    {"inside", guarded<inside>, 0},
    {"outside", guarded<outside>, 0},
    {"show", guarded<show>, 0},
    {"hide", guarded<hide>, 0},
};

} // namespace

const Entry* entries(size_t& count) {
    count = sizeof(all_entries) / sizeof(all_entries[0]);
    return all_entries;
}

} // namespace gui::object_methods
