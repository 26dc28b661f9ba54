// Cloths on Bullet: switching simulation on and off, freezing and waking
// through the queue, the description's attachments, hanging cloths, the
// simulation region, bounds, wind and the producers that draw them.
#include "cloth_fixture.h"

#include "application/utility_script_classes.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "physics/wind.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"

#include "korvelx/render/render_state_freezer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using cloth_test::ClothFixture;
using cloth_test::ClothMesh;
using ps3_name_collision::Cloth;

// A patch asked 40 cm square in 10 cm cells standing in the x-z plane: one
// cell more each way, so 6 by 6 vertices over 50 cm, the top row 30 to 35 at
// z = 50.
kvl::Node hanging_patch(std::initializer_list<std::pair<const char*, const char*>> parameters = {}) {
    kvl::Node node;
    node.set_name(kvl::idstring("cloth"));
    node.set_parameter(kvl::idstring("object"), "pole");
    node.set_parameter(kvl::idstring("width"), "40");
    node.set_parameter(kvl::idstring("height"), "40");
    node.set_parameter(kvl::idstring("distance"), "10");
    for (const auto& [key, value] : parameters)
        node.set_parameter(kvl::idstring(key), value);
    return node;
}

void attach(kvl::Node& node, std::initializer_list<std::pair<const char*, const char*>> parameters) {
    kvl::Node& child = node.make_child(kvl::idstring("attach"));
    for (const auto& [key, value] : parameters)
        child.set_parameter(kvl::idstring(key), value);
}

class ClothTest : public ClothFixture {
protected:
    ClothTest() {
        // The source: a small model 5 m up, one material.
        ClothMesh pole = cloth_test::square_mesh("pole", 1, 10.0f);
        pole.position = {0, 0, 500};
        pole.uv0 = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        load({pole});
        PhysicsQueue::instance().set_immediate(true);
    }
    ~ClothTest() override { PhysicsQueue::instance().set_immediate(true); }
    // The rest position of a vertex in the world, cm.
    static kvl::Vector3 rest(const ClothDesc& d, uint32_t vertex) {
        return d.vertices()[vertex] * 100.0f + kvl::Vector3(0, 0, 500);
    }
    static kvl::Vector3 at(const Cloth& cloth, uint32_t vertex) {
        return cloth.buffers().vertices[vertex].position * 100.0f;
    }
    static float gap(const kvl::Vector3& a, const kvl::Vector3& b) { return (a - b).length(); }
};

TEST_F(ClothTest, FreezingTwiceQueuesOneChangeAndAThawKeepsTheModelAwake) {
    SceneModelLoader::DynamicObjectData data("flag.xml");
    SceneModel scene_model(nullptr, &data, kvl::idstring("flag"));
    ClothDesc& d = desc(hanging_patch());
    cloths.push_back(std::make_unique<Cloth>(stack.scene.get(), d, model("pole"), &scene_model, 1000.0f));
    Cloth& c = *cloths.back();
    c.enable();
    // A new cloth starts static.
    ASSERT_TRUE(c.has_cloth());
    EXPECT_TRUE(c.is_static());
    PhysicsQueue& queue = PhysicsQueue::instance();
    queue.set_immediate(false);
    c.wake();
    c.wake();
    EXPECT_EQ(queue.num_items(), 1u);
    EXPECT_FALSE(c.freeze_simulation());
    EXPECT_TRUE(c.freeze_simulation());
    EXPECT_EQ(queue.num_items(), 2u);
    queue.run();
    queue.set_immediate(true);
    EXPECT_TRUE(c.is_static());
    // A thaw keeps the model awake for ten frames.
    c.wake();
    EXPECT_FALSE(c.is_static());
    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_TRUE(scene_model.needs_update()) << frame;
        scene_model.finish_update();
    }
    c.freeze_simulation();
    EXPECT_FALSE(scene_model.needs_update()) << scene_model.update_reason();
    cloths.clear();
}

