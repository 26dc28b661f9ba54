#pragma once
// The placement controllers: geometric steps that put the running value at
// a range, a height, behind or beside the reference, on a cylinder or a
// plane, along one of the reference's axes, or that decide the up vector.
// They keep no state between updates.
#include "camera/target/target_camera_controller.h"

#include "korvelx/collections/idstring.h"

namespace target_camera {

// clone for every kind: a copy of all members.
template <class Kind>
class ClonedController : public Controller {
public:
    std::unique_ptr<Controller> clone() const override {
        return std::make_unique<Kind>(static_cast<const Kind&>(*this));
    }
};

// The reference point at the given range, in the running value's direction.
class DistanceController : public ClonedController<DistanceController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;
    void debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) override;

    float distance = 1000.0f;
};

// The running value at the reference's height plus the given height.
class HeightController : public ClonedController<HeightController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    float height = 1000.0f;
};

// Behind the reference (turned by angle), at the running value's range and
// elevation.
class BehindController : public ClonedController<BehindController> {
public:
    BehindController() { _interpolation = POLAR; }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    float angle = 0.0f; // radians
};

// On the far side of the own point as seen from the other point, turned by
// angle.
class ShoulderController : public ClonedController<ShoulderController> {
public:
    ShoulderController() { _interpolation = POLAR; }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    float angle = 0.0f; // radians
};

// On the cylinder of the radius round the axis through the reference point,
// at the running value's height along the axis.
class CylinderController : public ClonedController<CylinderController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    void debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) override;

    // The axis: dir in world axes, or in the reference's when local.
    kvl::Vector3 axis(const kvl::Matrix4& frame) const;

    float radius = 1000.0f;
    kvl::Vector3 dir{0.0f, 0.0f, 1.0f};
    bool local = false;
};

// The running value projected onto a plane.
class PlaneController : public ClonedController<PlaneController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    void debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) override;

    // The plane's normal and point for the frame.
    kvl::Vector3 plane_normal(const kvl::Matrix4& frame) const;
    kvl::Vector3 plane_point(const kvl::Matrix4& frame) const;

    kvl::Vector3 normal{0.0f, 0.0f, 1.0f};
    kvl::Vector3 offset{0.0f, 0.0f, 0.0f};
    kvl::Vector3 local_offset{0.0f, 0.0f, 0.0f};
    bool local_normal = false;
};

// At the range along one of the reference's axes; up along another.
class ObjectRotationController : public ClonedController<ObjectRotationController> {
public:
    ObjectRotationController() { _interpolation = POLAR; }
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    kvl::Vector3 apply_up(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    // The reference's axis of that name ("x", "-x", ... "-z"); an unknown
    // name is reported and gives the zero vector.
    kvl::Vector3 axis(kvl::idstring name) const;

    kvl::idstring forward_axis{"y"};
    kvl::idstring up_axis{"z"};
    float distance = 1000.0f;
};

// Moves nothing; up is the reference's z axis.
class UpVectorController : public ClonedController<UpVectorController> {
public:
    UpVectorController() { _interpolation = POLAR; }
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    kvl::Vector3 apply_up(const kvl::Vector3& current, float dt) override;
};

// Parameter readers shared by the kinds: a number (0 for a value that is
// not one), and a Vector3 into out (false, out unchanged, for anything else).
float parameter_number(lua_State* L, int index);
bool parameter_vector(lua_State* L, int index, kvl::Vector3& out);

} // namespace target_camera
