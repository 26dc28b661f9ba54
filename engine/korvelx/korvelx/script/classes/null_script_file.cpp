#include "korvelx/script/classes/null_script_file.h"

#include "korvelx/script/binding/reference_class.h"

namespace kvl {

namespace {

int nothing(lua_State*) { return 0; }

int empty_text(lua_State* L) {
    lua_pushlstring(L, "", 0);
    return 1;
}

int at_end(lua_State* L) {
    lua_pushboolean(L, true);
    return 1;
}

} // namespace

void NullScriptFile::register_script_methods(script::ClassBinding<NullScriptFile>& binding) {
    for (const char* name : {"close", "puts", "write", "print", "printf"})
        binding.function(name, lua_guarded<&nothing>);
    binding.function("gets", lua_guarded<&empty_text>);
    binding.function("read", lua_guarded<&empty_text>);
    binding.function("at_end", lua_guarded<&at_end>);
}

} // namespace kvl