TEST_F(ClothTest, OnTwiceMakesOneClothAndOffAndOnAppliesTheAttachmentsAgain) {
    kvl::Node node = hanging_patch();
    attach(node, {{"vertex", "30"}});
    // A body the model does not have: skipped, and the walk goes on.
    attach(node, {{"vertex", "34"}, {"body", "nobody"}});
    attach(node, {{"vertex", "32"}});
    // The whole cloth on a missing body ends the walk.
    attach(node, {{"body", "missing"}});
    attach(node, {{"vertex", "35"}});
    ClothDesc& d = desc(node);
    Cloth& c = cloth(d, "pole");
    ClothManagerTovo& manager = *ClothManagerTovo::instance();
    for (int round = 0; round < 2; ++round) {
        c.enable();
        c.enable();
        EXPECT_EQ(stack.scene->scene()->getNbCloths(), 1u);
        EXPECT_EQ(std::count(manager.cloths().begin(), manager.cloths().end(), &c), 1);
        c.wake();
        frames(60);
        for (uint32_t held : {30u, 32u})
            EXPECT_LT(gap(at(c, held), rest(d, held)), 0.01f) << round << " " << held;
        for (uint32_t free : {34u, 35u})
            EXPECT_GT(gap(at(c, free), rest(d, free)), 5.0f) << round << " " << free;
        c.set_enabled(false);
        EXPECT_EQ(stack.scene->scene()->getNbCloths(), 0u);
        EXPECT_EQ(c.buffers().vertex_count, 0u);
        EXPECT_EQ(c.buffers().index_count, 0u);
        EXPECT_EQ(std::count(manager.cloths().begin(), manager.cloths().end(), &c), 0);
    }
}

TEST_F(ClothTest, IterationsAreScaledByTheMultiplierAndRounded) {
    struct Case {
        float multiplier;
        NxU32 iterations;
    } const cases[] = {{1.0f, 5}, {0.5f, 3}, {0.1f, 1}, {2.0f, 10}, {0.0f, 1}};
    ClothDesc& d = desc(hanging_patch({{"solver_iterations", "5"}}));
    Cloth& c = cloth(d, "pole");
    for (const Case& each : cases) {
        stack.settings->set_tweak(kvl::idstring(""), kvl::idstring("cloth_iterations_multiplier"), 0, each.multiplier);
        c.enable();
        EXPECT_EQ(c.nx_cloth()->getSolverIterations(), each.iterations) << each.multiplier;
        c.set_enabled(false);
    }
}

TEST_F(ClothTest, APatchAndAMeshSagBetweenTheirAttachedCorners) {
    // The mesh: 4 by 4 cells of 10 cm, its top corners tagged for the group.
    ClothMesh sail = cloth_test::square_mesh("sail", 4, 40.0f);
    sail.position = {0, 0, 500};
    sail.tags.assign(sail.positions.size(), 0xFF000000u);
    sail.tags[20] = sail.tags[24] = 0xFFFFFFFFu;
    ClothMesh pole = cloth_test::square_mesh("pole", 1, 10.0f);
    pole.position = {0, 0, 500};
    load({sail, pole});
    kvl::Node mesh_node = cloth_node({{"mesh", "sail"}, {"bending_stiffness", "0.5"}});
    kvl::Node& group = mesh_node.make_child(kvl::idstring("vertex_group"));
    group.set_parameter(kvl::idstring("name"), "top");
    group.set_parameter(kvl::idstring("color"), "255 255 255");
    attach(mesh_node, {{"group", "top"}});
    ClothDesc& mesh_desc = desc(mesh_node);
    ASSERT_EQ(mesh_desc.group_vertices(kvl::idstring("top")), (std::vector<uint32_t>{20, 24}));
    Cloth& mesh_cloth = cloth(mesh_desc, "sail");

    kvl::Node patch_node = hanging_patch();
    attach(patch_node, {{"vertex", "30"}});
    attach(patch_node, {{"vertex", "35"}});
    ClothDesc& patch_desc = desc(patch_node);
    Cloth& patch_cloth = cloth(patch_desc, "pole");
    for (Cloth* each : {&mesh_cloth, &patch_cloth}) {
        each->enable();
        each->wake();
    }
    frames(120);
    struct Hang {
        Cloth* cloth;
        ClothDesc* desc;
        uint32_t left, right, middle;
    } const hangs[] = {{&mesh_cloth, &mesh_desc, 20, 24, 22}, {&patch_cloth, &patch_desc, 30, 35, 32}};
    for (const Hang& h : hangs) {
        for (uint32_t held : {h.left, h.right})
            EXPECT_LT(gap(at(*h.cloth, held), rest(*h.desc, held)), 0.01f) << held;
        // The free top edge sags between the corners ...
        EXPECT_LT(at(*h.cloth, h.middle).z, h.desc->vertices()[h.middle].z * 100.0f + 500.0f - 1.0f) << h.middle;
        // ... but the cloth holds together: nothing further from a held
        // corner than the cloth's diagonal, with a fifth for stretch.
        for (uint32_t i = 0; i < h.cloth->buffers().vertex_count; ++i) {
            const kvl::Vector3 p = at(*h.cloth, i);
            ASSERT_TRUE(kvl::nice(p)) << i;
            EXPECT_LT(std::min(gap(p, rest(*h.desc, h.left)), gap(p, rest(*h.desc, h.right))),
                      std::sqrt(2.0f) * 50.0f * 1.2f)
                << i;
        }
    }
}

