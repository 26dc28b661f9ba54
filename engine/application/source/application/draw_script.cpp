// The script methods of "Draw": brushes and pens on its triangle drawer.
#include "brush.h"
#include "utility_script_classes.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace draw_stubs {

// Pushes the new object and runs its "set" with the call's arguments after self.
template <class T>
int push_and_set(lua_State* L, T* made) {
    const int arguments = lua_gettop(L) - 1;
    made->push(L);
    if (arguments > 0) {
        const int object = lua_gettop(L);
        lua_getfield(L, object, "set");
        lua_pushvalue(L, object);
        for (int i = 2; i <= arguments + 1; ++i)
            lua_pushvalue(L, i);
        lua_call(L, arguments + 1, 0);
    }
    return 1;
}

// brush(...) -> a white brush that the script owns, "set" with the arguments.
int brush(lua_State* L) {
    Draw* draw = kvl::script::stub_object<Draw>(L, "brush");
    return push_and_set(L, new Brush(draw->tri_drawer, 0xFFFFFFFFu, true));
}

// pen(...) -> a white pen that the script owns, "set" with the arguments.
int pen(lua_State* L) {
    Draw* draw = kvl::script::stub_object<Draw>(L, "pen");
    return push_and_set(L, new Pen(draw->tri_drawer, 0xFFFFFFFFu));
}

} // namespace draw_stubs
} // namespace

void Draw::register_script_methods(kvl::script::ClassBinding<Draw>& binding) {
    binding.function("pen", kvl::lua_guarded<draw_stubs::pen>);
    binding.function("brush", kvl::lua_guarded<draw_stubs::brush>);
}
