// World grabs of effect sets: an atom whose simulators collide with the
// world gets a slice of the physics world around it at the pre-update after
// its first simulation, simulates with the empty slice until then, and lets
// the slice go when it is erased; the slice expires five seconds later.
#include "../physics/physics_fixture.h"
#include "../scene/game_world_fixture.h"
#include "effect_fixture.h"

#include "particlesystem/world_slicer.h"
#include "physics/scene.h"
#include "world/world.h"

#include "platform/physics/nx_actor.h"

#include "korvelx/utility/timers/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace effects_tng::effect_test {
namespace {

class WorldGrab : public ::testing::Test {
protected:
    WorldGrab() {
        stack.start(true);
        // A floor 2 m wide, its top at z = 0.
        stack.box(NxVec3(0, 0, -0.5f), NxVec3(1, 1, 0.5f));
        EffectManager::Options options;
        options.threaded = false;
        options.creators = test_creators();
        manager = std::make_unique<EffectManager>(options);
        manager->set_timer(&timer);
        manager->set_physics_scene(stack.scene.get());
    }
    ~WorldGrab() override { manager.reset(); }

    int32_t spawn(const std::string& simulator, const std::string& grab) {
        const std::string atom =
            R"(<atom lifetime="1" min_size="1" max_size="1" cull_policy="update_render" )" + grab +
            R"(><initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/></initializerstack>)"
            "<simulatorstack>" +
            simulator + "</simulatorstack><visualizerstack><test_reader/></visualizerstack></atom>";
        manager->load_effect_node(parse_node("<effect>" + atom + "</effect>"), kvl::idstring("fx"), true);
        return manager->spawn(kvl::idstring("fx"), kvl::Vector3(0, 0, 10), kvl::GQuat(), {}, nullptr, 1.0f, true);
    }
    void frame(float delta) { EXPECT_TRUE(run_frame(*manager, timer, delta).empty()); }
    EffectSet& set() { return manager->set(1); }
    WorldSlicer& slicer() { return set().world_slicer(); }

    physics_test::PhysicsStack stack;
    kvl::Timer timer;
    std::unique_ptr<EffectManager> manager;
};

TEST_F(WorldGrab, AnAtomThatCollidesHoldsASliceOfTheWorldAroundItWhileItLives) {
    spawn("<test_world/>", R"(grab_pos="0 0 -10" grab_radius="50" grab_backfacing="true")");
    const AtomTable& atoms = set().atom_table();
    for (int i = 0; i < 6 && (atoms.size() == 0 || !atoms.atoms()[0]->slice); ++i)
        frame(0.1f);
    ASSERT_EQ(atoms.size(), 1u);
    const Atom& atom = *atoms.atoms()[0];
    ASSERT_NE(atom.slice, nullptr);
    ASSERT_EQ(slicer().slices().size(), 1u);
    EXPECT_EQ(atom.slice, slicer().slices()[0].get());
    EXPECT_EQ(atom.slice->refcount(), 1);
    // The request: the atom at z = 10 cm, 10 cm lower, 50 either way.
    EXPECT_EQ(atom.slice->request_min().z, -50.0f);
    EXPECT_EQ(atom.slice->request_max().z, 50.0f);
    EXPECT_EQ(atom.slice->request_max().x, 50.0f);
    // Of the floor only its top reaches into the box: its two triangles.
    EXPECT_EQ(atom.slice->triangle_count(), 2u);
    // Before the slice came the simulator stepped with the empty one.
    EXPECT_GE(world_state(atom).empty_steps, 1);
    frame(0.1f);
    EXPECT_EQ(world_state(atom).world, atom.slice);

    // The atom dies after 1 s; its slice outlives it by 5 s.
    for (int i = 0; i < 12 && atoms.size() != 0; ++i)
        frame(0.1f);
    ASSERT_EQ(atoms.size(), 0u);
    ASSERT_EQ(slicer().slices().size(), 1u);
    EXPECT_EQ(slicer().slices()[0]->refcount(), 0);
    for (int i = 0; i < 4; ++i)
        frame(1.0f);
    EXPECT_EQ(slicer().slices().size(), 1u);
    frame(1.5f);
    frame(0.1f);
    EXPECT_EQ(slicer().slices().size(), 0u);
    EXPECT_EQ(slicer().total_triangles(), 0u);
}

TEST_F(WorldGrab, AnAtomThatDoesNotCollideNeitherAsksNorSeesTheWorld) {
    spawn("<test_plain/>", "");
    for (int i = 0; i < 4; ++i)
        frame(0.1f);
    ASSERT_EQ(set().atom_table().size(), 1u);
    EXPECT_EQ(set().atom_table().atoms()[0]->slice, nullptr);
    EXPECT_TRUE(slicer().slices().empty());
}

TEST_F(WorldGrab, ClearingTheSetReleasesEverySlice) {
    spawn("<test_world/>", R"(grab_radius="50" grab_backfacing="true")");
    for (int i = 0; i < 4; ++i)
        frame(0.1f);
    ASSERT_EQ(slicer().slices().size(), 1u);
    manager->clear();
    EXPECT_TRUE(slicer().slices().empty());
    EXPECT_EQ(slicer().empty_slice().refcount(), 1);
}

// In the game the sets' slicers read the world's physics.
class WorldGrabInTheGame : public kvl_test::GameWorldFixture {};

TEST_F(WorldGrabInTheGame, AnAtomThatCollidesTakesItsSliceFromTheWorldsPhysics) {
    start_game();
    start_physics();
    start_world({});
    ASSERT_NE(world->physics_scene(), nullptr);
    // A floor 2 m wide, its top at z = 0.
    NxBoxShapeDesc shape;
    shape.dimensions = NxVec3(1, 1, 0.5f);
    shape.groupsMask.bits0 = shape.groupsMask.bits2 = 1;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.globalPose.t = NxVec3(0, 0, -0.5f);
    ASSERT_NE(world->physics_scene()->scene()->createActor(desc), nullptr);
    EffectManager& effects = world->effect_manager();
    effects.set_operator_creators(test_creators());
    const std::string stacks =
        R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/></initializerstack>)"
        R"(<simulatorstack><test_world/></simulatorstack><visualizerstack><test_reader/></visualizerstack>)";
    const std::string attributes = R"(lifetime="-1" min_size="1" max_size="1" cull_policy="update_render")"
                                   R"( grab_radius="50")";
    effects.load_effect_node(parse_node("<effect>" + atom_xml(attributes, stacks) + "</effect>"),
                             kvl::idstring("drips"), false);
    effects.spawn(kvl::idstring("drips"), {0, 0, 10}, kvl::GQuat(), {}, nullptr, 0.0f, true);
    // The world update, then the freeze that publishes the frame's delta.
    for (int i = 0; i < 4; ++i) {
        frame(0.1f);
        effects.freeze(0);
    }
    ASSERT_EQ(effects.set(1).atom_table().size(), 1u);
    const Atom& atom = *effects.set(1).atom_table().atoms()[0];
    ASSERT_NE(atom.slice, nullptr);
    // The floor's top faces the atom above it: both its triangles.
    EXPECT_EQ(atom.slice->triangle_count(), 2u);
    EXPECT_EQ(world_state(atom).world, atom.slice);
}

} // namespace
} // namespace effects_tng::effect_test
