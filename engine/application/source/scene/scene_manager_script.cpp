// The script class "SceneManager".
#include "scene/scene_manager_methods.h"
#include "scene/model_locker.h"

#include "korvelx/scene/model.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

#include <cfloat>
#include <vector>

namespace scene_manager_methods {

namespace {

int push_scene_object(lua_State* L, kvl::Object3D* object) {
    kvl::script::Stack results(L);
    results.push_object(object);
    return results.num_values();
}

int create_light_named(lua_State* L, const char* method) {
    ps3_name_collision::SceneManager& scene = scene_of(L, method);
    const std::string flags = kvl::script::string_argument(L, 2);
    const std::string texture = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : std::string();
    return push_scene_object(L, scene.create_light(flags, texture));
}

// The table's values at 1..#table that are objects of class T.
template <class T>
std::vector<T*> scene_table_objects(lua_State* L, int index) {
    std::vector<T*> objects;
    if (lua_type(L, index) != LUA_TTABLE)
        return objects;
    const int count = static_cast<int>(lua_objlen(L, index));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        if (T* object = kvl::script::reference_cast<T>(L, -1))
            objects.push_back(object);
        lua_pop(L, 1);
    }
    return objects;
}

} // namespace

int create_light(lua_State* L) { return create_light_named(L, "create_light"); }

int make_light(lua_State* L) {
    kvl::log_wrn << "make_light() deprecated and will be removed - use create_light() instead. " << std::endl;
    return create_light_named(L, "make_light");
}

int make_camera(lua_State* L) {
    ps3_name_collision::SceneManager& scene = scene_of(L, "make_camera");
    kvl::log_wrn << "make_camera() deprecated and will be removed - use create_camera() instead. " << std::endl;
    return push_scene_object(L, scene.create_camera());
}

int save_ambient_cubes(lua_State* L) {
    ps3_name_collision::SceneManager& scene = scene_of(L, "save_ambient_cubes");
    const std::vector<kvl::Light*> lights = scene_table_objects<kvl::Light>(L, 2);
    scene.save_ambient_cubes(lights, kvl::script::string_argument(L, 3));
    return 0;
}

int load_ambient_cubes(lua_State* L) {
    ps3_name_collision::SceneManager& scene = scene_of(L, "load_ambient_cubes");
    kvl::Vector3 offset{0.0f, 0.0f, 0.0f};
    if (!lua_isnoneornil(L, 3))
        offset = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 3);
    scene.load_ambient_cubes(kvl::script::string_argument(L, 2), offset);
    return 0;
}

int scene(lua_State* L) {
    scene_of(L, "scene");
    lua_pushvalue(L, 1);
    return 1;
}

int lock_models(lua_State* L) {
    ps3_name_collision::SceneManager& scene = scene_of(L, "lock_models");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    const std::vector<kvl::Model*> models = scene_table_objects<kvl::Model>(L, 3);
    const bool depth_only = lua_toboolean(L, 4) != 0;
    float min_depth = static_cast<float>(lua_tonumber(L, 5));
    float max_depth = static_cast<float>(lua_tonumber(L, 6));
    // -1 stands for no bound.
    if (min_depth == -1.0f)
        min_depth = -FLT_MAX;
    if (max_depth == -1.0f)
        max_depth = FLT_MAX;
    scene.model_locker().lock(name, models, depth_only, min_depth, max_depth);
    return 0;
}

} // namespace scene_manager_methods

void ps3_name_collision::SceneManager::register_script_methods(kvl::script::ClassBinding<SceneManager>& binding) {
    scene_manager_methods::bind(binding);
}
