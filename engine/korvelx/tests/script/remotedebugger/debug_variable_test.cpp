// The stack model of a stopped script, on real Lua, written to a real channel.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/debug_variable.h"
#include "korvelx/script/remotedebugger/debug_variable_registry.h"
#include "korvelx/script/remotedebugger/lua_debug_stack.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "../binding/binding_toys.h"
#include "../script_test_support.h"
#include "remote_test_support.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using kvl::DebugVariable;
using kvl::LuaRemoteDebuggerImpl;
using kvl::remote_test::ChannelPair;
using testing::HasSubstr;

// Stops at a line and hands the stop to a test function.
class StopAt : public kvl::LuaDebugger {
public:
    StopAt(lua_State* L, const std::string& file, int line, std::function<void()> stop)
        : LuaDebugger(L), _stop(std::move(stop)) {
        add_breakpoint(file, line);
    }
    void on_break() override {
        remove_breakpoint(line_breakpoints().front().file, line_breakpoints().front().line);
        _stop();
    }

private:
    std::function<void()> _stop;
};

class DebugVariables : public ::testing::Test {
protected:
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    ChannelPair pair;
    kvl::DebugVariableRegistry registry;

    void load(const std::string& code, const std::string& name) {
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), name.c_str()), 0) << lua_tostring(L, -1);
        lua_call(L, 0, 0);
    }
};

TEST_F(DebugVariables, LocalsThenGlobalsOfTheTopLevel) {
    load("function f()\n  local a = 1\n  local s = 'x'\n  return a\nend\n", "scripts/vars.lua");
    std::unique_ptr<LuaRemoteDebuggerImpl::LuaDebugStack> stack;
    StopAt stop(L, "vars.lua", 4, [&] {
        stack = std::make_unique<LuaRemoteDebuggerImpl::LuaDebugStack>(*kvl::LuaDebugger::find(L), registry, 0);
        EXPECT_EQ(stack->count(), 2); // f and the test's chunk
        stack->write(pair.channel);
        stack.reset();
    });
    kvl::script_test::run(L, "f()");
    EXPECT_EQ(pair.next(), "1|vars.lua|4|f|global|2|0");
    // The deeper level was built first: its globals took id 1.
    EXPECT_EQ(pair.next(), "a|3|2|0");
    EXPECT_EQ(pair.next(), "0|1|Number");
    EXPECT_EQ(pair.next(), "s|4|3|0");
    EXPECT_EQ(pair.next(), "0|\"x\"|String");
    EXPECT_EQ(pair.next(), "[GLOBAL]|5|4|0");
    EXPECT_THAT(pair.next(), testing::MatchesRegex("[0-9]+\\|\\|Table"));
    // The chunk that called f.
    EXPECT_EQ(pair.next(), "2|=test|1|???||0|0");
}

TEST_F(DebugVariables, TableChildrenHaveBracketedPaths) {
    load("function g()\n  local t = {1, 2, name = 'n'}\n  return t\nend\n", "g.lua");
    StopAt stop(L, "g.lua", 3, [&] {
        LuaRemoteDebuggerImpl::LuaDebugStack stack(*kvl::LuaDebugger::find(L), registry, 0);
        DebugVariable& t = *stack.locals().at(0);
        EXPECT_EQ(t.children_count(), 3);
        t.send_children(pair.channel, registry);
        std::vector<std::string> paths;
        for (const auto& child : t.children())
            paths.push_back(child->path());
        EXPECT_THAT(paths, testing::UnorderedElementsAre("[L] t[1]", "[L] t[2]", "[L] t[name]"));
        for (int i = 0; i < 3; ++i) {
            const std::string first = pair.next();
            EXPECT_THAT(first, testing::AnyOf(HasSubstr("[1]|3|"), HasSubstr("[2]|3|"), HasSubstr("name|4|")));
            pair.next();
        }
        // A child changed through its parent; the number key is written back.
        for (const auto& child : t.children()) {
            if (child->name() == "[2]") {
                lua_pushnumber(L, 20);
                child->set_value();
                lua_pop(L, 1);
            }
        }
        // A variable without children refuses.
        DebugVariable& leaf = *t.children().at(0);
        EXPECT_THROW(leaf.send_children(pair.channel, registry), kvl::ErrorWithCStack);
    });
    EXPECT_EQ(kvl::script_test::eval(L, "g()[2]"), "20");
}

TEST_F(DebugVariables, LocalsChangeUpvaluesDoNot) {
    load("local up = 5\nfunction h(p)\n  local x = p\n  return x + up\nend\n", "h.lua");
    StopAt stop(L, "h.lua", 4, [&] {
        LuaRemoteDebuggerImpl::LuaDebugStack stack(*kvl::LuaDebugger::find(L), registry, 0);
        ASSERT_EQ(stack.upvalues().size(), 1u);
        EXPECT_EQ(stack.upvalues()[0]->path(), "[U] up");
        lua_pushnumber(L, 100);
        stack.upvalues()[0]->set_value();
        lua_pop(L, 1);
        // p and x, and the temporaries Lua shows after them.
        ASSERT_GE(stack.locals().size(), 2u);
        EXPECT_EQ(stack.locals()[1]->path(), "[L] x");
        lua_pushnumber(L, 10);
        stack.locals()[1]->set_value();
        lua_pop(L, 1);
    });
    EXPECT_EQ(kvl::script_test::eval(L, "h(1)"), "15");
}

