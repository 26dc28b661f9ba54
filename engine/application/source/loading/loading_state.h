#pragma once
// The Lua state of the loading screen offers only what a loading screen may
// touch from its own thread: value classes, scene, gui, input and sound
// classes (some with methods withheld), two functions and a few objects.
#include "lua.h"

class ApplicationViewPort;
class Input;
class Localizer;
namespace ps3_name_collision {
class SceneManager;
}
namespace openal {
class World;
}

namespace loading {

// The objects the loading state names; each may be null (the global is then nil).
struct LoadingObjects {
    ps3_name_collision::SceneManager* scene = nullptr;
    ApplicationViewPort* viewport = nullptr;
    Input* input = nullptr;
    openal::World* sound = nullptr;
    Localizer* localizer = nullptr;
};

// Registers the classes, functions and objects of the loading state in L.
void register_loading_globals(lua_State* L, const LoadingObjects& objects);

// The class table named by the global: every string key in the list is cleared.
void hide_methods(lua_State* L, const char* class_name, const char* const* names);
// The class table named by the global: every string key that is neither a key of
// the binding template nor in the list is cleared.
void keep_methods(lua_State* L, const char* class_name, const char* const* names);

} // namespace loading
