#pragma once
// Argument readers hand out references that stay valid for one call: each
// absolute stack position owns one entry of a pool of LUA_MINSTACK entries.
// The main thread has one pool, every other thread that runs scripts (the
// loading thread) shares the second, so a loading script never overwrites an
// argument that a main-thread stub still reads.
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/thread_registry.h"

#include "lua.h"

#include <array>

namespace kvl::script {

// Makes index absolute and checks that it fits a pool.
inline int pool_position(lua_State* L, int index) {
    const int x = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + 1 + index;
    KVL_CHECK_MSG(x<LUA_MINSTACK, "Lua C stack smashed");
    return x;
}

// Which of the two pools serves the calling thread.
inline int pool_for_calling_thread() { return ThreadRegistry::in_thread_or_unregistered(MAIN_THREAD) ? 0 : 1; }

template <class Entry>
class ArgumentPool {
public:
    // The entry of position x (already checked) in the calling thread's pool.
    static Entry& entry(int x) { return (*pools())[pool_for_calling_thread()][x]; }

private:
    using Pools = std::array<std::array<Entry, LUA_MINSTACK>, 2>;
    // Created on first use and never destroyed: stubs may run in static destructors.
    static Pools* pools() {
        static Pools* storage = new Pools();
        return storage;
    }
};

} // namespace kvl::script
