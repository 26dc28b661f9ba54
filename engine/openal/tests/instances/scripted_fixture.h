#pragma once
// A fixture with an interpreter of its own: instances and objects published
// as globals, and script text run against them (a script error throws).
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"

#include <gtest/gtest.h>

#include <string>

namespace openal_test {

template <class Fixture>
class Scripted : public Fixture {
protected:
    void publish(const char* name, kvl::ScriptReferenceBase* object) {
        ASSERT_NE(object, nullptr) << name;
        object->push(L);
        lua_setglobal(L, name);
    }
    void run_lua(const std::string& code) {
        kvl::script::StackGuard guard(L);
        kvl::script::State(L).run_string(code);
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

} // namespace openal_test
