// The script class "MultiBitmap": every method of "Object", the shared ones
// with "set_wrap_mode", then the multi-bitmap's own.
#include "gui/drawables/drawable_methods.h"
#include "gui/drawables/multi_bitmap.h"

#include "korvelx/script/binding/number_arguments.h"

namespace {
namespace multi_bitmap_stubs {

using gui::drawable_methods::self;

float number(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
int32_t integer(lua_State* L, int index, const char* call, const char* what) {
    return kvl::script::integer_number(L, index, call, what);
}

int set_material_configuration(lua_State* L) {
    gui::MultiBitmap& bitmap = self<gui::MultiBitmap>(L, "set_material_configuration");
    bitmap.set_material_configuration(kvl::script::idstring_argument(L, 2));
    return 0;
}

int set_material(lua_State* L) {
    gui::MultiBitmap& bitmap = self<gui::MultiBitmap>(L, "set_material");
    bitmap.set_material(kvl::script::idstring_argument(L, 2));
    return 0;
}

int set_channels(lua_State* L) {
    self<gui::MultiBitmap>(L, "set_channels").set_channels(integer(L, 2, "MultiBitmap:set_channels", "count"));
    return 0;
}

int set_texture_rect(lua_State* L) {
    gui::MultiBitmap& bitmap = self<gui::MultiBitmap>(L, "set_texture_rect");
    bitmap.set_texture_rect(integer(L, 2, "MultiBitmap:set_texture_rect", "channel"), number(L, 3), number(L, 4),
                            number(L, 5), number(L, 6));
    return 0;
}

int set_texture_coordinates(lua_State* L) {
    gui::MultiBitmap& bitmap = self<gui::MultiBitmap>(L, "set_texture_coordinates");
    kvl::Vector3 corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = gui::drawable::vector_at(L, 3 + i);
    bitmap.set_texture_coordinates(integer(L, 2, "MultiBitmap:set_texture_coordinates", "channel"), corners);
    return 0;
}

int texture_width(lua_State* L) {
    gui::MultiBitmap& bitmap = self<gui::MultiBitmap>(L, "texture_width");
    lua_pushnumber(L, bitmap.texture_width(kvl::script::idstring_argument(L, 2)));
    return 1;
}

int texture_height(lua_State* L) {
    gui::MultiBitmap& bitmap = self<gui::MultiBitmap>(L, "texture_height");
    lua_pushnumber(L, bitmap.texture_height(kvl::script::idstring_argument(L, 2)));
    return 1;
}

} // namespace multi_bitmap_stubs
} // namespace

void gui::MultiBitmap::register_script_methods(kvl::script::ClassBinding<MultiBitmap>& binding) {
    drawable_methods::bind(binding, true);
    binding.function("set_material_configuration", kvl::lua_guarded<multi_bitmap_stubs::set_material_configuration>);
    binding.function("set_material", kvl::lua_guarded<multi_bitmap_stubs::set_material>);
    binding.function("set_channels", kvl::lua_guarded<multi_bitmap_stubs::set_channels>);
    binding.function("set_texture_rect", kvl::lua_guarded<multi_bitmap_stubs::set_texture_rect>);
    binding.function("set_texture_coordinates", kvl::lua_guarded<multi_bitmap_stubs::set_texture_coordinates>);
    binding.function("texture_width", kvl::lua_guarded<multi_bitmap_stubs::texture_width>);
    binding.function("texture_height", kvl::lua_guarded<multi_bitmap_stubs::texture_height>);
    for (const char* name : {"texture_width", "texture_height"})
        drawable_methods::list_name(binding.state(), binding.table(), "__properties", name);
}
