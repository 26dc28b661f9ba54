// Registry handles: life across interpreters, copies, table helpers and filled tables.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/lua_table.h"
#include "korvelx/script/binding/lua_table_collector.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/thread_registry.h"

#include "../script_test_support.h"
#include "binding_test_support.h"
#include "binding_toys.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using kvl::LuaInterpreter;
using kvl::ScriptRef;
using kvl::script_test::eval;
using kvl::script_test::run;

std::unique_ptr<LuaInterpreter> make_interpreter() {
    return std::make_unique<LuaInterpreter>(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
}

// The number of live registry references: the next free one tells.
int next_reference(lua_State* L) {
    lua_pushboolean(L, 1);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    return reference;
}

TEST(ScriptRefLife, HandleOfDestroyedInterpreterBehavesAsEmpty) {
    auto interpreter = make_interpreter();
    lua_State* L = interpreter->state();
    lua_pushstring(L, "kept");
    ScriptRef handle(L, -1);
    lua_pop(L, 1);
    EXPECT_TRUE(handle.can_deref(L));
    interpreter.reset();

    EXPECT_FALSE(handle.can_deref());
    const ScriptRef copy(handle);
    EXPECT_TRUE(copy.empty());
    handle.release(); // nothing to release into
    EXPECT_TRUE(handle.empty());
    EXPECT_EQ(handle.version(), -1);
}

TEST(ScriptRefLife, HelpersOnAHandleThatCannotBeReadFailTheCheck) {
    auto interpreter = make_interpreter();
    ScriptRef gone(interpreter->state());
    interpreter.reset(); // its state is freed: the helpers must not touch it
    ScriptRef empty;
    const std::function<void(ScriptRef&)> helpers[] = {
        [](ScriptRef& t) { t.length(); },
        [](ScriptRef& t) { t.has_field("k"); },
        [](ScriptRef& t) { t.get_field("k"); },
        [](ScriptRef& t) { t.append_string("v"); },
        [](ScriptRef& t) { t.set_string("k", "v"); },
        [](ScriptRef& t) { t.to_string_map(); },
    };
    for (ScriptRef* handle : {&gone, &empty}) {
        for (const auto& helper : helpers) {
            try {
                helper(*handle);
                ADD_FAILURE() << "a helper used a handle that cannot be read";
            } catch (const kvl::ErrorWithCStack& error) {
                EXPECT_THAT(error.what(), testing::HasSubstr("can_deref(L)"));
            }
        }
    }
}

TEST(ScriptRefLife, StateOfNoInterpreterIsRefused) {
    lua_State* raw = luaL_newstate();
    lua_pushstring(raw, "value");
    try {
        const ScriptRef handle(raw, -1);
        ADD_FAILURE() << "referenced a value of a state without a version";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("_version > 0"));
    }
    EXPECT_EQ(lua_gettop(raw), 1);
    lua_close(raw);
}