TEST_F(DebugVariables, EngineObjectsShowTheirClassAndProperties) {
    auto toy = std::make_unique<binding_test::Toy>(7);
    toy->push(L);
    lua_setglobal(L, "gone");
    binding_test::Toy live(3);
    live.push(L);
    lua_setglobal(L, "live");
    load("function k()\n  local d, l = gone, live\n  return l\nend\n", "k.lua");
    toy.reset();
    kvl::LogCapture log;
    StopAt stop(L, "k.lua", 3, [&] {
        LuaRemoteDebuggerImpl::LuaDebugStack stack(*kvl::LuaDebugger::find(L), registry, 0);
        DebugVariable& dead = *stack.locals().at(0);
        DebugVariable& alive = *stack.locals().at(1);
        EXPECT_EQ(dead.type_text(), "Toy [DeadRef]");
        EXPECT_EQ(dead.value_text(), "[Toy NULL]");
        EXPECT_EQ(alive.type_text(), "Toy [Ref]");
        ASSERT_EQ(alive.children_count(), 1);
        alive.send_children(pair.channel, registry);
        const DebugVariable& size = *alive.children().at(0);
        EXPECT_EQ(size.name(), "size");
        EXPECT_EQ(size.value_text(), "3");
        EXPECT_TRUE(size.read_only());
        EXPECT_EQ(pair.next(), "size|3|" + std::to_string(size.id()) + "|1");
        EXPECT_EQ(pair.next(), "0|3|Number");
        lua_pushnumber(L, 1);
        try {
            alive.children().at(0)->set_value();
            ADD_FAILURE();
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot set a query value!"));
        }
        lua_pop(L, 1);
        // A dead object's getter fails: shown, never thrown.
        dead.send_children(pair.channel, registry);
        EXPECT_EQ(dead.children().at(0)->value_text(), "\"<Cannot fetch value>\"");
    });
    kvl::script_test::run(L, "k()");
    EXPECT_TRUE(log.contains("ERR", "[RemoteDebugger] Cannot fetch member: size."));
    EXPECT_EQ(live.size(), 3);
}

TEST_F(DebugVariables, FunctionsListTenLinesFromTheirDefinition) {
    std::string code;
    for (int line = 1; line <= 30; ++line)
        code += line == 5 ? "function listed() return 1 end\n" : "-- line " + std::to_string(line) + "\n";
    code.pop_back();
    // A chunk named by its own text lists from that text.
    load(code, code);
    lua_getglobal(L, "listed");
    DebugVariable listed(L, registry, "listed", nullptr, kvl::DEBUG_VARIABLE_GLOBALS, 0, nullptr,
                         kvl::DEBUG_KEY_OTHER, false);
    EXPECT_EQ(listed.type_text(), "Function");
    std::string expected = " [5]   \n\nfunction listed() return 1 end\n";
    for (int line = 6; line <= 15; ++line)
        expected += "-- line " + std::to_string(line) + "\n";
    expected += "\n...";
    EXPECT_THAT(listed.value_text(), testing::EndsWith(expected));

    lua_getglobal(L, "print");
    DebugVariable c_function(L, registry, "print", nullptr, kvl::DEBUG_VARIABLE_GLOBALS, 0, nullptr,
                             kvl::DEBUG_KEY_OTHER, false);
    EXPECT_EQ(c_function.value_text(), "# Unmanaged #");
    EXPECT_EQ(listed.id(), 1);
    EXPECT_EQ(c_function.id(), 2);
    try {
        registry.find(3);
        ADD_FAILURE();
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot access variable #3"));
    }
}

TEST_F(DebugVariables, DescribesEachLuaType) {
    struct Case {
        const char* code;
        const char* value;
        const char* type;
        int children;
    } cases[] = {
        {"nil", "nil", "Nil", 0},
        {"true", "true", "Bool", 0},
        {"1.5", "1.5", "Number", 0},
        {"'a\\nb'", "\"a\nb\"", "String", 0},
        {"{1, 2, x = 3}", "", "Table", 3},
        {"{script_value = true, type_name = 'Vec'}", "[Vec metatable]", "Metatable", 0},
        {"{script_value = false}", "[Metatable]", "Metatable", 0},
        {"coroutine.create(function() end)", "Thread", "Thread", 0},
        {"newproxy()", "Userdata", "UserData", 0},
    };
    for (const Case& c : cases) {
        const std::string chunk = std::string("return ") + c.code;
        ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case"), 0) << c.code;
        lua_call(L, 0, 1);
        DebugVariable v(L, registry, "v", nullptr, kvl::DEBUG_VARIABLE_GLOBALS, 0, nullptr, kvl::DEBUG_KEY_OTHER,
                        false);
        EXPECT_EQ(v.value_text(), c.value) << c.code;
        EXPECT_EQ(v.type_text(), c.type) << c.code;
        EXPECT_EQ(v.children_count(), c.children) << c.code;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
