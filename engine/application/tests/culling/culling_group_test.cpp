#include "culling/culling_manager.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/light_list.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using culling_manager::CullableObject;
using culling_manager::CullingSet;
using culling_manager::Group;

constexpr uint32_t CASTS_SHADOWS = 1;
constexpr uint32_t LIT = 8;

kvl::BoundingVolume box_volume(kvl::Vector3 min, kvl::Vector3 max) {
    kvl::BoundingVolume v;
    v.min = min;
    v.max = max;
    v.radius = 1.0f;
    v.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
    return v;
}

kvl::Matrix4 translation(float x, float y, float z) {
    kvl::Matrix4 m = kvl::Matrix4::identity();
    m.set_row(3, kvl::Vector3{x, y, z});
    return m;
}

// A quarter turn about z: x goes to y, y to -x.
kvl::Matrix4 quarter_turn_at(float x, float y, float z) {
    kvl::Matrix4 m = translation(x, y, z);
    m.set_row(0, kvl::Vector3{0, 1, 0});
    m.set_row(1, kvl::Vector3{-1, 0, 0});
    return m;
}

// Moves the object as a frame's update does: the matrix, then the event.
void place(kvl::RenderableObject3D& object, const kvl::Matrix4& world) {
    object.set_world_transform(world);
    object.update_world_transform();
    object.apply_controllers();
}

// Runs with and without the render thread's freezer.
class CullingGroupTest : public ::testing::TestWithParam<bool> {
protected:
    bool threaded() const { return GetParam(); }
    // The frame's synchronisation point.
    void synchronise() { freezer.freeze(true); }

    // Owned by the fixture: they outlive the groups of the test's body.
    kvl::Model* model(uint32_t flags, bool visible = true) {
        kvl::Model* m = models.emplace_back(std::make_unique<kvl::Model>()).get();
        m->set_flags(flags);
        m->set_bounding_volume(box_volume({-1, -1, -1}, {1, 1, 1}));
        m->set_visibility(visible);
        synchronise();
        return m;
    }

    const CullingSet::Channel& channel() { return manager->default_set().channel(1); }
    const CullableObject* entry(const kvl::RenderableObject3D& object, int32_t list = CullingManager::PRIMARY_LIST) {
        return CullingManager::find_entry(&manager->default_set(), &object, list);
    }

    kvl::RenderStateFreezer freezer{GetParam()};
    std::unique_ptr<CullingManager> manager = std::make_unique<CullingManager>();
    std::vector<std::unique_ptr<kvl::Model>> models;
};

