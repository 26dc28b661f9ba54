// Cloth over soft bodies: a patch held at two corners, its receive buffers,
// its static flag and the tearing warning.
#include "physics_test_support.h"

namespace {

class Cloth : public physics_test::PhysicsFixture {
protected:
    static constexpr int kColumns = 11, kRows = 6;
    static constexpr float kSpacing = 0.1f;

    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_TRUE(NxInitCooking(nullptr, &output));
        // A horizontal patch at z = 2, vertex (column, row) at column + row * 11.
        std::vector<NxVec3> points;
        std::vector<NxU16> indices;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                points.push_back({c * kSpacing, r * kSpacing, 2});
        for (int r = 0; r + 1 < kRows; ++r)
            for (int c = 0; c + 1 < kColumns; ++c) {
                const NxU16 a = NxU16(r * kColumns + c), b = NxU16(a + 1), d = NxU16(a + kColumns), e = NxU16(d + 1);
                indices.insert(indices.end(), {a, b, e, a, e, d});
            }
        NxClothMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(points.size());
        desc.numTriangles = static_cast<NxU32>(indices.size() / 3);
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.triangleStrideBytes = 6;
        desc.points = points.data();
        desc.triangles = indices.data();
        desc.flags = NX_MF_16_BIT_INDICES;
        MemoryWriteBuffer cooked;
        ASSERT_TRUE(NxCookClothMesh(desc, cooked));
        MemoryReadBuffer stream(cooked.data(), cooked.size());
        mesh = sdk->createClothMesh(stream);
        ASSERT_NE(mesh, nullptr);
        positions.resize(points.size());
        normals.resize(points.size());
        meshIndices.resize(indices.size());
    }
    void TearDown() override {
        NxCloseCooking();
        PhysicsFixture::TearDown();
    }
    NxCloth* makeCloth(NxU32 flags = NX_CLF_GRAVITY | NX_CLF_BENDING, const NxGroupsMask& mask = {},
                       const NxBounds3& valid = {}) {
        NxClothDesc desc;
        desc.groupsMask = mask;
        desc.validBounds = valid;
        desc.clothMesh = mesh;
        desc.flags = flags;
        desc.solverIterations = 8;
        desc.density = 0.2f;
        desc.meshData.verticesPosBegin = positions.data();
        desc.meshData.verticesNormalBegin = normals.data();
        desc.meshData.verticesPosByteStride = desc.meshData.verticesNormalByteStride = sizeof(NxVec3);
        desc.meshData.maxVertices = static_cast<NxU32>(positions.size());
        desc.meshData.numVerticesPtr = &vertexCount;
        desc.meshData.indicesBegin = meshIndices.data();
        desc.meshData.indicesByteStride = 2;
        desc.meshData.maxIndices = static_cast<NxU32>(meshIndices.size());
        desc.meshData.numIndicesPtr = &indexCount;
        desc.meshData.flags = NX_MDF_16_BIT_INDICES;
        return scene->createCloth(desc);
    }
    NxClothMesh* mesh = nullptr;
    std::vector<NxVec3> positions, normals;
    std::vector<NxU16> meshIndices;
    NxU32 vertexCount = 0, indexCount = 0;
};

