#include "korvelx/script/interpreter.h"

#include "korvelx/script/gc/collector_pacing.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/lua_memory.h"
#include "korvelx/script/lua_panic.h"
#include "korvelx/script/lua_sandbox.h"
#include "korvelx/script/loading/main_script_stack.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/thread_registry.h"

#include "lauxlib.h"

#include <algorithm>

namespace kvl {

namespace {

struct LiveInterpreter {
    LuaInterpreter* interpreter;
    lua_State* main_thread;
    int32_t version;
};

// Registry handles look interpreters up from the collector and loading threads
// too, so the live table has a lock of its own.
struct LiveTable {
    platform::CriticalSection lock{4000};
    std::vector<LiveInterpreter> records;
};

LiveTable& live_table() {
    static LiveTable table;
    return table;
}

// Main-thread state of the script layer.
LuaInterpreter* g_first = nullptr;
int32_t g_version_counter = 1;
std::atomic<LuaInterpreter*> g_current{nullptr};
std::atomic<LuaInterpreter*> g_loading{nullptr};
std::atomic<bool> g_shutting_down{false};
std::atomic<bool> g_in_garbage_thread{false};

} // namespace

LuaInterpreter::LuaInterpreter(int32_t owner_thread, bool open_libraries, bool accepts_classes, bool is_main,
                               LuaAllocatorKind allocator)
    : _accepts_classes(accepts_classes), _owner_thread(owner_thread), _allocator(allocator) {
    link();
    try {
        init(open_libraries, is_main, allocator);
        if (is_main) {
            g_current.store(this, std::memory_order_release);
            // Disk errors of the main thread show where the scripts were.
            set_disk_error_script_stack_source(main_script_stack);
        }
        if (_accepts_classes) {
            lua_newtable(_state);
            lua_pushvalue(_state, -1);
            _class_names_ref = luaL_ref(_state, LUA_REGISTRYINDEX);
            lua_setfield(_state, LUA_GLOBALSINDEX, "__classes");
            replay_class_binders(_state);
        }
        lua_rawgeti(_state, LUA_REGISTRYINDEX, VERSION_REFERENCE);
        _version = static_cast<int32_t>(lua_tointeger(_state, -1));
        lua_pop(_state, 1);
        LiveTable& table = live_table();
        platform::ScopedLock lock(table.lock);
        table.records.push_back(LiveInterpreter{this, _state, _version});
    } catch (...) {
        if (g_current.load(std::memory_order_relaxed) == this)
            g_current.store(nullptr, std::memory_order_release);
        if (_state) {
            forget_kept_lua_exception(_state);
            lua_close(_state);
        }
        delete _own_pacing;
        unlink();
        throw;
    }
}

LuaInterpreter::~LuaInterpreter() {
    clear_current_if(this);
    set_active(false);
    // Finalisers run now and may still release references through this
    // interpreter, which stays in the live table until the state is gone.
    lua_close(_state);
    forget_kept_lua_exception(_state);
    {
        LiveTable& table = live_table();
        platform::ScopedLock lock(table.lock);
        auto& records = table.records;
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [this](const LiveInterpreter& r) { return r.interpreter == this; }),
                      records.end());
    }
    if (g_loading.load(std::memory_order_relaxed) == this)
        g_loading.store(nullptr, std::memory_order_release);
    delete _own_pacing;
    unlink();
}

LuaInterpreter* LuaInterpreter::first_interpreter() { return g_first; }

void LuaInterpreter::link() {
    reset_class_replay_cursor();
    _prev = nullptr;
    _next = g_first;
    if (g_first)
        g_first->_prev = this;
    g_first = this;
}

void LuaInterpreter::unlink() {
    class_replay_interpreter_gone(this, _next);
    if (_prev)
        _prev->_next = _next;
    else if (g_first == this)
        g_first = _next;
    if (_next)
        _next->_prev = _prev;
    _next = _prev = nullptr;
}

