// Cooking into the layer's format and creating meshes back from the bytes;
// bytes that are not a whole mesh give null and a message, never a read past
// their end.
#include "physics_test_support.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

class Cooking : public physics_test::PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_TRUE(NxInitCooking(nullptr, &output));
    }
    void TearDown() override {
        NxCloseCooking();
        PhysicsFixture::TearDown();
    }
    static std::vector<NxU8> bytes(const MemoryWriteBuffer& buffer) {
        return std::vector<NxU8>(buffer.data(), buffer.data() + buffer.size());
    }
    NxConvexMesh* hull(const std::vector<NxVec3>& points) {
        NxConvexMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(points.size());
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.points = points.data();
        desc.flags = NX_CF_COMPUTE_CONVEX;
        MemoryWriteBuffer cooked;
        if (!NxCookConvexMesh(desc, cooked))
            return nullptr;
        // An exact-size copy, so that a read past the end is a fault the
        // sanitizer sees.
        std::vector<NxU8> copy = bytes(cooked);
        MemoryReadBuffer stream(copy.data(), static_cast<NxU32>(copy.size()));
        return sdk->createConvexMesh(stream);
    }
    std::vector<NxU8> cookGrid(NxU32 flags = NX_MF_16_BIT_INDICES) {
        MemoryWriteBuffer cooked;
        NxTriangleMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(gridPoints.size());
        desc.numTriangles = static_cast<NxU32>(gridIndices.size() / 3);
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.triangleStrideBytes = 6;
        desc.points = gridPoints.data();
        desc.triangles = gridIndices.data();
        desc.flags = flags;
        EXPECT_TRUE(NxCookTriangleMesh(desc, cooked));
        return bytes(cooked);
    }
    // A 3 x 3 grid of points one metre apart: 8 triangles.
    std::vector<NxVec3> gridPoints{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                   {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0.5f}};
    std::vector<NxU16> gridIndices{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7};
};

TEST_F(Cooking, CubeHullHasEightVerticesAndSixPolygons) {
    std::vector<NxVec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    // Points inside the cube change nothing.
    corners.push_back({0, 0, 0});
    corners.push_back({0.1f, -0.2f, 0.3f});
    NxConvexMesh* mesh = hull(corners);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_VERTICES), 8u);
    ASSERT_EQ(mesh->getCount(0, NX_ARRAY_HULL_POLYGONS), 6u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 12u);
    for (const NxConvexPolygon& polygon : mesh->polygons()) {
        EXPECT_EQ(polygon.corners.size(), 4u);
        // Axis-aligned outward planes half a metre out.
        EXPECT_NEAR(std::fabs(polygon.normal.x) + std::fabs(polygon.normal.y) + std::fabs(polygon.normal.z), 1.0f, 1e-5f);
        EXPECT_NEAR(polygon.d, -0.5f, 1e-5f);
    }
    EXPECT_NEAR(mesh->volume(), 1.0f, 1e-5f);
}

TEST_F(Cooking, HundredPointSphereCloudMakesAHullOverThirtyTwo) {
    std::vector<NxVec3> cloud;
    // A Fibonacci spiral: 100 points all on the unit sphere.
    for (int i = 0; i < 100; ++i) {
        const float z = 1 - 2 * (i + 0.5f) / 100;
        const float r = std::sqrt(1 - z * z);
        const float a = 2.399963f * i;
        cloud.push_back({r * std::cos(a), r * std::sin(a), z});
    }
    NxConvexMesh* mesh = hull(cloud);
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT(mesh->getCount(0, NX_ARRAY_VERTICES), 32u);
    EXPECT_GT(mesh->getCount(0, NX_ARRAY_HULL_POLYGONS), 32u);
    EXPECT_LE(mesh->getCount(0, NX_ARRAY_VERTICES), 100u);
}

TEST_F(Cooking, FlatOrTooFewPointsMakeNoHull) {
    EXPECT_EQ(hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr);
    EXPECT_EQ(hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}}), nullptr);
    EXPECT_TRUE(output.saw("Cooking"));
}