TEST_F(ClothTest, TheSimulationRegionFollowsTheScaleOfTheSourcesExtent) {
    // The source reaches 10 cm from its origin.
    ClothDesc& wide = desc(hanging_patch({{"scale_bounds", "100"}}));
    EXPECT_FLOAT_EQ(wide.place_valid_bounds(model("pole")), 1000.0f);
    EXPECT_FALSE(wide.nx().flags & NX_CLF_VALIDBOUNDS);
    ClothDesc& tight = desc(hanging_patch());
    EXPECT_FLOAT_EQ(tight.place_valid_bounds(model("pole")), 20.0f);
    EXPECT_TRUE(tight.nx().flags & NX_CLF_VALIDBOUNDS);
    EXPECT_FLOAT_EQ(tight.nx().validBounds.min.z, 4.8f);
    EXPECT_FLOAT_EQ(tight.nx().validBounds.max.x, 0.2f);
    // The cloth's frame update sends the region around the source.
    Cloth& c = cloth(tight, "pole", 20.0f);
    c.enable();
    c.wake();
    frames(1);
    NxBounds3 valid;
    c.nx_cloth()->getValidBounds(valid);
    EXPECT_FLOAT_EQ(valid.min.z, 4.8f);
    EXPECT_FLOAT_EQ(valid.max.z, 5.2f);
    // The patch reaches 50 cm up: its upper rows are held where they are.
    frames(60);
    EXPECT_NEAR(at(c, 35).z, 550.0f, 0.01f);
    EXPECT_LT(at(c, 0).z, 499.0f);
}

TEST_F(ClothTest, BoundsComeFromTheSimulationOrAreATwentyCentimetreCube) {
    ClothMesh pole = cloth_test::square_mesh("pole", 1, 10.0f);
    pole.position = {0, 0, 500};
    ClothMesh dot;
    dot.name = "dot";
    dot.positions = {{5, 0, 5}, {5, 0, 5}, {5, 0, 5}};
    dot.indices = {0, 1, 2};
    dot.position = {100, 0, 0};
    load({pole, dot});
    ClothDesc& d = desc(hanging_patch());
    Cloth& c = cloth(d, "pole");
    // Before simulation: the empty box it starts with.
    EXPECT_GT(c.min().x, c.max().x);
    c.enable();
    EXPECT_NEAR(c.min().x, 0.0f, 1e-3f);
    EXPECT_NEAR(c.max().x, 50.0f, 1e-3f);
    EXPECT_NEAR(c.max().z, 550.0f, 1e-3f);
    EXPECT_NEAR(c.center().z, 525.0f, 1e-3f);

    // A cloth of one point has no extent: the cube around its position.
    ClothDesc& point = desc(cloth_node({{"mesh", "dot"}}));
    ASSERT_NE(point.mesh(), nullptr);
    Cloth& small = cloth(point, "dot");
    small.enable();
    ASSERT_TRUE(small.has_cloth());
    EXPECT_FLOAT_EQ(small.min().x, 90.0f);
    EXPECT_FLOAT_EQ(small.max().x, 110.0f);
    EXPECT_FLOAT_EQ(small.max().z, 10.0f);
}

