// Values a script forges by giving some other object a value class's
// metatable: every value read refuses them with a script error rather than
// reading or writing past the object.
#include "values_test_support.h"

#include "korvelx/script/classes/xml_node_iterator.h"
#include "korvelx/script/values/rotation_script.h"

#include <memory>

#include <cstring>

namespace {

using kvl::values_test::ValueScripts;

// forge(size, metatable): a zeroed userdata of size bytes with that metatable,
// as newproxy and debug.setmetatable would make it.
int forge(lua_State* L) {
    const auto size = static_cast<size_t>(lua_tointeger(L, 1));
    std::memset(lua_newuserdata(L, size), 0, size);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, -2);
    return 1;
}

TEST_F(ValueScripts, ForgedValuesAreRefusedByEveryReader) {
    lua_register(L, "forge", forge);
    kvl::script_test::run(L, R"lua(
        -- Functions of the classes that read no value argument.
        local reads_nothing = { temp = true, untemp = true, save = true, free = true, __newindex = true }
        -- Operators that may take other pairs (Vector3's give the zero vector),
        -- and a constructor from numbers: whether they refuse or not, they must
        -- not read a forgery as a value (the sanitizers watch).
        local takes_anything = { __mul = true, __div = true, yaw_pitch_roll = true }
        local forgeries = {
            { "proxy as Vector3", forge(0, Vector3), Vector3 },
            { "proxy as Rotation", forge(0, Rotation), Rotation },
            { "proxy as Polar", forge(0, Polar), Polar },
            { "proxy as Color", forge(0, Color), Color },
            { "Vector3 bytes as Rotation", forge(12, Rotation), Rotation },
            { "Rotation bytes as Vector3", forge(16, Vector3), Vector3 },
            { "table as Vector3", setmetatable({}, Vector3), Vector3 },
            { "table as Rotation", setmetatable({}, Rotation), Rotation },
        }
        for _, forgery in ipairs(forgeries) do
            local name, value, class = forgery[1], forgery[2], forgery[3]
            for _, functions in ipairs({ { "class", class }, { "mvector3", mvector3 }, { "mrotation", mrotation } }) do
                for key, f in pairs(functions[2]) do
                    local case = name .. " " .. functions[1] .. "." .. key
                    if type(f) ~= "function" or reads_nothing[key] then
                    elseif takes_anything[key] then
                        try_call(function() return f(value, 2), f(2, value) end)
                    else
                        expect_error(case, function() return f(value, value, value, value) end)
                    end
                end
            end
            expect_error(name .. " method call", function() return value:length() end)
        end
        expect_eq("forged Vector3 times 2 is the zero vector", tostring(forgeries[1][2] * 2), tostring(Vector3(0, 0, 0)))
        -- A real value still works beside its forgeries.
        local v = Vector3(3, 4, 0)
        expect_eq("real length", v:length(), 5)
        mvector3.set(v, Vector3(1, 2, 3))
        expect_eq("real set", v.z, 3)
    )lua");
    lua_getglobal(L, "failures");
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
}

// dress(value, metatable): the value itself with that metatable, as
// debug.setmetatable would give it.
int dress(lua_State* L) {
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// A fresh children-loop state, whose bytes hold a pointer.
int iterator(lua_State* L) {
    kvl::XMLNodeIterator().push(L);
    return 1;
}

// Real values of another class, of the same size, given a value class's
// metatable: their own type tells them apart, so no reader takes their bytes
// for the class's, and conversions to engine values do not either.
TEST_F(ValueScripts, ValuesOfAnotherClassWithTheMetatableAreRefused) {
    kvl::XMLNodeIterator::bind(L);
    lua_register(L, "dress", dress);
    lua_register(L, "iterator", iterator);
    kvl::script_test::run(L, R"lua(
        local reads_nothing = { temp = true, untemp = true, save = true, free = true, __newindex = true }
        -- Operators that may take other pairs, and a constructor from numbers.
        local takes_anything = { __mul = true, __div = true, yaw_pitch_roll = true }
        local forgeries = {
            { "Rotation as Color", dress(Rotation(30, 20, 10), Color), Color },
            { "XMLNodeIterator as Color", dress(iterator(), Color), Color },
            { "Color as Rotation", dress(Color(1, 0.5, 0.25), Rotation), Rotation },
        }
        for _, forgery in ipairs(forgeries) do
            local name, value, class = forgery[1], forgery[2], forgery[3]
            for key, f in pairs(class) do
                if type(f) == "function" and not reads_nothing[key] and not takes_anything[key] then
                    expect_error(name .. " " .. key, function() return f(value, value, value, value) end)
                end
            end
            expect_error(name .. " tostring", function() return tostring(value) end)
        end
        -- A real one of each still reads.
        expect_no_error("real Color", function() return tostring(Color(1, 0.5, 0.25)) end)
        expect_no_error("real Rotation", function() return tostring(Rotation(30, 20, 10)) end)
    )lua");
    lua_getglobal(L, "failures");
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // Converted to an engine value, each is what it really is.
    kvl::script_test::run(L, "forged = dress(Rotation(30, 20, 10), Color)");
    lua_getglobal(L, "forged");
    const std::unique_ptr<kvl::ScriptValueBase> value(kvl::script::value_from_userdata(L, -1));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type_id(), kvl::ScriptGQuat::TYPE_ID);
    lua_settop(L, 0);
}

} // namespace