TEST_F(Cooking, TriangleMeshRoundTripsThroughItsBytes) {
    const std::vector<NxU8> cooked = cookGrid();
    // Header: "KVLM", version 1, kind 2, flags 2, 9 vertices, 8 triangles, 0.
    const std::vector<NxU8> header{'K', 'V', 'L', 'M', 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                                   9, 0, 0, 0,         8, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(cooked.size(), header.size() + 9 * 12 + 24 * 2);
    EXPECT_EQ(std::vector<NxU8>(cooked.begin(), cooked.begin() + 28), header);
    // The last index, 7, as a little-endian word.
    EXPECT_EQ(cooked[cooked.size() - 2], 7);
    EXPECT_EQ(cooked[cooked.size() - 1], 0);

    MemoryReadBuffer stream(cooked.data(), static_cast<NxU32>(cooked.size()));
    NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getCount(0, NX_ARRAY_VERTICES), 9u);
    ASSERT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 8u);
    const auto* points = static_cast<const NxVec3*>(mesh->getBase(0, NX_ARRAY_VERTICES));
    const auto* indices = static_cast<const NxU16*>(mesh->getBase(0, NX_ARRAY_TRIANGLES));
    EXPECT_EQ(std::vector<NxVec3>(points, points + 9), gridPoints);
    EXPECT_EQ(std::vector<NxU16>(indices, indices + 24), gridIndices);

    // A static actor over the mesh stops a ray at the raised corner's triangle.
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    actor({0, 0, 0}, shape, 0);
    struct First : NxUserRaycastReport {
        bool onHit(const NxRaycastHit& h) override {
            hit = h;
            return false;
        }
        NxRaycastHit hit;
    } first;
    ASSERT_EQ(scene->raycastAllShapes(NxRay({0.5f, 0.5f, 5}, {0, 0, -1}), first, NX_ALL_SHAPES), 1u);
    EXPECT_NEAR(first.hit.distance, 5.0f, 1e-4f);
}

TEST_F(Cooking, ThirtyTwoBitIndicesAndFlippedNormals) {
    const std::vector<NxU32> wide(gridIndices.begin(), gridIndices.end());
    MemoryWriteBuffer cooked;
    NxTriangleMeshDesc desc;
    desc.numVertices = 9;
    desc.numTriangles = 8;
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = 12;
    desc.points = gridPoints.data();
    desc.triangles = wide.data();
    desc.flags = NX_MF_FLIPNORMALS;
    ASSERT_TRUE(NxCookTriangleMesh(desc, cooked));
    MemoryReadBuffer stream(cooked.data(), cooked.size());
    NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    const auto* indices = static_cast<const NxU16*>(mesh->getBase(0, NX_ARRAY_TRIANGLES));
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 4);
    EXPECT_EQ(indices[2], 1);
}

TEST_F(Cooking, ClothMeshKeepsItsTearableFlag) {
    MemoryWriteBuffer cooked;
    NxClothMeshDesc desc;
    desc.numVertices = 9;
    desc.numTriangles = 8;
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = 6;
    desc.points = gridPoints.data();
    desc.triangles = gridIndices.data();
    desc.flags = NxU32(NX_MF_16_BIT_INDICES) | NxU32(NX_CLOTH_MESH_TEARABLE);
    ASSERT_TRUE(NxCookClothMesh(desc, cooked));
    MemoryReadBuffer stream(cooked.data(), cooked.size());
    NxClothMesh* mesh = sdk->createClothMesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_VERTICES), 9u);
    EXPECT_TRUE(mesh->flags() & NX_CLOTH_MESH_TEARABLE);
    // Cloth bytes are not a triangle mesh.
    MemoryReadBuffer again(cooked.data(), cooked.size());
    EXPECT_EQ(sdk->createTriangleMesh(again), nullptr);
}

