#include "network/packet_error.h"
#include "network/packet_factory.h"
#include "network/rpc_declarations.h"
#include "network/rpc_packets.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/text/md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class RpcDeclarationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() /
               ("kvl_rpc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override {
        rpc_wire::set_hash_enabled(false);
        rpc_wire::set_declarations(nullptr);
        kvl::release_all(kvl::deferred_release_list());
        std::filesystem::remove_all(_dir);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = _dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
    RpcDeclarations load(const std::string& text) {
        RpcDeclarations declarations;
        declarations.load_network_xml(write("network.xml", text));
        return declarations;
    }

    std::filesystem::path _dir;
};

TEST_F(RpcDeclarationsTest, HashFromDigestSignExtendsEachByte) {
    struct Case {
        uint8_t digest[4];
        uint32_t hash;
    };
    for (const Case& c : {Case{{0x12, 0x34, 0x56, 0x78}, 0x12345678u}, Case{{0x12, 0x34, 0x56, 0x9A}, 0xFFFFFF9Au},
                          Case{{0x7F, 0x80, 0x00, 0x01}, 0xFF800001u}, Case{{0x01, 0x02, 0x83, 0x04}, 0xFFFF8304u},
                          Case{{0x80, 0x00, 0x00, 0x00}, 0x80000000u}})
        EXPECT_EQ(static_cast<uint32_t>(RpcDeclarations::hash_from_digest(c.digest)), c.hash);
}

TEST_F(RpcDeclarationsTest, HashOfATreeIsTheDigestOfItsWalk) {
    kvl::LogCapture log;
    const RpcDeclarations declarations = load("<network><rpc a=\"1\" b=\"2\"/><config/></network>");
    // The walk: "KVLN", the root, then its last child first.
    kvl::MD5 md5;
    md5.update_string("KVLN");
    for (const char* text : {"network", "config", "rpc", "a", "1", "b", "2"})
        md5.update_string(text);
    const std::string digest = md5.digest();
    EXPECT_EQ(declarations.declaration_hash(),
              RpcDeclarations::hash_from_digest(reinterpret_cast<const uint8_t*>(digest.data())));
    EXPECT_TRUE(log.contains("INF", "[Network] Hash " + std::to_string(declarations.declaration_hash())));
}

TEST_F(RpcDeclarationsTest, OrderAndAttributesChangeTheHashTextDoesNot) {
    const int32_t base = load("<n><rpc><message name=\"a\" x=\"1\" y=\"2\"/></rpc><config/>hello</n>").declaration_hash();
    EXPECT_EQ(load("<n><rpc><message name=\"a\" x=\"1\" y=\"2\"/></rpc><config/>other</n>").declaration_hash(), base);
    EXPECT_NE(load("<n><config/><rpc><message name=\"a\" x=\"1\" y=\"2\"/></rpc>hello</n>").declaration_hash(), base);
    EXPECT_NE(load("<n><rpc><message name=\"a\" y=\"2\" x=\"1\"/></rpc><config/>hello</n>").declaration_hash(), base);
    EXPECT_NE(load("<n><rpc><message name=\"a\" x=\"1\" y=\"3\"/></rpc><config/>hello</n>").declaration_hash(), base);
}

TEST_F(RpcDeclarationsTest, BadFileLeavesNothingDeclared) {
    kvl::LogCapture log;
    RpcDeclarations declarations;
    const std::string path = write("network.xml", "<network><rpc>");
    declarations.load_network_xml(path);
    EXPECT_EQ(declarations.declaration_hash(), -1);
    EXPECT_EQ(declarations.message_count(), 0);
    EXPECT_TRUE(log.contains("ERR", "[Network] Could not parse xml " + path));
    declarations.load_network_xml((_dir / "missing.xml").string());
    EXPECT_EQ(declarations.declaration_hash(), -1);
}

TEST_F(RpcDeclarationsTest, MessagesTablesAndSettings) {
    kvl::LogCapture log;
    const RpcDeclarations d = load(R"(<network>
  <rpc>
    <message name="a" receiver="r" delivery="unreliable" check="client_to_server"/>
    <message name="b" delivery="reliable" check="server_to_client"/>
    <message name="c" delivery="Reliable" check="clientToServer"/>
    <table name="t"><var name="x" type="int" min="0" max="7"/></table>
    <message name="a"/>
    <table name="t"><var name="y" type="bool"/></table>
    <note/>
  </rpc>
  <config client_ping_timeout="42"/>
  <steam><setting name="reliable_send"/><setting name="unreliable_send_nd"/><setting name="bogus"/></steam>
</network>)");
    ASSERT_EQ(d.message_count(), 4);
    EXPECT_EQ(d.message(0).receiver, kvl::idstring("r"));
    EXPECT_EQ(d.message(0).delivery, 0);
    EXPECT_EQ(d.message(0).check, 1);
    EXPECT_EQ(d.message(1).delivery, 1);
    EXPECT_EQ(d.message(1).check, 2);
    // Misspelt words: ordered, no check.
    EXPECT_EQ(d.message(2).delivery, 2);
    EXPECT_EQ(d.message(2).check, 0);
    EXPECT_EQ(d.message(3).delivery, 2);
    EXPECT_EQ(d.message_index(kvl::idstring("a")), 3);
    EXPECT_EQ(d.message_index(kvl::idstring("zz")), -1);
    EXPECT_EQ(d.table_count(), 2);
    EXPECT_EQ(d.table_index(kvl::idstring("t")), 1);
    EXPECT_EQ(d.table(0).vars.at(0).int_packer.bits, 3);
    EXPECT_EQ(d.client_ping_timeout(), 42);
    EXPECT_TRUE(log.contains("INF", "[Network] Changing ping client timeout to : 42"));
    EXPECT_EQ(d.steam_send_type(), unreliable_send_nd);
}

