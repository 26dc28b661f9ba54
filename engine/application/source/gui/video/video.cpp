#include "gui/video/video.h"

#include "gui/video/bink_video.h"

#include "korvelx/media/video_manager.h"
#include "korvelx/media/video_texture.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include <cmath>
#include <cstdio>

namespace gui {

Video::Video(Object* parent) : Drawable(parent), _decoder(new kvl::BinkVideo) {}

Video::~Video() {
    if (_workspace_object->bitmap().texture)
        release_texture();
    kvl::deferred_delete(_decoder);
}

void Video::release_texture() {
    if (!_texture)
        return;
    kvl::VideoManager* manager = kvl::VideoManager::instance();
    if (_texture_from_pool && manager)
        manager->release(_texture);
    else
        // The render thread may still draw it.
        kvl::deferred_delete(_texture);
    _texture = nullptr;
    _texture_from_pool = false;
}

void Video::set_video(const std::string& path) {
    KVL_CHECK_MSG(!path.empty(), "path to video is empty");
    release_texture();
    kvl::VideoManager* manager = kvl::VideoManager::instance();
    _texture = manager ? manager->acquire(_decoder) : nullptr;
    _texture_from_pool = _texture != nullptr;
    if (!_texture)
        _texture = new kvl::VideoTexture(_decoder);
    if (_workspace_object->bitmap().texture != _texture)
        _workspace_object->set_texture(_texture);
    // Half a texel of the texture, not the whole texture.
    const kvl::ImageFormat& description = _texture->description();
    _workspace_object->set_texture_rect(0.0f, 0.0f, 0.5f / static_cast<float>(description.width),
                                        0.5f / static_cast<float>(description.height));
}

void Video::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    configure_shared(L, table);
    const auto field = [&](const char* key, int type) {
        lua_getfield(L, table, key);
        return lua_type(L, -1) == type;
    };
    // Truncated toward zero; a number no 32-bit integer holds (or no number
    // at all: NaN) is refused naming the key, as the cast would be undefined.
    // Raised with no stack guard alive, which would drop the error's text.
    const auto whole_number = [&](const char* key, int32_t& out) {
        double value = 0.0;
        {
            const kvl::script::StackGuard guard(L);
            if (!field(key, LUA_TNUMBER))
                return false;
            value = lua_tonumber(L, -1);
        }
        if (!(value > -2147483649.0 && value < 2147483648.0)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", value);
            kvl::script::refuse_argument(L, "Video:configure", table, key, "a number a 32-bit integer holds",
                                         std::isnan(value) ? "nan" : text);
        }
        out = static_cast<int32_t>(value);
        return true;
    };
    {
        const kvl::script::StackGuard guard(L);
        if (field("loop", LUA_TBOOLEAN))
            _loop = lua_toboolean(L, -1) != 0;
    }
    {
        const kvl::script::StackGuard guard(L);
        if (field("in_mem", LUA_TBOOLEAN))
            _in_mem = lua_toboolean(L, -1) != 0;
    }
    whole_number("track_id", _track_id);
    whole_number("fallback_track_id", _fallback_track_id);
    if (int32_t speed = 0; whole_number("speed", speed))
        _speed = static_cast<float>(speed);
    {
        const kvl::script::StackGuard guard(L);
        if (field("length", LUA_TNUMBER))
            _length = static_cast<float>(lua_tonumber(L, -1));
    }
    {
        const kvl::script::StackGuard guard(L);
        if (field("category", LUA_TSTRING))
            _category = kvl::idstring(lua_tostring(L, -1));
    }
    // Every configure names the video: without the key the script's call is
    // refused. Raised with no stack guard alive, as above.
    std::string path;
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "video");
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
            path = lua_tostring(L, -1);
    }
    if (path.empty())
        kvl::script::refuse_argument(L, "Video:configure", table, "video", "a video file's path", "none");
    set_video(path);
    Object::configure(L, table);
}

} // namespace gui
