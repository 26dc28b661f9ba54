#pragma once
// A debugger attached to one Lua state: the machinery the engine's debugging
// tools share. Through the Lua debug hook it steps (run, step return, step
// into, step over, every call and return), stops at line and function
// breakpoints and hands each stop to the virtual on_break; it can make a
// locals environment, a table through which script text reads and writes the
// locals of the running functions; and it writes the text forms of the script
// stack that error reports print. The error reporter makes a short-lived
// debugger on the failing state, without the environment, only for the texts.
//
// Debuggers are listed process-wide so that the hook and the locals functions
// can find the debugger of a state. The main and the loading thread both make
// debuggers for their errors, so the list is locked.
#include "korvelx/script/binding/script_ref.h"

#include "lua.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

// A hook event that leaves a function: a plain return or a tail return.
inline bool is_return_event(int event) { return event == LUA_HOOKRET || event == LUA_HOOKTAILRET; }

// Stepping modes of a debugger.
enum LuaDebuggerMode : int32_t {
    LUA_DEBUG_RUN = 0,
    LUA_DEBUG_STEP_RETURN = 1,
    LUA_DEBUG_STEP_INTO = 2,
    LUA_DEBUG_STEP_OVER = 3,
    LUA_DEBUG_EVERY_CALL = 4,
};

struct LuaLineBreakpoint {
    std::string file; // base name
    int32_t line = 0;
    bool operator==(const LuaLineBreakpoint&) const = default;
};

class LuaDebugger {
public:
    // Attaches to L and joins the debugger list; L's stack is left as it was.
    // With make_environment the locals environment is built.
    explicit LuaDebugger(lua_State* L, bool make_environment = false);
    virtual ~LuaDebugger();
    LuaDebugger(const LuaDebugger&) = delete;
    LuaDebugger& operator=(const LuaDebugger&) = delete;

    // Called by the hook at a stop, with the mode already back to run and the
    // stop's record filled ("nSlu"); a derived debugger sets its next mode
    // here (set_mode). Nothing in the base.
    virtual void on_break() {}

    lua_State* state() const { return _state; }
    // Points the debugger at another state of the same interpreter (a
    // coroutine being resumed); the caller installs the hook there.
    void set_state(lua_State* L) { _state = L; }

    // The first listed debugger of L, or null.
    static LuaDebugger* find(lua_State* L);

    int32_t mode() const { return _mode.load(std::memory_order_relaxed); }
    int32_t depth() const { return _depth.load(std::memory_order_relaxed); }
    bool call_seen() const { return _call_seen.load(std::memory_order_relaxed); }
    // The mask last given to lua_sethook.
    int32_t installed_mask() const { return _installed_mask.load(std::memory_order_relaxed); }
    // Continues in mode: the depth count restarts from here and the hook is
    // installed for the mode. The way on_break (or another thread that
    // suspends the script) sets the next mode.
    void set_mode(int32_t mode);

    // The hook mask for the current mode and breakpoints.
    int32_t wanted_mask() const;
    // When wanted_mask() differs from the one last installed: installs
    // lua_debugger_hook with it joined to the masks of the state's other
    // debuggers (removes it when all are 0).
    void update_hook();

    // Line breakpoints match by base file name; duplicates are kept and all
    // removed together.
    void add_breakpoint(const std::string& file, int32_t line);
    void remove_breakpoint(const std::string& file, int32_t line);
    const std::vector<LuaLineBreakpoint>& line_breakpoints() const { return _line_breakpoints; }
    // Stops on a call of a function of that name.
    void add_function_breakpoint(const std::string& name);
    void remove_function_breakpoint(const std::string& name);
    const std::vector<std::string>& function_breakpoints() const { return _function_breakpoints; }

    // The hook event of the state: decides whether to stop and stops.
    void hook(lua_Debug* record);
    // The record of the hook event being handled; null outside the hook.
    lua_Debug* current_record() const { return _current_record; }

    // The locals environment table G; empty when not made.
    const ScriptRef& environment() const { return _environment; }

    // Fills record for the level with "nSlu"; false when the level does not
    // exist. A negative level is the current hook event when there is one,
    // else level 0.
    bool get_info(int level, lua_Debug& record) const;

    // "name() " when the function is named, then source ":" current line;
    // empty when the level does not exist.
    std::string location(int level) const;

    // One line per level from level up: "name() " when named, then "=[C]",
    // or "source:line" for a source ending in ".lua", or for a chunk whose
    // source is its own text the text of the current line.
    std::string stack_trace(int level) const;

    // The source lines from (current line - before) to (current line + after)
    // of the first level from level up that is not a C function, each ending
    // in a line feed: from the file in the virtual file system when the source
    // names one, else from the chunk's own text. Empty when there is no such
    // level.
    std::string source_excerpt(int level, int before, int after) const;

private:
    // Visits the records from level up (the current hook event first for a
    // negative level) until visit answers false or the stack ends.
    template <class Visit>
    void for_each_record(int level, Visit visit) const;

    bool should_stop(lua_Debug* record);
    void make_environment();

    // Written by the thread that suspends a running script as well as by the
    // hook, hence atomic.
    std::atomic<int32_t> _mode{LUA_DEBUG_RUN};
    std::atomic<int32_t> _installed_mask{0};
    std::atomic<int32_t> _depth{0};
    std::atomic<bool> _call_seen{false};
    lua_Debug* _current_record = nullptr;
    lua_State* _state;
    ScriptRef _environment;
    std::vector<std::string> _function_breakpoints;
    std::vector<LuaLineBreakpoint> _line_breakpoints;
};

// The stack trace of L from level up, in the form of LuaDebugger::stack_trace,
// without a debugger: it reads the stack only, and allocates nothing in L.
std::string script_stack_text(lua_State* L, int level);

// Drops one leading "@"; with base_name keeps only what follows the last "/"
// or "\".
std::string normalize_source_name(const std::string& source, bool base_name);

// The hook every debugger installs: hands the event to each debugger of the
// hooked state.
void lua_debugger_hook(lua_State* L, lua_Debug* record);

// The two functions the locals environment is made with. getlocal(name): the
// value of the first local of that name in the running functions (level 0
// up, at most 1000 levels and 999 locals each), else nil. setlocal(name,
// value): assigns that local and answers true, else nil.
int debugger_getlocal(lua_State* L);
int debugger_setlocal(lua_State* L);

} // namespace kvl
