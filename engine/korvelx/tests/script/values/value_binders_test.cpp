// What the value binders install in a new state, and the values' archive forms.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/script/values/polar_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include "../script_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::LuaInterpreter;
using kvl::script_test::eval;

struct ClassCase {
    const char* name;
    uint32_t type_id;
    const char* constructor;
    size_t size;
};

const ClassCase class_cases[] = {
    {"Vector3", 0x02B4DAB5, "Vector3(1, 2, 3)", 12},
    {"Rotation", 0x80A63668, "Rotation(10, 20, 30)", 16},
    {"Polar", 0xE266CFD6, "Polar(1, 2, 3)", 12},
    {"Color", 0x9CF6D6B8, "Color(1, 2, 3)", 16},
};

TEST(ValueBinders, InstallTheClassesAndTablesInEveryNewState) {
    // The main interpreter and one like the loading environment's.
    LuaInterpreter main(0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN);
    LuaInterpreter loading(0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    for (lua_State* L : {main.state(), loading.state()}) {
        const int top = lua_gettop(L);
        kvl::script::bind_value_classes(L);
        EXPECT_EQ(lua_gettop(L), top);
        for (const ClassCase& c : class_cases) {
            const std::string name = c.name;
            EXPECT_EQ(eval(L, name + ".script_value and not " + name + ".script_reference"), "true") << name;
            EXPECT_EQ(eval(L, name + ".type_name"), name);
            EXPECT_EQ(eval(L, "getmetatable(" + std::string(c.constructor) + ") == " + name), "true") << name;
            lua_getglobal(L, c.name);
            lua_getfield(L, -1, "type_id");
            EXPECT_EQ(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)), c.type_id) << name;
            lua_settop(L, top);

            // A value userdata holds the value's bytes, then its class's type id
            // (its own type, which no script can change).
            kvl::script_test::run(L, "value = " + std::string(c.constructor));
            lua_getglobal(L, "value");
            EXPECT_EQ(lua_objlen(L, -1), c.size + 4) << name;
            uint32_t own_type = 0;
            std::memcpy(&own_type, static_cast<const char*>(lua_touserdata(L, -1)) + c.size, sizeof own_type);
            EXPECT_EQ(own_type, c.type_id) << name;
            const std::unique_ptr<kvl::ScriptValueBase> value(kvl::script::value_from_userdata(L, -1));
            ASSERT_TRUE(value) << name;
            EXPECT_EQ(value->type_id(), c.type_id);
            EXPECT_EQ(std::memcmp(value->data(), lua_touserdata(L, -1), c.size), 0) << name;
            lua_settop(L, top);
        }
        EXPECT_EQ(eval(L, "type(mvector3.set) == 'function' and type(mrotation.multiply) == 'function'"), "true");
    }
}

std::vector<unsigned char> saved_bytes(const kvl::ScriptValueBase& value) {
    kvl::Archive archive("value", new kvl::MemoryDataStore, 0, 0, true);
    value.save(archive);
    std::vector<unsigned char> bytes(archive.size());
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Floats 1.0 (3F800000), 2.0 (40000000), -0.5 (BF000000) and 4.0 (40800000)
// as little-endian bytes.
TEST(ValueArchiveForms, AreLittleEndianSinglesInFieldOrderAndReadBack) {
    const std::vector<unsigned char> three = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xBF};
    std::vector<unsigned char> four = three;
    four.insert(four.end(), {0x00, 0x00, 0x80, 0x40});

    const kvl::ScriptVector3 vector(kvl::Vector3(1.0f, 2.0f, -0.5f));
    const kvl::ScriptGQuat rotation(kvl::GQuat(1.0f, 2.0f, -0.5f, 4.0f));
    const kvl::ScriptPolar polar(kvl::Polar(1.0f, 2.0f, -0.5f));
    const kvl::ScriptColor color(kvl::Color(1.0f, 2.0f, -0.5f, 4.0f));
    const kvl::ScriptValueBase* values[] = {&vector, &rotation, &polar, &color};
    for (const kvl::ScriptValueBase* value : values) {
        const std::vector<unsigned char> bytes = saved_bytes(*value);
        EXPECT_EQ(bytes, value->data_size() == 12 ? three : four) << std::hex << value->type_id();

        kvl::Archive archive("value", new kvl::MemoryDataStore, 0, 0, true);
        value->save(archive);
        archive.set_position(0, 0);
        const std::unique_ptr<kvl::ScriptValueBase> copy(value->clone());
        std::memset(copy->data(), 0, copy->data_size());
        copy->load(archive);
        EXPECT_EQ(std::memcmp(copy->data(), value->data(), value->data_size()), 0);
    }
}

TEST(ValueArchiveForms, ShortArchiveFailsToLoad) {
    kvl::Archive archive("short", new kvl::MemoryDataStore, 0, 0, true);
    const unsigned char eight[8] = {};
    archive.checked_write(eight, 8);
    archive.set_position(0, 0);
    kvl::ScriptVector3 vector;
    EXPECT_THROW(vector.load(archive), std::range_error);
}

} // namespace
