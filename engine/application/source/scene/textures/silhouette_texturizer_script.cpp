// The script class "SilhouetteTexturizer": "texturize"(path, silhouette,
// width, height, uv channel, camera distance, detail models[, "diffuse" or
// "normalmap"]) bakes the silhouette's texture and answers whether the file
// was written.
#include "application/utility_script_classes.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace silhouette_texturizer_stubs {

std::string model_name(const kvl::Model& model) {
    return model.name().is_null() ? std::string() : model.name().c_str();
}

int texturize(lua_State* L) {
    SilhouetteTexturizer* texturizer = kvl::script::stub_object<SilhouetteTexturizer>(L, "texturize");
    auto* silhouette = kvl::script::reference_cast<kvl::Model>(L, 3);
    if (!silhouette) {
        kvl::log_err << "[SilhouetteTexturizer] No silhouette model supplied. " << std::endl;
        return kvl::script::push_bool(L, false);
    }
    const std::string path = kvl::script::string_argument(L, 2);
    const auto width = int32_t(luaL_checkinteger(L, 4));
    const auto height = int32_t(luaL_checkinteger(L, 5));
    const auto channel = int32_t(luaL_checkinteger(L, 6));
    const auto distance = float(luaL_checknumber(L, 7));
    // The silhouette itself is no detail of its own bake.
    std::vector<kvl::Model*> details;
    luaL_checktype(L, 8, LUA_TTABLE);
    const int length = int(lua_objlen(L, 8));
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, 8, i);
        kvl::Model* model = kvl::script::reference_cast<kvl::Model>(L, -1);
        lua_pop(L, 1);
        if (model && model != silhouette)
            details.push_back(model);
    }
    const bool normal_map = lua_gettop(L) >= 9 && lua_type(L, 9) == LUA_TSTRING &&
                            std::strcmp(lua_tostring(L, 9), "normalmap") == 0;
    if (!texturizer->bake(path, *silhouette, width, height, channel, distance, details, normal_map)) {
        kvl::log_err << "[SilhouetteTexturizer] Failed generating silhouette texture for model: "
                     << model_name(*silhouette) << std::endl;
        return kvl::script::push_bool(L, false);
    }
    return kvl::script::push_bool(L, true);
}

} // namespace silhouette_texturizer_stubs
} // namespace

void SilhouetteTexturizer::register_script_methods(kvl::script::ClassBinding<SilhouetteTexturizer>& binding) {
    binding.function("texturize", kvl::lua_guarded<silhouette_texturizer_stubs::texturize>);
}
