// Engine classes seen from real scripts: weak handles, the standard functions,
// method stubs, the main-interpreter cache and registration across interpreters.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include "../script_test_support.h"
#include "binding_test_support.h"
#include "binding_toys.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using binding_test::BigToy;
using binding_test::OwnedToy;
using binding_test::Toy;
using binding_test::ToyPair;
using kvl::LuaInterpreter;
using kvl::script_test::eval;
using kvl::script_test::run;
using testing::HasSubstr;
using testing::MatchesRegex;

void set_global(lua_State* L, const char* name, kvl::ScriptReferenceBase* object) {
    object->push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

class ClassBinding : public ::testing::Test {
protected:
    // The main interpreter caches userdata; the other does not.
    LuaInterpreter main{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    LuaInterpreter other{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* M = main.state();
    lua_State* O = other.state();
};

TEST_F(ClassBinding, OneObjectIsOneUserdataInTheMainInterpreterAndEqualElsewhere) {
    Toy toy(3);
    set_global(M, "a", &toy);
    set_global(M, "b", &toy);
    EXPECT_EQ(eval(M, "rawequal(a, b)"), "true");
    toy.push(M);
    EXPECT_EQ(lua_objlen(M, -1), 4u); // a proxy index, nothing more
    lua_pop(M, 1);

    set_global(O, "a", &toy);
    set_global(O, "b", &toy);
    EXPECT_EQ(eval(O, "rawequal(a, b)"), "false");
    EXPECT_EQ(eval(O, "a == b"), "true");
    Toy another(3);
    set_global(O, "c", &another);
    EXPECT_EQ(eval(O, "a == c"), "false");
}

TEST_F(ClassBinding, DestroyedObjectReadsDead) {
    auto toy = std::make_unique<Toy>(1);
    Toy live(2);
    set_global(O, "gone", toy.get());
    set_global(O, "live", &live);
    EXPECT_EQ(eval(O, "gone:alive()"), "true");
    EXPECT_THAT(eval(O, "tostring(gone)"), MatchesRegex("\\[Toy [0-9A-F]{16}\\]"));
    toy.reset();
    EXPECT_EQ(eval(O, "gone:alive()"), "false");
    EXPECT_EQ(eval(O, "tostring(gone)"), "[Toy NULL]");
    EXPECT_EQ(eval(O, "gone:tostring()"), "[Toy NULL]");
    EXPECT_EQ(eval(O, "select('#', gone:key())"), "0");
    EXPECT_EQ(eval(O, "gone == live"), "false");
    EXPECT_EQ(eval(O, "gone:extension()"), "nil");
    run(O, "gone:set_extension({})");
    EXPECT_EQ(eval(O, "gone:extension()"), "nil");
}

TEST_F(ClassBinding, GarbageMarkedObjectReadsDead) {
    auto* toy = new Toy(1);
    set_global(O, "t", toy);
    EXPECT_EQ(eval(O, "t:alive()"), "true");
    kvl::deferred_delete(toy);
    EXPECT_EQ(eval(O, "t:alive()"), "false");
    EXPECT_EQ(eval(O, "tostring(t)"), "[Toy NULL]");
    kvl::GarbageCollector::instance()->main_half().clear();
}

TEST_F(ClassBinding, KeysStartAtOneAndStay) {
    // Keys are process-wide: compare them with each other, not with fixed numbers.
    Toy first(1);
    Toy second(2);
    set_global(O, "a", &first);
    set_global(O, "b", &second);
    EXPECT_EQ(eval(O, "a:key() == a:key()"), "true");
    EXPECT_EQ(eval(O, "a:key() ~= b:key()"), "true");
    EXPECT_EQ(eval(O, "type(a:key())"), "userdata");
    EXPECT_GE(first.key(), 1u);
    EXPECT_EQ(second.key(), first.key() + 1);
}

// The key a script gets for the first object of the process.
uint32_t first_key_of_the_process() {
    LuaInterpreter fresh{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    Toy one(1);
    set_global(fresh.state(), "one", &one);
    run(fresh.state(), "local k = one:key()");
    return one.key();
}

TEST(ClassBindingKeys, FirstKeyIsOne) {
    // Keys are process-wide: where they start shows in a fresh process that
    // runs only this test, up to the statement below.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(first_key_of_the_process() == 1 ? 0 : 1), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(ClassBinding, TostringShowsTheNameAndPassesItsErrorsOn) {
    Toy toy(3);
    set_global(M, "t", &toy);
    run(M, "function Toy.name(self) return 'n' .. self:size() end");
    EXPECT_THAT(eval(M, "tostring(t)"), MatchesRegex("\\[Toy \"n3\" [0-9A-F]{16}\\]"));
    // A script error in "name" keeps its message through the engine frame.
    run(M, "function Toy.name(self) return self.missing.name end");
    EXPECT_THAT(binding_test::protected_error(M, "tostring(t)"), HasSubstr("attempt to index field 'missing'"));
    EXPECT_EQ(lua_gettop(M), 0);
}

// A value userdata is read by the type the engine made it with, never by the
// metatable alone; one whose own type names a class of another size fails
// the size check.
TEST_F(ClassBinding, ValueUserdataAreReadByTheirOwnType) {
    ToyPair::bind(M);
    const auto dress_as_toy_pair = [&] {
        lua_getfield(M, LUA_GLOBALSINDEX, "ToyPair");
        lua_setmetatable(M, -2);
    };
    // The size of a ToyPair's userdata, not made as one.
    std::memset(lua_newuserdata(M, sizeof(binding_test::Pair) + 4), 0, sizeof(binding_test::Pair) + 4);
    dress_as_toy_pair();
    EXPECT_EQ(kvl::script::value_from_userdata(M, -1), nullptr);
    EXPECT_FALSE(kvl::script::is_value<ToyPair>(M, -1));
    lua_settop(M, 0);

    // 12 bytes and ToyPair's type id behind them.
    unsigned char bytes[16] = {};
    const uint32_t type_id = ToyPair::TYPE_ID;
    std::memcpy(bytes + 12, &type_id, sizeof type_id);
    std::memcpy(lua_newuserdata(M, sizeof bytes), bytes, sizeof bytes);
    dress_as_toy_pair();
    try {
        delete kvl::script::value_from_userdata(M, -1);
        ADD_FAILURE() << "a 12-byte userdata read as a ToyPair";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("len == o->data_size()"));
    }
    EXPECT_FALSE(kvl::script::is_value<ToyPair>(M, -1));
    lua_settop(M, 0);

    // A real one: the pair's bytes, then its type id.
    ToyPair(1.0f, 2.0f).push(M);
    ASSERT_EQ(lua_objlen(M, -1), sizeof(binding_test::Pair) + 4);
    uint32_t stored = 0;
    std::memcpy(&stored, static_cast<const char*>(lua_touserdata(M, -1)) + sizeof(binding_test::Pair), 4);
    EXPECT_EQ(stored, ToyPair::TYPE_ID);
    EXPECT_TRUE(kvl::script::is_value<ToyPair>(M, -1));
    const std::unique_ptr<kvl::ScriptValueBase> read(kvl::script::value_from_userdata(M, -1));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<ToyPair*>(read.get())->b, 2.0f);
    lua_settop(M, 0);
}

TEST_F(ClassBinding, ClassTableCarriesTheStandardKeys) {
    Toy toy;
    EXPECT_EQ(eval(O, "Toy.__index == Toy"), "true");
    EXPECT_EQ(eval(O, "Toy.script_reference and not Toy.script_value"), "true");
    EXPECT_EQ(eval(O, "Toy.type_name"), "Toy");
    EXPECT_EQ(eval(O, "__classes.Toy == Toy"), "true");
    EXPECT_EQ(eval(O, "table.concat(Toy.__properties, ',')"), "size");
    EXPECT_EQ(eval(O, "table.concat(Toy.__property_writers, ',')"), "set_size");
    EXPECT_EQ(eval(O, "type(Toy.type_id)"), "userdata");
}

TEST_F(ClassBinding, OnScriptReleaseRunsWhenTheLastHandleIsCollected) {
    std::atomic<int> releases{0};
    OwnedToy toy(&releases);
    set_global(M, "owned", &toy);
    set_global(M, "again", &toy);
    run(M, "owned = nil collectgarbage()");
    EXPECT_EQ(releases.load(), 0);
    run(M, "again = nil collectgarbage()");
    EXPECT_EQ(releases.load(), 1);
    // A new handle takes a new proxy.
    set_global(M, "owned", &toy);
    EXPECT_EQ(eval(M, "owned:alive()"), "true");
}

TEST_F(ClassBinding, ExtensionIsOneValuePerObject) {
    Toy toy;
    set_global(M, "t", &toy);
    run(M, "t:set_extension({ n = 5 })");
    EXPECT_EQ(eval(M, "t:extension().n"), "5");
    run(M, "t:set_extension(nil)");
    EXPECT_EQ(eval(M, "t:extension()"), "nil");
}

TEST_F(ClassBinding, StubsConvertArgumentsAndResults) {
    Toy toy(4);
    BigToy big(9);
    set_global(M, "t", &toy);
    set_global(M, "big", &big);
    EXPECT_EQ(eval(M, "t:size()"), "4");
    run(M, "t:set_size(6)");
    EXPECT_EQ(toy.size(), 6);
    EXPECT_EQ(eval(M, "t:describe('n=', 0.5)"), "n=3");
    EXPECT_EQ(eval(M, "rawequal(t:self(), t)"), "true");
    EXPECT_EQ(eval(M, "t:same(t)"), "true");
    EXPECT_EQ(eval(M, "t:same(big)"), "false");
    EXPECT_EQ(eval(M, "t:same(nil)"), "false");
    // A derived class's handle serves its base's methods.
    EXPECT_EQ(eval(M, "Toy.size(big)"), "9");
    EXPECT_EQ(eval(M, "big:alive() and Toy.alive(big)"), "true");
}

TEST_F(ClassBinding, StubWithoutALiveObjectOrWithAWrongArgumentRaisesAScriptErrorAndTheStateGoesOn) {
    ToyPair::bind(M);
    auto toy = std::make_unique<Toy>(1);
    set_global(M, "t", toy.get());
    toy.reset();
    Toy live(2);
    set_global(M, "live", &live);
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"t:size()", "Toy:size"},
        {"Toy.size(5)", "Toy:size"},
        {"Toy.size()", "Toy:size"},
        {"Toy.size(ToyPair)", "Toy:size"},
        {"ToyPair.sum(live)", "ToyPair:sum"},
        {"ToyPair.sum()", "ToyPair:sum"},
        {"live:weigh(5)", "not a ToyPair"},
        {"live:weigh(live)", "not a ToyPair"},
    };
    for (const auto& c : cases) {
        try {
            eval(M, c.code);
            ADD_FAILURE() << c.code << " called the member";
        } catch (const kvl::LuaRuntimeError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.code;
        }
    }
    EXPECT_EQ(eval(M, "1 + 1"), "2");
    ToyPair(3.0f, 0.0f).push(M);
    lua_setfield(M, LUA_GLOBALSINDEX, "p");
    EXPECT_EQ(eval(M, "live:weigh(p)"), "6");
}

