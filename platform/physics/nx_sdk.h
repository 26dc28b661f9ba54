#pragma once
// The SDK object: parameters, scenes and meshes. One SDK lives at a time; it
// routes Bullet's allocations to the engine's allocator.
#include "platform/physics/nx_scene.h"

#include <memory>

enum NxParameter {
    NX_PENALTY_FORCE = 0,
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_BOUNCE_THRESHOLD = 4,
    NX_DYN_FRICT_SCALING = 5,
    NX_STA_FRICT_SCALING = 6,
    NX_MAX_ANGULAR_VELOCITY = 7,
    NX_CONTINUOUS_CD = 8,
    NX_PARAMS_NUM_VALUES = 100,
};

enum NxSDKCreateError {
    NXCE_NO_ERROR = 0,
    NXCE_PHYSX_NOT_FOUND = 1,
    NXCE_WRONG_VERSION = 2,
    NXCE_DESCRIPTOR_INVALID = 3,
    NXCE_CONNECTION_ERROR = 4,
    NXCE_RESET_ERROR = 5,
    NXCE_IN_USE_ERROR = 6,
    NXCE_BUNDLE_ERROR = 7,
};

enum NxHWVersion { NX_HW_VERSION_NONE = 0 };

struct NxPhysicsSDKDesc {
    NxU32 hwPageSize = 65536;
    NxU32 hwPageMax = 256;
    NxU32 hwConvexMax = 2048;
    NxU32 cookerThreadMask = 0;
    NxU32 flags = 0;
};

// There is no remote debugger: connecting prints one line and stays unconnected.
class NxRemoteDebugger {
public:
    explicit NxRemoteDebugger(NxUserOutputStream* output) : _output(output) {}
    bool connect(const char* host, unsigned port = 5425, NxU32 eventMask = 0xFFFFFFFFu);
    void disconnect() {}
    bool isConnected() const { return false; }

private:
    NxUserOutputStream* _output;
};

class NxPhysicsSDK {
public:
    NxPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* output, const NxPhysicsSDKDesc& desc);
    ~NxPhysicsSDK();
    NxPhysicsSDK(const NxPhysicsSDK&) = delete;
    NxPhysicsSDK& operator=(const NxPhysicsSDK&) = delete;

    void release();
    bool setParameter(NxParameter parameter, NxReal value);
    NxReal getParameter(NxParameter parameter) const;
    NxI32 getHWVersion() const { return NX_HW_VERSION_NONE; }
    NxRemoteDebugger* getRemoteDebugger() { return &_debugger; }

    NxScene* createScene(const NxSceneDesc& desc);
    void releaseScene(NxScene& scene);
    NxU32 getNbScenes() const { return static_cast<NxU32>(_scenes.size()); }
    NxScene* getScene(NxU32 i) const { return i < _scenes.size() ? _scenes[i].get() : nullptr; }

    NxCCDSkeleton* createCCDSkeleton(const NxSimpleTriangleMesh& mesh);
    void releaseCCDSkeleton(NxCCDSkeleton& skeleton);
    // Meshes from cooked streams; null (and a message) for bytes that are not
    // a whole mesh of the kind asked for.
    NxConvexMesh* createConvexMesh(const NxStream& stream);
    void releaseConvexMesh(NxConvexMesh& mesh);
    NxTriangleMesh* createTriangleMesh(const NxStream& stream);
    void releaseTriangleMesh(NxTriangleMesh& mesh);
    NxClothMesh* createClothMesh(const NxStream& stream);
    void releaseClothMesh(NxClothMesh& mesh);
    NxU32 getNbConvexMeshes() const { return static_cast<NxU32>(_convexMeshes.size()); }
    NxU32 getNbTriangleMeshes() const { return static_cast<NxU32>(_triangleMeshes.size()); }
    NxU32 getNbClothMeshes() const { return static_cast<NxU32>(_clothMeshes.size()); }

    // The layer's own.
    NxUserOutputStream* output() const { return _output; }
    void report(NxErrorCode code, const char* message, const char* file, int line) const;
    NxUserAllocator* allocator() const { return _allocator; }

private:
    NxUserAllocator* _allocator;
    NxUserOutputStream* _output;
    NxPhysicsSDKDesc _desc;
    NxRemoteDebugger _debugger;
    NxReal _parameters[NX_PARAMS_NUM_VALUES] = {};
    std::vector<std::unique_ptr<NxScene>> _scenes;
    std::vector<std::unique_ptr<NxCCDSkeleton>> _skeletons;
    std::vector<std::unique_ptr<NxConvexMesh>> _convexMeshes;
    std::vector<std::unique_ptr<NxTriangleMesh>> _triangleMeshes;
    std::vector<std::unique_ptr<NxClothMesh>> _clothMeshes;
};

// The SDK for version 0x02080100, or null for any other version.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
void NxReleasePhysicsSDK(NxPhysicsSDK* sdk);
// The SDK in use, or null.
NxPhysicsSDK* NxGetPhysicsSDK();