TEST(ScriptRefLife, NilIsReferenceMinusOneAndDereferencesToNil) {
    auto interpreter = make_interpreter();
    lua_State* L = interpreter->state();
    lua_pushnil(L);
    const ScriptRef handle(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(handle.reference(), -1);
    handle.deref(L);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST(ScriptRefLife, AnotherInterpretersStateCannotDereference) {
    auto first = make_interpreter();
    auto second = make_interpreter();
    lua_pushstring(first->state(), "first");
    const ScriptRef handle(first->state(), -1);
    // The same reference number exists in the second state too.
    lua_pushstring(second->state(), "second");
    const ScriptRef other(second->state(), -1);
    ASSERT_EQ(handle.reference(), other.reference());
    EXPECT_FALSE(handle.can_deref(second->state()));
    EXPECT_THROW(handle.deref(second->state()), kvl::ErrorWithCStack);
}

TEST(ScriptRefLife, CopyHoldsItsOwnReferenceAndReleasesGiveThemBack) {
    auto interpreter = make_interpreter();
    lua_State* L = interpreter->state();
    const int free_before = next_reference(L);
    {
        ScriptRef table(L);
        table.set_string("name", "x");
        const ScriptRef copy(table);
        EXPECT_NE(copy.reference(), table.reference());
        copy.deref(L);
        lua_getfield(L, -1, "name");
        EXPECT_STREQ(lua_tostring(L, -1), "x");
        lua_pop(L, 2);
    }
    interpreter->update();
    EXPECT_EQ(next_reference(L), free_before);
}

TEST(ScriptRefLife, ReleaseFromAnotherThreadIsQueuedUntilUpdate) {
    kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    {
        auto interpreter = make_interpreter();
        lua_State* L = interpreter->state();
        lua_pushstring(L, "shared");
        auto handle = std::make_unique<ScriptRef>(L, -1);
        lua_pop(L, 1);
        const int reference = handle->reference();
        std::thread other([&] { handle.reset(); });
        other.join();
        // Still taken: the other thread only queued it.
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        EXPECT_STREQ(lua_tostring(L, -1), "shared");
        lua_pop(L, 1);
        interpreter->update();
        EXPECT_EQ(next_reference(L), reference);
    }
    kvl::ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
}

class ScriptRefTables : public ::testing::Test {
protected:
    std::unique_ptr<LuaInterpreter> interpreter = make_interpreter();
    lua_State* L = interpreter->state();

    // Makes the handle's table the global "t".
    void publish(const ScriptRef& table) {
        table.deref(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "t");
    }
};

TEST_F(ScriptRefTables, StringMapTurnsKeysAndValuesIntoTexts) {
    run(L, "t = { [1] = 'a', b = 2.5, c = {} }");
    lua_getfield(L, LUA_GLOBALSINDEX, "t");
    const ScriptRef table(L, -1);
    lua_pop(L, 1);
    const auto map = table.to_string_map();
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("1"), "a");
    EXPECT_EQ(map.at("b"), "2.5");
    EXPECT_EQ(map.at("c"), "");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptRefTables, ObjectsWithANullBetweenLeaveNoHole) {
    binding_test::Toy first(1);
    binding_test::Toy third(3);
    const std::vector<binding_test::Toy*> objects{&first, nullptr, &third};
    const ScriptRef table(L, objects);
    EXPECT_EQ(table.length(), 2);
    publish(table);
    EXPECT_EQ(eval(L, "t[1]:size()"), "1");
    EXPECT_EQ(eval(L, "t[2]:size()"), "3");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptRefTables, HelpersFillAndReadTables) {
    ScriptRef table(L, std::vector<kvl::idstring>{kvl::idstring("a"), kvl::idstring("b")});
    table.append_string("c");
    table.set_integer("n", 7);
    kvl::LuaTable& as_table = table;
    as_table.set_number("f", 1.5f);
    as_table.set_string("s", "text");
    // A slot of another thread of the interpreter.
    lua_State* thread = lua_newthread(L);
    lua_pushstring(thread, "d");
    table.append_stack_slot(thread, -1);
    lua_settop(L, 0);
    EXPECT_EQ(table.length(), 4);
    EXPECT_TRUE(table.has_field("n"));
    EXPECT_FALSE(table.has_field("missing"));
    const int slot = table.get_index(2);
    EXPECT_STREQ(lua_tostring(L, slot), "c");
    lua_settop(L, 0);
    publish(table);
    EXPECT_EQ(eval(L, "t.f .. t.s .. t.n .. t[4]"), "1.5text7d");
}

TEST_F(ScriptRefTables, VectorsFillTablesAsVector3Values) {
    kvl::script::bind_value_classes(L);
    ScriptRef table(L, std::vector<kvl::Vector3>{kvl::Vector3(1.0f, 0.0f, 0.0f), kvl::Vector3(0.0f, 2.0f, 0.0f)});
    table.append_vector3(kvl::Vector3(0.0f, 0.0f, 3.0f));
    table.set_vector3("up", kvl::Vector3(0.0f, 0.0f, 100.0f));
    EXPECT_EQ(table.length(), 3);
    EXPECT_EQ(lua_gettop(L), 0);
    publish(table);
    EXPECT_EQ(eval(L, "getmetatable(t[1]) == Vector3 and getmetatable(t[3]) == Vector3 and getmetatable(t.up) == Vector3"),
              "true");
    EXPECT_EQ(eval(L, "t[1].x + t[2].y + t[3].z + t.up.z"), "106");
    // An empty array makes an empty table.
    EXPECT_EQ(ScriptRef(L, std::vector<kvl::Vector3>()).length(), 0);
}

int store_into_argument(lua_State* L) {
    ScriptRef table(L, 1);
    table.set_string("field", "value");
    return 0;
}

TEST_F(ScriptRefTables, NamedStoresRunNewindexWhoseErrorsKeepTheirMessage) {
    lua_register(L, "store_into", kvl::lua_guarded<store_into_argument>);
    run(L, "seen = {} watched = setmetatable({}, { __newindex = function(t, k, v) seen[k] = v end })");
    run(L, "store_into(watched)");
    EXPECT_EQ(eval(L, "seen.field"), "value");
    run(L, "refusing = setmetatable({}, { __newindex = function(t, k, v) return t.missing.field end })");
    EXPECT_THAT(binding_test::protected_error(L, "store_into(refusing)"),
                testing::HasSubstr("attempt to index field 'missing'"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptRefTables, CollectorAppendsInResultOrder) {
    ScriptRef table(L);
    kvl::LuaTableCollector<kvl::idstring> names(&table);
    kvl::idstring first("first");
    kvl::idstring second("second");
    names.collect(first);
    names.collect(second);
    binding_test::Toy toy(4);
    binding_test::Toy* none = nullptr;
    binding_test::Toy* some = &toy;
    kvl::LuaTableCollector<binding_test::Toy*> objects(&table);
    objects.collect(none);
    objects.collect(some);
    publish(table);
    EXPECT_EQ(eval(L, "#t .. t[1] .. t[2] .. t[3]:size()"), "3firstsecond4");
}

TEST_F(ScriptRefTables, FailedFillReleasesTheTableAndRestoresTheStack) {
    binding_test::Toy toy(1);
    const int free_before = next_reference(L);
    lua_pushstring(L, "below");
    struct Throwing {
        void push(lua_State*) { throw kvl::ErrorWithCStack("no push"); }
    } throwing;
    const std::vector<Throwing*> objects{&throwing};
    EXPECT_THROW(ScriptRef(L, objects), kvl::ErrorWithCStack);
    EXPECT_EQ(lua_gettop(L), 1);
    interpreter->update();
    EXPECT_EQ(next_reference(L), free_before);
}

} // namespace
