#include "gui/drawables/multi_bitmap.h"

#include "gui/gui.h"
#include "scene/materials/material_manager.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/log.h"

#include <optional>

namespace gui {

namespace {
namespace multi_bitmap_detail {

// The texture of the material in the named channel, or null.
kvl::Texture* channel_texture(const kvl::Material* material, kvl::idstring channel) {
    if (!material)
        return nullptr;
    const std::optional<uint32_t> index = kvl::texture_channel_index(channel);
    return index ? material->texture_in(*index) : nullptr;
}

// A negative index reads as channel 0.
uint32_t channel_number(int32_t channel) { return channel < 0 ? 0u : static_cast<uint32_t>(channel); }

} // namespace multi_bitmap_detail
} // namespace

void MultiBitmap::set_material(kvl::idstring name) {
    Gui* owner = _workspace->gui();
    if (!owner)
        return;
    PreloadCache& store = owner->preload_cache();
    if (!store.has_material(_material_configuration, name))
        kvl::log_err << "[Gui] Material " << _material_configuration.c_str() << "/" << name.c_str()
                     << " was not preloaded." << std::endl;
    MaterialManager* configuration = store.material_configuration(_material_configuration);
    kvl::Material* found = configuration ? configuration->find(name) : nullptr;
    if (!found)
        return;
    _material = found;
    _workspace_object->set_material(found);
}

void MultiBitmap::set_channels(int32_t count) {
    _workspace_object->set_channels(multi_bitmap_detail::channel_number(count));
}

void MultiBitmap::set_texture_rect(int32_t channel, float u, float v, float width, float height) {
    _workspace_object->set_texture_rect(multi_bitmap_detail::channel_number(channel), u, v, width, height);
}

void MultiBitmap::set_texture_coordinates(int32_t channel, const kvl::Vector3 (&corners)[4]) {
    kvl_gui::TextureQuad quad{};
    for (size_t i = 0; i < 4; ++i) {
        quad[2 * i] = corners[i].x;
        quad[2 * i + 1] = corners[i].y;
    }
    _workspace_object->set_texture_coordinates(multi_bitmap_detail::channel_number(channel), quad);
}

float MultiBitmap::texture_width(kvl::idstring channel) const {
    kvl::Texture* texture = multi_bitmap_detail::channel_texture(_material, channel);
    return texture ? static_cast<float>(texture->description().width) : 0.0f;
}

float MultiBitmap::texture_height(kvl::idstring channel) const {
    kvl::Texture* texture = multi_bitmap_detail::channel_texture(_material, channel);
    return texture ? static_cast<float>(texture->description().height) : 0.0f;
}

void MultiBitmap::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    configure_shared(L, table);
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "material_configuration");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_material_configuration(kvl::idstring(lua_tostring(L, -1)));
    }
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "material");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_material(kvl::idstring(lua_tostring(L, -1)));
    }
    // Checked with no stack guard alive, which would drop a refusal's text.
    double channels = 0.0;
    bool has_channels = false;
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "channels");
        has_channels = lua_type(L, -1) == LUA_TNUMBER;
        channels = lua_tonumber(L, -1);
    }
    if (has_channels)
        set_channels(kvl::script::checked_integer(L, channels, table, "MultiBitmap:configure", "channels"));
    Object::configure(L, table);
}

} // namespace gui
