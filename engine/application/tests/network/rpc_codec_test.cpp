// Parameter blocks of remote calls: each declared type packed from a script
// value, measured and decoded back, and hand-written blocks decoded.
#include "../../../korvelx/tests/files/temp_folder.h"
#include "../world/world_script_support.h"

#include "network/rpc_codec.h"
#include "network/rpc_declarations.h"
#include "network/rpc_packets.h"
#include "world/unit.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/packer/bit_packer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using world_test::eval;
using world_test::run;

class RpcCodecTest : public ::testing::Test {
protected:
    void declare(const std::string& params, const std::string& tables = "") {
        files.write("network.xml", "<network><rpc><message name=\"m\">" + params + "</message>" + tables +
                                       "</rpc></network>");
        declarations = std::make_unique<RpcDeclarations>();
        declarations->load_network_xml(files / "network.xml");
        rpc_wire::set_declarations(declarations.get());
    }
    RpcCodecTest() { kvl::script::bind_value_classes(L); }
    ~RpcCodecTest() override { rpc_wire::set_declarations(nullptr); }
    const std::vector<RpcParameter>& parameters() const { return declarations->message(0).parameters; }

    // Packs the chunk's values, checks the measured size and decodes them
    // into the globals p1, p2...
    std::vector<uint8_t> round_trip(const std::string& values) {
        kvl::script::StackGuard guard(L);
        run(L, "packed_values = {" + values + "} packed_count = select('#', " + values + ")");
        lua_getglobal(L, "packed_values");
        const int table = lua_gettop(L);
        lua_getglobal(L, "packed_count");
        const int count = int(lua_tonumber(L, -1));
        lua_pop(L, 1);
        for (int i = 1; i <= count; ++i)
            lua_rawgeti(L, table, i);
        const std::vector<uint8_t> block = rpc_pack_block(parameters(), L, table + 1, count);
        EXPECT_EQ(rpc_measure_block(parameters(), block.data(), block.size()), block.size());
        decode(block);
        return block;
    }
    void decode(const std::vector<uint8_t>& block) {
        kvl::script::StackGuard guard(L);
        const int first = lua_gettop(L) + 1;
        const int n = rpc_decode_block(parameters(), block.data(), block.size(), L, nullptr);
        for (int i = 0; i < n; ++i) {
            lua_pushvalue(L, first + i);
            lua_setglobal(L, ("p" + std::to_string(i + 1)).c_str());
        }
    }

