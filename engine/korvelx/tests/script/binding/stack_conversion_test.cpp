// The stack helpers through which script functions read arguments and push results.
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/threads/thread_registry.h"

#include "../script_test_support.h"
#include "binding_toys.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>

namespace {

using kvl::LuaInterpreter;
using kvl::script::Stack;
using kvl::script::StackValue;
using kvl::script_test::eval;
using kvl::script_test::run;
using testing::HasSubstr;

class StackConversion : public ::testing::Test {
protected:
    LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(StackConversion, SlotTestsAndReads) {
    lua_pushinteger(L, 5);
    lua_pushstring(L, "text");
    lua_newtable(L);
    const StackValue number(L, -3);
    EXPECT_EQ(number.index(), 1);
    EXPECT_FALSE(number.is_string());
    EXPECT_EQ(number.to_string(), "5");
    EXPECT_TRUE(number.offset(1).is_string());
    EXPECT_EQ(number.offset(1).to_idstring(), kvl::idstring("text"));
    EXPECT_TRUE(number.offset(2).is_table());
    EXPECT_EQ(number.offset(2).to_text(), nullptr);
    EXPECT_EQ(number.offset(2).to_string(), "");
    // Above the top a slot is neither valid nor nil.
    EXPECT_FALSE(number.offset(3).is_valid());
    EXPECT_FALSE(number.offset(3).is_nil());
    EXPECT_TRUE(StackValue::push_nil(L).is_nil());
}

int read_arguments(lua_State* L) {
    const std::string& first = kvl::script::string_argument(L, 1);
    const std::string& second = kvl::script::string_argument(L, 2);
    const std::string& missing = kvl::script::string_argument(L, 5);
    Stack results(L);
    results.push_string(first + "|" + second + "|" + missing + "|");
    return results.num_values();
}

TEST_F(StackConversion, TextArgumentsStayValidForTheCallAndMissingOnesAreEmpty) {
    lua_register(L, "read", kvl::lua_guarded<read_arguments>);
    EXPECT_EQ(eval(L, "read('a', 7)"), "a|7||");
}

int read_at(lua_State* L) {
    const int position = static_cast<int>(lua_tointeger(L, 1));
    Stack results(L);
    results.push_string(kvl::script::string_argument(L, position));
    return results.num_values();
}

TEST_F(StackConversion, ArgumentThirtyOneReadsAndThirtyTwoIsRefused) {
    lua_register(L, "read_at", kvl::lua_guarded<read_at>);
    std::string arguments;
    for (int i = 2; i <= 32; ++i)
        arguments += ", 'v" + std::to_string(i) + "'";
    EXPECT_EQ(eval(L, "read_at(31" + arguments + ")"), "v31");
    try {
        eval(L, "read_at(32" + arguments + ")");
        FAIL() << "position 32 was read";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("x<LUA_MINSTACK"));
        EXPECT_THAT(error.what(), HasSubstr("Lua C stack smashed"));
    }
    EXPECT_EQ(eval(L, "read_at(2, 'still fine')"), "still fine");
}

TEST_F(StackConversion, TextAndValuePoolsAtOnePositionStayApart) {
    binding_test::ToyPair::bind(L);
    binding_test::ToyPair(3.0f, 4.0f).push(L);
    lua_pushstring(L, "two");
    const binding_test::ToyPair& value = kvl::script::value_argument<binding_test::ToyPair>(L, 1);
    const std::string& text = kvl::script::string_argument(L, 2);
    const std::string& text_at_one = kvl::script::string_argument(L, 1); // not a text
    const binding_test::ToyPair& value_at_two = kvl::script::value_argument<binding_test::ToyPair>(L, 1);
    EXPECT_EQ(text, "two");
    EXPECT_EQ(text_at_one, "");
    EXPECT_FLOAT_EQ(value.a, 3.0f);
    EXPECT_FLOAT_EQ(value_at_two.b, 4.0f);
}

TEST_F(StackConversion, ValueReaderRefusesOtherSlots) {
    binding_test::ToyPair::bind(L);
    lua_pushstring(L, "not a pair");
    EXPECT_THROW(kvl::script::value_argument<binding_test::ToyPair>(L, 1), kvl::LuaRuntimeError);
    binding_test::ToyPair copy(9.0f, 9.0f);
    EXPECT_FALSE(kvl::script::value_copy(L, 1, copy));
    EXPECT_FLOAT_EQ(copy.a, 9.0f);
}

TEST_F(StackConversion, ResultRangeMustStayAtTheTop) {
    Stack results(L);
    results.push_integer(1);
    results.push_bool(true);
    EXPECT_EQ(results.num_values(), 2);
    lua_pushnil(L); // a foreign push
    try {
        results.push_number(2.0f);
        FAIL() << "pushed onto a range below the top";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("at_top()"));
    }
    EXPECT_THROW(results.num_values(), kvl::ErrorWithCStack);
}