void LuaInterpreter::init(bool open_libraries, bool is_main, LuaAllocatorKind allocator) {
    lua_Alloc alloc = nullptr;
    if (allocator == LUA_ALLOCATOR_LUA_HEAP)
        alloc = lua_heap_alloc;
    else if (allocator == LUA_ALLOCATOR_PLAIN)
        alloc = lua_plain_alloc;
    else
        KVL_CHECK_MSG(false, "Bad allocation");

    // The Lua heap is looked up once per state and kept as the allocator's data.
    _state = lua_newstate(alloc, allocator == LUA_ALLOCATOR_LUA_HEAP ? lua_heap_user_data() : nullptr);
    KVL_CHECK_MSG(_state != nullptr, "Could not create Lua state");
    // Errors in the slots below reach the panic as exceptions.
    lua_atpanic(_state, lua_panic);

    lua_pushthread(_state);
    const int main_thread_ref = luaL_ref(_state, LUA_REGISTRYINDEX);
    KVL_CHECK(main_thread_ref == MAIN_THREAD_REFERENCE);

    lua_pushnumber(_state, static_cast<lua_Number>(++g_version_counter));
    const int version_ref = luaL_ref(_state, LUA_REGISTRYINDEX);
    KVL_CHECK(version_ref == VERSION_REFERENCE);

    lua_newtable(_state);
    const int class_table_ref = luaL_ref(_state, LUA_REGISTRYINDEX);
    KVL_CHECK(class_table_ref == CLASS_TABLE_REFERENCE);

    lua_pushboolean(_state, is_main);
    const int is_main_ref = luaL_ref(_state, LUA_REGISTRYINDEX);
    KVL_CHECK(is_main_ref == IS_MAIN_REFERENCE);

    lua_gc(_state, LUA_GCSETSTEPMUL, 200);
    lua_gc(_state, LUA_GCSETPAUSE, 200);

    if (allocator == LUA_ALLOCATOR_LUA_HEAP) {
        install_lua_out_of_memory_handler(_state);
    } else {
        _own_pacing = new LuaPacingStatistics();
    }

    if (open_libraries)
        open_sandboxed_libraries(_state);
}

LuaInterpreter* LuaInterpreter::find_live(lua_State* main_thread, int32_t version) {
    LiveTable& table = live_table();
    platform::ScopedLock lock(table.lock);
    for (const LiveInterpreter& record : table.records) {
        if (record.main_thread == main_thread && record.version == version)
            return record.interpreter;
    }
    return nullptr;
}

LuaInterpreter* LuaInterpreter::current() {
    KVL_CHECK(ThreadRegistry::in_thread_or_unregistered(MAIN_THREAD));
    return g_current.load(std::memory_order_acquire);
}

lua_State* LuaInterpreter::main_lua_state() {
    KVL_CHECK(ThreadRegistry::in_thread(kvl::MAIN_THREAD));
    LuaInterpreter* interpreter = g_current.load(std::memory_order_acquire);
    KVL_CHECK(interpreter != nullptr);
    return interpreter->_state;
}

lua_State* LuaInterpreter::state_of_thread(ThreadId thread) {
    LuaInterpreter* interpreter = nullptr;
    if (ThreadRegistry::is_thread(MAIN_THREAD, thread))
        interpreter = g_current.load(std::memory_order_acquire);
    else if (ThreadRegistry::is_thread(LOADING_THREAD, thread))
        interpreter = g_loading.load(std::memory_order_acquire);
    return interpreter ? interpreter->_state : nullptr;
}

LuaInterpreter* LuaInterpreter::loading_interpreter() { return g_loading.load(std::memory_order_acquire); }

void LuaInterpreter::set_loading_interpreter(LuaInterpreter* interpreter) {
    g_loading.store(interpreter, std::memory_order_release);
}

bool LuaInterpreter::is_shutting_down() { return g_shutting_down.load(std::memory_order_acquire); }
void LuaInterpreter::set_shutting_down() { g_shutting_down.store(true, std::memory_order_release); }

bool LuaInterpreter::in_garbage_thread() { return g_in_garbage_thread.load(std::memory_order_acquire); }
void LuaInterpreter::set_in_garbage_thread(bool owned) {
    g_in_garbage_thread.store(owned, std::memory_order_release);
}

void LuaInterpreter::clear_current_if(LuaInterpreter* interpreter) {
    LuaInterpreter* expected = interpreter;
    g_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void LuaInterpreter::restore_current(LuaInterpreter* interpreter) {
    LuaInterpreter* expected = nullptr;
    g_current.compare_exchange_strong(expected, interpreter, std::memory_order_acq_rel);
}

void LuaInterpreter::release_reference(int reference) {
    const auto owner = static_cast<ThreadRole>(_owner_thread);
    if (ThreadRegistry::in_thread(owner) && !in_garbage_thread()) {
        luaL_unref(_state, LUA_REGISTRYINDEX, reference);
        return;
    }
    platform::ScopedLock lock(_lock);
    _release_queue.push_back(reference);
}

void LuaInterpreter::update() {
    // Taken under the lock: the loading thread may queue while the owner drains.
    std::vector<int> released;
    {
        platform::ScopedLock lock(_lock);
        released.swap(_release_queue);
    }
    for (int reference : released)
        luaL_unref(_state, LUA_REGISTRYINDEX, reference);

    // The full-collection request concerns the Lua heap, so only its
    // interpreters serve it; the others pace with figures of their own.
    LuaPacingStatistics* statistics = _own_pacing;
    if (!statistics) {
        statistics = &lua_heap_pacing_statistics();
        if (lua_memory::full_collection_requested()) {
            lua_gc(_state, LUA_GCCOLLECT, 0);
            lua_memory::clear_full_collection_request();
        }
    }
    pace_collector(_state, *statistics, system_pacing_counter());
}

} // namespace kvl
