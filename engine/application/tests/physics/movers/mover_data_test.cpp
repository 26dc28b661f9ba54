// Mover descriptions read from unit data, and the mover state that needs
// no physics scene: integration, jumping, the velocity door, the list of
// all movers.
#include "physics/movers/default_physx_mover.h"
#include "physics/movers/mesh_crawler_mover.h"
#include "physics/movers/mover_data.h"
#include "world/unit_data.h"
#include "world/unit_database.h"

#include "../../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

struct DataCase {
    const char* element;
    float radius, height, offset, mass;
    bool high_quality;
    bool capsule;
};

TEST(MoverDataTest, ElementsGiveTheirCapsules) {
    // Radius = x / 2, height = max(z - x, 0), offset = radius + height / 2.
    const DataCase cases[] = {
        {R"(<mover/>)", 50, 0, 50, 80, false, true},
        {R"(<mover size="60 60 180" mass="70"/>)", 30, 120, 90, 70, false, true},
        {R"(<mover size="100 100 50"/>)", 50, 0, 50, 80, false, true},
        {R"(<mover type="havok" size="60 60 180" high_quality="true"/>)", 30, 120, 90, 80, true, true},
        {R"(<mover high_quality="TRUE"/>)", 50, 0, 50, 80, false, true},
        {R"(<mover type="mesh" size="60 60 180"/>)", 30, 120, 0, 80, false, false},
        {R"(<mover size="nan 60 180"/>)", 50, 0, 50, 80, false, true},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.element);
        kvl_test::TempFolder folder;
        folder.write("units/one.xml", std::string("<unit>") + c.element + "</unit>");
        kvl::DiskFileSystem files(folder.path());
        kvl::LogCapture log;
        UnitDatabase database;
        database.load(files, "units/");
        const UnitData* data = database.get_unit_data(kvl::idstring("one"));
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->movers.size(), 1u);
        const MoverData& mover = *data->movers[0];
        EXPECT_FLOAT_EQ(mover.center_offset(), c.offset);
        EXPECT_FLOAT_EQ(mover.mass, c.mass);
        std::unique_ptr<Mover> made = mover.create_mover(nullptr, {0, 0, 0});
        EXPECT_FLOAT_EQ(made->radius(), c.radius);
        EXPECT_FLOAT_EQ(made->height(), c.height);
        EXPECT_TRUE(made->name().empty());
        if (c.capsule) {
            ASSERT_TRUE(made->is_a(DefaultPhysXMover::TYPE_ID));
            EXPECT_EQ(static_cast<DefaultPhysXMover&>(*made).high_quality(), c.high_quality);
        } else {
            EXPECT_TRUE(made->is_a(MeshCrawlerMover::TYPE_ID));
        }
        EXPECT_TRUE(made->is_a(Mover::TYPE_ID));
        EXPECT_TRUE(made->is_a(0x0024AA91u));
    }
}