TEST_F(StackConversion, RangeCopiesAnotherRange) {
    lua_pushstring(L, "a");
    lua_pushinteger(L, 2);
    const Stack source(L, 1);
    Stack copy(L);
    copy.push_range(source);
    copy.push_idstring(kvl::idstring("c"));
    EXPECT_EQ(copy.num_values(), 3);
    EXPECT_STREQ(lua_tostring(L, 3), "a");
    EXPECT_EQ(lua_tointeger(L, 4), 2);
    EXPECT_STREQ(lua_tostring(L, 5), "c");
}

TEST_F(StackConversion, VectorsAndRotationsPushAsValuesOfTheirClasses) {
    kvl::script::bind_value_classes(L);
    const kvl::GQuat turn(0.0f, 0.0f, 0.6f, 0.8f);
    Stack results(L);
    results.push_vector3(kvl::Vector3(1.0f, 2.0f, 3.0f));
    results.push_rotation(turn);
    EXPECT_EQ(results.num_values(), 2);
    EXPECT_EQ(kvl::script::push_vector3(L, kvl::Vector3(4.0f, 5.0f, 6.0f)), 1);
    EXPECT_EQ(kvl::script::push_rotation(L, kvl::GQuat()), 1);
    const StackValue slot = kvl::script::push_vector3_value(L, kvl::Vector3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(slot.index(), 5);
    EXPECT_EQ(lua_gettop(L), 5);
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 5; i >= 1; --i)
        lua_setfield(L, LUA_GLOBALSINDEX, names[i - 1]);
    EXPECT_EQ(eval(L, "getmetatable(a) == Vector3 and getmetatable(b) == Rotation and getmetatable(c) == Vector3 "
                      "and getmetatable(d) == Rotation and getmetatable(e) == Vector3"),
              "true");
    EXPECT_EQ(eval(L, "a.x + 10 * a.y + 100 * a.z"), "321");
    EXPECT_EQ(eval(L, "c.x + 10 * c.y + 100 * c.z"), "654");
    EXPECT_EQ(eval(L, "e.x + 10 * e.y + 100 * e.z"), "987");
    kvl::ScriptGQuat read;
    lua_getglobal(L, "b");
    ASSERT_TRUE(kvl::script::value_copy(L, -1, read));
    EXPECT_EQ(read.z, 0.6f);
    EXPECT_EQ(read.w, 0.8f);
    lua_settop(L, 0);
}

TEST_F(StackConversion, RegisteredSecondThreadUsesTheOtherPool) {
    kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    lua_pushstring(L, "main");
    const std::string& main_entry = kvl::script::string_argument(L, 1);
    std::string seen_on_other_thread;
    std::thread other([&] {
        lua_State* loading = luaL_newstate();
        lua_pushstring(loading, "other");
        seen_on_other_thread = kvl::script::string_argument(loading, 1);
        lua_close(loading);
    });
    other.join();
    kvl::ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
    EXPECT_EQ(seen_on_other_thread, "other");
    EXPECT_EQ(main_entry, "main");
}

// A parser that read one argument too many steps back once; the cursor then
// refuses another step back over the same argument.
TEST_F(StackConversion, CursorPutsBackOnlyTheArgumentReadLast) {
    lua_pushnumber(L, 1);
    lua_pushstring(L, "key");
    lua_pushnumber(L, 3);
    kvl::script::ArgumentCursor cursor(L, 1);
    cursor.next();
    const StackValue read = cursor.next();
    EXPECT_EQ(read.index(), 2);
    cursor.put_back(L, 2);
    EXPECT_EQ(cursor.index(), 2);
    EXPECT_EQ(cursor.next().index(), 2);
    cursor.put_back(L, 2);
    try {
        cursor.put_back(L, 2);
        FAIL() << "a second put back was taken";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("engine/korvelx/korvelx/script/var:"));
        EXPECT_THAT(error.what(), HasSubstr("a.i == i-1"));
    }
    EXPECT_EQ(cursor.index(), 2);
    EXPECT_THROW(cursor.put_back(L, 3), kvl::ErrorWithCStack);
    EXPECT_EQ(cursor.index(), 2);
    lua_settop(L, 0);
}

} // namespace
