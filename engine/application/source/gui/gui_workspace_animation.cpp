// The workspace's animations: coroutines tied to a gui object, started by
// "animate" and resumed once per workspace update with the timer's delta.
#include "gui/gui_workspace.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/lua_panic.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer.h"

#include <algorithm>
#include <ostream>

namespace gui {

namespace {
namespace workspace_animation_steps {

enum class Outcome { YIELDED, RETURNED, FAILED };

// Resumes co with the nargs values on its stack. A failure writes its line;
// nothing is left on the coroutine's stack.
Outcome resume(lua_State* co, int nargs) {
    const int status = lua_resume(co, nargs);
    if (status == LUA_YIELD) {
        lua_settop(co, 0);
        return Outcome::YIELDED;
    }
    if (status == 0)
        return Outcome::RETURNED;
    kvl::log_err << "[GUI] Error in animation: " << kvl::lua_error_message(co) << std::endl;
    // An engine exception raised inside the coroutine is kept for it.
    kvl::forget_kept_lua_exception(co);
    lua_settop(co, 0);
    return Outcome::FAILED;
}

// The coroutine an entry holds; null once its interpreter is gone.
lua_State* coroutine_of(const ObjectCallback& entry) {
    if (!entry.function.can_deref())
        return nullptr;
    lua_State* L = entry.function.state();
    entry.function.deref(L);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    return co;
}

} // namespace workspace_animation_steps
} // namespace

void Workspace::start_animation(Object* object, lua_State* L, int function, int first, int last) {
    using namespace workspace_animation_steps;
    lua_State* co = lua_newthread(L);
    const int thread = lua_gettop(L);
    kvl::ScriptRef reference(L, thread);
    lua_pushvalue(L, function);
    object->push(L);
    for (int i = first; i <= last; ++i)
        lua_pushvalue(L, i);
    const int count = last >= first ? last - first + 1 : 0;
    lua_xmove(L, co, count + 2);
    if (resume(co, count + 1) == Outcome::YIELDED)
        _animations.push_back(std::make_shared<const ObjectCallback>(object, std::move(reference)));
    lua_settop(L, thread);
}

void Workspace::stop_animations(Object* object) {
    std::erase_if(_animations, [object](const CallbackEntry& entry) {
        Object* owner = entry->object.get();
        return owner == nullptr || owner == object;
    });
}

void Workspace::stop_animation(lua_State* coroutine) {
    if (!coroutine)
        return;
    std::erase_if(_animations, [coroutine](const CallbackEntry& entry) {
        return workspace_animation_steps::coroutine_of(*entry) == coroutine;
    });
}

void Workspace::update_animations() {
    using namespace workspace_animation_steps;
    const float dt = timer()->delta();
    size_t i = 0;
    while (i < _animations.size()) {
        // The copy keeps the coroutine referenced while it runs, also when
        // it stops itself.
        const CallbackEntry entry = _animations[i];
        lua_State* co = entry->object.get() ? coroutine_of(*entry) : nullptr;
        if (!co) {
            _animations.erase(_animations.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        lua_pushnumber(co, dt);
        const Outcome outcome = resume(co, 1);
        // The coroutine may have stopped animations before its own place:
        // its entry is found where it is now, and a finished one goes from
        // there (resumed again, a dead coroutine would start its results).
        const auto at = std::find(_animations.begin(), _animations.end(), entry);
        // Stopped itself: the entry now at i has not run in this pass.
        if (at == _animations.end())
            continue;
        i = static_cast<size_t>(at - _animations.begin());
        if (outcome == Outcome::YIELDED)
            ++i;
        else
            _animations.erase(at);
    }
}

} // namespace gui