TEST_F(ClothTest, WithTheWindOffOnlyTheScriptsAccelerationReachesTheCloth) {
    ClothDesc& d = desc(hanging_patch({{"external_acceleration", "0 0 500"}}));
    Cloth& c = cloth(d, "pole");
    c.enable();
    Wind::instance()->set_enabled(false);
    EXPECT_FLOAT_EQ(c.nx_cloth()->getExternalAcceleration().z, 5.0f);
    c.apply_controllers();
    EXPECT_EQ(c.nx_cloth()->getExternalAcceleration().x, 0.0f);
    EXPECT_EQ(c.nx_cloth()->getExternalAcceleration().z, 0.0f);
    c.set_external_acceleration({0, 200, 0});
    c.apply_controllers();
    EXPECT_FLOAT_EQ(c.nx_cloth()->getExternalAcceleration().y, 2.0f);
}

TEST_F(ClothTest, CommandsIgnoreVerticesOutsideTheClothAndNeedASimulation) {
    ClothDesc& d = desc(hanging_patch());
    Cloth& c = cloth(d, "pole");
    PhysicsQueue& queue = PhysicsQueue::instance();
    queue.set_immediate(false);
    // Nothing is queued without the physics cloth.
    c.attach_vertex_to_position(0, {});
    c.add_velocity_change_at_vertex(0, {0, 0, 100});
    c.attach_to_colliding_bodies(true, false);
    c.detach_vertex(0);
    EXPECT_EQ(queue.num_items(), 0u);
    queue.set_immediate(true);
    c.enable();
    queue.set_immediate(false);
    for (int32_t outside : {-1, 36, 1 << 20}) {
        c.attach_vertex_to_position(outside, {});
        c.attach_vertex(outside);
        c.detach_vertex(outside);
        c.add_velocity_change_at_vertex(outside, {0, 0, 100});
        c.tear_vertex(outside, {0, 0, 1});
    }
    EXPECT_EQ(queue.num_items(), 0u);
    // A group the description does not hold does nothing.
    c.attach_group(kvl::idstring("none"));
    EXPECT_EQ(queue.num_items(), 0u);
    c.attach_vertex(35);
    c.add_velocity_change_at_vertex(0, {0, 0, 100});
    EXPECT_EQ(queue.num_items(), 2u);
    queue.run();
    queue.set_immediate(true);
}

