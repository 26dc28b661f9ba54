// The culling octree: where entries land, when nodes split, and that a
// query through the tree sees what the flat sets saw.
#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "culling/culling_octree.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using culling_manager::Group;

class CullingOctreeTest : public ::testing::Test {
protected:
    kvl::RenderStateFreezer freezer{false};
    CullingManager manager;
    std::vector<std::unique_ptr<kvl::Model>> models;
    std::vector<std::unique_ptr<Group>> groups;
    std::unique_ptr<CullingOctree> octree = std::make_unique<CullingOctree>(manager);

    void TearDown() override {
        octree.reset();
        groups.clear();
    }

    // A unit's group: one model, a box of half size 10 around the place.
    Group* unit_group(const kvl::Vector3& at, float half = 10.0f) {
        auto model = std::make_unique<kvl::Model>();
        kvl::BoundingVolume bv;
        bv.min = {-half, -half, -half};
        bv.max = {half, half, half};
        bv.radius = half * 1.7321f;
        bv.flags = 6;
        model->set_bounding_volume(bv);
        model->set_world_transform(kvl::Matrix4::from_rotation_position(kvl::GQuat(), at));
        model->update_world_transform();
        groups.emplace_back(manager.create_group(nullptr, 1, true, nullptr, nullptr));
        groups.back()->add_object(model.get());
        models.push_back(std::move(model));
        return groups.back().get();
    }
    // n groups spread evenly along x over the length, on the axis.
    void row(size_t n, float length) {
        for (size_t i = 0; i < n; ++i)
            octree->add_group(unit_group({length * static_cast<float>(i) / static_cast<float>(n - 1), 0, 0}));
    }
};

TEST_F(CullingOctreeTest, LeafOrSplitByCountAndDiagonal) {
    struct Case {
        const char* name;
        size_t entries;
        float length; // of the row of centres; the boxes add 20
        bool split;
    };
    const Case cases[] = {
        {"100 entries in a huge box", 100, 100000.0f, false},
        {"101 entries within a 6000 diagonal", 101, 5979.0f, false},
        {"101 entries beyond a 6000 diagonal", 101, 5990.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row(c.entries, c.length);
        octree->build_tree();
        CullingOctree::Node* root = octree->root();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(octree->entries().empty());
        ASSERT_NE(root->group(), nullptr);
        // The root's group sits in the default set.
        EXPECT_EQ(root->group()->set(), &manager.default_set());
        EXPECT_EQ(root->child(0) != nullptr, c.split);
        if (!c.split) {
            EXPECT_EQ(root->entries().size(), c.entries);
            for (const CullingOctree::Entry& entry : root->entries())
                EXPECT_EQ(entry.group->set(), &root->nested_set());
        } else {
            EXPECT_TRUE(root->entries().empty());
            // The row lies on y = z = 0, a face shared by four octants, so
            // that every child takes entries, each filed under the root.
            size_t placed = 0;
            for (size_t i = 0; i < 8; ++i) {
                CullingOctree::Node* child = root->child(i);
                ASSERT_NE(child->group(), nullptr) << i;
                EXPECT_EQ(child->group()->set(), &root->nested_set()) << i;
                placed += child->entries().size();
            }
            EXPECT_GT(placed, c.entries);
        }
        octree->clear();
        groups.clear();
        models.clear();
    }
}

TEST_F(CullingOctreeTest, ACentreOnASharedFaceEndsInTheLastChildThatTookIt) {
    // 150 entries around a box from -5000 to 5000 on each axis; one sits on
    // the x = 0 face between the lower and upper x halves.
    std::mt19937 random(104);
    std::uniform_real_distribution<float> spread(-4900.0f, 4900.0f);
    for (int i = 0; i < 150; ++i)
        octree->add_group(unit_group({spread(random), spread(random), spread(random)}));
    octree->add_group(unit_group({-5000, -5000, -5000}));
    octree->add_group(unit_group({5000, 5000, 5000}));
    Group* on_face = unit_group({0, -2500, -2500});
    octree->add_group(on_face);
    octree->build_tree();
    CullingOctree::Node* root = octree->root();
    ASSERT_NE(root->child(0), nullptr);
    // Children 0 (lower x) and 1 (upper x) of the lower y and z halves both
    // took it; child 1 is built later.
    const auto took = [&](size_t i) {
        const auto& entries = root->child(i)->entries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const CullingOctree::Entry& e) { return e.group == on_face; });
    };
    ASSERT_TRUE(took(0));
    ASSERT_TRUE(took(1));
    EXPECT_EQ(on_face->set(), &root->child(1)->nested_set());
}

