#pragma once
// Cooking: meshes into streams in the layer's cooked format ("KVLM",
// little-endian): magic, version 1, kind, flags, counts, floats, 16-bit indices.
#include "platform/physics/nx_meshes.h"

enum NxPlatform { PLATFORM_PC = 0, PLATFORM_XENON = 1, PLATFORM_PLAYSTATION3 = 2 };

struct NxCookingParams {
    NxPlatform targetPlatform = PLATFORM_PC;
    NxReal skinWidth = 0.025f;
    bool hintCollisionSpeed = false;
};

enum NxConvexFlags { NX_CF_FLIPNORMALS = 1 << 0, NX_CF_16_BIT_INDICES = 1 << 1, NX_CF_COMPUTE_CONVEX = 1 << 2 };
enum NxMeshFlags { NX_MF_FLIPNORMALS = 1 << 0, NX_MF_16_BIT_INDICES = 1 << 1, NX_MF_HARDWARE_MESH = 1 << 2 };

struct NxConvexMeshDesc {
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
};

struct NxTriangleMeshDesc : NxSimpleTriangleMesh {
    NxU32 materialIndexStride = 0;
    const void* materialIndices = nullptr;
    NxU32 heightFieldVerticalAxis = 255;
    NxReal heightFieldVerticalExtent = 0;
    void* pmap = nullptr;
    NxReal convexEdgeThreshold = 0.001f;
};

struct NxClothMeshDesc : NxSimpleTriangleMesh {
    NxU32 vertexMassStrideBytes = 4;
    NxU32 vertexFlagStrideBytes = 4;
    const void* vertexMasses = nullptr;
    const void* vertexFlags = nullptr;
    NxReal weldingDistance = 0;
};

enum NxCookedMeshKind : NxU32 { NX_COOKED_CONVEX = 1, NX_COOKED_TRIANGLES = 2, NX_COOKED_CLOTH = 3 };
constexpr NxU32 NX_COOKED_VERSION = 1;

bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr);
void NxCloseCooking();
bool NxSetCookingParams(const NxCookingParams& params);
const NxCookingParams& NxGetCookingParams();
// Each writes one cooked mesh to the stream; false (nothing written) when
// cooking is closed or the description cannot make a mesh.
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream);
