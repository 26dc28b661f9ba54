// Calling a script function held in a stack slot with two vectors: the
// results stay above the error reporter for the caller to read.
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/error.h"

#include "../script_test_support.h"

#include <gmock/gmock.h>

#include <string>

namespace call_with_vector3s_test {

using kvl::LuaInterpreter;
using kvl::script::Stack;
using kvl::script::StackValue;
using kvl::script_test::eval;
using kvl::script_test::run;
using testing::HasSubstr;

class CallWithVector3s : public ::testing::Test {
protected:
    void SetUp() override { kvl::script::bind_value_classes(L); }

    LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(CallWithVector3s, TheFunctionGetsBothVectorsAndAllItsResultsAreKept) {
    run(L, R"(
        seen = {}
        function by_z(a, b)
            seen[#seen + 1] = tostring(a) .. " " .. tostring(b)
            return a.z > b.z, "second", 3
        end)");
    lua_pushinteger(L, 42); // a value of the caller's below the function
    lua_getglobal(L, "by_z");
    const StackValue filter(L, -1);
    const int top = lua_gettop(L);
    struct Case {
        kvl::Vector3 a, b;
        bool accepted;
    };
    const Case cases[] = {{{1, 2, 3}, {4, 5, 6}, false}, {{-1, 0, 9}, {0, 0, 2}, true}};
    for (const Case& c : cases) {
        const Stack results = filter.call_with_vector3s(c.a, c.b);
        // The reporter lies just above the caller's top, the results above it.
        EXPECT_EQ(results.first(), top + 2);
        EXPECT_EQ(results.top(), top + 4);
        EXPECT_EQ(lua_tocfunction(L, top + 1), &LuaInterpreter::report_error);
        EXPECT_EQ(lua_toboolean(L, results.first()) != 0, c.accepted);
        EXPECT_STREQ(lua_tostring(L, results.first() + 1), "second");
        EXPECT_EQ(lua_tointeger(L, results.first() + 2), 3);
        lua_settop(L, top);
    }
    EXPECT_EQ(eval(L, "seen[1] == tostring(Vector3(1, 2, 3)) .. ' ' .. tostring(Vector3(4, 5, 6))"), "true");
    EXPECT_EQ(eval(L, "seen[2] == tostring(Vector3(-1, 0, 9)) .. ' ' .. tostring(Vector3(0, 0, 2))"), "true");
    EXPECT_EQ(lua_tointeger(L, 1), 42);
    lua_settop(L, 0);
}

TEST_F(CallWithVector3s, ARaisingFunctionReachesTheCallerAsAScriptError) {
    run(L, "function refuse(a, b) error('refused at ' .. a.x .. ' and ' .. b.y) end");
    lua_getglobal(L, "refuse");
    const StackValue filter(L, -1);
    try {
        filter.call_with_vector3s({7, 0, 0}, {0, 8, 0});
        FAIL() << "no error";
    } catch (const kvl::LuaRuntimeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("refused at 7 and 8"));
    }
    lua_settop(L, 0);
}

TEST_F(CallWithVector3s, PushesAwayFromTheTopAreRefused) {
    // The call's pushes go through a result range, which checks the top.
    Stack range(L);
    range.push_vector3({1, 2, 3});
    lua_pushnil(L);
    EXPECT_THROW(range.push_vector3({4, 5, 6}), kvl::ErrorWithCStack);
    lua_settop(L, 0);
    // A slot without a state has no top to push at.
    EXPECT_THROW(StackValue().call_with_vector3s({1, 2, 3}, {4, 5, 6}), kvl::ErrorWithCStack);
}

} // namespace call_with_vector3s_test