TEST_F(RpcDeclarationsTest, ParameterTypesAndPackers) {
    kvl::LogCapture log;
    const RpcDeclarations d = load(R"(<network><rpc><message name="m">
  <param type="bool"/>
  <param type="int" min="0" max="255"/>
  <param type="int" min="0" max="256"/>
  <param type="int" min="4" max="4"/>
  <param type="int"/>
  <param type="float"/>
  <param type="float" min="0" max="1" step="0.1"/>
  <param type="float" exact="true"/>
  <param type="vector3" step="0"/>
  <param type="float" min="0" max="100000" step="0.00001"/>
  <param type="unit_vector"/>
  <param type="unit_vector" step="0.1"/>
  <param type="rotation"/>
  <param type="rotation" bits="14"/>
  <param type="object3d"/>
  <param type="animation_state"/>
  <param type="unit"/>
  <param type="object3d"/>
  <param type="Bool"/>
  <param type="string"/><param type="longstring"/><param type="body"/><param type="effect"/>
  <param type="physic_effect"/><param type="soundbank"/><param type="cue"/><param type="table"/>
  <param type="xuid"/><param type="xnaddr"/><param type="xsessioninfo"/>
</message></rpc></network>)");
    const auto& p = d.message(0).parameters;
    ASSERT_EQ(p.size(), 30u);
    EXPECT_EQ(p[0].type, RPC_BOOL);
    EXPECT_EQ(p[1].int_packer.bits, 8);
    EXPECT_EQ(p[2].int_packer.bits, 9);
    EXPECT_EQ(p[3].int_packer.bits, 0);
    EXPECT_EQ(p[4].int_packer.bits, 21);
    EXPECT_TRUE(p[5].quantised);
    EXPECT_EQ(p[5].float_packer.count(), 20000000);
    EXPECT_EQ(p[5].float_packer.bits(), 25);
    EXPECT_EQ(p[6].float_packer.count(), 10);
    EXPECT_EQ(p[6].float_packer.bits(), 4);
    EXPECT_FALSE(p[7].quantised);
    EXPECT_EQ(p[8].type, RPC_VECTOR3);
    EXPECT_FALSE(p[8].quantised);
    EXPECT_FALSE(p[9].quantised);
    EXPECT_EQ(p[10].unit_vector_packer.count(), 63);
    EXPECT_EQ(p[10].unit_vector_packer.bits(), 6);
    EXPECT_EQ(p[11].unit_vector_packer.count(), 20);
    EXPECT_EQ(p[11].unit_vector_packer.bits(), 5);
    EXPECT_EQ(p[12].rotation_packer.component.bits(), 8);
    EXPECT_EQ(p[13].rotation_packer.component.count(), 15);
    EXPECT_EQ(p[13].rotation_packer.component.bits(), 4);
    EXPECT_EQ(p[14].type, RPC_OBJECT3D);
    EXPECT_EQ(p[18].type, RPC_UNKNOWN);
    const int32_t codes[] = {6, 7, 9, 12, 13, 17, 18, 14, 16, 19, 20};
    for (size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(p[19 + i].type, codes[i]) << i;

    int object3d_lines = 0;
    for (const auto& line : log.lines())
        if (line.channel == "ERR" && line.text.find("Object3D parameter must take a") != std::string::npos)
            ++object3d_lines;
    EXPECT_EQ(object3d_lines, 1);
    EXPECT_TRUE(log.contains("ERR", "[network.xml] A method which takes an animation_state parameter must take a "
                                    "unit parameter first that specifies which unit to look in."));
    EXPECT_TRUE(log.contains("ERR", "[network.xml] Unknown parameter type Bool"));
}

// Steps whose count no integer holds (a negative step over a long range, a
// range beyond a float's, a unit vector's step of almost nothing) would make
// the packer's count undefined: each is reported and left uncounted.
TEST_F(RpcDeclarationsTest, StepsNoIntegerCountsAreReportedAndLeftUncounted) {
    kvl::LogCapture log;
    const RpcDeclarations d = load(R"(<network><rpc><message name="m">
  <param type="float" name="f" min="0" max="1" step="-1e-30"/>
  <param type="vector3" name="v" min="-3e38" max="3e38" step="1e30"/>
  <param type="unit_vector" name="u" step="1e-30"/>
  <param type="unit_vector" name="w" step="-1e-30" bits="9"/>
  <param type="float" name="g" min="0" max="1" step="0.1"/>
</message></rpc></network>)");
    const auto& p = d.message(0).parameters;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_FALSE(p[0].quantised);
    EXPECT_FALSE(p[1].quantised);
    // The bits' form: 13 bits give 6 a component (63 steps), 9 give 4 (15).
    EXPECT_EQ(p[2].unit_vector_packer.count(), 63);
    EXPECT_EQ(p[2].unit_vector_packer.bits(), 6);
    EXPECT_EQ(p[3].unit_vector_packer.count(), 15);
    EXPECT_EQ(p[3].unit_vector_packer.bits(), 4);
    EXPECT_TRUE(p[4].quantised);
    EXPECT_EQ(p[4].float_packer.count(), 10);
    std::vector<std::string> errors;
    for (const auto& line : log.lines())
        if (line.channel == "ERR")
            errors.push_back(line.text);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "[network.xml] Parameter f: steps of -1e-30 from 0 to 1 cannot be counted; it is sent "
                          "unquantised\n",
                          "[network.xml] Parameter v: steps of 1e+30 from -3e+38 to 3e+38 cannot be counted; it is "
                          "sent unquantised\n",
                          "[network.xml] Parameter u: unit_vector steps of 1e-30 cannot be counted; its bits are "
                          "used\n",
                          "[network.xml] Parameter w: unit_vector steps of -1e-30 cannot be counted; its bits are "
                          "used\n",
                      }));
}

