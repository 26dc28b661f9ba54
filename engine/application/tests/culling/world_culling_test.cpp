// Units' scene models filed in the World's culling manager: the model's own
// group and its graphics groups, a level-of-detail object standing for its
// steps, visibility and enabling through the unit, detaching and deletion,
// and the World drawing what its query finds.
#include "../scene/game_world_fixture.h"

#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "culling/culling_octree.h"
#include "culling/lod_renderable.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace world_culling_test {

using kvl::idstring;
using kvl_test::korvel_model;

// box: three models, one under the root node. lodded: two steps of one LOD
// object (the far one lighter, or it would be dropped), and a graphics group
// "lid" that holds gfx_b and starts hidden.
const char* const BOX = R"(<dynamic_object>
    <korvel file="units/box.korvel" orientation_object="root"/>
    <object name="root"/><object name="gfx_a"/><object name="gfx_b"/><object name="other"/>
</dynamic_object>)";
const char* const LODDED = R"(<dynamic_object>
    <korvel file="units/box.korvel" orientation_object="root"/>
    <object name="root"/><object name="gfx_b"/>
    <lod_object name="look"><step name="gfx_a" max_distance="1000"/><step name="other"/></lod_object>
    <graphic_group name="lid" start_active="false"><object name="gfx_b"/></graphic_group>
</dynamic_object>)";

class WorldCullingTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        kvl_test::KorvelFile box = kvl_test::korvel_file(
            {"root"}, {korvel_model("gfx_a", 6), korvel_model("gfx_b", 6), korvel_model("other", 3, 1, "plain", -1, "root")});
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        write_start("data/objects/box.xml", BOX);
        write_start("data/objects/lodded.xml", LODDED);
        start_game();
        start_physics();
        start_world({{"box", R"(<unit slot="5" object="box.xml"/>)"}, {"lodded", R"(<unit slot="6" object="lodded.xml"/>)"}});
    }

    // The objects the World's default set holds in its primary list.
    std::multiset<const kvl::RenderableObject3D*> filed() {
        std::multiset<const kvl::RenderableObject3D*> result;
        if (const auto* channel = world->culling_manager().default_set().find_channel(1))
            for (const culling_manager::CullableObject& entry : channel->primary)
                result.insert(entry.object);
        return result;
    }

    const kvl::RenderableObject3D* object(Unit* unit, const char* name) {
        return static_cast<const kvl::RenderableObject3D*>(unit->scene_model()->object(idstring(name)));
    }

    std::multiset<const kvl::RenderableObject3D*> models_of(Unit* unit) {
        return {object(unit, "gfx_a"), object(unit, "gfx_b"), object(unit, "other")};
    }
};

TEST_F(WorldCullingTest, AUnitsModelsAreFiledWhileItIsEnabledAndVisible) {
    Unit* unit = spawn("box");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(filed(), models_of(unit));
    for (const kvl::RenderableObject3D* each : models_of(unit))
        EXPECT_TRUE(static_cast<const kvl::Model*>(each)->in_culling_group());

    unit->set_visible(false);
    EXPECT_TRUE(filed().empty());
    unit->set_enabled(false);
    unit->set_visible(true);
    EXPECT_TRUE(filed().empty()) << "a disabled unit shows nothing";
    unit->set_enabled(true);
    EXPECT_EQ(filed(), models_of(unit));
    unit->set_visible(false);
    unit->set_enabled(false);
    unit->set_enabled(true);
    EXPECT_TRUE(filed().empty()) << "enabling keeps a hidden unit hidden";
    unit->set_visible(true);

    // A model hidden by a script leaves the set and comes back when shown.
    auto* gfx_b = const_cast<kvl::RenderableObject3D*>(object(unit, "gfx_b"));
    gfx_b->set_visibility(false);
    EXPECT_EQ(filed(), (std::multiset<const kvl::RenderableObject3D*>{object(unit, "gfx_a"), object(unit, "other")}));
    gfx_b->set_visibility(true);
    EXPECT_EQ(filed(), models_of(unit));

    world->delete_unit(unit);
    frame();
    EXPECT_TRUE(filed().empty());
}