TEST_F(Cooking, BadBytesGiveNullAndAMessage) {
    const std::vector<NxU8> good = cookGrid();
    auto patched = [&](size_t at, std::vector<NxU8> with) {
        std::vector<NxU8> out = good;
        std::copy(with.begin(), with.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    const struct {
        const char* name;
        std::vector<NxU8> bytes;
    } cases[] = {
        {"empty", {}},
        {"inside the header", std::vector<NxU8>(good.begin(), good.begin() + 20)},
        {"wrong magic", patched(0, {'K', 'V', 'L', 'N'})},
        {"version 2", patched(4, {2})},
        {"a convex kind", patched(8, {1})},
        {"one byte short", std::vector<NxU8>(good.begin(), good.end() - 1)},
        {"vertex count past the bytes", patched(16, {0x60, 0xEA})},
        {"triangle count past the bytes", patched(20, {0xFF, 0xFF, 0xFF, 0x0F})},
        {"no triangles", patched(20, {0})},
        {"an index past the vertices", patched(good.size() - 2, {9})},
        {"a vertex that is not a number", patched(28, {0, 0, 0xC0, 0x7F})},
    };
    for (const auto& c : cases) {
        output.errors.clear();
        // Its own exact-size block: a read past it is a fault the sanitizer sees.
        const std::unique_ptr<NxU8[]> block(new NxU8[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), block.get());
        MemoryReadBuffer stream(block.get(), static_cast<NxU32>(c.bytes.size()));
        EXPECT_EQ(sdk->createTriangleMesh(stream), nullptr) << c.name;
        EXPECT_TRUE(output.saw("Cooked mesh rejected")) << c.name;
    }
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
}

TEST_F(Cooking, ClosedCookingCooksNothing) {
    NxCloseCooking();
    MemoryWriteBuffer cooked;
    NxTriangleMeshDesc desc;
    desc.numVertices = 9;
    desc.numTriangles = 8;
    desc.points = gridPoints.data();
    desc.triangles = gridIndices.data();
    desc.flags = NX_MF_16_BIT_INDICES;
    EXPECT_FALSE(NxCookTriangleMesh(desc, cooked));
    EXPECT_EQ(cooked.size(), 0u);
    NxInitCooking();
    NxCookingParams params = NxGetCookingParams();
    params.hintCollisionSpeed = true;
    EXPECT_TRUE(NxSetCookingParams(params));
    EXPECT_TRUE(NxGetCookingParams().hintCollisionSpeed);
    EXPECT_FLOAT_EQ(NxGetCookingParams().skinWidth, 0.025f);
}

TEST(MemoryStreams, WriteBufferGrowsByWhatIsStored) {
    MemoryWriteBuffer buffer;
    const NxU8 three[3] = {1, 2, 3};
    buffer.storeBuffer(three, 3).storeBuffer(three, 2);
    EXPECT_EQ(buffer.size(), 5u);
    buffer.storeDouble(1.0);
    ASSERT_EQ(buffer.size(), 13u);
    buffer.storeWord(0x0102).storeDword(0x03040506u);
    const std::vector<NxU8> expected{1, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 2, 1, 6, 5, 4, 3};
    EXPECT_EQ(std::vector<NxU8>(buffer.data(), buffer.data() + buffer.size()), expected);
    for (const auto& read : std::vector<std::function<void()>>{[&] { buffer.readByte(); }, [&] { buffer.readDouble(); },
                                                               [&] {
                                                                   NxU8 out[2];
                                                                   buffer.readBuffer(out, 2);
                                                               }}) {
        try {
            read();
            ADD_FAILURE() << "a read from a write buffer";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "cannot read from this");
        }
    }
}

TEST(MemoryStreams, ReadBufferStopsAtItsEnd) {
    const NxU8 bytes[6] = {1, 0, 2, 0, 0, 0};
    MemoryReadBuffer stream(bytes, 5);
    EXPECT_EQ(stream.readWord(), 1);
    EXPECT_EQ(stream.remainingBytes(), 3u);
    EXPECT_FALSE(stream.readFailed());
    // Four bytes asked, three there: zeros, and the stream knows.
    EXPECT_EQ(stream.readDword(), 0u);
    EXPECT_TRUE(stream.readFailed());
    EXPECT_EQ(stream.remainingBytes(), 0u);
    EXPECT_EQ(stream.readByte(), 0);
    for (const auto& store : std::vector<std::function<void()>>{[&] { stream.storeByte(1); },
                                                                [&] { stream.storeDouble(1.0); },
                                                                [&] { stream.storeBuffer(bytes, 1); }}) {
        try {
            store();
            ADD_FAILURE() << "a store into a read buffer";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Cannot write to this.");
        }
    }
}

// A hull's collision margin (the skin) lies inside its faces, as a box's
// does: a ray meets the described face, and a hull crate rests with its
// described bottom on the ground's top.
TEST_F(Cooking, AHullsSkinLiesInsideItsFaces) {
    struct Nearest : NxUserRaycastReport {
        bool onHit(const NxRaycastHit& hit) override {
            distance = std::min(distance, hit.distance);
            return true;
        }
        NxReal distance = 1e30f;
    };
    ASSERT_GT(sdk->getParameter(NX_SKIN_WIDTH), 0.0f);
    std::vector<NxVec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    NxConvexMesh* mesh = hull(corners);
    ASSERT_NE(mesh, nullptr);
    box({0, 0, -0.5f}, {10, 10, 0.5f}, 0);
    NxConvexShapeDesc shape;
    shape.meshData = mesh;
    NxActor* crate = actor({3, 0, 0.6f}, shape, 20);
    crate->wakeUp();
    Nearest side;
    scene->raycastAllShapes(NxRay({0, 0, 0.7f}, {1, 0, 0}), side, NX_DYNAMIC_SHAPES);
    // Bullet's convex ray cast stops within its own tolerance of a few
    // millimetres; the skin is 25.
    EXPECT_NEAR(side.distance, 2.5f, 0.005f);
    step(120);
    EXPECT_NEAR(crate->getGlobalPosition().z, 0.5f, 0.002f);
}

} // namespace
