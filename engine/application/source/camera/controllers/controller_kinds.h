#pragma once
// The controller kinds of the cameras file by their "type". Every kind has
// its row; a row without a maker reads as an unknown type until its kind
// joins the engine.
#include "camera/target/target_camera_controller.h"

#include "korvelx/collections/idstring.h"

#include <memory>
#include <span>

namespace target_camera {

using ControllerMaker = std::unique_ptr<Controller> (*)();

struct ControllerKind {
    const char* type;
    ControllerMaker make;
};

std::span<const ControllerKind> controller_kinds();
// A new controller of the kind with its defaults; null for an unknown type.
std::unique_ptr<Controller> make_controller(kvl::idstring type);

} // namespace target_camera
