#pragma once
// The stick controllers: a player's stick turns the eye about the reference
// point, in azimuth, in elevation, or both in a frame of their own. They
// keep the range and remember their angles, so they either follow where the
// eye stands (relative) or own the angle (absolute).
#include "camera/controllers/placement_controllers.h"

#include "korvelx/utility/maths/matrix4.h"

#include <limits>

namespace target_camera {

// An angle never set.
inline constexpr float UNSET_ANGLE = std::numeric_limits<float>::max();

class StickRotationController : public ClonedController<StickRotationController> {
public:
    StickRotationController() { _interpolation = POLAR; }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_input(float x, float, bool) override { stick = x; }
    void activate() override;
    bool uses_last_angle() const override { return get_last_angle; }
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;

    float speed = 180.0f;
    float stick = 0.0f;
    float angle = UNSET_ANGLE;
    bool absolute = false;
    float min_angle = -10000.0f;
    float max_angle = 10000.0f;
    bool start_pending = false;
    bool get_last_angle = false;
};

class StickTiltController : public ClonedController<StickTiltController> {
public:
    StickTiltController() { _interpolation = POLAR; }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_input(float, float y, bool) override { stick = y; }
    void activate() override;
    bool uses_last_angle() const override { return get_last_angle; }
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;

    float speed = 180.0f;
    float stick = 0.0f;
    float angle = UNSET_ANGLE;
    float min_tilt = -70.0f; // degrees
    float max_tilt = 70.0f;  // degrees
    bool absolute = false;
    bool get_last_angle = false;
};

class StickRotationTiltController : public ClonedController<StickRotationTiltController> {
public:
    StickRotationTiltController() { _interpolation = POLAR; }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_input(float x, float y, bool) override {
        stick_x = x;
        stick_y = y;
    }
    void activate() override;
    bool uses_last_angle() const override { return get_last_angle; }
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;

    float rotation_speed = 180.0f;
    float tilt_speed = 180.0f;
    float stick_x = 0.0f;
    float stick_y = 0.0f;
    float rotation_angle = UNSET_ANGLE;
    float tilt_angle = UNSET_ANGLE;
    bool absolute = false;
    float min_rotation = -10000.0f;
    float max_rotation = 10000.0f;
    // Radians as stored: the defaults never limit.
    float min_tilt = -70.0f;
    float max_tilt = 70.0f;
    bool start_pending = false;
    bool get_last_angle = false;
    kvl::Matrix4 reference_frame = kvl::Matrix4::identity();
};

} // namespace target_camera
