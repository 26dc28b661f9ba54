// The script class "CutScene". "load" is called on the class table and makes
// a new cut scene; the other methods act on the cut scene of argument 1. A
// dead cut scene raises the stubs' "no object" error.
#include "animation/cutscene/cut_scene.h"
#include "animation/cutscene/script_time.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

#include <string>

namespace cut_scene_script {

using animation::CutScene;

CutScene* scene_argument(lua_State* L, const char* method) {
    CutScene* scene = kvl::script::reference_cast<CutScene>(L, 1);
    if (scene == nullptr)
        kvl::script::throw_no_object(CutScene::TYPE_NAME, method);
    return scene;
}

int load(lua_State* L) {
    std::vector<std::string> files;
    if (lua_type(L, 2) == LUA_TSTRING) {
        files.push_back(kvl::script::string_argument(L, 2));
    } else if (lua_istable(L, 2)) {
        const int count = static_cast<int>(lua_objlen(L, 2));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, 2, i);
            // Anything but a text names the empty file.
            files.push_back(lua_type(L, -1) == LUA_TSTRING ? std::string(lua_tostring(L, -1)) : std::string());
            lua_pop(L, 1);
        }
    }
    if (files.empty())
        kvl::script::refuse_argument(L, "CutScene:load", 2, "files", "an animation's name or a table of them",
                                     kvl::script::argument_text(L, 2));
    std::string names;
    for (const std::string& file : files)
        names += (names.empty() ? "\"" : ", \"") + file + "\"";
    auto* scene = kvl::script::refused_as(L, "CutScene:load", 2, "files",
                                        "animations (files .blb, .korvel or database entries) that open", names,
                                        [&] { return new CutScene(files); });
    scene->push(L);
    return 1;
}

int ready(lua_State* L) {
    scene_argument(L, "ready");
    lua_pushboolean(L, 1);
    return 1;
}

// The string keys of the table at index with their values, read by reader.
template <class Value, class Reader>
std::map<std::string, Value> keyed_table(lua_State* L, int index, Reader reader) {
    std::map<std::string, Value> out;
    if (!lua_istable(L, index))
        return out;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING)
            out[std::string(lua_tostring(L, -2))] = reader(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    return out;
}

int play(lua_State* L) {
    CutScene* scene = scene_argument(L, "play");
    const auto units =
        keyed_table<Unit*>(L, 2, [](lua_State* S, int at) { return kvl::script::reference_cast<Unit>(S, at); });
    const auto blend_sets = keyed_table<std::string>(L, 3, [](lua_State* S, int at) {
        return lua_type(S, at) == LUA_TSTRING ? std::string(lua_tostring(S, at)) : std::string();
    });
    scene->play(units, blend_sets);
    return 0;
}

int is_playing(lua_State* L) {
    lua_pushboolean(L, scene_argument(L, "is_playing")->playing());
    return 1;
}

int at_end(lua_State* L) {
    lua_pushboolean(L, scene_argument(L, "at_end")->at_end());
    return 1;
}

int time(lua_State* L) {
    lua_pushnumber(L, scene_argument(L, "time")->time());
    return 1;
}

int stop(lua_State* L) {
    scene_argument(L, "stop")->stop();
    return 0;
}

int destroy(lua_State* L) {
    delete scene_argument(L, "destroy");
    return 0;
}

int pause(lua_State* L) {
    scene_argument(L, "pause")->pause();
    return 0;
}

int unpause(lua_State* L) {
    scene_argument(L, "unpause")->unpause();
    return 0;
}

int set_time(lua_State* L) {
    CutScene* scene = scene_argument(L, "set_time");
    scene->set_time(animation::script_time(L, 2, "CutScene:set_time"));
    return 0;
}

int length(lua_State* L) {
    lua_pushnumber(L, scene_argument(L, "length")->length());
    return 1;
}

int bones(lua_State* L) {
    const std::vector<std::string> names = scene_argument(L, "bones")->bones();
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

std::string bone_argument(lua_State* L) {
    return lua_type(L, 2) == LUA_TSTRING ? std::string(lua_tostring(L, 2)) : std::string();
}

int position(lua_State* L) {
    CutScene* scene = scene_argument(L, "position");
    kvl::Vector3 value(0.0f, 0.0f, 0.0f);
    if (!scene->position(bone_argument(L), animation::script_time(L, 3, "CutScene:position"), value))
        return 0;
    kvl::script::Stack results(L);
    results.push_vector3(value);
    return results.num_values();
}

int rotation(lua_State* L) {
    CutScene* scene = scene_argument(L, "rotation");
    kvl::GQuat value;
    if (!scene->rotation(bone_argument(L), animation::script_time(L, 3, "CutScene:rotation"), value))
        return 0;
    kvl::script::Stack results(L);
    results.push_rotation(value);
    return results.num_values();
}

} // namespace cut_scene_script

void animation::CutScene::register_script_methods(kvl::script::ClassBinding<CutScene>& binding) {
    binding.function("load", kvl::lua_guarded<cut_scene_script::load>);
    binding.function("ready", kvl::lua_guarded<cut_scene_script::ready>);
    binding.function("play", kvl::lua_guarded<cut_scene_script::play>);
    binding.function("is_playing", kvl::lua_guarded<cut_scene_script::is_playing>);
    binding.function("at_end", kvl::lua_guarded<cut_scene_script::at_end>);
    binding.function("time", kvl::lua_guarded<cut_scene_script::time>);
    binding.function("stop", kvl::lua_guarded<cut_scene_script::stop>);
    binding.function("destroy", kvl::lua_guarded<cut_scene_script::destroy>);
    binding.function("pause", kvl::lua_guarded<cut_scene_script::pause>);
    binding.function("unpause", kvl::lua_guarded<cut_scene_script::unpause>);
    binding.function("set_time", kvl::lua_guarded<cut_scene_script::set_time>);
    binding.property_function("length", kvl::lua_guarded<cut_scene_script::length>);
    binding.property_function("bones", kvl::lua_guarded<cut_scene_script::bones>);
    binding.function("position", kvl::lua_guarded<cut_scene_script::position>);
    binding.function("rotation", kvl::lua_guarded<cut_scene_script::rotation>);
}