TEST_F(RpcDeclarationsTest, TableCyclesAreRefused) {
    kvl::LogCapture log;
    const RpcDeclarations d = load(R"(<network><rpc>
  <table name="self"><var type="table" name="self"/></table>
  <table name="a"><var type="table" name="b"/><var type="int"/></table>
  <table name="b"><var type="table" name="a"/></table>
  <table name="leaf"><var type="int"/></table>
  <table name="tree"><var type="table" name="leaf"/><var type="table" name="leaf"/></table>
  <message name="m"><param type="table" name="a"/></message>
</rpc></network>)");
    EXPECT_EQ(d.table(0).vars[0].type, RPC_UNKNOWN);
    // The link that closes the cycle is refused; the cycle is then broken.
    EXPECT_EQ(d.table(1).vars[0].type, RPC_UNKNOWN);
    EXPECT_EQ(d.table(1).vars[1].type, RPC_INT);
    EXPECT_EQ(d.table(2).vars[0].type, RPC_TABLE);
    EXPECT_EQ(d.table(4).vars[0].type, RPC_TABLE);
    EXPECT_EQ(d.table(4).vars[1].type, RPC_TABLE);
    EXPECT_EQ(d.message(0).parameters[0].type, RPC_TABLE);
    EXPECT_TRUE(log.contains("ERR", "[network.xml] Table self holds itself through table self"));
}

TEST_F(RpcDeclarationsTest, RemoteCallsCarryTheHashAndAreCheckedAgainstTheMessages) {
    RpcDeclarations d = load("<network><rpc><message name=\"m\"/><message name=\"n\"/></rpc></network>");
    rpc_wire::set_declarations(&d);
    rpc_wire::set_hash_enabled(true);
    Packet* call = make_packet<RPCOrderedPacket>(1, std::vector<uint8_t>{});
    EXPECT_EQ(call->kind(), 106);
    const uint32_t h = static_cast<uint32_t>(d.declaration_hash());
    const std::vector<uint8_t> expected = {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24), 0x01};
    ASSERT_EQ(call->packed_size(), 5);
    EXPECT_EQ(std::vector<uint8_t>(call->packed_bytes(), call->packed_bytes() + 5), expected);

    auto* back = static_cast<RPCParentPacket*>(PacketFactory::make(106));
    kvl::ByteUnpacker unpacker(expected.data(), expected.size());
    back->unpack(unpacker, nullptr);
    EXPECT_EQ(back->message_index(), 1);
    EXPECT_EQ(back->declaration_hash(), d.declaration_hash());

    const std::vector<uint8_t> beyond = {0, 0, 0, 0, 0x02};
    kvl::ByteUnpacker beyond_unpacker(beyond.data(), beyond.size());
    try {
        PacketFactory::make(104)->unpack(beyond_unpacker, nullptr);
        FAIL();
    } catch (const PacketError& error) {
        EXPECT_EQ(error.text(), "RPC message index out of range");
    }
}

} // namespace
