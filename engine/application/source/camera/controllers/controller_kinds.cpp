#include "camera/controllers/controller_kinds.h"

#include "camera/controllers/collision_controllers.h"
#include "camera/controllers/placement_controllers.h"
#include "camera/controllers/pop_controllers.h"
#include "camera/controllers/script_callback_controller.h"
#include "camera/controllers/stick_controllers.h"

#include <array>

namespace target_camera {

namespace kinds_detail {

template <class Kind>
std::unique_ptr<Controller> make_kind() {
    return std::make_unique<Kind>();
}

constexpr std::array<ControllerKind, 18> CONTROLLER_KINDS = {{
    {"distance", &make_kind<DistanceController>},
    {"height", &make_kind<HeightController>},
    {"behind", &make_kind<BehindController>},
    {"stick_rotation", &make_kind<StickRotationController>},
    {"stick_tilt", &make_kind<StickTiltController>},
    {"stick_rotation_tilt", &make_kind<StickRotationTiltController>},
    {"pop", &make_kind<PopController>},
    {"pop_and_zoom", &make_kind<PopAndZoomController>},
    {"smooth_pop", &make_kind<SmoothPopController>},
    {"non_penetration", &make_kind<NonPenetrationController>},
    {"cylinder", &make_kind<CylinderController>},
    {"shoulder", &make_kind<ShoulderController>},
    {"plane", &make_kind<PlaneController>},
    {"object_rotation", &make_kind<ObjectRotationController>},
    {"up_vector", &make_kind<UpVectorController>},
    {"script", &make_kind<ScriptCallbackController>},
    {"clear_movement_area", &make_kind<ClearMovementAreaController>},
    {"collision_repellent", &make_kind<CollisionRepellentController>},
}};

} // namespace kinds_detail

std::span<const ControllerKind> controller_kinds() { return kinds_detail::CONTROLLER_KINDS; }

std::unique_ptr<Controller> make_controller(kvl::idstring type) {
    for (const ControllerKind& kind : kinds_detail::CONTROLLER_KINDS)
        if (kind.make && type == kvl::idstring(kind.type))
            return kind.make();
    return nullptr;
}

} // namespace target_camera
