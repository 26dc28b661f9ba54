// The script class "LightmapManager".
#include "culling/radiosity/lightmap_manager.h"

#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"
#include "lua.h"

#include <cmath>

namespace {
namespace lightmap_manager_stubs {

// Lightmaps larger than this would not be made by the device.
constexpr float largest_side = 8192.0f;

LightmapManager& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<LightmapManager>(L, method);
}

float finite_argument(lua_State* L, int index, const char* method) {
    const lua_Number value = lua_isnoneornil(L, index) ? 0 : luaL_checknumber(L, index);
    if (!std::isfinite(value))
        luaL_error(L, "LightmapManager:%s: argument %d must be a finite number", method, index - 1);
    return float(value);
}

int32_t integer_argument(lua_State* L, int index, const char* method) {
    const float value = finite_argument(L, index, method);
    if (value < -2147483648.0f || value >= 2147483648.0f)
        luaL_error(L, "LightmapManager:%s: argument %d is out of range", method, index - 1);
    return int32_t(value);
}

// A name of fewer than 65536 bytes; anything but a string is the empty name.
kvl::idstring name_argument(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? kvl::script::idstring_argument(L, index) : kvl::idstring("");
}

int add_model(lua_State* L) {
    LightmapManager& manager = self(L, "add_model");
    auto lightmap = std::make_unique<LightmapManager::Lightmap>();
    lightmap->id = integer_argument(L, 2, "add_model");
    kvl::Model* model = kvl::script::reference_cast<kvl::Model>(L, 3);
    if (!model)
        return 0;
    lightmap->uv_channel = integer_argument(L, 4, "add_model");
    lightmap->size = {finite_argument(L, 5, "add_model"), finite_argument(L, 6, "add_model")};
    if (lightmap->size.x < 0.0f || lightmap->size.x > largest_side || lightmap->size.y < 0.0f ||
        lightmap->size.y > largest_side)
        luaL_error(L, "LightmapManager:add_model: the lightmap's size must be from 0 to %d", int(largest_side));
    lightmap->reflectance = finite_argument(L, 7, "add_model");
    lightmap->emission = finite_argument(L, 8, "add_model");
    lightmap->alpha_masked = lua_toboolean(L, 9) != 0;
    if (lua_gettop(L) > 9) {
        lightmap->exclusive = lua_toboolean(L, 10) != 0;
        lightmap->excluded_models = name_argument(L, 11);
        lightmap->included_models = name_argument(L, 12);
    }
    manager.add_model(std::move(lightmap), *model);
    return 0;
}

int add_underlay_model(lua_State* L) {
    LightmapManager& manager = self(L, "add_underlay_model");
    kvl::Model* model = kvl::script::reference_cast<kvl::Model>(L, 2);
    const float emission = finite_argument(L, 3, "add_underlay_model");
    const kvl::idstring effect = lua_gettop(L) >= 4 ? name_argument(L, 4) : kvl::idstring("");
    if (manager.generator())
        manager.generator()->add_underlay(model, emission, effect);
    return 0;
}

int allocate_lightmaps(lua_State* L) {
    LightmapManager& manager = self(L, "allocate_lightmaps");
    return kvl::script::push_bool(L, manager.allocate_lightmaps(lua_toboolean(L, 2) != 0));
}

int save(lua_State* L) {
    LightmapManager& manager = self(L, "save");
    const std::string directory = kvl::script::string_argument(L, 2);
    const int32_t passes = integer_argument(L, 3, "save");
    if (passes < 0 || passes > 64)
        luaL_error(L, "LightmapManager:save: %d dilation passes are not from 0 to 64", passes);
    manager.save(directory, passes);
    return 0;
}

int load(lua_State* L) {
    self(L, "load").load(false);
    return 0;
}

int append_load(lua_State* L) {
    self(L, "append_load").load(true);
    return 0;
}

int hard_reset(lua_State* L) {
    self(L, "hard_reset").hard_reset();
    return 0;
}

int reset(lua_State* L) {
    self(L, "reset").reset();
    return 0;
}

} // namespace lightmap_manager_stubs
} // namespace

void LightmapManager::register_script_methods(kvl::script::ClassBinding<LightmapManager>& binding) {
    using kvl::lua_guarded;
    binding.function("add_model", lua_guarded<lightmap_manager_stubs::add_model>);
    binding.function("add_underlay_model", lua_guarded<lightmap_manager_stubs::add_underlay_model>);
    binding.function("allocate_lightmaps", lua_guarded<lightmap_manager_stubs::allocate_lightmaps>);
    binding.function("save", lua_guarded<lightmap_manager_stubs::save>);
    binding.function("load", lua_guarded<lightmap_manager_stubs::load>);
    binding.function("append_load", lua_guarded<lightmap_manager_stubs::append_load>);
    binding.function("hard_reset", lua_guarded<lightmap_manager_stubs::hard_reset>);
    binding.function("reset", lua_guarded<lightmap_manager_stubs::reset>);
}