TEST_F(Cloth, PatchHeldAtTwoCornersSagsAndHolds) {
    NxCloth* cloth = makeCloth();
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(vertexCount, NxU32(kColumns * kRows));
    EXPECT_EQ(indexCount, NxU32((kColumns - 1) * (kRows - 1) * 6));
    // The far row's two corners are held where they are.
    const NxU32 left = (kRows - 1) * kColumns, right = left + kColumns - 1;
    const NxVec3 leftAt = cloth->getPosition(left), rightAt = cloth->getPosition(right);
    cloth->attachVertexToGlobalPosition(left, leftAt);
    cloth->attachVertexToGlobalPosition(right, rightAt);
    step(120);
    NxBounds3 bounds;
    cloth->getWorldBounds(bounds);
    for (NxU32 i = 0; i < vertexCount; ++i) {
        ASSERT_TRUE(positions[i].isFinite()) << i;
        EXPECT_EQ(positions[i], cloth->getPosition(i));
    }
    EXPECT_EQ(positions[left], leftAt);
    EXPECT_EQ(positions[right], rightAt);
    // The free near edge hangs below the held one, but the patch holds: no
    // vertex further from a held corner than the cloth is long, plus stretch.
    const NxReal nearMiddle = positions[kColumns / 2].z;
    EXPECT_LT(nearMiddle, 2.0f - 0.3f);
    const NxReal diagonal = std::sqrt(float((kColumns - 1) * (kColumns - 1) + (kRows - 1) * (kRows - 1))) * kSpacing;
    for (NxU32 i = 0; i < vertexCount; ++i)
        EXPECT_LT(std::min((positions[i] - leftAt).magnitude(), (positions[i] - rightAt).magnitude()), diagonal * 1.3f)
            << i;
    EXPECT_GT(bounds.min.z, 2.0f - diagonal * 1.3f);
    // Come to rest, then let go: it falls.
    step(600);
    cloth->freeVertex(left);
    cloth->freeVertex(right);
    step(30);
    EXPECT_LT(cloth->getPosition(left).z, leftAt.z - 0.5f);
}

TEST_F(Cloth, StaticFlagFreezesAndWithoutGravityItFloats) {
    NxCloth* frozen = makeCloth(NX_CLF_GRAVITY | NX_CLF_STATIC);
    step(30);
    EXPECT_EQ(frozen->getPosition(0).z, 2.0f);
    EXPECT_TRUE(frozen->isSleeping());
    frozen->setFlags(NX_CLF_GRAVITY);
    step(30);
    EXPECT_LT(frozen->getPosition(0).z, 1.9f);
    scene->releaseCloth(*frozen);

    NxCloth* floating = makeCloth(0);
    step(30);
    EXPECT_NEAR(floating->getPosition(0).z, 2.0f, 1e-3f);
    // An upward push at one corner.
    floating->addForceAtVertex({0, 0, 1}, 0, NX_VELOCITY_CHANGE);
    floating->setExternalAcceleration({0, 0, 0});
    step(10);
    EXPECT_GT(floating->getPosition(0).z, 2.05f);
}

TEST_F(Cloth, ExternalAccelerationMovesTheWholeCloth) {
    NxCloth* cloth = makeCloth(0);
    cloth->setExternalAcceleration({0, 0, -4});
    cloth->setSolverIterations(3);
    EXPECT_EQ(cloth->getSolverIterations(), 3u);
    step(30);
    // Half a second at 4 m/s2, step by step: 1/2 a t^2 and a little more.
    for (NxU32 i = 0; i < vertexCount; ++i)
        EXPECT_NEAR(positions[i].z, 2.0f - 0.5f * 4 * 0.25f, 0.05f) << i;
    NxBounds3 bounds;
    cloth->getWorldBounds(bounds);
    EXPECT_NEAR(bounds.max.x - bounds.min.x, (kColumns - 1) * kSpacing, 1e-3f);
}

TEST_F(Cloth, TearingIsAWarning) {
    NxCloth* cloth = makeCloth(NX_CLF_GRAVITY | NX_CLF_TEARABLE);
    EXPECT_FALSE(cloth->tearVertex(3, {0, 0, 1}));
    int warnings = 0;
    for (const auto& e : output.errors)
        warnings += e.first == NXE_DB_WARNING && e.second.find("tearing") != std::string::npos;
    EXPECT_EQ(warnings, 2);
}

TEST_F(Cloth, AttachedToABodyItFollowsTheBody) {
    scene->setGravity({0, 0, 0});
    NxCloth* cloth = makeCloth(0);
    // A kinematic box around the first column of vertices.
    NxActor* holder = box({0, 0.25f, 2}, {0.05f, 0.3f, 0.05f}, 1);
    holder->raiseBodyFlag(NX_BF_KINEMATIC);
    cloth->attachToShape(holder->getShapes()[0], 0);
    for (int frame = 1; frame <= 30; ++frame) {
        holder->moveGlobalPosition({0, 0.25f, 2 + 0.01f * frame});
        step();
    }
    EXPECT_NEAR(cloth->getPosition(0).z, 2.3f, 0.03f);
    cloth->detachFromShape(holder->getShapes()[0]);
    // Detached, the cloth no longer comes back down with the box.
    for (int frame = 1; frame <= 30; ++frame) {
        holder->moveGlobalPosition({0, 0.25f, 2.3f - 0.01f * frame});
        step();
    }
    EXPECT_NEAR(holder->getGlobalPosition().z, 2.0f, 1e-4f);
    EXPECT_GT(cloth->getPosition(0).z, 2.25f);
}