INSTANTIATE_TEST_SUITE_P(Culling, CullingGroupTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST_P(CullingGroupTest, OnlyAddedEntriesAreLitAndReAddingLeavesThemUnlit) {
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    auto lit = model(LIT | CASTS_SHADOWS);
    auto unlit = model(0);
    EXPECT_TRUE(group->add_object(lit));
    EXPECT_TRUE(group->add_object(unlit));
    EXPECT_FALSE(group->add_object(lit)) << "a member is added once";
    if (threaded()) {
        EXPECT_EQ(entry(*lit), nullptr) << "queued until the synchronisation point";
        synchronise();
    }
    ASSERT_NE(entry(*lit), nullptr);
    ASSERT_NE(entry(*unlit), nullptr);
    EXPECT_TRUE(entry(*lit)->lit);
    EXPECT_FALSE(entry(*unlit)->lit);
    EXPECT_NE(entry(*lit, CullingManager::SHADOW_CASTER_LIST), nullptr);
    EXPECT_EQ(entry(*unlit, CullingManager::SHADOW_CASTER_LIST), nullptr);
    EXPECT_TRUE(lit->in_culling_group());
    EXPECT_EQ(entry(*lit)->stamp, -2);

    group->set_visible(false, false);
    synchronise();
    EXPECT_TRUE(channel().primary.empty());
    EXPECT_TRUE(channel().shadow_casters.empty());
    group->set_visible(true, false);
    synchronise();
    ASSERT_NE(entry(*lit), nullptr);
    EXPECT_FALSE(entry(*lit)->lit) << "only add_object files lit entries";
    EXPECT_NE(entry(*lit, CullingManager::SHADOW_CASTER_LIST), nullptr);
}

TEST_P(CullingGroupTest, HiddenMemberIsFiledWhenItBecomesVisible) {
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    auto hidden = model(LIT, false);
    EXPECT_TRUE(group->add_object(hidden));
    synchronise();
    EXPECT_EQ(group->hidden_members().size(), 1u);
    EXPECT_TRUE(channel().primary.empty());

    hidden->set_visibility(true);
    synchronise();
    ASSERT_EQ(group->visible_members().size(), 1u);
    ASSERT_NE(entry(*hidden), nullptr) << "filed at once on the visibility event";
    EXPECT_FALSE(entry(*hidden)->lit);

    hidden->set_visibility(false);
    synchronise();
    EXPECT_EQ(entry(*hidden), nullptr);
    EXPECT_TRUE(group->visible_members().empty());
}

TEST_P(CullingGroupTest, OwnerGroupFilesOnlyItsOwner) {
    auto owner = model(CASTS_SHADOWS);
    std::unique_ptr<Group> group(manager->create_group(owner, 1, true, nullptr, nullptr));
    auto a = model(LIT | CASTS_SHADOWS), b = model(0);
    group->add_object(a);
    group->add_object(b);
    synchronise();
    ASSERT_EQ(channel().primary.size(), 1u);
    EXPECT_EQ(channel().primary[0].object, owner);
    EXPECT_TRUE(channel().primary[0].use_group_bounds);
    EXPECT_EQ(channel().shadow_casters.size(), 1u);

    a->set_visibility(false);
    synchronise();
    EXPECT_EQ(group->hidden_members(), std::vector<kvl::EventPublisher*>{static_cast<kvl::Renderable*>(a)});
    a->set_visibility(true);
    synchronise();
    EXPECT_EQ(group->visible_members().back(), static_cast<kvl::Renderable*>(a));
    ASSERT_EQ(channel().primary.size(), 1u) << "members never get entries of their own";
    EXPECT_EQ(a->light_list(), group->light_lists().front()) << "members use the owner's light list";
    EXPECT_EQ(group->light_lists().size(), 1u);
}

TEST_P(CullingGroupTest, LightListsGoByPositionAfterMoves) {
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    auto a = model(0), b = model(0), c = model(0);
    for (auto* m : {a, b, c})
        group->add_object(m);
    const std::vector<culling_manager::LightList*> lists = group->light_lists();
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0]->owner, a);
    EXPECT_EQ(a->light_list(), lists[0]);
    EXPECT_EQ(c->light_list(), lists[2]);

    // a moves to the hidden array: b and c come first now.
    a->set_visibility(false);
    synchronise();
    group->set_visible(false, false);
    group->set_visible(true, true);
    synchronise();
    EXPECT_EQ(b->light_list(), lists[0]);
    EXPECT_EQ(c->light_list(), lists[1]);
    EXPECT_EQ(a->light_list(), lists[2]);
    EXPECT_EQ(channel().primary.size(), 2u);
}

