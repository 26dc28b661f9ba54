// One cooked mesh of an object's cooked physics file (the bytes of one
// record): the SDK's readers for convex, triangle and cloth meshes each get
// it, as a body's shape or a cloth asks. Bytes that are not a whole mesh of
// the kind, or whose vertices are not finite or whose indices leave the
// vertices, give no mesh (and the SDK's message); a mesh read has only
// finite vertices and indices inside them, and is released again.
#include "fuzz_target.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cloth.h"
#include "platform/physics/nx_meshes.h"
#include "platform/physics/nx_sdk.h"

#include <cmath>
#include <cstdlib>

namespace {

NxPhysicsSDK& cooked_sdk() {
    static NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    return *sdk;
}

// Aborts unless every vertex is finite and every 16-bit index names one.
template <class Mesh>
void check_mesh(const Mesh& mesh, NxInternalArray vertices_array, NxInternalArray indices_array) {
    const NxU32 vertices = mesh.getCount(0, vertices_array);
    const auto* points = static_cast<const NxVec3*>(mesh.getBase(0, vertices_array));
    for (NxU32 i = 0; i < vertices; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
            std::abort();
    const NxU32 triangles = mesh.getCount(0, indices_array);
    const auto* indices = static_cast<const NxU16*>(mesh.getBase(0, indices_array));
    for (NxU32 i = 0; i < 3 * triangles; ++i)
        if (indices[i] >= vertices)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    NxPhysicsSDK& sdk = cooked_sdk();
    const MemoryReadBuffer convex_stream(data, static_cast<NxU32>(size));
    if (NxConvexMesh* mesh = sdk.createConvexMesh(convex_stream)) {
        check_mesh(*mesh, NX_ARRAY_VERTICES, NX_ARRAY_TRIANGLES);
        (void)mesh->volume();
        sdk.releaseConvexMesh(*mesh);
    }
    const MemoryReadBuffer triangle_stream(data, static_cast<NxU32>(size));
    if (NxTriangleMesh* mesh = sdk.createTriangleMesh(triangle_stream)) {
        check_mesh(*mesh, NX_ARRAY_VERTICES, NX_ARRAY_TRIANGLES);
        sdk.releaseTriangleMesh(*mesh);
    }
    const MemoryReadBuffer cloth_stream(data, static_cast<NxU32>(size));
    if (NxClothMesh* mesh = sdk.createClothMesh(cloth_stream)) {
        for (const NxVec3& v : mesh->vertices())
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                std::abort();
        for (NxU16 index : mesh->indices())
            if (index >= mesh->vertices().size())
                std::abort();
        sdk.releaseClothMesh(*mesh);
    }
    return 0;
}
