// The IK chain on a real scene model: the path from the top object down,
// world matrices composed from the pose, locals derived back, and the mode
// checks.
#include "arm_world.h"

#include "animation/modifiers/ik_chain.h"

#include "korvelx/utility/error.h"

namespace ik_chain_test {

using animation::IKChain;
using arm_world_test::expect_near;
using kvl::idstring;

class IKChainTest : public arm_world_test::ArmWorld {
protected:
    void SetUp() override {
        ArmWorld::SetUp();
        start_arm("");
        frame();
    }
};

TEST_F(IKChainTest, RunsFromTheTopObjectDownToTheEnd) {
    IKChain chain(arm, object("wrist"), bones());
    ASSERT_EQ(chain.count(), 4);
    const char* const names[] = {"base", "shoulder", "elbow", "wrist"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chain.elements()[static_cast<size_t>(i)].object, object(names[i]));
        EXPECT_EQ(chain.elements()[static_cast<size_t>(i)].animatable_index, bones()->index(idstring(names[i])));
    }
    EXPECT_TRUE(chain.animated());
    EXPECT_EQ(chain.mode(), IKChain::LOCAL);
    ASSERT_EQ(chain.index_map().size(), 5u);
    EXPECT_EQ(chain.index_map()[static_cast<size_t>(bones()->index(idstring("elbow")))], 2);
    EXPECT_EQ(chain.index_map()[static_cast<size_t>(bones()->index(idstring("hand")))], -1);

    // The marker, a top node of its own, is no bone: no index, nothing animated.
    IKChain marker(arm, object("marker"), bones());
    ASSERT_EQ(marker.count(), 1);
    EXPECT_EQ(marker.elements()[0].animatable_index, -1);
    EXPECT_FALSE(marker.animated());
    IKChain none(arm, nullptr, bones());
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.animated());
}

TEST_F(IKChainTest, WorldMatricesComposeThePoseUnderAParentOutsideTheModel) {
    kvl::Object3D outside;
    kvl::Matrix4 lifted = kvl::Matrix4::identity();
    lifted.set_row(3, {0, 0, 500});
    outside.set_local_transform(lifted);
    outside.update_world_transform();
    object("base")->link(&outside);

    // A turned elbow in the pose: a quarter turn about z.
    std::vector<animation::PoseEntry> pose = blender().pose();
    pose[static_cast<size_t>(bones()->index(idstring("elbow")))].rotation =
        kvl::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f);
    IKChain chain(arm, object("hand"), bones());
    chain.from_pose(pose);
    chain.to_world();
    EXPECT_EQ(chain.mode(), IKChain::WORLD);
    // shoulder at z 600, elbow 10 along x, then the turned elbow's x is y.
    expect_near(chain.world(1).translation(), {0, 0, 600});
    expect_near(chain.world(2).translation(), {10, 0, 600});
    expect_near(chain.world(3).translation(), {10, 10, 600});
    expect_near(chain.world(4).translation(), {10, 20, 600});

    std::vector<kvl::Matrix4> first;
    for (int i = 0; i < chain.count(); ++i)
        first.push_back(chain.world(i));
    chain.to_world();
    for (int i = 0; i < chain.count(); ++i)
        EXPECT_EQ(chain.world(i), first[static_cast<size_t>(i)]);

    chain.to_local();
    EXPECT_EQ(chain.mode(), IKChain::LOCAL);
    for (int i = 0; i < chain.count(); ++i) {
        const char* const names[] = {"base", "shoulder", "elbow", "wrist", "hand"};
        const animation::PoseEntry& entry = pose[static_cast<size_t>(bones()->index(idstring(names[i])))];
        const kvl::Matrix4 expected = kvl::Matrix4::from_rotation_position(entry.rotation, entry.position);
        for (int r = 0; r < 4; ++r)
            expect_near(chain.local(i).row(r), expected.row(r), 1e-4f);
    }
    object("base")->unlink();
}

TEST_F(IKChainTest, AnEntryNotChangedKeepsTheObjectsOwnLocal) {
    std::vector<animation::PoseEntry> pose = blender().pose();
    animation::PoseEntry& shoulder = pose[static_cast<size_t>(bones()->index(idstring("shoulder")))];
    shoulder.position = {0, 0, 999};
    shoulder.changed = 0;
    IKChain chain(arm, object("elbow"), bones());
    chain.from_pose(pose);
    EXPECT_EQ(chain.local(1), object("shoulder")->local_transform());
}

TEST_F(IKChainTest, AskingForTheMatricesOfTheOtherModeIsAFailedCheck) {
    IKChain chain(arm, object("hand"), bones());
    const auto text_of = [](auto&& call) {
        try {
            call();
        } catch (const kvl::ErrorWithCStack& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const std::string world = text_of([&] { chain.world(0); });
    EXPECT_NE(world.find("ik:85"), std::string::npos) << world;
    EXPECT_NE(world.find("_mode == WORLD"), std::string::npos) << world;
    EXPECT_NE(world.find("Cannot get world when in local mode."), std::string::npos) << world;
    chain.to_world();
    const std::string local = text_of([&] { chain.local(0); });
    EXPECT_NE(local.find("ik:91"), std::string::npos) << local;
    EXPECT_NE(local.find("_mode == LOCAL"), std::string::npos) << local;
    EXPECT_NE(local.find("Cannot get local when in world mode."), std::string::npos) << local;
}

} // namespace ik_chain_test
