// The workspace's callback lists: registration, the dispatch of one event
// with its after list, and the enter and exit tests of a pointer move.
#include "gui/gui_workspace.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/binding/variant.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"

#include <algorithm>

namespace gui {

namespace {
namespace workspace_callback_calls {

// Calls entry's function on L with the object and the values; the stack
// top is restored afterwards. An entry whose function belongs to another
// interpreter (an old program's) is not called.
template <class PushArguments>
void call_entry(lua_State* L, const ObjectCallback& entry, Object* object, PushArguments push_arguments) {
    if (!entry.function.can_deref(L))
        return;
    kvl::script::with_stack_restored(L, [&] {
        const int reporter = lua_gettop(L) + 1;
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        entry.function.deref(L);
        object->push(L);
        push_arguments();
        kvl::script::State(L).call(reporter, lua_gettop(L));
    });
}

} // namespace workspace_callback_calls
} // namespace

void Workspace::set_callback(CallbackKind kind, Object* object, lua_State* L, int slot) {
    CallbackList& list = _callbacks[static_cast<size_t>(kind)];
    const bool has_value = !lua_isnoneornil(L, slot);
    const auto found = std::find_if(list.begin(), list.end(),
                                    [object](const CallbackEntry& entry) { return entry->object.get() == object; });
    if (found != list.end()) {
        if (has_value)
            *found = std::make_shared<const ObjectCallback>(object, kvl::ScriptRef(L, slot));
        else
            list.erase(found);
        return;
    }
    if (has_value)
        list.push_back(std::make_shared<const ObjectCallback>(object, kvl::ScriptRef(L, slot)));
}

void Workspace::add_after(Object* object, lua_State* L, int slot) {
    _after.push_back(std::make_shared<const ObjectCallback>(object, kvl::ScriptRef(L, slot)));
}

void Workspace::dispatch(lua_State* L, CallbackKind kind, const kvl::Variant& first, const kvl::Variant& second,
                         const kvl::Variant& third, const kvl::Variant& fourth) {
    using workspace_callback_calls::call_entry;
    CallbackList& real = _callbacks[static_cast<size_t>(kind)];
    // Callbacks may register or remove callbacks: the walk is over a copy.
    const CallbackList copy = real;
    bool dead = false;
    for (const CallbackEntry& entry : copy) {
        Object* object = entry->object.get();
        if (!object) {
            dead = true;
            continue;
        }
        call_entry(L, *entry, object, [&] {
            first.push(L);
            second.push(L);
            third.push(L);
            fourth.push(L);
        });
    }
    if (dead)
        erase_dead_callbacks(real);
    // After-functions registered meanwhile land in a fresh list and run in
    // this dispatch too.
    while (!_after.empty()) {
        CallbackList local;
        local.swap(_after);
        for (const CallbackEntry& entry : local)
            if (Object* object = entry->object.get())
                call_entry(L, *entry, object, [] {});
    }
}

void Workspace::hover_tests(lua_State* L) {
    using workspace_callback_calls::call_entry;
    const float x = _mouse.x, y = _mouse.y;
    auto push_position = [L, x, y] {
        lua_pushnumber(L, x);
        lua_pushnumber(L, y);
    };
    bool dead = false;
    auto test = [&](CallbackKind kind, bool entering) {
        const CallbackList copy = _callbacks[static_cast<size_t>(kind)];
        for (const CallbackEntry& entry : copy) {
            Object* object = entry->object.get();
            if (!object) {
                dead = true;
                continue;
            }
            if (object->inside(x, y) == entering && object->hover() != entering)
                call_entry(L, *entry, object, push_position);
        }
    };
    test(CallbackKind::MOUSE_ENTER, true);
    test(CallbackKind::MOUSE_EXIT, false);
    CallbackList& enter = _callbacks[static_cast<size_t>(CallbackKind::MOUSE_ENTER)];
    CallbackList& exit = _callbacks[static_cast<size_t>(CallbackKind::MOUSE_EXIT)];
    if (dead) {
        erase_dead_callbacks(enter);
        erase_dead_callbacks(exit);
    }
    for (const CallbackList* list : {&enter, &exit})
        for (const CallbackEntry& entry : *list)
            if (Object* object = entry->object.get())
                object->set_hover(object->inside(x, y));
}

} // namespace gui
