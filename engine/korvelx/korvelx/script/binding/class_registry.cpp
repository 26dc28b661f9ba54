#include "korvelx/script/binding/class_registry.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/error.h"

#include <array>
#include <atomic>

namespace kvl {

namespace {

// Registration and replay run on the main thread only.
std::array<ClassBinder, MAX_CLASS_BINDERS> g_binders{};
uint32_t g_binder_count = 0;
LuaInterpreter* g_cursor = nullptr;
bool g_cursor_advances = false;
std::atomic<int32_t> g_class_index_counter{0};

} // namespace

int32_t take_class_index() { return ++g_class_index_counter; }

int new_class_table(lua_State* L, const char* name, int32_t& class_index) {
    lua_newtable(L);
    const int table = lua_gettop(L);
    if (class_index == 0)
        class_index = take_class_index();

    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::CLASS_TABLE_REFERENCE);
    lua_pushvalue(L, table);
    lua_rawseti(L, -2, class_index);
    lua_pop(L, 1);

    lua_pushvalue(L, table);
    lua_setfield(L, LUA_GLOBALSINDEX, name);

    lua_getfield(L, LUA_GLOBALSINDEX, "__classes");
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, table);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);

    lua_pushvalue(L, table);
    lua_setfield(L, table, "__index");
    return table;
}

uint32_t class_binder_count() { return g_binder_count; }

void replay_class_binders(lua_State* L) {
    for (uint32_t i = 0; i < g_binder_count; ++i) {
        lua_settop(L, 0);
        g_binders[i](L);
    }
    lua_settop(L, 0);
}

void reset_class_replay_cursor() { g_cursor = nullptr; }

void class_replay_interpreter_gone(LuaInterpreter* gone, LuaInterpreter* next) {
    if (g_cursor == gone) {
        g_cursor = next;
        g_cursor_advances = false;
    }
}

void LuaInterpreter::register_class(ClassBinder binder) {
    KVL_CHECK_MSG(!LuaInterpreter::in_garbage_thread(), "Registering class while garbage collecting.");
    KVL_CHECK_MSG(g_binder_count < MAX_CLASS_BINDERS, "Too many script classes");
    g_binders[g_binder_count++] = binder;

    // A binder may destroy interpreters (the cursor then moves on by itself).
    g_cursor = first_interpreter();
    while (g_cursor) {
        g_cursor_advances = true;
        if (g_cursor->active() && g_cursor->accepts_classes()) {
            lua_State* L = g_cursor->state();
            const int top = lua_gettop(L);
            binder(L);
            lua_settop(L, top);
        }
        if (g_cursor && g_cursor_advances)
            g_cursor = g_cursor->next_interpreter();
    }
}

} // namespace kvl