TEST_F(ClassBinding, EngineErrorInAStubLeavesAsItsOwnType) {
    Toy toy;
    set_global(M, "t", &toy);
    EXPECT_THROW(run(M, "t:fail('broken')"), kvl::ErrorWithCStack);
    EXPECT_EQ(eval(M, "t:size()"), "0");
}

class LateToy : public kvl::ScriptReference<LateToy> {
public:
    static constexpr uint32_t TYPE_ID = 0x70A11005;
    static constexpr const char* TYPE_NAME = "LateToy";
};

int32_t class_index_in(lua_State* L, const char* name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::CLASS_TABLE_REFERENCE);
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    int32_t found = 0;
    lua_pushnil(L);
    while (lua_next(L, -3)) {
        if (lua_rawequal(L, -1, -3))
            found = static_cast<int32_t>(lua_tointeger(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return found;
}

TEST_F(ClassBinding, ClassRegisteredWithTwoInterpretersHasOneIndexInBoth) {
    ASSERT_FALSE(LateToy::registered());
    LateToy first;
    EXPECT_NE(LateToy::class_index(), 0);
    EXPECT_EQ(class_index_in(M, "LateToy"), LateToy::class_index());
    EXPECT_EQ(class_index_in(O, "LateToy"), LateToy::class_index());
    // A later interpreter replays the binder with the same index.
    LuaInterpreter later{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    EXPECT_EQ(class_index_in(later.state(), "LateToy"), LateToy::class_index());
    EXPECT_EQ(lua_gettop(later.state()), 0);
}

TEST_F(ClassBinding, InterpreterWithoutClassesGetsNone) {
    Toy toy;
    LuaInterpreter bare{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    EXPECT_EQ(eval(bare.state(), "Toy"), "nil");
}

TEST_F(ClassBinding, RegistrationIsRefusedWhileTheCollectorOwnsTheState) {
    LuaInterpreter::set_in_garbage_thread(true);
    try {
        LuaInterpreter::register_class([](lua_State*) {});
        ADD_FAILURE() << "registered";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("Registering class while garbage collecting."));
    }
    LuaInterpreter::set_in_garbage_thread(false);
}

TEST_F(ClassBinding, ValueClassCopiesItsBytes) {
    ToyPair::bind(M);
    ToyPair(1.0f, 2.0f).push(M);
    lua_setfield(M, LUA_GLOBALSINDEX, "p");
    EXPECT_EQ(eval(M, "p:sum()"), "3");
    EXPECT_EQ(eval(M, "tostring(p)"), "(1,2)");
    EXPECT_EQ(eval(M, "ToyPair.script_value and not ToyPair.script_reference"), "true");
    EXPECT_EQ(eval(M, "ToyPair.save(1, 2, p) == p"), "true");
    EXPECT_EQ(eval(M, "select('#', ToyPair.temp(p))"), "0");

    lua_getfield(M, LUA_GLOBALSINDEX, "p");
    std::unique_ptr<kvl::ScriptValueBase> copy(kvl::script::value_from_userdata(M, -1));
    lua_pop(M, 1);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->is_a(ToyPair::TYPE_ID));
    EXPECT_FLOAT_EQ(static_cast<ToyPair&>(*copy).b, 2.0f);
}

TEST_F(ClassBinding, CopyBetweenInterpretersCarriesObjectsAndValues) {
    Toy toy(5);
    ToyPair::bind(M);
    ToyPair::bind(O);
    set_global(M, "t", &toy);
    auto gone = std::make_unique<Toy>(1);
    set_global(M, "g", gone.get());
    gone.reset();
    run(M, "Global = { toy = t, gone = g }");
    ToyPair(7.0f, 8.0f).push(M);
    lua_setfield(M, LUA_GLOBALSINDEX, "p");
    run(M, "Global.pair = p");

    lua_getfield(M, LUA_GLOBALSINDEX, "Global");
    main.transfer(other, true);
    lua_pop(M, 1);
    lua_setfield(O, LUA_GLOBALSINDEX, "Global");
    EXPECT_EQ(eval(O, "Global.toy:size()"), "5");
    EXPECT_EQ(eval(O, "Global.gone"), "nil");
    EXPECT_EQ(eval(O, "Global.pair:sum()"), "15");

    lua_getfield(M, LUA_GLOBALSINDEX, "Global");
    main.transfer(other, false);
    lua_pop(M, 1);
    lua_setfield(O, LUA_GLOBALSINDEX, "Copy");
    EXPECT_EQ(eval(O, "Copy.toy"), "nil");
}

} // namespace

namespace {

TEST(ClassBinderList, FiveHundredAndFirstBinderIsRefused) {
    // Filling the list would stop every later registration of this process,
    // so the test runs in a child.
    EXPECT_EXIT(
        {
            try {
                while (kvl::class_binder_count() < kvl::MAX_CLASS_BINDERS)
                    kvl::LuaInterpreter::register_class([](lua_State*) {});
                kvl::LuaInterpreter::register_class([](lua_State*) {});
            } catch (const kvl::ErrorWithCStack&) {
                std::_Exit(kvl::class_binder_count() == kvl::MAX_CLASS_BINDERS ? 0 : 2);
            }
            std::_Exit(1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
