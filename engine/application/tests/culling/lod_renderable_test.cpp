// Level-of-detail renderables: steps kept in order of far, the step chosen
// by view depth and quality, the fade towards a step's far.
#include "culling/lod_renderable.h"

#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light_list.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/interpreter.h"

#include "../world/world_script_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <memory>
#include <vector>

namespace {

class LodRenderableTest : public ::testing::Test {
protected:
    kvl::RenderStateFreezer freezer{false};
    kvl::RenderingEnvironment environment{false};
    kvl::Camera camera;
    SceneModelLoader::DynamicObjectData data{"lod.xml"};
    SceneModel scene_model{nullptr, &data, kvl::idstring("lod_unit")};
    std::vector<std::unique_ptr<kvl::Model>> models;

    void SetUp() override {
        // At the origin looking along +y: the view depth is y.
        camera.apply_controllers();
        environment.camera = &camera;
    }
    kvl::Model* step_model(uint32_t flags = 0) {
        models.push_back(std::make_unique<kvl::Model>());
        models.back()->set_flags(flags);
        return models.back().get();
    }
    // Moves the orientation object to the depth.
    static void at_depth(LodRenderable& lod, float depth) {
        lod.orientation_object()->set_world_transform(
            kvl::Matrix4::from_rotation_position(kvl::GQuat(), {0, depth, 0}));
        lod.orientation_object()->update_world_transform();
    }
};

TEST_F(LodRenderableTest, StepsStayInOrderOfFarAndAnEqualFarAddsNone) {
    LodRenderable lod(&scene_model);
    kvl::Model* far = step_model();
    kvl::Model* near = step_model();
    kvl::Model* middle = step_model();
    kvl::Model* same = step_model(1);
    culling_manager::LightList list(nullptr);
    lod.set_light_list(&list);
    lod.add_step(far, 3000, 0, 10, 0);
    lod.add_step(near, 1000, 0, 10, 0);
    lod.add_step(middle, 2000, 0, 10, 0);
    lod.add_step(same, 3000, 0, 10, 0);

    struct Expected {
        kvl::Renderable* model;
        float near_distance, far_distance;
    };
    const Expected expected[] = {{near, -FLT_MAX, 1000}, {middle, 1000, 2000}, {far, 2000, 3000}};
    ASSERT_EQ(lod.steps().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lod.steps()[i].model, expected[i].model) << i;
        EXPECT_EQ(lod.steps()[i].near_distance, expected[i].near_distance) << i;
        EXPECT_EQ(lod.steps()[i].far_distance, expected[i].far_distance) << i;
    }
    // The step not added still takes the light list and the shadow.
    EXPECT_EQ(same->light_list(), &list);
    EXPECT_TRUE(lod.casts_shadows());
    // The first step's model gives the distance.
    EXPECT_EQ(lod.orientation_object(), far);
}