    kvl_test::TempFolder files;
    std::unique_ptr<RpcDeclarations> declarations;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(RpcCodecTest, EachTypeArrivesAsItsQuantisedValue) {
    struct Case {
        const char* param;
        const char* value;
        const char* check; // true when p1 arrived right
    };
    const Case cases[] = {
        {R"(<param type="bool"/>)", "true", "p1 == true"},
        {R"(<param type="bool"/>)", "nil", "p1 == false"},
        {R"(<param type="int" min="0" max="100"/>)", "150", "p1 == 100"},
        {R"(<param type="int" min="0" max="100"/>)", "-5", "p1 == 0"},
        {R"(<param type="int" min="-1000" max="1000"/>)", "-321", "p1 == -321"},
        // Numbers no integer holds clamp like any other; a NaN, as a float's, to the minimum.
        {R"(<param type="int" min="-7" max="100"/>)", "1e30", "p1 == 100"},
        {R"(<param type="int" min="-7" max="100"/>)", "-math.huge", "p1 == -7"},
        {R"(<param type="int" min="-7" max="100"/>)", "0 / 0", "p1 == -7"},
        {R"(<param type="float" min="-7" max="100" step="1"/>)", "0 / 0", "p1 == -7"},
        {R"(<param type="float" min="0" max="10" step="0.5"/>)", "3.5", "p1 == 3.5"},
        {R"(<param type="float" min="0" max="10" step="0.5"/>)", "25", "p1 == 10"},
        {R"(<param type="float" exact="true"/>)", "1.2345", "p1 == 1.2345"},
        {R"(<param type="vector3" min="-100" max="100" step="0.25"/>)", "Vector3(1.25, -2.5, 100)",
         "p1.x == 1.25 and p1.y == -2.5 and p1.z == 100"},
        {R"(<param type="vector3" step="0"/>)", "Vector3(0.1, 2e6, -3)",
         "p1.x == 0.1 and p1.y == 2e6 and p1.z == -3"},
        {R"(<param type="vector3"/>)", "nil", "p1.x == 0 and p1.y == 0 and p1.z == 0"},
        // 63 steps over -1..1 have no zero: 0 comes back as step 31, -1/63.
        {R"(<param type="unit_vector"/>)", "Vector3(0, 0, 0)",
         "math.abs(p1.x + 1 / 63) < 1e-6 and math.abs(p1.y + 1 / 63) < 1e-6 and p1.z < -0.999"},
        {R"(<param type="unit_vector"/>)", "Vector3(0, 0, 5)",
         "math.abs(p1.x + 1 / 63) < 1e-6 and math.abs(p1.y + 1 / 63) < 1e-6 and p1.z > 0.999"},
        {R"(<param type="unit_vector"/>)", "Vector3(-3, 0, 0)",
         "p1.x == -1 and math.abs(p1.y + 1 / 63) < 1e-6 and math.abs(p1.z) < 1e-6"},
        {R"(<param type="rotation"/>)", "nil",
         "math.abs(p1:yaw()) < 1 and math.abs(p1:pitch()) < 1 and math.abs(p1:roll()) < 1"},
        {R"(<param type="rotation"/>)", "Rotation(90, 0, 0)",
         "math.abs(p1:yaw() - 90) < 1 and math.abs(p1:pitch()) < 1 and math.abs(p1:roll()) < 1"},
        {R"(<param type="string"/>)", "string.rep('x', 300)", "p1 == string.rep('x', 255)"},
        {R"(<param type="longstring"/>)", "string.rep('y', 300)", "p1 == string.rep('y', 300)"},
        {R"(<param type="string"/>)", "nil", "p1 == ''"},
        {R"(<param type="soundbank"/>)", "'no_bank'", "p1 == ''"},
        {R"(<param type="cue"/>)", "'no_cue'", "p1 == ''"},
        {R"(<param type="physic_effect"/>)", "'push'", "p1 == ''"},
        {R"(<param type="unit"/>)", "nil", "p1 == nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.value);
        declare(c.param);
        round_trip(c.value);
        EXPECT_EQ(eval(L, c.check), "true") << eval(L, "type(p1) == 'userdata' and tostring(p1) or tostring(p1)");
    }
}

TEST_F(RpcCodecTest, BitsFillEachByteFromItsLowEnd) {
    declare(R"(<param type="bool"/><param type="int" min="0" max="100"/><param type="string"/>)");
    // 1, then 100 in 7 bits, then the string on the next byte.
    const std::vector<uint8_t> block = round_trip("true, 150, 'ab'");
    const std::vector<uint8_t> expected = {0xC9, 0x02, 'a', 'b'};
    EXPECT_EQ(block, expected);
    EXPECT_EQ(eval(L, "p1 == true and p2 == 100 and p3 == 'ab'"), "true");
}

TEST_F(RpcCodecTest, TablesPackTheirDeclaredVarsInOrder) {
    declare(R"(<param type="table" name="pair"/><param type="bool"/>)",
            R"(<table name="pair"><var type="int" name="a" min="-5" max="5"/><var type="string" name="t"/></table>)");
    round_trip("{a = 9, t = 'hi', extra = 1}, true");
    EXPECT_EQ(eval(L, "p1.a == 5 and p1.t == 'hi' and p1.extra == nil and p2 == true"), "true");
    round_trip("{}, false");
    EXPECT_EQ(eval(L, "p1.a == 0 and p1.t == '' and p2 == false"), "true");
}

TEST_F(RpcCodecTest, UnknownTypesPackNothingAndXboxTypesAreRefused) {
    kvl::LogCapture log;
    declare(R"(<param type="blob"/><param type="effect"/><param type="int" min="0" max="7"/>)");
    const std::vector<uint8_t> block = round_trip("1, 2, 5");
    EXPECT_EQ(block, std::vector<uint8_t>{5});
    EXPECT_EQ(eval(L, "p1 == nil and p2 == nil and p3 == 5"), "true");
    EXPECT_TRUE(log.contains("ERR", "[RPC] Cannot pack unknown parameter type"));
    EXPECT_TRUE(log.contains("ERR", "[RPC] Cannot unpack unknown parameter type"));

    struct Refusal {
        const char* type;
        const char* pack;
        const char* unpack;
    };
    const Refusal refusals[] = {
        {"xuid", "Cannot pack XUID on non-xbox platform.", "Cannot unpack XUID on non-xbox computer."},
        {"xnaddr", "Cannot pack XNADDR on non-xbox platform.", "Cannot unpack XNADDR on non-xbox computer."},
    };
    for (const Refusal& r : refusals) {
        declare(std::string("<param type=\"") + r.type + "\"/>");
        try {
            lua_pushnil(L);
            rpc_pack_block(parameters(), L, lua_gettop(L), 1);
            ADD_FAILURE() << r.type << " packed";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(r.pack), std::string::npos) << error.what();
        }
        lua_settop(L, 0);
        const uint8_t none[1] = {0};
        try {
            rpc_measure_block(parameters(), none, 1);
            ADD_FAILURE() << r.type << " measured";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(r.unpack), std::string::npos) << error.what();
        }
    }
}

TEST_F(RpcCodecTest, ReceivedIndicesOutsideTheUnitGiveNil) {
    Unit unit(kvl::idstring("crate"), 1);
    unit.set_id(5);
    declare(R"(<param type="unit"/><param type="object3d"/><param type="body"/><param type="animation_state"/>)");
    // Unit 5 by its numeric id, object 3, body of unit 5 number 2, state 4:
    // none of them exists in a unit without model or bodies.
    uint8_t bytes[16] = {};
    kvl::BitPacker packer(bytes, sizeof bytes);
    packer.write_bits(1, 2);
    packer.write_bits(5 + 1, 16);
    packer.write_bits(3 + 1, 10);
    packer.write_bits(1, 2);
    packer.write_bits(5 + 1, 16);
    packer.write_bits(2 + 1, 10);
    packer.write_bits(4 + 1, 10);
    const std::vector<uint8_t> block(packer.data(), packer.data() + packer.size());
    EXPECT_EQ(rpc_measure_block(parameters(), block.data(), block.size()), block.size());
    decode(block);
    EXPECT_EQ(eval(L, "p1 ~= nil and p2 == nil and p3 == nil and p4 == ''"), "true");

    // The unit itself travels by its id.
    declare(R"(<param type="unit"/>)");
    unit.push(L);
    lua_setglobal(L, "the_unit");
    round_trip("the_unit");
    EXPECT_EQ(eval(L, "p1 == the_unit"), "true");
    run(L, "the_unit = nil p1 = nil");
}

TEST_F(RpcCodecTest, ShortBlocksAreUnpackErrors) {
    declare(R"(<param type="longstring"/>)");
    const std::vector<uint8_t> block = {10, 0, 'a', 'b'};
    EXPECT_THROW(rpc_measure_block(parameters(), block.data(), block.size()), kvl::UnpackError);
}

} // namespace