TEST_F(WorldCullingTest, ALodObjectStandsForItsStepsAndAGraphicsGroupShowsWhenActivated) {
    Unit* unit = spawn("lodded");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    ASSERT_EQ(model.culling_groups().size(), 2u);
    // Its own group: the LOD renderable alone (the steps left the renderables,
    // gfx_b belongs to the lid).
    const culling_manager::Group* own = model.culling_groups()[0].group;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->visible_members().size(), 1u);
    auto* lod = dynamic_cast<LodRenderable*>(own->visible_members().front());
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->name(), idstring("look"));
    ASSERT_EQ(lod->steps().size(), 2u);
    EXPECT_EQ(lod->steps()[0].model, static_cast<const kvl::Renderable*>(object(unit, "gfx_a")));
    EXPECT_EQ(lod->steps()[1].model, static_cast<const kvl::Renderable*>(object(unit, "other")));
    EXPECT_FLOAT_EQ(lod->steps()[0].far_distance, 1000.0f);

    // The lid starts hidden: only the LOD renderable is filed.
    EXPECT_EQ(filed(), (std::multiset<const kvl::RenderableObject3D*>{lod}));
    EXPECT_FALSE(model.visibility(idstring("lid")));
    world_test::run(L, "last:set_visibility('lid', true)");
    EXPECT_EQ(filed(), (std::multiset<const kvl::RenderableObject3D*>{lod, object(unit, "gfx_b")}));
    world_test::run(L, "last:set_visibility('lid', false)");
    EXPECT_EQ(filed(), (std::multiset<const kvl::RenderableObject3D*>{lod}));
    // Hiding the unit hides every group; showing it gives each its own.
    unit->set_visible(false);
    EXPECT_TRUE(filed().empty());
    world_test::run(L, "last:activate_graphic_group('lid')");
    unit->set_visible(true);
    EXPECT_EQ(filed(), (std::multiset<const kvl::RenderableObject3D*>{lod, object(unit, "gfx_b")}));
}

// Detaching takes the model out of every group (its entries with it), and
// the World then deletes the unit and the model's objects cleanly.
TEST_F(WorldCullingTest, ADetachedUnitLeavesTheSetsAndGoesCleanly) {
    Unit* kept = spawn("box");
    Unit* taken = spawn("lodded");
    ASSERT_TRUE(kept && taken);
    world->unit_manager().detach_unit(taken);
    EXPECT_TRUE(taken->scene_model()->culling_groups().empty());
    EXPECT_FALSE(static_cast<const kvl::Model*>(object(taken, "other"))->in_culling_group());
    EXPECT_EQ(filed(), models_of(kept));
    world->hold_detached_unit(taken);
    world->delete_unit(taken);
    frame();
    EXPECT_EQ(filed(), models_of(kept));
    // The octree over the kept unit, then a reset: nothing left filed.
    world->culling_octree().add_unit(*kept);
    world->culling_octree().build_tree();
    world->unload();
    EXPECT_TRUE(filed().empty());
    EXPECT_EQ(world->culling_octree().root(), nullptr);
}

// The World's render draws what its query finds: the unit in front of the
// camera, not the one behind it.
TEST_F(WorldCullingTest, TheWorldsQueryFindsTheUnitsTheCameraSees) {
    Unit* ahead = spawn("box", "Vector3(0, 500, 0), Rotation()");
    Unit* behind = spawn("box", "Vector3(0, -500, 0), Rotation()");
    ASSERT_TRUE(ahead && behind);
    frame();
    kvl::Camera camera;
    camera.set_fov(90.0f);
    camera.set_far_range(5000.0f);
    camera.apply_controllers();
    std::vector<kvl::Renderable*> found;
    world->culling_manager().query(found, camera, CullingManager::WORLD_QUERY, false);
    std::multiset<const kvl::RenderableObject3D*> seen;
    for (kvl::Renderable* each : found)
        seen.insert(dynamic_cast<const kvl::RenderableObject3D*>(each));
    EXPECT_EQ(seen, models_of(ahead));
}

} // namespace world_culling_test
} // namespace
