// The script class "Workspace".
#include "gui/gui.h"
#include "gui/gui_script_entries.h"
#include "gui/gui_workspace.h"

#include "world/unit.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/geometrymath2d.h"
#include "korvelx/utility/timers/timer.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {
namespace workspace_stubs {

using kvl::Vector3;

gui::Workspace& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<gui::Workspace>(L, method);
}

int32_t integer_at(lua_State* L, int index, const char* call, const char* what) {
    return kvl::script::integer_number(L, index, call, what);
}
float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
Vector3 vector_at(lua_State* L, int index) { return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index); }

int push_vector(lua_State* L, const Vector3& value) {
    kvl::ScriptVector3::push_value(L, value);
    return 1;
}

const kvl::Camera& camera_at(lua_State* L, int index) {
    kvl::Camera* camera = kvl::script::reference_cast<kvl::Camera>(L, index);
    if (!camera)
        throw kvl::LuaRuntimeError("[Lua] Workspace needs a live camera");
    return *camera;
}

int set_screen(lua_State* L) {
    gui::Workspace& workspace = self(L, "set_screen");
    const char* call = "Workspace:set_screen";
    const int32_t width = integer_at(L, 2, call, "width"), height = integer_at(L, 3, call, "height");
    const int32_t x = integer_at(L, 4, call, "x"), y = integer_at(L, 5, call, "y");
    const int32_t scaled_width = integer_at(L, 6, call, "scaled width");
    workspace.set_screen(width, height, x, y, scaled_width,
                         lua_isnoneornil(L, 7) ? gui::Workspace::UNSET : integer_at(L, 7, call, "scaled height"));
    return 0;
}

int set_world(lua_State* L) {
    gui::Workspace& workspace = self(L, "set_world");
    workspace.set_world(integer_at(L, 2, "Workspace:set_world", "width"),
                        integer_at(L, 3, "Workspace:set_world", "height"), vector_at(L, 4), vector_at(L, 5),
                        vector_at(L, 6));
    return 0;
}

int set_object(lua_State* L) {
    gui::Workspace& workspace = self(L, "set_object");
    const Vector3 offset = lua_isnoneornil(L, 5) ? Vector3{0.0f, 0.0f, 0.0f} : vector_at(L, 5);
    workspace.set_object(integer_at(L, 2, "Workspace:set_object", "width"),
                         integer_at(L, 3, "Workspace:set_object", "height"),
                         kvl::script::reference_cast<kvl::Object3D>(L, 4), offset);
    return 0;
}

int set_billboard(lua_State* L) {
    self(L, "set_billboard").engine_workspace().set_billboard(lua_toboolean(L, 2) != 0);
    return 0;
}

int width(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "width").width()));
    return 1;
}

int height(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "height").height()));
    return 1;
}

int size(lua_State* L) {
    const gui::Workspace& workspace = self(L, "size");
    lua_pushnumber(L, static_cast<lua_Number>(workspace.width()));
    lua_pushnumber(L, static_cast<lua_Number>(workspace.height()));
    return 2;
}

int screen(lua_State* L) {
    lua_pushboolean(L, self(L, "screen").engine_workspace().state().screen);
    return 1;
}

int billboard(lua_State* L) {
    lua_pushboolean(L, self(L, "billboard").engine_workspace().state().billboard);
    return 1;
}

int gui(lua_State* L) {
    gui::Gui* owner = self(L, "gui").gui();
    if (!owner)
        return 0;
    owner->push(L);
    return 1;
}

int visible(lua_State* L) {
    lua_pushboolean(L, self(L, "visible").root().visible());
    return 1;
}

int panel(lua_State* L) {
    self(L, "panel").root().push(L);
    return 1;
}

int move(lua_State* L) {
    self(L, "move").engine_workspace().move(number_at(L, 2), number_at(L, 3));
    return 0;
}

int scale(lua_State* L) {
    self(L, "scale").engine_workspace().scale(number_at(L, 2), number_at(L, 3));
    return 0;
}

int rotate(lua_State* L) {
    self(L, "rotate").engine_workspace().rotate(number_at(L, 2) * 0.017453292f);
    return 0;
}

int mirror_x(lua_State* L) {
    self(L, "mirror_x").engine_workspace().mirror_x();
    return 0;
}

int mirror_y(lua_State* L) {
    self(L, "mirror_y").engine_workspace().mirror_y();
    return 0;
}

int show(lua_State* L) {
    self(L, "show").show();
    return 0;
}

int hide(lua_State* L) {
    self(L, "hide").hide();
    return 0;
}

int local_to_world(lua_State* L) { return push_vector(L, self(L, "local_to_world").local_to_world(vector_at(L, 2))); }

int world_to_local(lua_State* L) { return push_vector(L, self(L, "world_to_local").world_to_local(vector_at(L, 2))); }

int screen_to_world(lua_State* L) {
    gui::Workspace& workspace = self(L, "screen_to_world");
    return push_vector(L, workspace.screen_to_world(camera_at(L, 2), vector_at(L, 3)));
}

int world_to_screen(lua_State* L) {
    gui::Workspace& workspace = self(L, "world_to_screen");
    return push_vector(L, workspace.world_to_screen(camera_at(L, 2), vector_at(L, 3)));
}

