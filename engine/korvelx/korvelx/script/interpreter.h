#pragma once
// One Lua state and what the engine keeps per state: four fixed registry slots,
// the class table, a queue of registry references to release and its lock.
// Interpreters are linked in a process-wide list and recorded in a live table
// (state, version) that registry handles consult before touching a state.
#include "korvelx/script/binding/class_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/critical_section.h"

#include "lua.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

namespace script {
class Stack;
class State;
} // namespace script

// Where an interpreter's memory comes from.
enum LuaAllocatorKind : int32_t {
    LUA_ALLOCATOR_LUA_HEAP = 0, // counted against the Lua memory limit, from "LuaHeap"
    LUA_ALLOCATOR_PLAIN = 1,    // short-lived interpreters: no accounting, no limit
};

struct LuaPacingStatistics;

class LuaInterpreter {
public:
    // Registry slots that init takes, in this order, in every fresh state.
    static constexpr int MAIN_THREAD_REFERENCE = 1;
    static constexpr int VERSION_REFERENCE = 2;
    static constexpr int CLASS_TABLE_REFERENCE = 3;
    static constexpr int IS_MAIN_REFERENCE = 4;

    LuaInterpreter(int32_t owner_thread, bool open_libraries, bool accepts_classes, bool is_main,
                   LuaAllocatorKind allocator);
    ~LuaInterpreter();
    LuaInterpreter(const LuaInterpreter&) = delete;
    LuaInterpreter& operator=(const LuaInterpreter&) = delete;

    lua_State* state() const { return _state; }
    int32_t version() const { return _version; }
    bool active() const { return _active.load(std::memory_order_acquire); }
    void set_active(bool active) { _active.store(active, std::memory_order_release); }
    bool accepts_classes() const { return _accepts_classes; }
    int32_t owner_thread() const { return _owner_thread; }
    LuaAllocatorKind allocator() const { return _allocator; }
    int class_names_reference() const { return _class_names_ref; }

    // The interpreter whose record matches both values, or null.
    static LuaInterpreter* find_live(lua_State* main_thread, int32_t version);
    // The current (main) interpreter, or null. Main thread only, once it is registered.
    static LuaInterpreter* current();
    // The state of the current interpreter; the main thread must be registered and calling.
    static lua_State* main_lua_state();
    // The Lua state of the thread: the current interpreter's for the main thread,
    // the loading interpreter's for the loading thread, else null.
    static lua_State* state_of_thread(ThreadId thread);

    // The interpreter of the loading thread, set and cleared by the loading environment.
    static LuaInterpreter* loading_interpreter();
    static void set_loading_interpreter(LuaInterpreter* interpreter);

    // Set once, just before the main interpreter is destroyed at exit.
    static bool is_shutting_down();
    static void set_shutting_down();

    // True while the background collector owns the main state.
    static bool in_garbage_thread();
    static void set_in_garbage_thread(bool owned);

    // The collector hand-over hides the current interpreter while it works.
    static void clear_current_if(LuaInterpreter* interpreter);
    static void restore_current(LuaInterpreter* interpreter);

    // Records a class binder and runs it in every active interpreter that
    // takes classes. Refused while the background collector owns the state.
    static void register_class(ClassBinder binder);
    // The process-wide interpreter list, newest first.
    static LuaInterpreter* first_interpreter();
    LuaInterpreter* next_interpreter() const { return _next; }

    // The error reporter: a Lua C function that the call helpers push below
    // every function they call and give Lua as the message handler. It sees
    // the stack as it was at the error and keeps a LuaRuntimeError carrying
    // the source lines and the script stack for the call helper to throw;
    // answers its argument, the error value, unchanged.
    static int report_error(lua_State* L);

    // Loads the file (source text or byte code) through the virtual file
    // system and runs it; answers its results, which sit above the error
    // reporter. A file that cannot be opened throws LuaCompileError
    // "[Lua] Cannot load file <path>", an empty one "[Lua] Empty lua file <path>".
    static script::Stack load_file(script::State state, const std::string& path);
    script::Stack load_file(const std::string& path);

    // Runs the compiled form of "data/lib/<name>" (".lua" added when missing)
    // once per state: package.loaded keeps its first result when that is true
    // in Lua's sense, else true. A later require answers the kept value alone.
    static script::Stack require(script::State state, const std::string& name);
    script::Stack require(const std::string& name);

    // Releases a registry reference of this state: at once on the owner thread
    // while the state is not lent to the collector, else queued for update.
    // Callable from any thread.
    void release_reference(int reference);

    // Once per frame on the owner thread while the collector is idle: releases
    // the queued references, then paces the collector.
    void update();

    // Pushes onto the target's stack a copy of the value on top of this stack,
    // which is left as it was. Tables are copied once each, by the visited table
    // (a registry reference of this state) that maps a source table to the
    // registry reference of its copy in the target.
    void copy_value(LuaInterpreter& target, int visited_reference, bool with_objects);
    // Copies the top value into the target and releases the copy's bookkeeping;
    // the copy stays on the target's stack.
    void transfer(LuaInterpreter& target, bool with_objects);

private:
    void init(bool open_libraries, bool is_main, LuaAllocatorKind allocator);
    void link();
    void unlink();
    void copy_table(LuaInterpreter& target, int visited_reference, bool with_objects);

    lua_State* _state = nullptr;
    LuaInterpreter* _next = nullptr;
    LuaInterpreter* _prev = nullptr;
    int _class_names_ref = -2; // LUA_NOREF
    std::atomic<bool> _active{true};
    bool _accepts_classes = false;
    int32_t _owner_thread = 0;
    platform::CriticalSection _lock{4000};
    std::vector<int> _release_queue;

    LuaAllocatorKind _allocator = LUA_ALLOCATOR_LUA_HEAP;
    int32_t _version = 0;
    // Interpreters outside the Lua heap pace with figures of their own.
    LuaPacingStatistics* _own_pacing = nullptr;
};

} // namespace kvl
