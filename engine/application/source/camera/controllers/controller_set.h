#pragma once
// One side of a camera definition: the offsets of the followed object's
// frame and the controllers applied in order, each with its blend. Copies
// are deep: a camera owns its controllers and may change them freely.
#include "camera/target/target_camera_blend.h"
#include "camera/target/target_camera_controller.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <memory>
#include <vector>

namespace kvl {
class XMLNode;
}

namespace target_camera {

struct ControllerSet {
    ControllerSet() = default;
    ControllerSet(const ControllerSet& other);
    ControllerSet& operator=(const ControllerSet& other);
    ~ControllerSet();

    // Deletes the controllers and blends; the offsets stay.
    void clear();
    // Appends a controller with the blend that belongs to it.
    void append(std::unique_ptr<Controller> controller, std::unique_ptr<Blend> blend);
    // Reads the offsets and appends the "controller" children it knows.
    void configure(const kvl::XMLNode& node);
    // Whether any controller, enabled or not, uses the last angle.
    bool uses_last_angle() const;
    // The object transform m with its translation moved by the offsets.
    kvl::Matrix4 own_frame(const kvl::Matrix4& m) const;
    // The controller's and then its blend's set_parameter on every
    // controller of that name.
    void set_parameter(kvl::idstring controller, kvl::idstring parameter, lua_State* L, int index);

    kvl::Vector3 local_offset{0.0f, 0.0f, 0.0f};
    kvl::Vector3 world_offset{0.0f, 0.0f, 0.0f};
    std::vector<std::unique_ptr<Controller>> controllers;
    std::vector<std::unique_ptr<Blend>> blends;
    mutable bool _uses_last_angle = false;
    mutable bool _uses_last_angle_known = false;
};

} // namespace target_camera
