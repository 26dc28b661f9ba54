#pragma once
// The definitions of the camera database: a camera set (where the eye goes)
// and a target set (where the camera looks). Copies are deep, so a camera
// never points into the database.
#include "camera/controller_set.h"

#include "korvelx/collections/idstring.h"

#include "lua.h"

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

    target_camera::ControllerSet camera;
    target_camera::ControllerSet target;
};

class TargetCameraInfo : public CameraControllerInfo {
public:
    // Reads a "camera" element of the cameras file.
    void configure(const kvl::XMLNode& node) override;

    kvl::idstring name;
};
