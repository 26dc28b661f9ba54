// Creating and releasing the SDK: versions, the engine's allocator, parameters.
#include "physics_test_support.h"

namespace {

using physics_test::CountingAllocator;
using physics_test::RecordingOutput;

TEST(PhysicsSdk, OnlyTheVersionItWasBuiltForMakesAnSdk) {
    const struct {
        NxU32 version;
        bool made;
    } cases[] = {{0x02080100u, true}, {0x02080000u, false}, {0x02070300u, false}, {0x02080101u, false}, {0, false}};
    for (const auto& c : cases) {
        NxSDKCreateError error = NXCE_RESET_ERROR;
        NxPhysicsSDK* sdk = NxCreatePhysicsSDK(c.version, nullptr, nullptr, NxPhysicsSDKDesc(), &error);
        EXPECT_EQ(sdk != nullptr, c.made) << std::hex << c.version;
        EXPECT_EQ(error, c.made ? NXCE_NO_ERROR : NXCE_WRONG_VERSION) << std::hex << c.version;
        if (sdk)
            NxReleasePhysicsSDK(sdk);
        EXPECT_EQ(NxGetPhysicsSDK(), nullptr);
    }
}

TEST(PhysicsSdk, BulletAllocatesThroughTheEnginesAllocatorAndGivesItAllBack) {
    CountingAllocator allocator;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, nullptr);
    ASSERT_NE(sdk, nullptr);
    NxScene* scene = sdk->createScene(NxSceneDesc());
    NxBoxShapeDesc shape;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    NxBodyDesc body;
    body.mass = 1;
    desc.body = &body;
    scene->createActor(desc);
    scene->simulate(1.0f / 60.0f);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    EXPECT_GT(allocator.allocations, 10);
    EXPECT_GT(allocator.live, 0);
    NxReleasePhysicsSDK(sdk);
    EXPECT_EQ(allocator.live, 0);
}

TEST(PhysicsSdk, HasNoHardwareAndKeepsItsParameters) {
    RecordingOutput output;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getHWVersion(), 0);
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.025f);
    EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.01f));
    EXPECT_TRUE(sdk->setParameter(NX_CONTINUOUS_CD, 1.0f));
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.01f);
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_CONTINUOUS_CD), 1.0f);
    // A second create shares the SDK until both are released.
    EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION), sdk);
    NxReleasePhysicsSDK(sdk);
    EXPECT_EQ(NxGetPhysicsSDK(), sdk);
    NxReleasePhysicsSDK(sdk);
    EXPECT_EQ(NxGetPhysicsSDK(), nullptr);
}

TEST(PhysicsSdk, RemoteDebuggerPrintsOneLineAndStaysUnconnected) {
    RecordingOutput output;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output);
    ASSERT_NE(sdk, nullptr);
    EXPECT_FALSE(sdk->getRemoteDebugger()->connect("devbox", 5425, 0xFFFFFFFFu));
    EXPECT_FALSE(sdk->getRemoteDebugger()->isConnected());
    ASSERT_EQ(output.prints.size(), 1u);
    EXPECT_NE(output.prints[0].find("devbox:5425"), std::string::npos);
    NxReleasePhysicsSDK(sdk);
}

TEST(PhysicsSdk, PointSkeletonForContinuousCollision) {
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    const NxVec3 origin;
    NxSimpleTriangleMesh mesh;
    mesh.numVertices = 1;
    mesh.pointStrideBytes = 12;
    mesh.points = &origin;
    NxCCDSkeleton* skeleton = sdk->createCCDSkeleton(mesh);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->getNbPoints(), 1u);
    NxReleasePhysicsSDK(sdk);
}

} // namespace