TEST(MoverDataTest, AnUnknownTypeAddsNothingAndSaysWhich) {
    kvl_test::TempFolder folder;
    folder.write("units/two.xml", R"(<unit><mover type="wheels"/><mover name="second"/></unit>)");
    kvl::DiskFileSystem files(folder.path());
    kvl::LogCapture log;
    UnitDatabase database;
    database.load(files, "units/");
    const UnitData* data = database.get_unit_data(kvl::idstring("two"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->movers.size(), 1u);
    EXPECT_EQ(data->movers[0]->name, kvl::idstring("second"));
    EXPECT_TRUE(log.contains("ERR", "[Mover] Unknown mover type wheels"));
}

TEST(CapsuleMoverStateTest, StandingVelocityRelaxesTowardsMinusHundred) {
    DefaultPhysXMoverData data;
    DefaultPhysXMover mover(nullptr, {0, 0, 0}, data);
    // A new mover stands but is not standing until it moves down.
    EXPECT_TRUE(mover.raw_standing());
    EXPECT_FALSE(mover.standing());
    mover.set_velocity({0, 0, -50});
    ASSERT_TRUE(mover.standing());
    mover.integrate(0.1f);
    // (v + 100) e^(-15 x 0.1) - 100 with v = -50; gravity is not added.
    EXPECT_NEAR(mover.velocity().z, 50.0f * std::exp(-1.5f) - 100.0f, 1e-3f);
    EXPECT_NEAR(mover.velocity().z, -88.84f, 0.01f);
    mover.set_velocity({0, 0, -100});
    mover.integrate(0.1f);
    EXPECT_NEAR(mover.velocity().z, -100.0f, 1e-3f);
    // In the air: damped by e^(-0.1 dt), then gravity.
    mover.jump();
    mover.set_velocity({10, 0, 0});
    mover.integrate(0.5f);
    EXPECT_NEAR(mover.velocity().x, 10.0f * std::exp(-0.05f), 1e-4f);
    EXPECT_NEAR(mover.velocity().z, -982.0f * 0.5f, 1e-2f);
}

TEST(CapsuleMoverStateTest, JumpStopsAFallAndKeepsARise) {
    const struct {
        float before, after;
    } cases[] = {{-300.0f, 0.0f}, {200.0f, 200.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        DefaultPhysXMoverData data;
        DefaultPhysXMover mover(nullptr, {0, 0, 0}, data);
        mover.set_velocity({1, 2, c.before});
        mover.jump();
        EXPECT_FALSE(mover.raw_standing());
        EXPECT_FALSE(mover.floor_contact());
        EXPECT_EQ(mover.velocity().z, c.after);
        EXPECT_EQ(mover.velocity().x, 1.0f);
    }
}

TEST(CapsuleMoverStateTest, ANonFiniteVelocityIsRefusedBeforeItIsStored) {
    DefaultPhysXMoverData data;
    DefaultPhysXMover mover(nullptr, {0, 0, 0}, data);
    mover.set_velocity({1, 2, 3});
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float each : bad) {
        try {
            mover.set_velocity({each, 0, 0});
            FAIL() << "stored " << each;
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("nice(_velocity)"), std::string::npos) << error.what();
        }
        EXPECT_EQ(mover.velocity(), kvl::Vector3(1, 2, 3));
    }
    // The mover still steps.
    mover.update(0.1f, {0, 0, 0}, kvl::GQuat());
    EXPECT_TRUE(kvl::nice(mover.position()));
}

TEST(CapsuleMoverStateTest, RestitutionReadsBackThroughTheBounce) {
    DefaultPhysXMoverData data;
    DefaultPhysXMover mover(nullptr, {0, 0, 0}, data);
    EXPECT_NEAR(mover.restitution(), 0.5f, 1e-6f);
    mover.set_restitution(0.64f);
    EXPECT_NEAR(mover.restitution(), 0.64f, 1e-6f);
    EXPECT_THROW(mover.set_restitution(-1.0f), kvl::ErrorWithCStack);
    EXPECT_NEAR(mover.restitution(), 0.64f, 1e-6f);
}

TEST(CapsuleMoverStateTest, SteepFloorLimitsKeepACosineAboveZero) {
    // 90 degrees would make walls floor and divide the slope step by zero.
    for (const char* angle : {"90", "120", "89.9"}) {
        DefaultPhysXMoverData data;
        data.max_floor_angle = static_cast<float>(std::atof(angle));
        data.max_hard_floor_angle = data.max_floor_angle;
        DefaultPhysXMover mover(nullptr, {0, 0, 0}, data);
        EXPECT_GE(mover.floor_cos(), 0.01f) << angle;
        EXPECT_GE(mover.hard_floor_cos(), 0.01f) << angle;
    }
}

TEST(MoverListTest, ATraversalGoesOnPastADestroyedMover) {
    DefaultPhysXMoverData data;
    auto a = std::make_unique<DefaultPhysXMover>(nullptr, kvl::Vector3(0, 0, 0), data);
    auto b = std::make_unique<DefaultPhysXMover>(nullptr, kvl::Vector3(0, 0, 0), data);
    auto c = std::make_unique<DefaultPhysXMover>(nullptr, kvl::Vector3(0, 0, 0), data);
    // Newest first: c, b, a.
    ASSERT_EQ(Mover::list_head(), c.get());
    ASSERT_EQ(c->list_next(), b.get());
    ASSERT_EQ(b->list_next(), a.get());
    Mover::set_list_cursor(b.get());
    b.reset();
    EXPECT_EQ(Mover::list_cursor(), a.get());
    EXPECT_EQ(c->list_next(), a.get());
    c.reset();
    EXPECT_EQ(Mover::list_head(), a.get());
    a.reset();
    EXPECT_EQ(Mover::list_head(), nullptr);
    EXPECT_EQ(Mover::list_cursor(), nullptr);
}

} // namespace
