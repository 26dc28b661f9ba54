// The script class "Bitmap": every method of "Object", the shared ones with
// "set_wrap_mode", then the bitmap's own.
#include "gui/drawables/bitmap.h"
#include "gui/drawables/drawable_methods.h"

#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/script/binding/number_arguments.h"

namespace {
namespace bitmap_stubs {

using gui::drawable_methods::self;

int set_image(lua_State* L) {
    gui::Bitmap& bitmap = self<gui::Bitmap>(L, "set_image");
    kvl::Texture* texture = nullptr;
    if (lua_type(L, 2) == LUA_TSTRING)
        texture = bitmap.texture_by_name(kvl::script::name_argument(L, 2, "Bitmap:set_image", "texture"));
    else if (kvl::TextureWrapper* wrapper = kvl::TextureWrapper::at(L, 2))
        texture = wrapper->texture();
    // The rectangle only when all four numbers are there.
    float rect[4];
    const bool has_rect = lua_gettop(L) >= 6;
    for (int i = 0; i < 4 && has_rect; ++i)
        rect[i] = static_cast<float>(lua_tonumber(L, 3 + i));
    bitmap.set_image(texture, has_rect ? rect : nullptr);
    return 0;
}

int set_texture_rect(lua_State* L) {
    gui::Bitmap& bitmap = self<gui::Bitmap>(L, "set_texture_rect");
    bitmap.set_texture_rect(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)),
                            static_cast<float>(lua_tonumber(L, 4)), static_cast<float>(lua_tonumber(L, 5)));
    return 0;
}

int set_texture_coordinates(lua_State* L) {
    gui::Bitmap& bitmap = self<gui::Bitmap>(L, "set_texture_coordinates");
    kvl::Vector3 corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = gui::drawable::vector_at(L, 2 + i);
    bitmap.set_texture_coordinates(corners);
    return 0;
}

int texture_width(lua_State* L) {
    lua_pushnumber(L, self<gui::Bitmap>(L, "texture_width").texture_width());
    return 1;
}

int texture_height(lua_State* L) {
    lua_pushnumber(L, self<gui::Bitmap>(L, "texture_height").texture_height());
    return 1;
}

int texture_name(lua_State* L) {
    lua_pushstring(L, self<gui::Bitmap>(L, "texture_name").texture_name().c_str());
    return 1;
}

} // namespace bitmap_stubs
} // namespace

void gui::Bitmap::register_script_methods(kvl::script::ClassBinding<Bitmap>& binding) {
    drawable_methods::bind(binding, true);
    binding.function("set_image", kvl::lua_guarded<bitmap_stubs::set_image>);
    binding.function("set_texture_rect", kvl::lua_guarded<bitmap_stubs::set_texture_rect>);
    binding.function("set_texture_coordinates", kvl::lua_guarded<bitmap_stubs::set_texture_coordinates>);
    binding.function("texture_width", kvl::lua_guarded<bitmap_stubs::texture_width>);
    binding.function("texture_height", kvl::lua_guarded<bitmap_stubs::texture_height>);
    binding.function("texture_name", kvl::lua_guarded<bitmap_stubs::texture_name>);
    for (const char* name : {"texture_width", "texture_height", "texture_name"})
        drawable_methods::list_name(binding.state(), binding.table(), "__properties", name);
}