// The oriented boxes of the arguments from index on; other values give none.
std::vector<kvl::OOBB> boxes_from(lua_State* L, int first) {
    std::vector<kvl::OOBB> boxes;
    for (int i = first; i <= lua_gettop(L); ++i) {
        if (kvl::ScriptOOBB* box = kvl::script::reference_cast<kvl::ScriptOOBB>(L, i)) {
            boxes.push_back(box->box());
        } else if (Unit* unit = kvl::script::reference_cast<Unit>(L, i)) {
            if (kvl::Object3D* root = unit->root_object()) {
                kvl::OOBB box;
                box.set_from_box(root->bounding_volume().min, root->bounding_volume().max, unit->transform());
                boxes.push_back(box);
            }
        } else if (kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, i)) {
            kvl::OOBB box;
            box.set_from_box(object->bounding_volume().min, object->bounding_volume().max, object->world_transform());
            boxes.push_back(box);
        }
    }
    return boxes;
}

int screen_rect(lua_State* L) {
    gui::Workspace& workspace = self(L, "screen_rect");
    const std::vector<Vector3> points = workspace.project_boxes(camera_at(L, 2), boxes_from(L, 3));
    float values[4] = {0, 0, 0, 0};
    if (!points.empty()) {
        float min_x = std::numeric_limits<float>::max(), min_y = min_x;
        float max_x = -min_x, max_y = -min_x;
        for (const Vector3& p : points) {
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
        values[0] = min_x;
        values[1] = min_y;
        values[2] = max_x - min_x;
        values[3] = max_y - min_y;
    }
    for (float value : values)
        lua_pushnumber(L, value);
    return 4;
}

int screen_hull(lua_State* L) {
    gui::Workspace& workspace = self(L, "screen_hull");
    std::vector<Vector3> points = workspace.project_boxes(camera_at(L, 2), boxes_from(L, 3));
    if (points.size() >= 4)
        kvl::convex_hull_2d(points);
    lua_createtable(L, static_cast<int>(points.size()), 0);
    int index = 1;
    for (const Vector3& p : points) {
        kvl::ScriptVector3::push_value(L, p);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int set_timer(lua_State* L) {
    self(L, "set_timer").set_timer(kvl::script::reference_cast<kvl::Timer>(L, 2));
    return 0;
}

int set_frozen(lua_State* L) {
    self(L, "set_frozen").set_frozen(lua_toboolean(L, 2) != 0);
    return 0;
}

int set_cull_distance(lua_State* L) {
    self(L, "set_cull_distance").set_cull_distance(number_at(L, 2));
    return 0;
}

} // namespace workspace_stubs
} // namespace

void gui::Workspace::register_script_methods(kvl::script::ClassBinding<Workspace>& binding) {
    using namespace workspace_stubs;
    const gui::ScriptEntry entries[] = {
        {"set_screen", kvl::lua_guarded<workspace_stubs::set_screen>, false},
        {"set_world", kvl::lua_guarded<workspace_stubs::set_world>, false},
        {"set_object", kvl::lua_guarded<workspace_stubs::set_object>, false},
        {"set_billboard", kvl::lua_guarded<workspace_stubs::set_billboard>, false},
        {"width", kvl::lua_guarded<workspace_stubs::width>, true},
        {"height", kvl::lua_guarded<workspace_stubs::height>, true},
        {"size", kvl::lua_guarded<workspace_stubs::size>, true},
        {"screen", kvl::lua_guarded<workspace_stubs::screen>, true},
        {"billboard", kvl::lua_guarded<workspace_stubs::billboard>, true},
        {"gui", kvl::lua_guarded<workspace_stubs::gui>, true},
        {"visible", kvl::lua_guarded<workspace_stubs::visible>, true},
        {"panel", kvl::lua_guarded<workspace_stubs::panel>, true},
        {"move", kvl::lua_guarded<workspace_stubs::move>, false},
        {"scale", kvl::lua_guarded<workspace_stubs::scale>, false},
        {"rotate", kvl::lua_guarded<workspace_stubs::rotate>, false},
        {"mirror_x", kvl::lua_guarded<workspace_stubs::mirror_x>, false},
        {"mirror_y", kvl::lua_guarded<workspace_stubs::mirror_y>, false},
        {"show", kvl::lua_guarded<workspace_stubs::show>, false},
        {"hide", kvl::lua_guarded<workspace_stubs::hide>, false},
        {"local_to_world", kvl::lua_guarded<workspace_stubs::local_to_world>, false},
        {"world_to_local", kvl::lua_guarded<workspace_stubs::world_to_local>, false},
        {"screen_to_world", kvl::lua_guarded<workspace_stubs::screen_to_world>, false},
        {"world_to_screen", kvl::lua_guarded<workspace_stubs::world_to_screen>, false},
        {"screen_rect", kvl::lua_guarded<workspace_stubs::screen_rect>, false},
        {"screen_hull", kvl::lua_guarded<workspace_stubs::screen_hull>, false},
        {"set_timer", kvl::lua_guarded<workspace_stubs::set_timer>, false},
        {"set_frozen", kvl::lua_guarded<workspace_stubs::set_frozen>, false},
        {"set_cull_distance", kvl::lua_guarded<workspace_stubs::set_cull_distance>, false},
    };
    gui::bind_script_entries(binding, entries);
    register_input_methods(binding);
}
