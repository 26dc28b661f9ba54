// The light assignment at the end of a query: slots filled by strength,
// shadow lights apart, the nearest ambient cubes, the sides of spot and
// clipped lights, and what stays when lights or moves are missing.
#include "culling/culling_manager.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_list.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using culling_manager::LightList;

class CullingLightAssignmentTest : public ::testing::Test {
protected:
    kvl::RenderStateFreezer freezer{false};
    CullingManager manager;
    kvl::LightSet dynamic_set, static_set;
    std::vector<std::unique_ptr<kvl::Light>> lights;
    std::vector<std::unique_ptr<kvl::Model>> objects;
    std::vector<std::unique_ptr<LightList>> lists;

    kvl::Light* light(const std::string& properties, const kvl::Vector3& at, float range, float multiplier,
                      kvl::LightSet& set) {
        auto made = std::make_unique<kvl::Light>();
        made->set_properties(properties);
        made->set_world_transform(kvl::Matrix4::from_rotation_position(kvl::GQuat(), at));
        made->update_world_transform();
        made->set_far_range(range);
        made->set_color({1, 1, 1});
        made->set_multiplier(multiplier);
        set.add_light(made.get());
        lights.push_back(std::move(made));
        return lights.back().get();
    }
    // An object of radius 1 at a place, with its own light list.
    LightList* object(const kvl::Vector3& at) {
        auto made = std::make_unique<kvl::Model>();
        kvl::BoundingVolume bv;
        bv.min = {-1, -1, -1};
        bv.max = {1, 1, 1};
        bv.radius = 1;
        bv.flags = 6;
        made->set_bounding_volume(bv);
        made->set_world_transform(kvl::Matrix4::from_rotation_position(kvl::GQuat(), at));
        made->update_world_transform();
        lists.push_back(std::make_unique<LightList>(made.get()));
        made->set_light_list(lists.back().get());
        objects.push_back(std::move(made));
        return lists.back().get();
    }
    static kvl::SphereBoundsEntry entry(LightList* list) {
        const kvl::Vector3 c = list->owner->world_transform().translation();
        return kvl::SphereBoundsEntry(PruningBox{{c.x + 1, c.y + 1, c.z + 1}, {c.x - 1, c.y - 1, c.z - 1}}, list);
    }
    void assign(const std::vector<LightList*>& lit, const std::vector<LightList*>& moved) {
        manager.rebuild_bounds(dynamic_set, static_set);
        std::vector<kvl::SphereBoundsEntry> lit_entries, moved_entries;
        for (LightList* list : lit)
            lit_entries.push_back(entry(list));
        for (LightList* list : moved)
            moved_entries.push_back(entry(list));
        manager.assign_lights(lit_entries, moved_entries, manager.current_light_state());
    }
};

TEST_F(CullingLightAssignmentTest, NineOmnisKeepTheStrongestEightAndShadowLightsTakeTheirOwnSlots) {
    LightList* list = object({0, 0, 0});
    std::vector<kvl::Light*> omni;
    // Equal reach: strength follows the multiplier, 1 to 9.
    for (int i = 1; i <= 9; ++i)
        omni.push_back(light("omni", {static_cast<float>(10 * i), 0, 0}, 200, static_cast<float>(i), dynamic_set));
    // Placed so that each reaches alike: strength 0.5, 0.7, 0.6.
    kvl::Light* shadow_weak = light("omni|shadow_caster", {0, 10, 0}, 200, 0.5f, dynamic_set);
    kvl::Light* shadow_strong = light("omni|shadow_caster", {0, 20, 0}, 200, 0.7f, dynamic_set);
    kvl::Light* shadow_middle = light("omni|shadow_caster", {0, 30, 0}, 200, 0.6f, dynamic_set);
    (void)shadow_weak;
    assign({list}, {});

    // The key is strength times how far the reach exceeds the distance:
    // 3 * (200^2 + 1 - d^2); with d = 10 i the order by multiplier holds.
    ASSERT_EQ(list->ordinary_count, 8);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(list->ordinary[slot], omni[static_cast<size_t>(8 - slot)]) << "slot " << slot;
    ASSERT_EQ(list->shadow_count, 2);
    EXPECT_EQ(list->shadow[0], shadow_strong);
    EXPECT_EQ(list->shadow[1], shadow_middle);
    EXPECT_EQ(list->candidates.size(), 12u);
}

