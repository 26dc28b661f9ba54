// The script class "Video": every method of "Object", the shared ones with
// "set_wrap_mode", then the playback vocabulary. With no decoder the
// playback methods convert their arguments and do nothing, and the queries
// answer fixed values.
#include "gui/drawables/drawable_methods.h"
#include "gui/video/video.h"

#include "korvelx/script/binding/number_arguments.h"

#include <string>

namespace {
namespace video_stubs {

using gui::drawable_methods::self;

int nothing(lua_State* L) {
    self<gui::Video>(L, "Video");
    return 0;
}

int frame_argument(lua_State* L) {
    self<gui::Video>(L, "Video");
    static_cast<void>(kvl::script::integer_number(L, 2, "Video:goto_frame", "frame"));
    return 0;
}

int number_argument(lua_State* L) {
    self<gui::Video>(L, "Video");
    static_cast<void>(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

int boolean_argument(lua_State* L) {
    self<gui::Video>(L, "Video");
    static_cast<void>(lua_toboolean(L, 2) != 0);
    return 0;
}

template <int value>
int integer_answer(lua_State* L) {
    self<gui::Video>(L, "Video");
    lua_pushinteger(L, value);
    return 1;
}

int length(lua_State* L) {
    self<gui::Video>(L, "length");
    lua_pushnumber(L, 0.0f);
    return 1;
}

int set_video(lua_State* L) {
    gui::Video& video = self<gui::Video>(L, "set_video");
    // Anything but a string or a number is the empty path, which is refused.
    const bool text = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER;
    const std::string path = text ? lua_tostring(L, 2) : "";
    if (path.empty())
        kvl::script::refuse_argument(L, "Video:set_video", 2, "path", "a video file's path",
                                     kvl::script::argument_text(L, 2));
    video.set_video(path);
    return 0;
}

} // namespace video_stubs
} // namespace

void gui::Video::register_script_methods(kvl::script::ClassBinding<Video>& binding) {
    using namespace video_stubs;
    drawable_methods::bind(binding, true);
    binding.function("play", kvl::lua_guarded<nothing>);
    binding.function("pause", kvl::lua_guarded<nothing>);
    binding.function("rewind", kvl::lua_guarded<nothing>);
    binding.function("goto_frame", kvl::lua_guarded<frame_argument>);
    binding.function("goto_time", kvl::lua_guarded<number_argument>);
    binding.function("loop_count", kvl::lua_guarded<integer_answer<0>>);
    binding.function("set_video", kvl::lua_guarded<video_stubs::set_video>);
    binding.function("video_width", kvl::lua_guarded<integer_answer<1>>);
    binding.function("video_height", kvl::lua_guarded<integer_answer<1>>);
    binding.function("set_volume_gain", kvl::lua_guarded<number_argument>);
    binding.function("length", kvl::lua_guarded<video_stubs::length>);
    binding.function("frames", kvl::lua_guarded<integer_answer<0>>);
    binding.function("frame_num", kvl::lua_guarded<integer_answer<0>>);
    binding.function("set_use_bink_wait", kvl::lua_guarded<boolean_argument>);
}
