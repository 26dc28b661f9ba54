#include "gui/drawables/bitmap.h"

#include "gui/gui.h"

#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/log.h"

namespace gui {

kvl::Texture* Bitmap::texture_by_name(kvl::idstring name) {
    Gui* owner = _workspace->gui();
    if (name.empty() || !owner)
        return nullptr;
    PreloadCache& store = owner->preload_cache();
    if (!store.has_texture(name))
        kvl::log_wrn << "[Gui] Texture " << name.c_str() << " was not preloaded." << std::endl;
    return store.preload_texture(name);
}

void Bitmap::set_image(kvl::Texture* texture, const float* pixel_rect) {
    if (texture) {
        if (texture != _workspace_object->bitmap().texture)
            _workspace_object->set_texture(texture);
        const kvl::ImageFormat& description = texture->description();
        _texture_width = static_cast<float>(description.width);
        _texture_height = static_cast<float>(description.height);
    }
    if (pixel_rect && _texture_width > 0.0f && _texture_height > 0.0f)
        _workspace_object->set_texture_rect(pixel_rect[0] / _texture_width, pixel_rect[1] / _texture_height,
                                            pixel_rect[2] / _texture_width, pixel_rect[3] / _texture_height);
    else
        _workspace_object->set_texture_rect(0.0f, 0.0f, 1.0f, 1.0f);
}

void Bitmap::set_texture_rect(float x, float y, float width, float height) {
    if (_texture_width > 0.0f && _texture_height > 0.0f)
        _workspace_object->set_texture_rect(x / _texture_width, y / _texture_height, width / _texture_width,
                                            height / _texture_height);
}

void Bitmap::set_texture_coordinates(const kvl::Vector3 (&corners)[4]) {
    if (_texture_width == 0.0f || _texture_height == 0.0f)
        return;
    kvl_gui::TextureQuad quad{};
    for (size_t i = 0; i < 4; ++i) {
        quad[2 * i] = corners[i].x / _texture_width;
        quad[2 * i + 1] = corners[i].y / _texture_height;
    }
    _workspace_object->set_texture_coordinates(quad);
}

kvl::idstring Bitmap::texture_name() const {
    const kvl::Texture* texture = _workspace_object->bitmap().texture;
    return texture ? texture->name() : kvl::idstring();
}

void Bitmap::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    configure_shared(L, table);
    bool textured = false;
    bool texture_set = false;
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "texture");
        kvl::Texture* texture = nullptr;
        if (lua_type(L, -1) == LUA_TSTRING) {
            texture = texture_by_name(kvl::idstring(lua_tostring(L, -1)));
            textured = true;
        } else if (kvl::TextureWrapper* wrapper = kvl::TextureWrapper::at(L, -1)) {
            texture = wrapper->texture();
            textured = true;
        }
        texture_set = texture != nullptr;
        if (textured) {
            set_image(texture, nullptr);
            set_world_shape(_x, _y, _texture_width, _texture_height);
        }
    }
    if (texture_set) {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "texture_rect");
        if (lua_type(L, -1) == LUA_TTABLE) {
            const int rect = lua_gettop(L);
            float r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = drawable::number_entry(L, rect, i + 1);
            set_texture_rect(r[0], r[1], r[2], r[3]);
            set_world_shape(_x, _y, r[2], r[3]);
        }
    }
    Object::configure(L, table);
}

} // namespace gui
