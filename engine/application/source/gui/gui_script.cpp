// The script class "Gui".
#include "gui/gui.h"

#include "gui/definitions/gui_definition.h"

#include "gui/gui_script_entries.h"
#include "gui/gui_workspace.h"

#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

#include <ostream>

namespace {
namespace gui_stubs {

gui::Gui& self(lua_State* L, const char* method) { return *kvl::script::stub_object<gui::Gui>(L, method); }

int32_t integer_at(lua_State* L, int index, const char* call, const char* what) {
    return kvl::script::integer_number(L, index, call, what);
}

kvl::Vector3 vector_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

kvl::idstring name_at(lua_State* L, int index, const char* call) {
    return kvl::script::name_argument(L, index, call, "name");
}

// A screen workspace's width or height: integer sizes divide, so a size
// under 1 (or no number) is the script's mistake.
int32_t size_at(lua_State* L, int index, const char* call, const char* what) {
    return static_cast<int32_t>(kvl::script::number_in_range(L, index, call, what, 1.0f, 65536.0f));
}

int push(lua_State* L, kvl::ScriptReferenceBase* object) {
    object->push(L);
    return 1;
}

int width(lua_State* L) {
    self(L, "width");
    int32_t w, h;
    gui::screen_resolution(w, h);
    lua_pushnumber(L, static_cast<lua_Number>(w));
    return 1;
}

int height(lua_State* L) {
    self(L, "height");
    int32_t w, h;
    gui::screen_resolution(w, h);
    lua_pushnumber(L, static_cast<lua_Number>(h));
    return 1;
}

int create_screen_workspace(lua_State* L) {
    return push(L, self(L, "create_screen_workspace").create_screen_workspace({}));
}

int create_sub_screen_workspace(lua_State* L) {
    gui::Gui& gui = self(L, "create_sub_screen_workspace");
    gui::Workspace::ScreenPlacement placement;
    placement.width = size_at(L, 2, "Gui:create_sub_screen_workspace", "width");
    placement.height = size_at(L, 3, "Gui:create_sub_screen_workspace", "height");
    placement.x = integer_at(L, 4, "Gui:create_sub_screen_workspace", "x");
    placement.y = integer_at(L, 5, "Gui:create_sub_screen_workspace", "y");
    return push(L, gui.create_screen_workspace(placement));
}

int create_scaled_screen_workspace(lua_State* L) {
    gui::Gui& gui = self(L, "create_scaled_screen_workspace");
    gui::Workspace::ScreenPlacement placement;
    placement.width = size_at(L, 2, "Gui:create_scaled_screen_workspace", "width");
    placement.height = size_at(L, 3, "Gui:create_scaled_screen_workspace", "height");
    placement.x = integer_at(L, 4, "Gui:create_scaled_screen_workspace", "x");
    placement.y = integer_at(L, 5, "Gui:create_scaled_screen_workspace", "y");
    placement.scaled_width = integer_at(L, 6, "Gui:create_scaled_screen_workspace", "scaled width");
    if (!lua_isnoneornil(L, 7))
        placement.scaled_height = integer_at(L, 7, "Gui:create_scaled_screen_workspace", "scaled height");
    return push(L, gui.create_screen_workspace(placement));
}

int create_world_workspace(lua_State* L) {
    gui::Gui& gui = self(L, "create_world_workspace");
    return push(L, gui.create_world_workspace(integer_at(L, 2, "Gui:create_world_workspace", "width"),
                                              integer_at(L, 3, "Gui:create_world_workspace", "height"),
                                              vector_at(L, 4), vector_at(L, 5), vector_at(L, 6)));
}

int create_object_workspace(lua_State* L) {
    gui::Gui& gui = self(L, "create_object_workspace");
    kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, 4);
    const int32_t width = integer_at(L, 2, "Gui:create_object_workspace", "width");
    const int32_t height = integer_at(L, 3, "Gui:create_object_workspace", "height");
    // A size under 1 is taken from the object's box.
    if ((width < 1 || height < 1) && object == nullptr)
        kvl::script::refuse_argument(L, "Gui:create_object_workspace", 4, "object",
                                     "a live Object3D when the width or the height is under 1",
                                     kvl::script::argument_text(L, 4));
    const kvl::Vector3 offset = lua_isnoneornil(L, 5) ? kvl::Vector3{0.0f, 0.0f, 0.0f} : vector_at(L, 5);
    return push(L, gui.create_object_workspace(width, height, object, offset));
}

int workspaces(lua_State* L) {
    const gui::Gui& gui = self(L, "workspaces");
    lua_createtable(L, static_cast<int>(gui.workspaces().size()), 0);
    int index = 1;
    for (gui::Workspace* workspace : gui.workspaces()) {
        workspace->push(L);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int destroy_workspace(lua_State* L) {
    self(L, "destroy_workspace").destroy_workspace(kvl::script::reference_cast<gui::Workspace>(L, 2));
    return 0;
}

int destroy_all_workspaces(lua_State* L) {
    self(L, "destroy_all_workspaces").destroy_all_workspaces();
    return 0;
}

int preload(lua_State* L) {
    gui::Gui& gui = self(L, "preload");
    gui.preload_cache().preload(gui::definition_argument(L, 2, "Gui:preload"));
    return 0;
}

int preload_texture(lua_State* L) {
    self(L, "preload_texture").preload_cache().preload_texture(name_at(L, 2, "Gui:preload_texture"));
    return 0;
}

int preload_font(lua_State* L) {
    self(L, "preload_font").preload_cache().preload_font(name_at(L, 2, "Gui:preload_font"));
    return 0;
}

int texture_size(lua_State* L) {
    gui::Gui& gui = self(L, "texture_size");
    kvl::Texture* texture = nullptr;
    if (lua_type(L, 2) == LUA_TSTRING) {
        const kvl::idstring name = name_at(L, 2, "Gui:texture_size");
        if (!gui.preload_cache().has_texture(name))
            kvl::log_wrn << "[Gui] Texture " << name.c_str() << " was not preloaded." << std::endl;
        texture = gui.preload_cache().preload_texture(name);
    } else if (kvl::TextureWrapper* wrapper = kvl::script::reference_cast<kvl::TextureWrapper>(L, 2)) {
        texture = wrapper->texture();
    }
    uint32_t w = 0, h = 0;
    gui.texture_size(texture, w, h);
    lua_pushnumber(L, static_cast<lua_Number>(w));
    lua_pushnumber(L, static_cast<lua_Number>(h));
    return 2;
}

} // namespace gui_stubs
} // namespace

void gui::Gui::register_script_methods(kvl::script::ClassBinding<Gui>& binding) {
    using namespace gui_stubs;
    const gui::ScriptEntry entries[] = {
        {"width", kvl::lua_guarded<gui_stubs::width>, true},
        {"height", kvl::lua_guarded<gui_stubs::height>, true},
        {"create_screen_workspace", kvl::lua_guarded<gui_stubs::create_screen_workspace>, false},
        {"create_sub_screen_workspace", kvl::lua_guarded<gui_stubs::create_sub_screen_workspace>, false},
        {"create_scaled_screen_workspace", kvl::lua_guarded<gui_stubs::create_scaled_screen_workspace>, false},
        {"create_world_workspace", kvl::lua_guarded<gui_stubs::create_world_workspace>, false},
        {"create_object_workspace", kvl::lua_guarded<gui_stubs::create_object_workspace>, false},
        {"workspaces", kvl::lua_guarded<gui_stubs::workspaces>, true},
        {"destroy_workspace", kvl::lua_guarded<gui_stubs::destroy_workspace>, false},
        {"destroy_all_workspaces", kvl::lua_guarded<gui_stubs::destroy_all_workspaces>, false},
        {"preload", kvl::lua_guarded<gui_stubs::preload>, false},
        {"preload_texture", kvl::lua_guarded<gui_stubs::preload_texture>, false},
        {"preload_font", kvl::lua_guarded<gui_stubs::preload_font>, false},
        {"texture_size", kvl::lua_guarded<gui_stubs::texture_size>, false},
    };
    gui::bind_script_entries(binding, entries);
}