TEST_F(Cloth, RaycastFindsTheNearestTriangleAndItsNearestVertex) {
    NxCloth* cloth = makeCloth(0);
    NxVec3 hit;
    NxU32 vertex = 99;
    // Straight down through (0.32, 0.21): nearest vertex (3, 2) = 25.
    ASSERT_TRUE(cloth->raycast(NxRay({0.32f, 0.21f, 5}, {0, 0, -1}), hit, vertex));
    EXPECT_NEAR(hit.x, 0.32f, 1e-5f);
    EXPECT_NEAR(hit.y, 0.21f, 1e-5f);
    EXPECT_NEAR(hit.z, 2.0f, 1e-5f);
    EXPECT_EQ(vertex, NxU32(3 + 2 * kColumns));
    // From below, upwards: the cloth has no back face.
    ASSERT_TRUE(cloth->raycast(NxRay({0.98f, 0.49f, -1}, {0, 0, 1}), hit, vertex));
    EXPECT_EQ(vertex, NxU32(10 + 5 * kColumns));
    // Away from the cloth, beside it, and with no direction: nothing.
    EXPECT_FALSE(cloth->raycast(NxRay({0.32f, 0.21f, 5}, {0, 0, 1}), hit, vertex));
    EXPECT_FALSE(cloth->raycast(NxRay({3, 3, 5}, {0, 0, -1}), hit, vertex));
    EXPECT_FALSE(cloth->raycast(NxRay({0.32f, 0.21f, 2}, {0, 0, 0}), hit, vertex));
}

TEST_F(Cloth, ANodeOutsideTheValidBoundsIsHeldWhereItIs) {
    // The box holds the first four columns only; the rest stays put.
    NxBounds3 valid;
    valid.set({-0.05f, -0.05f, 0}, {0.35f, 1, 3});
    NxCloth* cloth = makeCloth(NX_CLF_GRAVITY | NX_CLF_VALIDBOUNDS, {}, valid);
    step(30);
    for (int r = 0; r < kRows; ++r) {
        EXPECT_LT(cloth->getPosition(NxU32(r * kColumns + 1)).z, 1.95f) << r;
        EXPECT_EQ(cloth->getPosition(NxU32(r * kColumns + 8)).z, 2.0f) << r;
    }
    // Once the box holds them again they fall too.
    valid.set({-1, -1, -1}, {2, 2, 3});
    cloth->setValidBounds(valid);
    step(30);
    EXPECT_LT(cloth->getPosition(8).z, 1.95f);
}

TEST_F(Cloth, GroupsMasksDecideWhichShapesTheClothMeets) {
    // Meet when the masks share a bit.
    scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND);
    scene->setFilterBool(true);
    NxGroupsMask cloth_mask;
    cloth_mask.bits0 = 1;
    struct Case {
        NxU32 floor_bits;
        bool rests;
    } const cases[] = {{1, true}, {3, true}, {2, false}};
    for (const Case& c : cases) {
        NxActor* floor = box({0.5f, 0.25f, 1.5f}, {2, 2, 0.05f}, 0);
        NxGroupsMask floor_mask;
        floor_mask.bits0 = c.floor_bits;
        floor->getShapes()[0]->setGroupsMask(floor_mask);
        NxCloth* cloth = makeCloth(NX_CLF_GRAVITY | NX_CLF_BENDING, cloth_mask);
        step(90);
        if (c.rests)
            EXPECT_GT(cloth->getPosition(0).z, 1.5f) << c.floor_bits;
        else
            EXPECT_LT(cloth->getPosition(0).z, 1.0f) << c.floor_bits;
        scene->releaseCloth(*cloth);
        scene->releaseActor(*floor);
    }
}

} // namespace
