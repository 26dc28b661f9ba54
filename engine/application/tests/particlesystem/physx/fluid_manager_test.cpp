// The fluid manager over the physics layer's fluids, in process: definitions
// read from XML, commands run at the update after a fetched step, particle
// states advanced from the fetched buffers.
#include "particlesystem/physx/physx_fluid_manager.h"
#include "particlesystem/random_unit.h"

#include "platform/physics/nx_physics.h"

#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

constexpr float kStep = 1.0f / 60.0f;

kvl::Node fluid_node(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

// A fluid with one emitter (a rectangle of constant flow unless the emitter's
// attributes say otherwise) and a visualizer; extra root attributes and
// children as given.
std::string fluid_xml(const std::string& attributes, std::string emitter = "name=\"tap\"",
                      const std::string& children = "<billboardvisualizer/>") {
    if (emitter.find("type=") == std::string::npos)
        emitter += " type=\"constant_flowrate\"";
    if (emitter.find("shape=") == std::string::npos)
        emitter += " shape=\"rectangle\"";
    return "<fluid simulation_method=\"no_particle_interaction\" " + attributes + "><emitter " + emitter + "/>" +
           children + "</fluid>";
}

class FluidManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(sdk, nullptr);
        NxSceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        desc.flags = 0;
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        effects_tng::random_reset_for_tests();
        manager = std::make_unique<PhysxFluidManager>(
            *scene, false,
            [this](kvl::idstring name, kvl::Node& out) {
                const auto it = entries.find(name.c_str());
                KVL_CHECK_MSG(it != entries.end(), "no entry");
                out = fluid_node(it->second);
            },
            [] { return kStep; });
    }
    void TearDown() override {
        manager.reset();
        if (sdk)
            NxReleasePhysicsSDK(sdk);
    }
    // A fetched step, then the manager's update, as the physics scene runs them.
    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            scene->simulate(kStep);
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
            manager->update();
        }
    }

    std::map<std::string, std::string> entries;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    std::unique_ptr<PhysxFluidManager> manager;
};

TEST(FluidDescTest, DefaultsOfEveryAttribute) {
    const auto desc = read_fluid_desc(fluid_node(fluid_xml("")), false);
    const NxFluidDesc& nx = desc->_nx_desc;
    EXPECT_EQ(nx.simulationMethod, NX_F_NO_PARTICLE_INTERACTION);
    EXPECT_EQ(nx.maxParticles, 32767u);
    EXPECT_FLOAT_EQ(nx.collisionDistanceMultiplier, 0.05f);
    EXPECT_FLOAT_EQ(nx.kernelRadiusMultiplier, 2.49f);
    EXPECT_FLOAT_EQ(nx.restParticlesPerMeter, 5.0f);
    EXPECT_FLOAT_EQ(nx.motionLimitMultiplier, 0.9f);
    EXPECT_EQ(nx.numReserveParticles, 100u);
    EXPECT_FLOAT_EQ(nx.restDensity, 0.125f);
    EXPECT_FLOAT_EQ(nx.damping, 0.0f);
    EXPECT_FLOAT_EQ(nx.staticCollisionRestitution, 0.5f);
    EXPECT_FLOAT_EQ(nx.staticCollisionAdhesion, 0.05f);
    EXPECT_FLOAT_EQ(nx.dynamicCollisionRestitution, 0.5f);
    EXPECT_FLOAT_EQ(nx.dynamicCollisionAdhesion, 0.5f);
    EXPECT_FLOAT_EQ(nx.stiffness, 20.0f);
    EXPECT_FLOAT_EQ(nx.viscosity, 6.0f);
    EXPECT_EQ(nx.flags, NxU32(NX_FF_VISUALIZATION | NX_FF_ENABLED | NX_FF_PRIORITY_MODE));
    EXPECT_EQ(nx.collisionGroup, 2);
    EXPECT_EQ(nx.groupsMask.bits0, 0x100u);
    EXPECT_EQ(nx.groupsMask.bits2, 0x21u);
    EXPECT_EQ(nx.collisionMethod, NxU32(NX_F_STATIC | NX_F_DYNAMIC));
    EXPECT_FLOAT_EQ(desc->rest_velocity, 0.01f);
    EXPECT_FLOAT_EQ(desc->min_velocity_magnitude, 0.0f);
    EXPECT_FLOAT_EQ(desc->max_velocity_magnitude, 0.0001f);
    EXPECT_FALSE(desc->align_to_velocity);
    EXPECT_TRUE(desc->frames.empty());
    EXPECT_FLOAT_EQ(desc->frame_size.x, 1.0f);
    ASSERT_EQ(desc->_nx_emitters.size(), 1u);
    const NxFluidEmitterDesc& e = desc->_nx_emitters.begin()->second;
    EXPECT_EQ(desc->_nx_emitters.begin()->first, kvl::idstring("tap"));
    EXPECT_EQ(e.type, NX_FE_CONSTANT_FLOW_RATE);
    EXPECT_EQ(e.shape, NX_FE_RECTANGULAR);
    EXPECT_FLOAT_EQ(e.dimensionX, 0.0025f);
    EXPECT_FLOAT_EQ(e.dimensionY, 0.0025f);
    EXPECT_FLOAT_EQ(e.rate, 100.0f);
    EXPECT_FLOAT_EQ(e.fluidVelocityMagnitude, 1.0f);
    EXPECT_EQ(e.maxParticles, 0u);
    EXPECT_FLOAT_EQ(e.particleLifetime, 0.0f);
    // With hardware the descriptor asks for it.
    EXPECT_NE(read_fluid_desc(fluid_node(fluid_xml("")), true)->_nx_desc.flags & NX_FF_HARDWARE, 0u);
}

