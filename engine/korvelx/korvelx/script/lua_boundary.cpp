#include "korvelx/script/lua_boundary.h"

#include "platform/threads/critical_section.h"

#include <exception>
#include <string>
#include <unordered_map>

namespace kvl {

namespace {

struct KeptException {
    std::exception_ptr exception;
    std::string text;
};

// States of several threads (main, loading, collector) raise errors, so the
// table is locked.
struct KeptExceptions {
    platform::CriticalSection lock{4000};
    std::unordered_map<lua_State*, KeptException> by_state;
};

KeptExceptions& kept() {
    static KeptExceptions table;
    return table;
}

std::string error_text(lua_State* L) {
    size_t length = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                           ? lua_tolstring(L, -1, &length)
                           : nullptr;
    return text ? std::string(text, length) : std::string("(error object is not a string)");
}

} // namespace

int call_lua_cfunction_guarded(lua_State* L, lua_CFunction function) {
    std::string text;
    try {
        return function(L);
    } catch (const std::exception& error) {
        // Lua's own errors are not std::exceptions and pass through here.
        text = error.what();
        KeptExceptions& table = kept();
        platform::ScopedLock lock(table.lock);
        table.by_state[L] = KeptException{std::current_exception(), text};
    }
    // Raised outside the handler, so the engine exception is finished with.
    lua_pushlstring(L, text.data(), text.size());
    return lua_error(L);
}

void rethrow_kept_lua_exception(lua_State* L) {
    KeptException entry;
    {
        KeptExceptions& table = kept();
        platform::ScopedLock lock(table.lock);
        const auto it = table.by_state.find(L);
        if (it == table.by_state.end())
            return;
        entry = std::move(it->second);
        table.by_state.erase(it);
    }
    // An exception kept for an error that a script caught is stale: only the
    // error that carries its text brings it back.
    if (entry.exception && error_text(L) == entry.text)
        std::rethrow_exception(entry.exception);
}

void forget_kept_lua_exception(lua_State* L) {
    KeptExceptions& table = kept();
    platform::ScopedLock lock(table.lock);
    table.by_state.erase(L);
}

void keep_lua_exception(lua_State* L, std::exception_ptr exception) {
    std::string text = error_text(L);
    KeptExceptions& table = kept();
    platform::ScopedLock lock(table.lock);
    table.by_state[L] = KeptException{std::move(exception), std::move(text)};
}

bool has_kept_lua_exception(lua_State* L) {
    const std::string text = error_text(L);
    KeptExceptions& table = kept();
    platform::ScopedLock lock(table.lock);
    const auto it = table.by_state.find(L);
    return it != table.by_state.end() && it->second.exception && it->second.text == text;
}

} // namespace kvl
