#pragma once
// Cloth over Bullet soft bodies, with receive buffers the fetch fills.
#include "platform/physics/nx_meshes.h"

#include <memory>
#include <utility>
#include <vector>

class NxScene;
class NxShape;
class btSoftBody;

enum NxClothFlag {
    NX_CLF_PRESSURE = 1 << 0,
    NX_CLF_STATIC = 1 << 1,
    NX_CLF_DISABLE_COLLISION = 1 << 2,
    NX_CLF_SELFCOLLISION = 1 << 3,
    NX_CLF_VISUALIZATION = 1 << 4,
    NX_CLF_GRAVITY = 1 << 5,
    NX_CLF_BENDING = 1 << 6,
    NX_CLF_BENDING_ORTHO = 1 << 7,
    NX_CLF_DAMPING = 1 << 8,
    NX_CLF_COLLISION_TWOWAY = 1 << 9,
    NX_CLF_TRIANGLE_COLLISION = 1 << 11,
    NX_CLF_TEARABLE = 1 << 12,
    NX_CLF_HARDWARE = 1 << 13,
    NX_CLF_COMDAMPING = 1 << 14,
    NX_CLF_VALIDBOUNDS = 1 << 15,
};

enum NxClothAttachmentFlag { NX_CLOTH_ATTACHMENT_TWOWAY = 1 << 0, NX_CLOTH_ATTACHMENT_TEARABLE = 1 << 1 };
enum NxClothMeshFlag { NX_CLOTH_MESH_TEARABLE = 1 << 8 };
enum NxMeshDataFlags { NX_MDF_16_BIT_INDICES = 1 << 0 };

// Where the fetch writes the cloth's vertices, normals and indices.
struct NxMeshData {
    void* verticesPosBegin = nullptr;
    void* verticesNormalBegin = nullptr;
    NxI32 verticesPosByteStride = 0;
    NxI32 verticesNormalByteStride = 0;
    NxU32 maxVertices = 0;
    NxU32* numVerticesPtr = nullptr;
    void* indicesBegin = nullptr;
    NxI32 indicesByteStride = 0;
    NxU32 maxIndices = 0;
    NxU32* numIndicesPtr = nullptr;
    void* parentIndicesBegin = nullptr;
    NxI32 parentIndicesByteStride = 0;
    NxU32 maxParentIndices = 0;
    NxU32* numParentIndicesPtr = nullptr;
    NxU32* dirtyBufferFlagsPtr = nullptr;
    NxU32 flags = 0;
    const char* name = nullptr;
};

struct NxClothDesc {
    NxClothMesh* clothMesh = nullptr;
    NxMat34 globalPose;
    NxReal thickness = 0.01f;
    NxReal density = 1.0f; // kg per square metre
    NxReal bendingStiffness = 1.0f;
    NxReal stretchingStiffness = 1.0f;
    NxReal dampingCoefficient = 0.5f;
    NxReal friction = 0.5f;
    NxReal pressure = 1.0f;
    NxReal tearFactor = 1.5f;
    NxReal collisionResponseCoefficient = 0.2f;
    NxReal attachmentResponseCoefficient = 0.2f;
    NxReal attachmentTearFactor = 1.5f;
    NxU32 solverIterations = 5;
    NxVec3 externalAcceleration;
    NxReal wakeUpCounter = NX_SLEEP_INTERVAL;
    NxReal sleepLinearVelocity = -1.0f;
    NxMeshData meshData;
    NxU16 collisionGroup = 0;
    NxGroupsMask groupsMask;
    NxBounds3 validBounds;
    NxU32 flags = NX_CLF_GRAVITY;
    void* userData = nullptr;
    const char* name = nullptr;
    void* compartment = nullptr;
};

class NxCloth {
public:
    NxCloth(NxScene& scene, const NxClothDesc& desc);
    ~NxCloth();
    NxScene& getScene() const { return *_scene; }
    NxClothMesh* getClothMesh() const { return _desc.clothMesh; }
    NxU32 getFlags() const { return _desc.flags; }
    void setFlags(NxU32 flags);
    NxU32 getSolverIterations() const { return _desc.solverIterations; }
    void setSolverIterations(NxU32 iterations);
    void setMeshData(const NxMeshData& data) { _desc.meshData = data; }
    NxMeshData getMeshData() const { return _desc.meshData; }
    NxU32 getNumberOfParticles() const { return static_cast<NxU32>(_fetched.size()); }
    // Positions as fetched.
    NxVec3 getPosition(NxU32 vertex) const { return _fetched.at(vertex); }
    void getPositions(void* buffer, NxU32 byteStride = sizeof(NxVec3)) const;
    void getWorldBounds(NxBounds3& bounds) const;
    void setValidBounds(const NxBounds3& bounds) { _desc.validBounds = bounds; }
    void getValidBounds(NxBounds3& bounds) const { bounds = _desc.validBounds; }
    void setExternalAcceleration(NxVec3 acceleration);
    NxVec3 getExternalAcceleration() const { return _desc.externalAcceleration; }

    void wakeUp(NxReal wakeCounterValue = NX_SLEEP_INTERVAL);
    void putToSleep();
    bool isSleeping() const { return _fetchedSleeping; }

    void attachVertexToGlobalPosition(NxU32 vertex, const NxVec3& position);
    void freeVertex(NxU32 vertex);
    void attachToShape(const NxShape* shape, NxU32 attachmentFlags);
    void attachToCollidingShapes(NxU32 attachmentFlags);
    void attachVertexToShape(NxU32 vertex, const NxShape* shape, const NxVec3& localPosition, NxU32 attachmentFlags);
    void detachFromShape(const NxShape* shape);
    void addForceAtVertex(const NxVec3& force, NxU32 vertex, NxForceMode mode = NX_FORCE);
    void addForceAtPos(const NxVec3& position, NxReal magnitude, NxReal radius, NxForceMode mode = NX_FORCE);
    // Tearing is not simulated: the vertex stays joined and a warning says so.
    bool tearVertex(NxU32 vertex, const NxVec3& normal);
    // The nearest fetched triangle along the ray (no length limit): the hit
    // point and the triangle's vertex nearest to it. A zero direction hits
    // nothing.
    bool raycast(const NxRay& worldRay, NxVec3& hit, NxU32& vertexId) const;
    NxGroupsMask getGroupsMask() const { return _desc.groupsMask; }
    NxU16 getGroup() const { return _desc.collisionGroup; }

    void* userData = nullptr;

    // The layer's own.
    btSoftBody* softBody() const { return _soft.get(); }
    void beforeStep(NxReal stepLength);
    void afterStep();
    void copyFetched();
    void writeReceiveBuffers();

private:
    bool attachVertexIfInside(int node, const NxShape& shape, NxU32 flags);
    void anchorNode(int node, const NxShape& shape, const NxVec3& localPosition, NxU32 flags);
    NxScene* _scene;
    NxClothDesc _desc;
    std::unique_ptr<btSoftBody> _soft;
    std::vector<NxReal> _nodeMass;
    std::vector<NxVec3> _fetched;
    std::vector<NxVec3> _fetchedNormals;
    // Nodes outside the valid bounds at a step's start, kept where they were.
    std::vector<std::pair<int, NxVec3>> _held;
    bool _fetchedSleeping = false;
    bool _inWorld = false;
};
