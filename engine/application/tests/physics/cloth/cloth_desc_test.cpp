// Cloth descriptions: keys and flags as a "cloth" element gives them, the
// groups' colours, the generated patch and the modelled mesh, and the
// meshes that are refused.
#include "cloth_fixture.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

namespace {

using cloth_test::ClothFixture;
using cloth_test::ClothMesh;

class ClothDescTest : public ClothFixture {};

TEST_F(ClothDescTest, KeysSetTheirFlagsByPresenceAndFlagKeysOnlyByTrue) {
    const NxU32 plain = NX_CLF_GRAVITY;
    struct Case {
        const char* key;
        const char* value;
        NxU32 flags;
    } const cases[] = {
        {"bending_stiffness", "1.0", plain | NX_CLF_BENDING},
        {"collision_response", "0.2", plain | NX_CLF_COLLISION_TWOWAY},
        {"damping", "0", plain | NX_CLF_DAMPING},
        {"pressure", "abc", plain | NX_CLF_PRESSURE},
        {"tear_factor", "2", plain | NX_CLF_TEARABLE},
        {"density", "3", plain},
        {"no_collision", "true", plain | NX_CLF_DISABLE_COLLISION},
        {"no_collision", "yes", plain},
        {"self_collision", "true", plain | NX_CLF_SELFCOLLISION},
        {"orthogonal_bending", "true", plain | NX_CLF_BENDING_ORTHO},
        {"triangle_collision", "true", plain | NX_CLF_TRIANGLE_COLLISION},
        {"com_damping", "true", plain | NX_CLF_COMDAMPING},
        {"gravity", "false", 0},
        {"gravity", "no", 0},
        {"gravity", "true", plain},
        {"software", "true", plain},
        {"software", "yes", plain},
    };
    for (const Case& c : cases) {
        ClothDesc& d = desc(cloth_node({{c.key, c.value}}));
        EXPECT_EQ(d.nx().flags, c.flags) << c.key << "=" << c.value;
    }
    // Without the key gravity stays on.
    EXPECT_EQ(desc(cloth_node({})).nx().flags, plain);
}

TEST_F(ClothDescTest, NumbersAreScaledIntoMetres) {
    ClothDesc& d = desc(cloth_node({{"thickness", "2"},
                                    {"sleep_velocity", "50"},
                                    {"external_acceleration", "0 100 -980"},
                                    {"solver_iterations", "5"},
                                    {"friction", "0.25"},
                                    {"name", "flag"},
                                    {"wind_coefficient", "3"},
                                    {"scale_bounds", "100"}}));
    EXPECT_FLOAT_EQ(d.nx().thickness, 0.02f);
    EXPECT_FLOAT_EQ(d.nx().sleepLinearVelocity, 0.5f);
    EXPECT_FLOAT_EQ(d.nx().externalAcceleration.y, 1.0f);
    EXPECT_FLOAT_EQ(d.nx().externalAcceleration.z, -9.8f);
    EXPECT_EQ(d.nx().solverIterations, 5u);
    EXPECT_FLOAT_EQ(d.nx().friction, 0.25f);
    EXPECT_STREQ(d.nx().name, "flag");
    EXPECT_FLOAT_EQ(d._wind_coefficient, 3.0f);
    EXPECT_FLOAT_EQ(d._scale_bounds, 100.0f);
    // The defaults of what was not given.
    ClothDesc& plain = desc(cloth_node({}));
    EXPECT_FLOAT_EQ(plain.nx().thickness, 0.01f);
    EXPECT_EQ(plain.nx().solverIterations, 1u);
    EXPECT_FLOAT_EQ(plain._scale_bounds, 2.0f);
    EXPECT_FLOAT_EQ(plain.nx().sleepLinearVelocity, -1.0f);
    // A number that is not finite keeps the default, with a line.
    log.clear();
    ClothDesc& bad = desc(cloth_node({{"thickness", "inf"}, {"solver_iterations", "0"}}));
    EXPECT_FLOAT_EQ(bad.nx().thickness, 0.01f);
    EXPECT_EQ(bad.nx().solverIterations, 1u);
    EXPECT_TRUE(log.contains("ERR", "thickness"));
    EXPECT_TRUE(log.contains("ERR", "solver_iterations"));
}

TEST_F(ClothDescTest, GroupsMaskFollowsExplicitCollisions) {
    for (const auto& [value, bits0, bits2] : {std::tuple{"true", 0x80u, 0u}, std::tuple{"false", 0x81u, 1u}}) {
        ClothDesc& d = desc(cloth_node({{"only_explicit_collisions", value}}));
        EXPECT_EQ(d.nx().groupsMask.bits0, bits0) << value;
        EXPECT_EQ(d.nx().groupsMask.bits1, 0u);
        EXPECT_EQ(d.nx().groupsMask.bits2, bits2) << value;
        EXPECT_EQ(d.nx().groupsMask.bits3, 0u);
        EXPECT_EQ(d.nx().collisionGroup, 0);
    }
}

TEST_F(ClothDescTest, GroupColoursAreTruncatedAndAttachmentsNameEarlierGroups) {
    kvl::Node node = cloth_node({});
    const auto group = [&](const char* name, const char* color) {
        kvl::Node& child = node.make_child(kvl::idstring("vertex_group"));
        child.set_parameter(kvl::idstring("name"), name);
        child.set_parameter(kvl::idstring("color"), color);
    };
    const auto attach = [&](std::initializer_list<std::pair<const char*, const char*>> parameters) {
        kvl::Node& child = node.make_child(kvl::idstring("attach"));
        for (const auto& [key, value] : parameters)
            child.set_parameter(kvl::idstring(key), value);
    };
    attach({{"group", "top"}, {"body", "pole"}});
    group("top", "255 128 0");
    group("edge", "1.9 0 0");
    attach({{"group", "edge"}, {"two_way", "true"}, {"tearable", "yes"}});
    attach({{"vertex", "7"}, {"transform", "true"}});
    ClothDesc& d = desc(node);
    ASSERT_EQ(d.vertex_groups().size(), 2u);
    EXPECT_EQ(d.vertex_groups()[0].color, 0xFFFF8000u);
    EXPECT_EQ(d.vertex_groups()[1].color, 0xFF010000u);
    ASSERT_EQ(d.attachments().size(), 3u);
    // Declared after the attachment: not found.
    EXPECT_EQ(d.attachments()[0].group, -1);
    EXPECT_EQ(d.attachments()[0].body, kvl::idstring("pole"));
    EXPECT_EQ(d.attachments()[1].group, 1);
    EXPECT_TRUE(d.attachments()[1].two_way);
    EXPECT_FALSE(d.attachments()[1].tearable);
    EXPECT_EQ(d.attachments()[2].vertex, 7);
    EXPECT_TRUE(d.attachments()[2].transform);
}

TEST_F(ClothDescTest, WithoutMeshOrObjectAHundredByHundredPatchOfTen) {
    ClothDesc& d = desc(cloth_node({}));
    EXPECT_TRUE(d._object.empty());
    // 1 + 100 / 10 cells each way: 12 by 12 vertices, 11 by 11 cells.
    EXPECT_EQ(d.vertices().size(), 144u);
    EXPECT_EQ(d.indices().size(), 11u * 11u * 6u);
    EXPECT_NE(d.mesh(), nullptr);
    EXPECT_FLOAT_EQ(d.vertices().back().x, 1.1f);
    EXPECT_FLOAT_EQ(d.vertices().back().z, 1.1f);
}

TEST_F(ClothDescTest, PatchCellsAndTheirDiagonals) {
    ClothDesc& d = desc(cloth_node({{"width", "100"}, {"height", "50"}, {"distance", "10"}, {"offset", "5 20 -10"},
                                    {"object", "sheet"}}));
    EXPECT_EQ(d._object, kvl::idstring("sheet"));
    EXPECT_EQ(d.vertices().size(), 84u);
    EXPECT_EQ(d.indices().size(), 132u * 3u);
    // Vertex (j, i) = j + 12 i at (5 + 10 j, 20, -10 + 10 i) cm.
    const kvl::Vector3& v = d.vertices()[3 + 12 * 2];
    EXPECT_FLOAT_EQ(v.x, 0.35f);
    EXPECT_FLOAT_EQ(v.y, 0.2f);
    EXPECT_FLOAT_EQ(v.z, 0.1f);
    // The first cell split along a-d, its right neighbour along b-c.
    const std::vector<uint16_t> first(d.indices().begin(), d.indices().begin() + 12);
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 12, 13, 0, 13, 1, 1, 13, 2, 2, 13, 14}));
    // 95 wide: 10 cells, 11 vertices a row.
    ClothDesc& narrow = desc(cloth_node({{"width", "95"}, {"height", "10"}, {"distance", "10"}}));
    EXPECT_EQ(narrow.vertices().size(), 11u * 3u);
    // No spacing: no mesh, a line.
    log.clear();
    ClothDesc& flat = desc(cloth_node({{"distance", "0"}}));
    EXPECT_EQ(flat.mesh(), nullptr);
    EXPECT_TRUE(flat.vertices().empty());
    EXPECT_TRUE(log.contains("ERR", "test.xml"));
}