TEST_P(CullingGroupTest, OwnerBoundsHoldEveryMemberBox) {
    auto owner = model(0);
    // The owner's own box is a point at its origin.
    owner->set_bounding_volume(box_volume({0, 0, 0}, {0, 0, 0}));
    place(*owner, quarter_turn_at(10, 0, 0));
    auto member = model(0);
    member->set_bounding_volume(box_volume({-1, -2, -3}, {1, 2, 3}));
    place(*member, translation(10, 5, 1));
    synchronise();

    std::unique_ptr<Group> group(manager->create_group(owner, 1, true, nullptr, nullptr));
    group->add_object(member);
    synchronise();
    group->update_bounds();
    // In the owner's space: world (x, y, z) - (10, 0, 0) turned back, so
    // local x = world y and local y = -(world x - 10). The member spans world
    // x 9..11, y 3..7, z -2..4.
    const culling_manager::CullingBounds& b = group->bounds();
    EXPECT_FLOAT_EQ(b.box_min[0], 0.0f);
    EXPECT_FLOAT_EQ(b.box_max[0], 7.0f);
    EXPECT_FLOAT_EQ(b.box_min[1], -1.0f);
    EXPECT_FLOAT_EQ(b.box_max[1], 1.0f);
    EXPECT_FLOAT_EQ(b.box_min[2], -2.0f);
    EXPECT_FLOAT_EQ(b.box_max[2], 4.0f);
    EXPECT_FLOAT_EQ(b.radius, std::sqrt(49.0f + 1.0f + 16.0f));
    ASSERT_NE(entry(*owner), nullptr);
    EXPECT_FLOAT_EQ(entry(*owner)->bv.box_max[0], 7.0f) << "the owner's entry takes the bounds";
    EXPECT_FLOAT_EQ(entry(*owner, CullingManager::SHADOW_CASTER_LIST)->bv.box_max[2], 4.0f);
}

TEST_P(CullingGroupTest, BoundsWithoutValidMemberBoxesAndRemovalsOfNothing) {
    auto owner = model(0);
    owner->set_bounding_volume(box_volume({-2, -2, -2}, {3, 3, 3}));
    auto boxless = model(0);
    kvl::BoundingVolume sphere_only = box_volume({-50, -50, -50}, {50, 50, 50});
    sphere_only.flags = kvl::BoundingVolume::SPHERE_VALID;
    boxless->set_bounding_volume(sphere_only);
    synchronise();
    std::unique_ptr<Group> group(manager->create_group(owner, 1, true, nullptr, nullptr));
    group->add_object(boxless);
    group->update_bounds();
    EXPECT_FLOAT_EQ(group->bounds().box_min[0], -2.0f) << "the owner's own box stays";
    EXPECT_FLOAT_EQ(group->bounds().box_max[2], 3.0f);

    // A member with a box far out, moved after the bounds were taken: a
    // removal of nothing must not take the bounds again.
    auto far = model(0);
    group->add_object(far);
    group->update_bounds();
    const float before = group->bounds().box_max[0];
    place(*far, translation(100, 0, 0));
    synchronise();
    std::unique_ptr<Group> other(manager->create_group(nullptr, 1, false, nullptr, nullptr));
    auto stranger = model(0);
    other->add_object(stranger);
    group->remove_objects_of(*other);
    EXPECT_FLOAT_EQ(group->bounds().box_max[0], before);
    EXPECT_FALSE(group->remove_object(stranger));
}

TEST_P(CullingGroupTest, EntriesFollowEventsAndRefuseNonFiniteValues) {
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    auto m = model(0);
    group->add_object(m);
    synchronise();
    place(*m, translation(4, 5, 6));
    m->set_bounding_volume(box_volume({-2, -2, -2}, {2, 2, 2}));
    synchronise();
    ASSERT_NE(entry(*m), nullptr);
    EXPECT_FLOAT_EQ(entry(*m)->tm.m[3][1], 5.0f);
    EXPECT_FLOAT_EQ(entry(*m)->bv.box_max[0], 2.0f);
    EXPECT_EQ(entry(*m)->stamp, -3) << "each bounds update moves the stamp";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN matrix is taken, then the next event finds it.
    kvl::Matrix4 broken = translation(1, 1, 1);
    broken.m[0][0] = nan;
    place(*m, broken);
    synchronise();
    try {
        m->set_bounding_volume(box_volume({-1, -1, -1}, {nan, 1, 1}));
        synchronise();
        FAIL() << "a NaN matrix must be refused";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "cullingmanager:29 nice(tm) !nice(tm)");
    }
}

