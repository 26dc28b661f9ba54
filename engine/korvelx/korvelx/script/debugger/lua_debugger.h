#pragma once
// A debugger attached to one Lua state: the machinery the engine's debugging
// tools share. This holds the text forms of the script stack that error
// reports print; the error reporter makes a short-lived debugger on the
// failing state only to write them.
//
// Debuggers are listed process-wide so that hook functions can find the
// debugger of a state. The main and the loading thread both make debuggers
// for their errors, so the list is locked.
#include "lua.h"

#include <string>

namespace kvl {

class LuaDebugger {
public:
    // Attaches to L and joins the debugger list; L's stack is left as it was.
    explicit LuaDebugger(lua_State* L);
    virtual ~LuaDebugger();
    LuaDebugger(const LuaDebugger&) = delete;
    LuaDebugger& operator=(const LuaDebugger&) = delete;

    lua_State* state() const { return _state; }

    // The first listed debugger of L, or null.
    static LuaDebugger* find(lua_State* L);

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

    lua_State* _state;
    // The record of the hook event being handled; null outside the hook.
    lua_Debug* _current_record = nullptr;
};

// Drops one leading "@"; with base_name keeps only what follows the last "/"
// or "\".
std::string normalize_source_name(const std::string& source, bool base_name);

} // namespace kvl
