// Variants from and to Lua values, their equality and order, and the script map.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/variant.h"
#include "korvelx/script/binding/variant_map.h"

#include "../script_test_support.h"
#include "binding_toys.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <limits>

namespace {

using binding_test::ToyPair;
using kvl::LuaInterpreter;
using kvl::Variant;
using kvl::script_test::eval;
using kvl::script_test::run;
using testing::HasSubstr;

class Variants : public ::testing::Test {
protected:
    LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();

    Variant from(const std::string& code) {
        run(L, "value = " + code);
        lua_getfield(L, LUA_GLOBALSINDEX, "value");
        Variant result(L, -1);
        lua_pop(L, 1);
        return result;
    }
    // Pushes the variant as the global "v".
    void publish(const Variant& value) {
        value.push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "v");
    }
};

TEST_F(Variants, NestedTablesConvertTwoLevelsDeep) {
    const Variant value = from("{1, 2, {3, {4}}}");
    const Variant::List expected{Variant(1.0f), Variant(2.0f), Variant(Variant::List{Variant(3.0f), Variant()})};
    EXPECT_EQ(value, Variant(expected));
    EXPECT_TRUE(from("{a = 1, b = 2}").as_vector().empty());
}

TEST_F(Variants, ScalarsConvert) {
    EXPECT_EQ(from("true"), Variant(true));
    EXPECT_EQ(from("2.5"), Variant(2.5f));
    EXPECT_EQ(from("'text'"), Variant("text"));
    EXPECT_TRUE(from("print").is_nil());
    EXPECT_TRUE(Variant(L, 10).is_nil()); // above the top
}

TEST_F(Variants, IntegerAndNumberOfOneValueDiffer) {
    const Variant integer(2);
    const Variant number(2.0f);
    EXPECT_NE(integer, number);
    EXPECT_TRUE(integer < number);
    EXPECT_FALSE(number < integer);
    EXPECT_TRUE(integer.is_numeric() && number.is_numeric());
    EXPECT_EQ(number.as_int(), 2);
    EXPECT_EQ(Variant(-2.9f).as_int(), -2);
    // Beyond the integers, as the scripts' own conversion does.
    EXPECT_EQ(Variant(3e9f).as_int(), INT32_MIN);
    EXPECT_EQ(Variant(std::numeric_limits<float>::quiet_NaN()).as_int(), INT32_MIN);
    EXPECT_FLOAT_EQ(integer.as_float(), 2.0f);
    try {
        Variant("x").as_int();
        FAIL() << "a text read as a number";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("is_numeric()"));
    }
    EXPECT_THROW(Variant(1).as_string(), kvl::ErrorWithCStack);
}

TEST_F(Variants, TwoVariantsOfOneValueUserdataDiffer) {
    ToyPair::bind(L);
    ToyPair(1.0f, 2.0f).push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "p");
    const Variant first = from("p");
    const Variant second = from("p");
    EXPECT_NE(first, second);
    EXPECT_FLOAT_EQ(first.as_value<ToyPair>().a, 1.0f);
    const Variant copy(first);
    EXPECT_NE(copy, first); // a copy holds its own clone
    publish(first);
    EXPECT_EQ(eval(L, "v:sum()"), "3");
}

TEST_F(Variants, ListWithNilPushesWithoutAHole) {
    publish(Variant(Variant::List{Variant(1), Variant(), Variant(3)}));
    EXPECT_EQ(eval(L, "#v"), "2");
    EXPECT_EQ(eval(L, "v[1] .. ',' .. v[2]"), "1,3");
}

TEST_F(Variants, MapKeysThatPushEqualKeepTheLaterPair) {
    Variant::Map pairs;
    pairs[Variant(2)] = Variant("integer");
    pairs[Variant(2.0f)] = Variant("number");
    pairs[Variant("skip")] = Variant();
    // The later pair wins also when its value is nil.
    pairs[Variant(3)] = Variant("integer");
    pairs[Variant(3.0f)] = Variant();
    publish(Variant(pairs));
    EXPECT_EQ(eval(L, "v[2]"), "number");
    EXPECT_EQ(eval(L, "(function() local n = 0 for _ in pairs(v) do n = n + 1 end return n end)()"), "1");
}

TEST_F(Variants, MapsCompareAndOrderPairByPair) {
    Variant::Map shorter{{Variant(1), Variant("a")}};
    Variant::Map longer{{Variant(1), Variant("a")}, {Variant(2), Variant("b")}};
    EXPECT_NE(Variant(shorter), Variant(longer));
    EXPECT_TRUE(Variant(shorter) < Variant(longer));
    EXPECT_FALSE(Variant(longer) < Variant(shorter));
    EXPECT_EQ(Variant(longer), Variant(Variant::Map(longer)));
}

TEST_F(Variants, ReferenceVariantFollowsTheObject) {
    auto toy = std::make_unique<binding_test::Toy>(5);
    toy->push(L);
    const Variant held(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(held.as_reference<binding_test::Toy>(), toy.get());
    publish(held);
    EXPECT_EQ(eval(L, "v:size()"), "5");
    toy.reset();
    EXPECT_EQ(held.as_reference<binding_test::Toy>(), nullptr);
    publish(held);
    EXPECT_EQ(eval(L, "v"), "nil");
}

TEST_F(Variants, TablesFromVariantContainers) {
    const kvl::ScriptRef list(L, std::vector<Variant>{Variant("a"), Variant(), Variant(true)});
    EXPECT_EQ(list.length(), 2);
    kvl::ScriptRef map(L, Variant::Map{{Variant("k"), Variant(1)}, {Variant("j"), Variant(2)}});
    map.deref(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "m");
    EXPECT_EQ(eval(L, "m.k"), "1");
    map.set_variant(Variant("k"), Variant()); // a nil value clears the field
    map.set_variant(Variant(), Variant(3));   // a nil key stores nothing
    EXPECT_EQ(eval(L, "tostring(m.k) .. m.j"), "nil2");
}

class ScriptVariantMap : public Variants {};

TEST_F(ScriptVariantMap, FieldsGoToTheMap) {
    kvl::VariantMap map;
    map[kvl::idstring("n")] = Variant(4);
    map.push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "m");
    EXPECT_EQ(eval(L, "m.n"), "4");
    run(L, "m.s = 'text'  m[3] = { 1 }");
    EXPECT_STREQ(map.get_string(kvl::idstring("s"), ""), "text");
    EXPECT_EQ(map.get_number(kvl::idstring("n"), -1), 4);
    EXPECT_TRUE(map.at(kvl::idstring("3")).is_vector());
    // Reading an absent key yields nil and adds it.
    EXPECT_FALSE(map.has(kvl::idstring("absent")));
    EXPECT_EQ(eval(L, "m.absent"), "nil");
    EXPECT_TRUE(map.has(kvl::idstring("absent")));
    const char* fallback = "fallback";
    EXPECT_EQ(map.get_string(kvl::idstring("n"), fallback), fallback);
    EXPECT_EQ(map.get_string(kvl::idstring("missing"), fallback), fallback);
}

TEST_F(ScriptVariantMap, DeadMapRaisesAScriptError) {
    auto map = std::make_unique<kvl::VariantMap>();
    map->push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "m");
    map.reset();
    EXPECT_THROW(eval(L, "m.x"), kvl::LuaRuntimeError);
    EXPECT_THROW(run(L, "m.x = 1"), kvl::LuaRuntimeError);
    EXPECT_EQ(eval(L, "1"), "1");
}

} // namespace