TEST_P(CullingGroupTest, NanBoxMaximumIsRefusedAtTheNextEvent) {
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    auto m = model(0);
    group->add_object(m);
    synchronise();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m->set_bounding_volume(box_volume({nan, -1, -1}, {nan, 1, 1}));
    synchronise();
    try {
        place(*m, translation(1, 2, 3));
        synchronise();
        FAIL() << "a NaN box must be refused";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "cullingmanager:30 nice(bv.box_max) !nice(bv.box_max)")
            << "the maximum is checked before the minimum";
    }
}

// A renderable that stops answering for its class after it was filed.
class Impostor : public kvl::Model {
public:
    bool is_a(uint32_t id) const override { return !impostor && kvl::Model::is_a(id); }
    bool impostor = false;
};

TEST_P(CullingGroupTest, EntryOfAnObjectThatIsNoRenderableRaises) {
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    Impostor impostor;
    group->add_object(&impostor);
    synchronise();
    ASSERT_NE(entry(impostor), nullptr);
    impostor.impostor = true;
    try {
        place(impostor, translation(1, 0, 0));
        synchronise();
        FAIL() << "the class check must fail";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(),
                     "cullingmanager:28 object->is_type(kvl::RenderableObject3D::TYPE_ID) object != RenderableObject3D");
    }
    group.reset();
}

TEST_P(CullingGroupTest, SetsMoveAndRemovalsOfTheUnfiledChangeNothing) {
    CullingSet nested, other;
    std::unique_ptr<Group> group(manager->create_group(nullptr, 1, true, nullptr, &nested));
    auto a = model(CASTS_SHADOWS), hidden = model(0, false);
    group->add_object(a);
    group->add_object(hidden);
    synchronise();
    ASSERT_NE(entry(*a), nullptr);
    EXPECT_TRUE(entry(*a)->has_nested_set);

    manager->remove_entry(&manager->default_set(), hidden, 1);
    EXPECT_EQ(channel().primary.size(), 1u);

    group->set_culling_set(&other);
    synchronise();
    EXPECT_TRUE(channel().primary.empty());
    EXPECT_TRUE(channel().shadow_casters.empty());
    EXPECT_EQ(other.channel(1).primary.size(), 1u);
    EXPECT_EQ(other.channel(1).shadow_casters.size(), 1u);
    EXPECT_EQ(group->set(), &other);

    // A mask without channel 1 files nothing.
    std::unique_ptr<Group> elsewhere(manager->create_group(nullptr, 2, true, nullptr, nullptr));
    auto b = model(0);
    elsewhere->add_object(b);
    synchronise();
    EXPECT_EQ(entry(*b), nullptr);
    group.reset();
    EXPECT_TRUE(other.channel(1).primary.empty()) << "a destroyed group takes its entries along";
}

TEST_P(CullingGroupTest, GroupsOutliveTheirManagerAndClear) {
    auto a = model(LIT), b = model(0);
    std::unique_ptr<Group> first(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    std::unique_ptr<Group> second(manager->create_group(b, 1, true, nullptr, nullptr));
    first->add_object(a);
    second->add_object(a);
    synchronise();
    manager->clear();
    EXPECT_EQ(first->manager(), nullptr);
    EXPECT_TRUE(manager->groups().empty());
    EXPECT_TRUE(manager->default_set().channels().empty());
    EXPECT_EQ(a->subscribers().size(), 2u) << "only the two groups still listen to a";
    EXPECT_EQ(b->subscribers().size(), 0u);
    // The objects live on and keep publishing.
    place(*a, translation(1, 2, 3));
    a->set_visibility(false);
    synchronise();
    first.reset();

    std::unique_ptr<Group> third(manager->create_group(nullptr, 1, true, nullptr, nullptr));
    auto c = model(0);
    third->add_object(c);
    synchronise();
    manager.reset();
    EXPECT_EQ(third->manager(), nullptr);
    c->set_visibility(false);
    place(*c, translation(3, 2, 1));
    synchronise();
    EXPECT_EQ(third->hidden_members().size(), 1u) << "a detached group still follows its members";
    third.reset();
    second.reset();
    EXPECT_TRUE(a->subscribers().empty());
    EXPECT_TRUE(c->subscribers().empty());
}

} // namespace