TEST_F(CullingLightAssignmentTest, SidesOfSpotAndClippedLights) {
    struct Case {
        const char* kind;
        kvl::Vector3 object;
        bool considered;
    };
    // The light sits at the origin with its z axis up.
    const Case cases[] = {
        {"spot", {0, 0, -50}, true},         {"spot", {0, 0, 50}, false},        {"spot", {50, 0, 0}, true},
        {"clipped_omni", {0, 0, -50}, false}, {"clipped_omni", {0, 0, 50}, true}, {"clipped_omni", {50, 0, 0}, true},
        {"omni", {0, 0, 50}, true},          {"omni", {0, 0, 500}, false},       {"directional", {0, 0, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.object.x << ", " << c.object.y << ", " << c.object.z);
        kvl::LightSet set, none;
        CullingManager fresh;
        light(c.kind, {0, 0, 0}, 100, 1, set);
        LightList* list = object(c.object);
        fresh.rebuild_bounds(set, none);
        std::vector<kvl::SphereBoundsEntry> lit{entry(list)}, moved;
        fresh.assign_lights(lit, moved, fresh.current_light_state());
        EXPECT_EQ(list->ordinary_count, c.considered ? 1 : 0);
        EXPECT_EQ(list->candidates.size(), c.considered ? 1u : 0u);
    }
}

TEST_F(CullingLightAssignmentTest, AmbientCubesFillTheNearestSlotsInTheOrderMet) {
    LightList* list = object({0, 0, 0});
    // Met in the order of their boxes' low x: 10, 20, 30, then the one at
    // 15 with the shortest reach.
    kvl::Light* at10 = light("ambient_cube", {10, 0, 0}, 100, 1, static_set);
    kvl::Light* at20 = light("ambient_cube", {20, 0, 0}, 100, 1, static_set);
    kvl::Light* at30 = light("ambient_cube", {30, 0, 0}, 100, 1, static_set);
    assign({}, {list});
    EXPECT_EQ(list->nearest[0].light, at10);
    EXPECT_EQ(list->nearest[1].light, at20);
    EXPECT_EQ(list->nearest[2].light, at30);
    EXPECT_EQ(list->nearest[0].key, -100.0f);
    EXPECT_EQ(list->version(), -1);

    kvl::Light* at15 = light("ambient_cube", {-15, 0, 0}, 20, 1, static_set);
    assign({}, {list});
    // The fourth overwrites the first slot farther than itself, in place.
    EXPECT_EQ(list->nearest[0].light, at10);
    EXPECT_EQ(list->nearest[1].light, at15);
    EXPECT_EQ(list->nearest[2].light, at30);
    EXPECT_EQ(list->version(), -2);
}

TEST_F(CullingLightAssignmentTest, WithoutDynamicBoxesLitObjectsNameNoLight) {
    LightList* list = object({0, 0, 0});
    kvl::Light* lamp = light("omni", {5, 0, 0}, 100, 1, dynamic_set);
    assign({list}, {});
    ASSERT_EQ(list->ordinary_count, 1);
    ASSERT_EQ(list->ordinary[0], lamp);

    // The light goes: its box goes with the set; the slots must not name it.
    dynamic_set.clear();
    lights.clear();
    assign({list}, {});
    EXPECT_EQ(list->ordinary_count, 0);
    EXPECT_EQ(list->shadow_count, 0);
}

TEST_F(CullingLightAssignmentTest, AMovedUnlitObjectHoldsEachStaticLightOnce) {
    LightList* list = object({0, 0, 0});
    light("omni", {5, 0, 0}, 100, 1, static_set);
    light("omni", {0, 5, 0}, 100, 1, static_set);
    for (int move = 0; move < 3; ++move)
        assign({}, {list});
    EXPECT_EQ(list->candidates.size(), 2u);
    EXPECT_EQ(list->version(), -3);
    // Not moved: the lists stay.
    assign({}, {});
    EXPECT_EQ(list->candidates.size(), 2u);
    EXPECT_EQ(list->version(), -3);
}

} // namespace
