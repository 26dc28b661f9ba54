// The fluid manager over the physics layer's fluids, in process: definitions
// read from XML, commands run at the update after a fetched step, particle
// states advanced from the fetched buffers.
#include "fluid_fixture.h"

#include "particlesystem/physx/physx_fluid_manager.h"
#include "particlesystem/random_unit.h"

#include "platform/physics/nx_physics.h"

#include "korvelx/drawing/billboard_producer.h"

#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

using fluid_test::fluid_node;
using fluid_test::fluid_xml;
using fluid_test::FluidManagerTest;
using fluid_test::kStep;

TEST(FluidDescTest, DefaultsOfEveryAttribute) {
    effects_tng::BillboardGroups billboards;
    const auto desc = read_fluid_desc(fluid_node(fluid_xml("")), false, billboards);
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
    EXPECT_NE(read_fluid_desc(fluid_node(fluid_xml("")), true, billboards)->_nx_desc.flags & NX_FF_HARDWARE, 0u);
}

TEST(FluidDescTest, ErrorsNameWhatIsWrong) {
    effects_tng::BillboardGroups billboards;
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
        // Numbers that are none, and a frame list longer than any texture has.
        {fluid_xml("rest_velocity=\"nan\""), "Parameter rest_velocity is not a finite number"},
        {fluid_xml("min_size=\"1 nan\""), "Parameter min_size is not a finite number"},
        {fluid_xml("", "name=\"a\" rate=\"nan\""), "Parameter rate is not a finite number"},
        {fluid_xml("frame_start=\"0 0\" uv_size=\"0.5\" num_frames=\"100000000\" primary_step_direction=\"+x\" "
                   "secondary_step_direction=\"+y\""),
         "Too many frames in fluid"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            read_fluid_desc(fluid_node(c.xml), false, billboards);
            ADD_FAILURE() << "no error";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // 796 cm is within 16 x 2.49 spacings; 101 particles leave one past the reserve.
    EXPECT_NO_THROW(read_fluid_desc(fluid_node(fluid_xml("radius=\"796\" max_particles=\"101\"")), false, billboards));
}

// Frames walk along the primary direction and wrap to the next row along the
// secondary one when they would leave [0, 1).
TEST(FluidDescTest, FramesWalkRowsFromTheStart) {
    effects_tng::BillboardGroups billboards;
    const auto desc = read_fluid_desc(
        fluid_node(fluid_xml("frame_start=\"0 0\" uv_size=\"0.25 0.5\" num_frames=\"6\" primary_step_direction=\"+x\" "
                             "secondary_step_direction=\"+y\"")),
        false, billboards);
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
    effects_tng::BillboardGroups billboards;
    const auto desc = read_fluid_desc(
        fluid_node(fluid_xml("min_velocity_magnitude=\"50\" max_velocity_magnitude=\"50\"")), false, billboards);
    EXPECT_FLOAT_EQ(desc->min_velocity_magnitude, 0.0f);
    EXPECT_FLOAT_EQ(desc->max_velocity_magnitude, 1.0f);
    const auto other = read_fluid_desc(
        fluid_node(fluid_xml("min_velocity_magnitude=\"10\" max_velocity_magnitude=\"200\"")), false, billboards);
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

// The billboards of a frame, as the render side gets them at the flip: one
// per particle in the order of the particle buffers, at the particle in
// centimetres, tiny until the particle has rested, framed by its state.
// Fluids whose visualizers are configured alike share one group, each in its
// own range; a fluid without particles adds none.
TEST_F(FluidManagerTest, BillboardsFollowTheParticlesOfEachFluid) {
    NxBoxShapeDesc box;
    box.dimensions = {3, 3, 0.5f};
    NxActorDesc floor;
    floor.shapes.push_back(&box);
    floor.globalPose.t = {0, 0, -0.5f};
    ASSERT_NE(scene->createActor(floor), nullptr);
    const std::string look = "<billboardvisualizer size=\"8 6\" invisible_until_rested=\"true\"/>";
    const std::string settled = "max_particles=\"200\" static_collision_restitution=\"0\" frame_start=\"0 0\" "
                                "uv_size=\"0.5 0.5\" num_frames=\"4\" primary_step_direction=\"+x\" "
                                "secondary_step_direction=\"+y\"";
    entries["rain"] = fluid_xml(settled, "name=\"drip\" rate=\"600\" max_particles=\"20\"", look);
    entries["mist"] = fluid_xml(settled, "name=\"puff\" rate=\"300\" max_particles=\"10\"", look);
    entries["still"] = fluid_xml(settled, "name=\"none\" rate=\"0\"", look);
    const kvl::GQuat down = kvl::GQuat::from_axis_angle({1, 0, 0}, 3.14159265f);
    for (const char* name : {"rain", "mist", "still"})
        manager->load(kvl::idstring(name), false);
    manager->spawn_emitter(kvl::idstring("drip"), {-50, 0, 20}, down);
    manager->spawn_emitter(kvl::idstring("puff"), {50, 0, 30}, down);
    manager->spawn_emitter(kvl::idstring("none"), {0, 0, 30}, down);
    frame();
    ASSERT_EQ(manager->billboards().groups().size(), 1u);
    const effects_tng::BillboardGroup& group = *manager->billboards().groups()[0];
    EXPECT_EQ(group.reference_count(), 3);
    const LiveFluid* rain = manager->live_fluid(kvl::idstring("rain"));
    const LiveFluid* mist = manager->live_fluid(kvl::idstring("mist"));
    ASSERT_NE(rain, nullptr);
    ASSERT_NE(mist, nullptr);
    ASSERT_NE(manager->live_fluid(kvl::idstring("still")), nullptr);
    const std::vector<kvl::Vector2> frames = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};

    const auto check = [&](const char* when, bool rested) {
        SCOPED_TRACE(when);
        const kvl::vertexstream& stream = group.render_stream();
        const auto position = stream.find_channel(kvl::CK_BILLBOARD_POSITION);
        ASSERT_EQ(position.count, rain->count + mist->count);
        ASSERT_GT(rain->count, 0u);
        ASSERT_GT(mist->count, 0u);
        // The fluids' order is the manager's; each range follows the one before.
        const bool rain_first = position.at<NxVec3>(0).x == rain->positions[0].x * 100.0f;
        const auto size = stream.find_channel(kvl::CK_BILLBOARD_SIZE);
        const auto uv_min = stream.find_channel(kvl::CK_BILLBOARD_UV_MIN);
        const auto uv_max = stream.find_channel(kvl::CK_BILLBOARD_UV_MAX);
        const auto pivot = stream.find_channel(kvl::CK_BILLBOARD_PIVOT);
        const auto color = stream.find_channel(kvl::CK_COLOR0);
        const auto intensity = stream.find_channel(kvl::CK_COLOR1);
        const auto angle = stream.find_channel(kvl::CK_BILLBOARD_ANGLE);
        for (const LiveFluid* live : {rain, mist}) {
            const uint32_t first = (live == rain) == rain_first ? 0u : (rain_first ? rain->count : mist->count);
            for (uint32_t k = 0; k < live->count; ++k) {
                const uint32_t b = first + k;
                const FluidParticleState& state = live->states[live->ids[k]];
                EXPECT_FLOAT_EQ(position.at<NxVec3>(b).x, live->positions[k].x * 100.0f) << b;
                EXPECT_FLOAT_EQ(position.at<NxVec3>(b).z, live->positions[k].z * 100.0f) << b;
                EXPECT_EQ(state.rested, rested) << b;
                const kvl::Vector2 expected_size = rested ? kvl::Vector2{8, 6} : kvl::Vector2{0.001f, 0.001f};
                EXPECT_FLOAT_EQ(size.at<kvl::Vector2>(b).x, expected_size.x) << b;
                EXPECT_FLOAT_EQ(size.at<kvl::Vector2>(b).y, expected_size.y) << b;
                const kvl::Vector2 low = uv_min.at<kvl::Vector2>(b);
                EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                        [&](const kvl::Vector2& f) { return f.x == low.x && f.y == low.y; }))
                    << low.x << " " << low.y;
                EXPECT_FLOAT_EQ(uv_max.at<kvl::Vector2>(b).x, low.x + 0.5f);
                EXPECT_FLOAT_EQ(uv_max.at<kvl::Vector2>(b).y, low.y + 0.5f);
                EXPECT_FLOAT_EQ(pivot.at<kvl::Vector2>(b).x, 0.5f);
                EXPECT_EQ(color.at<uint32_t>(b), 0xFFFFFFFFu);
                EXPECT_FLOAT_EQ(intensity.at<float>(b), 1.0f);
                EXPECT_FLOAT_EQ(angle.at<float>(b), state.angle);
            }
        }
    };
    frame();
    check("falling", false);
    frame(90);
    check("on the floor", true);
    // 20 cm down onto the floor's top at 0.
    EXPECT_NEAR(rain->positions[0].z, 0.0f, 0.05f);
}

