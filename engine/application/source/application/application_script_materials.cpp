// The material rows of "Application": the global material that the
// start-up loaded, the old loader entry that scripts may still call, and the
// textures scripts make for themselves, and a material's texture replaced by
// one of the texture cache.
#include "application_script.h"

#include "render/texture_cache.h"
#include "scene/materials/material_manager.h"
#include "scene/textures/scriptable_texture.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <string>

namespace {

int application_global_material_row(lua_State* L) {
    application_script::self(L, "global_material");
    if (kvl::Material* material = global_material())
        material->push(L);
    else
        lua_pushnil(L);
    return 1;
}

// Global materials load once at start-up; the entry stays for old scripts.
int application_load_global_material_manager_row(lua_State* L) {
    application_script::self(L, "load_global_material_manager");
    kvl::log_err << "load_global_material_manager() deprecated!" << std::endl;
    return 0;
}

// create_texture(type, ...): a texture the script owns.
int application_create_texture_row(lua_State* L) {
    application_script::self(L, "create_texture");
    create_scriptable_texture(L, 2, lua_gettop(L))->push(L);
    return 1;
}

// set_material_texture(material, channel, texture, kind): the channel's
// texture given back to the cache and the named one taken in its place.
int application_set_material_texture_row(lua_State* L) {
    const char* call = "Application:set_material_texture";
    application_script::self(L, "set_material_texture");
    kvl::Material* material = kvl::script::reference_cast<kvl::Material>(L, 2);
    // A dead material has no slots to change.
    if (!material) throw kvl::LuaRuntimeError(std::string("[Lua] ") + call + " needs a live material in argument 2");
    const kvl::idstring channel = kvl::script::name_argument(L, 3, call, "channel");
    const kvl::idstring texture = kvl::script::name_argument(L, 4, call, "texture");
    const kvl::idstring kind = kvl::script::name_argument(L, 5, call, "kind");
    const std::optional<uint32_t> slot = kvl::texture_channel_index(channel);
    if (!slot)
        kvl::throw_check_failure("engine/application/source/application", 6158, "i != -1",
                                 "[Application::set_material_texture] Texture channel named: " +
                                     channel.to_string() + " does not exist.");
    TextureCache* cache = TextureCache::instance();
    if (!cache) throw kvl::LuaRuntimeError(std::string("[Lua] ") + call + " has no texture cache");
    // The render thread may still draw with the old texture this frame.
    if (kvl::Texture* old = material->texture_in(*slot)) cache->unretrieve(old);
    material->set_texture_in(*slot,
                             cache->get_texture(texture.to_string(), true, TextureCache::type_of_kind(kind.to_string())));
    return 0;
}

} // namespace

namespace application_script {

void add_material_rows(Rows& rows) {
    rows.push_back({"global_material", kvl::lua_guarded<application_global_material_row>});
    rows.push_back({"load_global_material_manager", kvl::lua_guarded<application_load_global_material_manager_row>});
    rows.push_back({"create_texture", kvl::lua_guarded<application_create_texture_row>});
    rows.push_back({"set_material_texture", kvl::lua_guarded<application_set_material_texture_row>});
}

} // namespace application_script