TEST_F(ClothDescTest, AModelledMeshIsOffsetAndSortsTaggedVerticesIntoGroups) {
    ClothMesh sail = cloth_test::square_mesh("sail", 2, 100.0f);
    sail.tags = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 1, 2, 3, 4, 5, 0xFF00FF00};
    load({sail});
    kvl::Node node = cloth_node({{"mesh", "sail"}, {"offset", "0 0 100"}});
    for (const auto& [name, color] : {std::pair{"red", "255 0 0"}, std::pair{"green", "0 255 0"},
                                      std::pair{"red_again", "255 0 0"}, std::pair{"none", "9 9 9"}}) {
        kvl::Node& child = node.make_child(kvl::idstring("vertex_group"));
        child.set_parameter(kvl::idstring("name"), name);
        child.set_parameter(kvl::idstring("color"), color);
    }
    ClothDesc& d = desc(node);
    EXPECT_EQ(d._object, kvl::idstring("sail"));
    ASSERT_EQ(d.vertices().size(), sail.positions.size());
    for (size_t i = 0; i < sail.positions.size(); ++i) {
        EXPECT_FLOAT_EQ(d.vertices()[i].x, sail.positions[i].x * 0.01f) << i;
        EXPECT_FLOAT_EQ(d.vertices()[i].z, sail.positions[i].z * 0.01f + 1.0f) << i;
    }
    EXPECT_EQ(d.indices(), sail.indices);
    EXPECT_NE(d.mesh(), nullptr);
    EXPECT_EQ(d.group_vertices(kvl::idstring("red")), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(d.group_vertices(kvl::idstring("red_again")), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(d.group_vertices(kvl::idstring("green")), (std::vector<uint32_t>{2, 8}));
    EXPECT_TRUE(d.group_vertices(kvl::idstring("none")).empty());
    EXPECT_TRUE(d.group_vertices(kvl::idstring("unknown")).empty());
}

TEST_F(ClothDescTest, UnusableMeshesAreRefusedWithALineNamingThem) {
    ClothMesh past = cloth_test::square_mesh("past_end", 1, 10.0f);
    past.indices.back() = 4;
    ClothMesh bare = cloth_test::square_mesh("bare", 1, 10.0f);
    bare.materials = 0;
    ClothMesh huge;
    huge.name = "huge";
    for (int i = 0; i < 65537; ++i)
        huge.positions.push_back({static_cast<float>(i % 256), 0.0f, static_cast<float>(i / 256)});
    huge.indices = {0, 1, 256};
    load({past, bare, huge});
    for (const char* name : {"past_end", "bare", "huge"}) {
        log.clear();
        ClothDesc& d = desc(cloth_node({{"mesh", name}}));
        EXPECT_EQ(d.mesh(), nullptr) << name;
        EXPECT_TRUE(log.contains("ERR", name)) << name;
    }
    // A name the model file does not hold.
    try {
        desc(cloth_node({{"mesh", "missing"}}));
        ADD_FAILURE() << "no throw";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Could not find cloth mesh missing"), std::string::npos);
    }
}

} // namespace