TEST_F(FluidManagerTest, AddedDescriptionsAreLoadedBeforeTheSource) {
    entries["pond"] = fluid_xml("max_particles=\"300\"", "name=\"spring\"");
    manager->add_descriptions(fluid_node("<fluids><fluid name=\"pond\" simulation_method=\"mixed\" "
                                         "max_particles=\"400\"><emitter name=\"well\" type=\"constant_pressure\" "
                                         "shape=\"ellipse\"/><billboardvisualizer/></fluid><water/></fluids>"));
    manager->load(kvl::idstring("pond"), false);
    frame();
    ASSERT_TRUE(manager->is_loaded(kvl::idstring("pond")));
    EXPECT_EQ(manager->definition(kvl::idstring("pond"))->_nx_desc.maxParticles, 400u);
    EXPECT_TRUE(manager->has_emitter(kvl::idstring("well")));
    EXPECT_FALSE(manager->has_emitter(kvl::idstring("spring")));
}

// The script classes' identities: each manager passes its own type test, the
// interface's and the weak-pointer base's, and is a script class of its own
// id only.
TEST_F(FluidManagerTest, TypeIdsAndTypeTests) {
    NilPhysxFluidManager nil;
    struct IdCase {
        const char* name;
        const PhysxFluidManagerInterface* manager;
        uint32_t own;
        uint32_t other;
    };
    const IdCase cases[] = {{"full", manager.get(), 0x7FB4630Cu, 0x00B268A4u},
                            {"nil", &nil, 0x00B268A4u, 0x7FB4630Cu}};
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.manager->type_id(), c.own);
        for (uint32_t id : {c.own, 0xFA7B2FBFu, 0x24AA91u})
            EXPECT_TRUE(c.manager->is_a(id)) << std::hex << id;
        EXPECT_FALSE(c.manager->is_a(c.other));
        EXPECT_TRUE(c.manager->is_script_class(c.own));
        EXPECT_FALSE(c.manager->is_script_class(0xFA7B2FBFu));
    }
    EXPECT_TRUE(PhysxFluidManager::registered());
    EXPECT_TRUE(NilPhysxFluidManager::registered());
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
