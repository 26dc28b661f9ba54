#include "physics/physics.h"

#include "physics/scene.h"
#include "world/world.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cloth.h"
#include "platform/physics/nx_cooking.h"

namespace {

constexpr NxU32 physics_cooking_hull_limit = 32;

// The bytes the cooking wrote, read back by the SDK.
template <class Mesh, class Create>
Mesh* physics_cooking_create(const MemoryWriteBuffer& cooked, Create create) {
    if (cooked.size() == 0)
        return nullptr;
    MemoryReadBuffer stream(cooked.data(), cooked.size());
    return create(stream);
}

} // namespace

void Physics::finish_running_step() {
    World* world = World::instance();
    PhysicsScene* scene = world ? world->physics_scene() : nullptr;
    if (scene && scene->step_running())
        scene->fetch_results();
}

NxConvexMesh* Physics::cook_convex_mesh(const std::vector<kvl::Vector3>& points, const std::string&) {
    finish_running_step();
    NxConvexMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(points.size());
    desc.pointStrideBytes = 12;
    desc.points = points.data();
    desc.flags = NX_CF_COMPUTE_CONVEX;
    MemoryWriteBuffer cooked;
    NxCookConvexMesh(desc, cooked);
    NxConvexMesh* mesh = physics_cooking_create<NxConvexMesh>(
        cooked, [this](const NxStream& stream) { return _sdk->createConvexMesh(stream); });
    if (mesh && (mesh->getCount(0, NX_ARRAY_HULL_VERTICES) > physics_cooking_hull_limit ||
                 mesh->getCount(0, NX_ARRAY_HULL_POLYGONS) > physics_cooking_hull_limit)) {
        _sdk->releaseConvexMesh(*mesh);
        return nullptr;
    }
    return mesh;
}

bool Physics::cook_triangle_mesh_data(const std::vector<kvl::Vector3>& points, uint32_t index_count,
                                      const uint16_t* indices, NxStream& cooked) {
    NxTriangleMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(points.size());
    desc.numTriangles = index_count / 3;
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 6;
    desc.points = points.data();
    desc.triangles = indices;
    desc.flags = NX_MF_16_BIT_INDICES | NX_MF_HARDWARE_MESH;
    return NxCookTriangleMesh(desc, cooked);
}

NxTriangleMesh* Physics::cook_triangle_mesh(const std::vector<kvl::Vector3>& points, uint32_t index_count,
                                            const uint16_t* indices) {
    finish_running_step();
    MemoryWriteBuffer cooked;
    cook_triangle_mesh_data(points, index_count, indices, cooked);
    return physics_cooking_create<NxTriangleMesh>(
        cooked, [this](const NxStream& stream) { return _sdk->createTriangleMesh(stream); });
}

NxClothMesh* Physics::cook_cloth_mesh(const std::vector<kvl::Vector3>& points, const std::vector<uint16_t>& indices,
                                      bool tearable) {
    finish_running_step();
    NxClothMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(points.size());
    desc.numTriangles = static_cast<NxU32>(indices.size() / 3);
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 6;
    desc.points = points.data();
    desc.triangles = indices.data();
    desc.flags = NX_MF_16_BIT_INDICES | (tearable ? NxU32(NX_CLOTH_MESH_TEARABLE) : 0u);
    MemoryWriteBuffer cooked;
    NxCookClothMesh(desc, cooked);
    return physics_cooking_create<NxClothMesh>(
        cooked, [this](const NxStream& stream) { return _sdk->createClothMesh(stream); });
}

void Physics::release_convex_mesh(NxConvexMesh* mesh) {
    finish_running_step();
    _sdk->releaseConvexMesh(*mesh);
}

void Physics::release_triangle_mesh(NxTriangleMesh* mesh) {
    finish_running_step();
    _sdk->releaseTriangleMesh(*mesh);
}
