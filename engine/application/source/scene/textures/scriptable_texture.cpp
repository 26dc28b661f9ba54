#include "scriptable_texture.h"

#include "korvelx/script/binding/convert.h"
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
    if (count <= 0)
        kvl::throw_check_failure(source_path, __LINE__, "args.size() > 0",
                                 "Missing arguments to create scriptable texture");
    const std::string type = kvl::script::string_at(L, first);
    if (type != "render_target")
        kvl::throw_check_failure(source_path, __LINE__, "false",
                                 "Failed creating ScriptableTexture, unknown type: " + type);
    if (count != 3)
        kvl::throw_check_failure(source_path, __LINE__, "args.size() == 3",
                                 "Missing arguments to create scriptable render target.");
    const lua_Number width = lua_tonumber(L, first + 1);
    const lua_Number height = lua_tonumber(L, first + 2);
    // The target would be made with a size of no texels (or one an int cannot hold).
    if (!valid_texture_size(width) || !valid_texture_size(height))
        throw kvl::LuaRuntimeError("Invalid size for scriptable render target.");
    return new ScriptableRenderTarget(int32_t(width), int32_t(height));
}