TEST_F(LodRenderableTest, ChoiceByDepthAndQuality) {
    struct StepSpec {
        float far_distance;
        int32_t min_quality, max_quality;
    };
    struct Case {
        const char* name;
        std::vector<StepSpec> steps;
        // Depths visited in order by one object; the step index chosen at
        // each (-1: nothing drawn).
        std::vector<float> depths;
        std::vector<int> chosen;
        int32_t requested; // the smallest maximum quality reported
    };
    // The scene model's quality level is 0.
    const Case cases[] = {
        {"one unlimited step", {{LodRenderable::UNLIMITED, 0, 2}}, {0, 5000, 1e9f}, {0, 0, 0}, 2},
        {"1000 and 3000: kept at 1000 when current", {{1000, 0, 4}, {3000, 0, 3}}, {500, 1000}, {0, 0}, 4},
        {"1000 and 3000: fresh at 1000 takes the next", {{1000, 0, 4}, {3000, 0, 3}}, {1000}, {1}, 3},
        {"beyond every far", {{1000, 0, 4}, {3000, 0, 3}}, {3500}, {-1}, INT_MAX},
        {"distance step of another quality, a quality match elsewhere", {{1000, 1, 2}, {3000, 0, 0}}, {500}, {1}, 2},
        {"quality outside every range", {{1000, 1, 2}, {3000, 3, 4}}, {500, 2000}, {-1, -1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_model.request_lod(INT_MAX);
        LodRenderable lod(&scene_model);
        std::vector<kvl::Model*> steps;
        for (const StepSpec& spec : c.steps) {
            steps.push_back(step_model());
            lod.add_step(steps.back(), spec.far_distance, spec.min_quality, spec.max_quality, 0);
        }
        for (size_t i = 0; i < c.depths.size(); ++i) {
            at_depth(lod, c.depths[i]);
            kvl::Renderable* expected = c.chosen[i] < 0 ? nullptr : steps[static_cast<size_t>(c.chosen[i])];
            EXPECT_EQ(lod.select_lod(false), expected) << "depth " << c.depths[i];
        }
        EXPECT_EQ(scene_model.requested_lod(), c.requested);
    }
}

TEST_F(LodRenderableTest, ShadowPassKeepsTheViewStepAndReportsNothing) {
    LodRenderable lod(&scene_model);
    kvl::Model* near = step_model();
    kvl::Model* far = step_model();
    lod.add_step(near, 1000, 0, 5, 0);
    lod.add_step(far, LodRenderable::UNLIMITED, 0, 1, 0);
    // No step yet: the shadow pass chooses, without a report.
    scene_model.request_lod(INT_MAX);
    at_depth(lod, 2000);
    EXPECT_EQ(lod.select_lod(true), far);
    EXPECT_EQ(scene_model.requested_lod(), INT_MAX);
    at_depth(lod, 100);
    EXPECT_EQ(lod.select_lod(true), far);
    EXPECT_EQ(lod.select_lod(false), near);
    EXPECT_EQ(scene_model.requested_lod(), 5);
}

TEST_F(LodRenderableTest, FadeFromEightHundredToOneThousand) {
    LodRenderable lod(&scene_model);
    kvl::Model* fading = step_model();
    kvl::Model* beyond = step_model();
    lod.add_step(fading, 1000, 0, 10, 800);
    lod.add_step(beyond, LodRenderable::UNLIMITED, 0, 10, 0);
    const std::pair<float, float> table[] = {{500, 1.0f}, {800, 1.0f}, {900, 0.5f}, {1000, 0.0f}};
    for (const auto& [depth, factor] : table) {
        at_depth(lod, depth);
        ASSERT_EQ(lod.select_lod(false), fading) << depth;
        EXPECT_FLOAT_EQ(fading->fade(), factor) << depth;
    }
    // A step without a fade start is handed nothing.
    beyond->set_fade(0.25f);
    at_depth(lod, 5000);
    ASSERT_EQ(lod.select_lod(false), beyond);
    EXPECT_EQ(beyond->fade(), 0.25f);
}

TEST_F(LodRenderableTest, BoundsAreTheOrientationObjects) {
    LodRenderable lod(&scene_model);
    EXPECT_ANY_THROW(lod.bounding_volume());
    EXPECT_EQ(lod.select_lod(false), nullptr);
    kvl::Model* step = step_model();
    kvl::BoundingVolume bv;
    bv.min = {-1, -2, -3};
    bv.max = {4, 5, 6};
    bv.radius = 9;
    bv.flags = 6;
    step->set_bounding_volume(bv);
    lod.add_step(step, 100, 0, 1, 0);
    EXPECT_EQ(lod.bounding_volume().max.z, 6.0f);
    EXPECT_EQ(lod.bounding_volume().radius, 9.0f);
    // It hangs under the orientation object and follows it.
    EXPECT_EQ(lod.parent(), step);
}

TEST_F(LodRenderableTest, ScriptsCountAndReadTheSteps) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::Renderable not_an_object;
    auto lod = std::make_unique<LodRenderable>(&scene_model);
    lod->add_step(&not_an_object, 2000, 0, 1, 0);
    lod->add_step(step_model(), 1000, 0, 1, 0);
    lod->push(L);
    lua_setglobal(L, "lod");
    const std::pair<const char*, const char*> cases[] = {
        {"lod.type_name", "LodRenderable"},
        {"lod:num_objects()", "2"},
        {"lod:get_object(0) ~= nil", "true"},
        {"lod:get_object(0).type_name", "Model"},
        // A step that is no scene object, and indices out of range.
        {"lod:get_object(1)", "nil"},
        {"lod:get_object(2)", "nil"},
        {"lod:get_object(-1)", "nil"},
        {"lod:get_object(0 / 0)", "nil"},
        // Not a number: index 0.
        {"lod:get_object('x').type_name", "Model"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(world_test::eval(L, code), expected) << code;
    lod.reset();
    EXPECT_NE(world_test::script_error(L, "return lod:num_objects()").find("num_objects"), std::string::npos);
}

} // namespace