TEST_F(CullingOctreeTest, AnEmptyGroupBoxHasItsCentreAtTheOrigin) {
    groups.emplace_back(manager.create_group(nullptr, 1, true, nullptr, nullptr));
    Group* empty = groups.back().get();
    octree->add_group(empty);
    ASSERT_EQ(octree->entries().size(), 1u);
    EXPECT_TRUE(octree->entries()[0].box.empty());
    EXPECT_EQ(octree->entries()[0].box.centre().x, 0.0f);
    octree->add_group(unit_group({0, 0, 5}));
    octree->build_tree();
    // The origin lies in the root's box, which the real box alone made.
    EXPECT_EQ(octree->root()->box().min.z, -5.0f);
    EXPECT_EQ(empty->set(), &octree->root()->nested_set());
}

TEST_F(CullingOctreeTest, QueriesThroughTheTreeSeeWhatTheFlatSetsSaw) {
    std::mt19937 random(2104);
    std::uniform_real_distribution<float> spread(-20000.0f, 20000.0f);
    for (int i = 0; i < 500; ++i)
        octree->add_group(unit_group({spread(random), spread(random), spread(random) / 4.0f}));
    kvl::Camera camera;
    camera.set_far_range(15000.0f);
    camera.set_fov(60.0f);
    const std::vector<kvl::OcclusionVolume> occluders = {
        {{{{-1, 0, 0}, 1000}, {{1, 0, 0}, 1000}, {{0, -1, 0}, -3000}, {{0, 1, 0}, 9000}, {{0, 0, -1}, 5000}}}};
    const auto seen = [&] {
        std::vector<kvl::Renderable*> result;
        manager.query(result, camera, CullingManager::WORLD_QUERY, false, occluders);
        std::sort(result.begin(), result.end());
        return result;
    };
    std::vector<std::vector<kvl::Renderable*>> flat;
    const float yaws[] = {0.0f, 1.3f, 2.9f, -2.0f};
    for (const float yaw : yaws) {
        camera.set_world_transform(
            kvl::Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle({0, 0, 1}, yaw), {0, 0, 0}));
        camera.apply_controllers();
        flat.push_back(seen());
        ASSERT_GT(flat.back().size(), 10u);
    }

    // Built twice: the second build takes the groups out of the first tree.
    std::vector<CullingOctree::Entry> saved = octree->entries();
    octree->build_tree();
    for (const CullingOctree::Entry& entry : saved)
        octree->add_group(entry.group);
    octree->build_tree();
    ASSERT_NE(octree->root()->child(0), nullptr);
    EXPECT_EQ(manager.default_set().channel(1).primary.size(), 1u);
    for (size_t i = 0; i < std::size(yaws); ++i) {
        camera.set_world_transform(
            kvl::Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle({0, 0, 1}, yaws[i]), {0, 0, 0}));
        camera.apply_controllers();
        EXPECT_EQ(seen(), flat[i]) << "yaw " << yaws[i];
    }

    // Some units go while the tree stands; clearing it hands the rest back
    // to the default set, where the flat query sees them again.
    std::vector<kvl::Renderable*> gone;
    for (size_t i = 0; i < groups.size(); i += 3) {
        gone.push_back(models[i].get());
        groups[i].reset();
    }
    octree->clear();
    EXPECT_EQ(octree->root(), nullptr);
    camera.set_world_transform(kvl::Matrix4::from_rotation_position(kvl::GQuat(), {0, 0, 0}));
    camera.apply_controllers();
    std::vector<kvl::Renderable*> expected = flat[0];
    std::erase_if(expected, [&](kvl::Renderable* r) { return std::count(gone.begin(), gone.end(), r) != 0; });
    EXPECT_EQ(seen(), expected);
}

} // namespace