TEST_F(ClothTest, ProducersDescribeTheSimulatedMeshInTheClothsFrame) {
    ClothDesc& d = desc(hanging_patch());
    Cloth& c = cloth(d, "pole");
    kvl::Model& drawn = c;
    ASSERT_EQ(drawn.atoms().size(), 1u);
    ASSERT_EQ(drawn.atoms().front().geometry.size(), 2u);
    kvl::GeometryProducer& vertices = *drawn.atoms().front().geometry[0];
    kvl::GeometryProducer& extra = *drawn.atoms().front().geometry[1];
    kvl::IndexProducer& indices = *drawn.atoms().front().indices;
    EXPECT_EQ(vertices.update_kind(), kvl::UPDATE_REFRESHED);
    EXPECT_EQ(indices.update_kind(), kvl::UPDATE_REFRESHED);
    kvl::ChannelList channels;
    uint32_t count = 99;
    // Disabled: nothing to draw.
    vertices.describe(channels, count);
    EXPECT_EQ(count, 0u);
    uint32_t kind = 0;
    indices.describe(kind, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(kind, kvl::TRIANGLE_LIST);

    c.enable();
    vertices.describe(channels, count);
    ASSERT_EQ(count, 36u);
    EXPECT_EQ(channels, (kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}}));
    std::vector<float> out(36 * 6, -1.0f);
    vertices.produce(out.data(), 0, 36);
    // 24 bytes a vertex: vertex (j, i) at (10 j, 0, 10 i) in the cloth's frame.
    EXPECT_NEAR(out[(3 + 6 * 2) * 6 + 0], 30.0f, 1e-3f);
    EXPECT_NEAR(out[(3 + 6 * 2) * 6 + 2], 20.0f, 1e-3f);
    indices.describe(kind, count);
    EXPECT_EQ(count, 25u * 6u);
    std::vector<uint16_t> produced(count);
    indices.produce(produced.data(), 0, count);
    EXPECT_EQ(produced, d.indices());

    // The source's texture coordinates by parent: vertex 2 takes those of
    // the source's vertex 3 when its parent says so.
    extra.describe(channels, count);
    EXPECT_EQ(channels, (kvl::ChannelList{{kvl::CT_FLOAT2, kvl::CK_UV0}}));
    static_cast<uint32_t*>(c.mesh_data().parentIndicesBegin)[2] = 3;
    std::vector<float> uvs(4 * 2, -1.0f);
    extra.produce(uvs.data(), 0, 4);
    EXPECT_EQ(uvs, (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 1}));

    c.set_enabled(false);
    vertices.describe(channels, count);
    EXPECT_EQ(count, 0u);
    indices.describe(kind, count);
    EXPECT_EQ(count, 0u);
}

TEST_F(ClothTest, ASourceWithOnlyTheSecondCoordinatesGivesEightBytes) {
    ClothMesh second = cloth_test::square_mesh("second", 1, 10.0f);
    second.uv1 = {{0.5f, 0.25f}, {1, 0}, {0, 1}, {1, 1}};
    ClothMesh none = cloth_test::square_mesh("none", 1, 10.0f);
    load({second, none});
    Cloth& c = cloth(desc(cloth_node({{"mesh", "second"}})), "second");
    c.enable();
    kvl::GeometryProducer& extra = *static_cast<kvl::Model&>(c).atoms().front().geometry.at(1);
    kvl::ChannelList channels;
    uint32_t count = 0;
    extra.describe(channels, count);
    EXPECT_EQ(channels, (kvl::ChannelList{{kvl::CT_FLOAT2, kvl::CK_UV1}}));
    std::vector<float> uvs(2 * 2, -1.0f);
    extra.produce(uvs.data(), 0, 1);
    EXPECT_EQ(uvs, (std::vector<float>{0.5f, 0.25f, -1, -1}));
    // Without coordinates the vertices are the only stream.
    Cloth& bare = cloth(desc(cloth_node({{"mesh", "none"}})), "none");
    EXPECT_EQ(static_cast<kvl::Model&>(bare).atoms().front().geometry.size(), 1u);
}

TEST_F(ClothTest, UnderThreadedRenderingTheProducersReadTheFrozenCopy) {
    kvl::RenderStateFreezer freezer(true);
    ClothDesc& d = desc(hanging_patch());
    Cloth& c = cloth(d, "pole");
    c.enable();
    c.wake();
    kvl::GeometryProducer& vertices = *static_cast<kvl::Model&>(c).atoms().front().geometry[0];
    kvl::ChannelList channels;
    uint32_t count = 0;
    // Simulated but not frozen: the render side has nothing yet.
    vertices.describe(channels, count);
    EXPECT_EQ(count, 0u);
    frames(10);
    freezer.freeze(false);
    vertices.describe(channels, count);
    ASSERT_EQ(count, 36u);
    std::vector<float> frozen(36 * 6), later(36 * 6);
    vertices.produce(frozen.data(), 0, 36);
    const float frozen_z = c.buffers().vertices[0].position.z;
    frames(10);
    ASSERT_NE(c.buffers().vertices[0].position.z, frozen_z);
    vertices.produce(later.data(), 0, 36);
    EXPECT_EQ(frozen, later);
    freezer.freeze(false);
    vertices.produce(later.data(), 0, 36);
    EXPECT_NE(frozen, later);
    cloths.clear();
}

} // namespace
