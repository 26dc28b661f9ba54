#pragma once
// The definitions of the camera database: a camera set (where the eye goes)
// and a target set (where the camera looks). Copies are deep, so a camera
// never points into the database.
#include "camera/controllers/controller_set.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/variant.h"

#include "lua.h"

#include <cstdint>

namespace kvl {
class XMLNode;
}

class CameraControllerInfo {
public:
    virtual ~CameraControllerInfo() = default;
    virtual void configure(const kvl::XMLNode& node) = 0;

    // Every controller of that name, target set first: the controller's
    // set_parameter, then its blend's.
    void set_parameter(kvl::idstring controller, kvl::idstring parameter, lua_State* L, int index);
    // The first value other than nil from the controllers of that name,
    // target set first; blends do not answer.
    kvl::Variant get_parameter(kvl::idstring controller, kvl::idstring parameter) const;
    // The first controller of that name, target set first; null when none.
    target_camera::Controller* find_controller(kvl::idstring controller);
    // Every controller of that name in both sets.
    void set_interpolation(kvl::idstring controller, int32_t interpolation);

    target_camera::ControllerSet camera;
    target_camera::ControllerSet target;
};

class TargetCameraInfo : public CameraControllerInfo {
public:
    // Reads a "camera" element of the cameras file.
    void configure(const kvl::XMLNode& node) override;

    kvl::idstring name;
};
