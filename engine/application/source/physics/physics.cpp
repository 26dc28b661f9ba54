#include "physics/physics.h"

#include "context/context.h"
#include "physics/bodies/body.h"
#include "physics/physics_allocator.h"
#include "physics/physicssettings.h"

#include "platform/physics/nx_cooking.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <stdexcept>
#include <string>

Physics::Physics() {
    register_instance(this);
    PhysicsAllocator* allocator = PhysicsAllocator::instance();
    _sdk = NxCreatePhysicsSDK(0x02080100, allocator, this, NxPhysicsSDKDesc(), nullptr);
    if (!_sdk)
        throw std::runtime_error("This game requires an up to date version of Ageia PhysX and associated DLLs. "
                                 "Please install latest PhysX runtime.");
    const Context* context = Context::instance();
    if (context && !context->_vrd_connection.empty())
        connect_remote_debugger(context->_vrd_connection);

    _hardware_version = _sdk->getHWVersion();
    _has_hardware = _hardware_version > 0;
    _hardware_present = _hardware_version > 0;
    if (context && context->_physics_disable_hardware) {
        _has_hardware = false;
        _hardware_version = 0;
    }

    PhysicsSettings* settings = PhysicsSettings::instance();
    if (settings)
        settings->set_physics_quality(_hardware_version != 0 ? 1 : 0);
    _sdk->setParameter(NX_SKIN_WIDTH, (settings ? settings->skin_width() : 2.5f) * 0.01f);

    NxInitCooking(nullptr, nullptr);
    NxCookingParams params = NxGetCookingParams();
    params.hintCollisionSpeed = kvl::EngineConfig::get_string("nx_hint_collision_speed") == "true";
    NxSetCookingParams(params);

    const float disable_ccd = settings ? settings->tweak(kvl::idstring("disable_ccd"), 0.0f) : 0.0f;
    if (disable_ccd == 0.0f)
        _sdk->setParameter(NX_CONTINUOUS_CD, 1.0f);

    const NxVec3 origin(0.0f, 0.0f, 0.0f);
    NxSimpleTriangleMesh point;
    point.numVertices = 1;
    point.pointStrideBytes = sizeof(NxVec3);
    point.points = &origin;
    _point_ccd_skeleton = _sdk->createCCDSkeleton(point);

    _multithreaded = context && context->_physics_multithreaded;
}

Physics::~Physics() {
    NxCloseCooking();
    NxReleasePhysicsSDK(_sdk);
    _sdk = nullptr;
    delete PhysicsAllocator::instance();
    PhysicsDummyAnimatable::destroy();
}

void Physics::report_sdk_message(NxErrorCode, const char* message, const char* file, int line) {
    const std::string text = message ? message : "";
    const char* const source = file ? file : "";
    if (text.find("Creating static compound shape") != std::string::npos ||
        text.find("Dynamic triangle mesh instantiated") != std::string::npos)
        return;
    if (text.find("Too many pairs") != std::string::npos)
        throw kvl::ErrorWithCStack("[PhysX] Fatal error " + text + " " + source + " " + std::to_string(line));
    const Context* context = Context::instance();
    if (text.find("Static actor moved") != std::string::npos && context && context->_editor)
        return;
    kvl::log_err << "[PhysX] Error " << text << " " << source << " " << line << " " << std::endl;
}

NxAssertResponse Physics::report_sdk_assert(const char* message, const char* file, int line) {
    kvl::log_err << "[PhysX] Assert " << (message ? message : "") << " " << (file ? file : "") << " " << line
                 << std::endl;
    return NX_AR_CONTINUE;
}

void Physics::print_sdk_message(const char* message) { kvl::log_inf << "[PhysX] " << (message ? message : "") << std::endl; }

void Physics::connect_remote_debugger(const std::string& host) {
    _sdk->getRemoteDebugger()->connect(host.c_str(), 5425, 0xFFFFFFFFu);
}