TEST(FluidDescTest, ErrorsNameWhatIsWrong) {
    struct ErrorCase {
        std::string xml;
        const char* message;
    };
    const ErrorCase cases[] = {
        {"<fluid simulation_method=\"sph\"><billboardvisualizer/></fluid>", "Invalid simulation method"},
        {"<fluid><billboardvisualizer/></fluid>", "Invalid simulation method"},
        {fluid_xml("", "name=\"a\"", "<billboardvisualizer/><billboardvisualizer/>"), "More than one visualizer in fluid"},
        {fluid_xml("", "name=\"a\"", ""), "Fluid missing visualizer"},
        {fluid_xml("max_particles=\"100\""), "Invalid fluid desc"},
        {fluid_xml("max_particles=\"32768\""), "Invalid fluid desc"},
        {fluid_xml("radius=\"800\""), "Invalid fluid desc"},
        {fluid_xml("mass=\"0\""), "Invalid fluid desc"},
        {fluid_xml("static_collision_adhesion=\"1.1\""), "Invalid fluid desc"},
        {fluid_xml("", "name=\"a\" type=\"pulse\""), "Unhandled emitter type pulse"},
        {fluid_xml("", "name=\"a\" shape=\"star\""), "Unhandled emitter shape star"},
        {fluid_xml("frame_start=\"0 0\""), "No size specified for box random uv offset"},
        {fluid_xml("frame_start=\"0 0\" uv_size=\"0.5\""), "No number of frames specified for box random uv offset"},
        {fluid_xml("frame_start=\"0 0\" uv_size=\"0.5\" num_frames=\"4\""),
         "Missing primary step direction parameter in uv offset randomizer"},
        {fluid_xml("frame_start=\"0 0\" uv_size=\"0.5\" num_frames=\"4\" primary_step_direction=\"+x\""),
         "Missing secondary step direction parameter in uv offset randomizer"},
        {fluid_xml("frame_start=\"0 0\" uv_size=\"0.5\" num_frames=\"4\" primary_step_direction=\"+x\" "
                   "secondary_step_direction=\"up\""),
         "Invalid step direction"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            read_fluid_desc(fluid_node(c.xml), false);
            ADD_FAILURE() << "no error";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // 796 cm is within 16 x 2.49 spacings; 101 particles leave one past the reserve.
    EXPECT_NO_THROW(read_fluid_desc(fluid_node(fluid_xml("radius=\"796\" max_particles=\"101\"")), false));
}

// Frames walk along the primary direction and wrap to the next row along the
// secondary one when they would leave [0, 1).
TEST(FluidDescTest, FramesWalkRowsFromTheStart) {
    const auto desc = read_fluid_desc(
        fluid_node(fluid_xml("frame_start=\"0 0\" uv_size=\"0.25 0.5\" num_frames=\"6\" primary_step_direction=\"+x\" "
                             "secondary_step_direction=\"+y\"")),
        false);
    const std::vector<std::pair<float, float>> expected = {{0, 0},    {0.25f, 0}, {0.5f, 0},
                                                           {0.75f, 0}, {0, 0.5f}, {0.25f, 0.5f}};
    ASSERT_EQ(desc->frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(desc->frames[i].x, expected[i].first) << i;
        EXPECT_FLOAT_EQ(desc->frames[i].y, expected[i].second) << i;
    }
    EXPECT_FLOAT_EQ(desc->frame_size.x, 0.25f);
    EXPECT_FLOAT_EQ(desc->frame_size.y, 0.5f);
}

TEST(FluidDescTest, EqualVelocityMagnitudesSpanZeroToOne) {
    const auto desc = read_fluid_desc(
        fluid_node(fluid_xml("min_velocity_magnitude=\"50\" max_velocity_magnitude=\"50\"")), false);
    EXPECT_FLOAT_EQ(desc->min_velocity_magnitude, 0.0f);
    EXPECT_FLOAT_EQ(desc->max_velocity_magnitude, 1.0f);
    const auto other = read_fluid_desc(
        fluid_node(fluid_xml("min_velocity_magnitude=\"10\" max_velocity_magnitude=\"200\"")), false);
    EXPECT_FLOAT_EQ(other->min_velocity_magnitude, 0.01f);
    EXPECT_FLOAT_EQ(other->max_velocity_magnitude, 4.0f);
}

TEST_F(FluidManagerTest, LoadAndSpawnFillTheFluidAtTheNextUpdates) {
    entries["water"] = fluid_xml("max_particles=\"500\"", "name=\"tap\" rate=\"600\" max_particles=\"50\"");
    manager->load(kvl::idstring("water"), false);
    EXPECT_FALSE(manager->is_loaded(kvl::idstring("water")));
    manager->spawn_emitter(kvl::idstring("tap"), {0, 0, 100}, kvl::GQuat());
    frame();
    EXPECT_TRUE(manager->is_loaded(kvl::idstring("water")));
    EXPECT_TRUE(manager->has_emitter(kvl::idstring("tap")));
    const LiveFluid* live = manager->live_fluid(kvl::idstring("water"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->states.size(), 500u);
    EXPECT_EQ(live->emitters.size(), 1u);
    // The update after its creation keeps an emitter with a maximum.
    frame();
    EXPECT_EQ(live->count, 10u);
    EXPECT_EQ(live->emitters.size(), 1u);
    frame(4);
    EXPECT_EQ(live->count, 50u);
    // Its 50 made: the next update releases it.
    EXPECT_EQ(live->emitters.size(), 0u);
    EXPECT_EQ(live->fluid->getNbEmitters(), 0u);
    // Positions come back in metres of the layer: 100 cm up.
    EXPECT_NEAR(live->positions[0].z, 1.0f, 0.2f);
}

TEST_F(FluidManagerTest, AnEmitterWithoutMaximumGoesAtTheFirstUpdate) {
    entries["water"] = fluid_xml("max_particles=\"500\"", "name=\"tap\" rate=\"600\"");
    manager->load(kvl::idstring("water"), false);
    manager->spawn_emitter(kvl::idstring("tap"), {0, 0, 100}, kvl::GQuat());
    frame();
    const LiveFluid* live = manager->live_fluid(kvl::idstring("water"));
    ASSERT_NE(live, nullptr);
    frame();
    EXPECT_EQ(live->count, 10u);
    EXPECT_EQ(live->emitters.size(), 0u);
}

TEST_F(FluidManagerTest, FailingCommandsAreLoggedAndTheRestRun) {
    entries["water"] = fluid_xml("max_particles=\"500\"", "name=\"tap\" rate=\"600\"");
    entries["bad"] = fluid_xml("max_particles=\"100\"", "name=\"drip\"");
    entries["twin"] = fluid_xml("max_particles=\"500\"", "name=\"tap\"");
    kvl::LogCapture log;
    manager->spawn_emitter(kvl::idstring("nowhere"), {0, 0, 0}, kvl::GQuat());
    manager->load(kvl::idstring("bad"), false);
    manager->load(kvl::idstring("water"), false);
    manager->load(kvl::idstring("twin"), false);
    manager->spawn_emitter(kvl::idstring("tap"), {0, 0, 0}, kvl::GQuat());
    EXPECT_EQ(manager->pending_commands(), 5u);
    frame();
    EXPECT_EQ(manager->pending_commands(), 0u);
    EXPECT_TRUE(log.contains("ERR", "No fluid for emitter nowhere, fluid containing emitter not loaded"));
    EXPECT_TRUE(log.contains("ERR", "Invalid fluid desc"));
    EXPECT_TRUE(log.contains("ERR", "When loading fluid twin, emitter tap already defined in fluid water"));
    EXPECT_FALSE(manager->is_loaded(kvl::idstring("bad")));
    EXPECT_FALSE(manager->is_loaded(kvl::idstring("twin")));
    EXPECT_TRUE(manager->is_loaded(kvl::idstring("water")));
    EXPECT_NE(manager->live_fluid(kvl::idstring("water")), nullptr);
}

TEST_F(FluidManagerTest, LoadWithoutForceKeepsWithForceDropsTheLiveFluid) {
    entries["water"] = fluid_xml("max_particles=\"500\"", "name=\"tap\" rate=\"600\"");
    manager->load(kvl::idstring("water"), false);
    manager->spawn_emitter(kvl::idstring("tap"), {0, 0, 0}, kvl::GQuat());
    frame(3);
    ASSERT_NE(manager->live_fluid(kvl::idstring("water")), nullptr);
    manager->load(kvl::idstring("water"), false);
    EXPECT_EQ(manager->pending_commands(), 0u);
    frame();
    EXPECT_NE(manager->live_fluid(kvl::idstring("water")), nullptr);
    manager->load(kvl::idstring("water"), true);
    frame();
    EXPECT_EQ(manager->live_fluid(kvl::idstring("water")), nullptr);
    EXPECT_EQ(scene->getNbFluids(), 0u);
    EXPECT_TRUE(manager->has_emitter(kvl::idstring("tap")));
    // Released, then spawned in one frame: in that order.
    manager->spawn_emitter(kvl::idstring("tap"), {0, 0, 0}, kvl::GQuat());
    frame();
    manager->release_fluids();
    manager->spawn_emitter(kvl::idstring("tap"), {0, 0, 0}, kvl::GQuat());
    frame();
    const LiveFluid* live = manager->live_fluid(kvl::idstring("water"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->emitters.size(), 1u);
    EXPECT_EQ(scene->getNbFluids(), 1u);
    manager->unload_all();
    frame();
    EXPECT_FALSE(manager->is_loaded(kvl::idstring("water")));
    EXPECT_FALSE(manager->has_emitter(kvl::idstring("tap")));
    EXPECT_EQ(scene->getNbFluids(), 0u);
}

// A particle whose lifetime ended gives its id to a new one, which starts
// unrested although the old one had come to rest on the floor.
TEST_F(FluidManagerTest, AReusedIdStartsUnrested) {
    NxBoxShapeDesc box;
    box.dimensions = {3, 3, 0.5f};
    NxActorDesc floor;
    floor.shapes.push_back(&box);
    floor.globalPose.t = {0, 0, -0.5f};
    ASSERT_NE(scene->createActor(floor), nullptr);
    entries["drops"] = fluid_xml("max_particles=\"101\" static_collision_restitution=\"0\"",
                                 "name=\"drop\" rate=\"60\" max_particles=\"1000\" particle_lifetime=\"1.5\"");
    manager->load(kvl::idstring("drops"), false);
    // Pointing down, 20 cm up.
    manager->spawn_emitter(kvl::idstring("drop"), {0, 0, 20},
                           kvl::GQuat::from_axis_angle({1, 0, 0}, 3.14159265f));
    frame();
    const LiveFluid* live = manager->live_fluid(kvl::idstring("drops"));
    ASSERT_NE(live, nullptr);
    frame();
    ASSERT_EQ(live->created_count, 1u);
    const NxU32 first = live->created_ids[0];
    EXPECT_FALSE(live->states[first].rested);
    frame(60);
    EXPECT_TRUE(live->states[first].rested);
    bool reused = false;
    for (int f = 0; f < 60 && !reused; ++f) {
        frame();
        for (NxU32 i = 0; i < live->created_count; ++i)
            reused = reused || live->created_ids[i] == first;
    }
    ASSERT_TRUE(reused);
    EXPECT_FALSE(live->states[first].rested);
}

// t runs over the squared speed between the bounds; ids with bit 1 turn the
// other way.
TEST_F(FluidManagerTest, AnglesGrowWithSpeedWithinTheBounds) {
    scene->setGravity({0, 0, 0});
    entries["spin"] = fluid_xml("max_particles=\"200\" min_angular_velocity=\"1\" max_angular_velocity=\"2\" "
                                "min_velocity_magnitude=\"0\" max_velocity_magnitude=\"100\"",
                                "name=\"jet\" rate=\"240\" max_particles=\"4\" fluid_velocity_magnitude=\"0.5\" "
                                "width=\"0\" height=\"0\"");
    manager->load(kvl::idstring("spin"), false);
    manager->spawn_emitter(kvl::idstring("jet"), {0, 0, 0}, kvl::GQuat());
    frame();
    const LiveFluid* live = manager->live_fluid(kvl::idstring("spin"));
    ASSERT_NE(live, nullptr);
    frame();
    ASSERT_EQ(live->count, 4u);
    std::vector<float> before(4);
    for (NxU32 id = 0; id < 4; ++id)
        before[id] = live->states[id].angle;
    frame(10);
    // Speed 0.5 m/s over a range of 1 m/s: t = 0.25, 1 + 0.5 rad/s.
    for (NxU32 id = 0; id < 4; ++id) {
        const float expected = (id & 2u ? -1.0f : 1.0f) * 1.5f * 10 * kStep;
        EXPECT_NEAR(live->states[id].angle - before[id], expected, 1e-4f) << id;
    }
}

TEST(NilFluidManagerTest, DoesNothing) {
    NilPhysxFluidManager nil;
    nil.load(kvl::idstring("water"), true);
    nil.spawn_emitter(kvl::idstring("tap"), {0, 0, 0}, kvl::GQuat());
    nil.update();
    EXPECT_FALSE(nil.is_loaded(kvl::idstring("water")));
    EXPECT_FALSE(nil.has_emitter(kvl::idstring("tap")));
}

} // namespace
