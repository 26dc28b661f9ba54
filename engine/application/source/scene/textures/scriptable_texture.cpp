#include "scriptable_texture.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

#include "lua.h"

#include <cmath>
#include <limits>
#include <string>

namespace {
namespace scriptable_texture_detail {

constexpr const char* source_path = "engine/application/source/scriptable_texture";

// A size the render target can hold: a whole number of texels, at least one.
bool valid_texture_size(lua_Number value) {
    return std::isfinite(value) && value >= 1 && value < lua_Number(std::numeric_limits<int32_t>::max());
}

} // namespace scriptable_texture_detail
} // namespace

ScriptableRenderTarget::ScriptableRenderTarget(int32_t width, int32_t height) {
    kvl::ImageFormat description;
    description.pixel_format = kvl::UNKNOWN;
    description.width = uint32_t(width);
    description.height = uint32_t(height);
    description.pitch = uint32_t(width) * 256;
    description.mip_count = 0;
    _target.set_description(description);
}

ScriptableTexture* make_scriptable_texture(kvl::Texture* texture) { return new ScriptableTexture(texture); }

ScriptableRenderTarget* create_scriptable_texture(lua_State* L, int first, int last) {
    using namespace scriptable_texture_detail;
    const int count = last >= first ? last - first + 1 : 0;
    const char* const call = "Application:create_texture";
    if (count <= 0 || kvl::script::string_at(L, first) != "render_target")
        kvl::script::refuse_argument(L, call, first, "type", "\"render_target\"",
                                     count <= 0 ? std::string("no value") : kvl::script::argument_text(L, first));
    if (count < 3)
        kvl::script::refuse_argument(L, call, first + count, count == 1 ? "width" : "height", "a size", "no value");
    if (count > 3)
        kvl::script::refuse_argument(L, call, first + 3, nullptr, "no value", kvl::script::argument_text(L, first + 3));
    // The target would be made with a size of no texels (or one an int cannot hold).
    for (int at = first + 1; at <= first + 2; ++at)
        if (!valid_texture_size(lua_tonumber(L, at)))
            kvl::script::refuse_argument(L, call, at, at == first + 1 ? "width" : "height",
                                         "a size from 1 to 2147483646", kvl::script::argument_text(L, at));
    const lua_Number width = lua_tonumber(L, first + 1);
    const lua_Number height = lua_tonumber(L, first + 2);
    return new ScriptableRenderTarget(int32_t(width), int32_t(height));
}
