#pragma once
// The one owner of the physics library for the whole process: made at
// start-up after the physics settings, it creates the SDK on the engine's
// allocator with itself as the message sink, sets the SDK-wide parameters,
// opens cooking and releases all of it at shut-down.
#include "platform/physics/nx_sdk.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <string>
#include <vector>

class Physics : public kvl::Singleton<Physics, kvl::EmptySingeltonTagStruct>,
                public NxUserOutputStream,
                public kvl::ScriptReference<Physics> {
public:
    static constexpr uint32_t TYPE_ID = 0x50AE99E9;
    static constexpr const char* TYPE_NAME = "Physics";
    static void register_script_methods(kvl::script::ClassBinding<Physics>& binding);

    // Throws std::runtime_error when the SDK cannot be made.
    Physics();
    ~Physics() override;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    NxPhysicsSDK* sdk() const { return _sdk; }
    bool has_hardware() const { return _has_hardware; }
    bool hardware_present() const { return _hardware_present; }
    bool uses_hardware() const { return _hardware_version != 0; }
    bool multithreaded() const { return _multithreaded; }
    NxCCDSkeleton* point_ccd_skeleton() const { return _point_ccd_skeleton; }

    // Meshes from points in metres, cooked in memory. The SDK makes and
    // releases meshes only between steps, so each first fetches a running
    // step. Null when cooking gave nothing.
    // A hull of more than 32 vertices or polygons is refused (null).
    NxConvexMesh* cook_convex_mesh(const std::vector<kvl::Vector3>& points, const std::string& owner);
    NxTriangleMesh* cook_triangle_mesh(const std::vector<kvl::Vector3>& points, uint32_t index_count,
                                       const uint16_t* indices);
    // The cooked bytes of that triangle mesh, without the SDK: the data
    // compiler cooks ahead with it. False when cooking refused the mesh (or
    // is not open); then nothing usable was written.
    static bool cook_triangle_mesh_data(const std::vector<kvl::Vector3>& points, uint32_t index_count,
                                        const uint16_t* indices, NxStream& cooked);
    NxClothMesh* cook_cloth_mesh(const std::vector<kvl::Vector3>& points, const std::vector<uint16_t>& indices,
                                 bool tearable);
    void release_convex_mesh(NxConvexMesh* mesh);
    void release_triangle_mesh(NxTriangleMesh* mesh);
    // Fetches the world's running step, when one runs.
    static void finish_running_step();

    // The SDK's messages: errors, assertions and prints.
    void report_sdk_message(NxErrorCode code, const char* message, const char* file, int line);
    NxAssertResponse report_sdk_assert(const char* message, const char* file, int line);
    void print_sdk_message(const char* message);
    void connect_remote_debugger(const std::string& host);

    void reportError(NxErrorCode code, const char* message, const char* file, int line) override {
        report_sdk_message(code, message, file, line);
    }
    NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override {
        return report_sdk_assert(message, file, line);
    }
    void print(const char* message) override { print_sdk_message(message); }

private:
    NxPhysicsSDK* _sdk = nullptr;
    bool _has_hardware = false;
    bool _hardware_present = false;
    bool _multithreaded = false;
    int32_t _hardware_version = 0;
    NxCCDSkeleton* _point_ccd_skeleton = nullptr;
};
