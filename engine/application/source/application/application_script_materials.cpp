// The material rows of "Application": the global material that the
// start-up loaded, the old loader entry that scripts may still call, and the
// textures scripts make for themselves.
#include "application_script.h"

#include "scene/materials/material_manager.h"
#include "scene/textures/scriptable_texture.h"

#include "korvelx/materials/material.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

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

} // namespace

namespace application_script {

void add_material_rows(Rows& rows) {
    rows.push_back({"global_material", kvl::lua_guarded<application_global_material_row>});
    rows.push_back({"load_global_material_manager", kvl::lua_guarded<application_load_global_material_manager_row>});
    rows.push_back({"create_texture", kvl::lua_guarded<application_create_texture_row>});
}

} // namespace application_script
