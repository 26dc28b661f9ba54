#include "physics/constraints/vehicle.h"

#include "physics/bodies/body.h"
#include "scene/models/scene_model.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

namespace vehicle_detail {

constexpr const char* SOURCE = "engine/application/source/physics/vehicle";

} // namespace vehicle_detail

Vehicle::Vehicle(const VehicleInfo& info, SceneModel& model) {
    _info.copy(info);
    _body = model.body(_info.chassis_body);
    if (!_body)
        kvl::throw_check_failure(vehicle_detail::SOURCE, __LINE__, "_body", "[Vehicle] Could not find chassis body.");
    for (const WheelInfo& wheel : _info.wheels) {
        Wheel made;
        if (!wheel.object.empty()) {
            made.visual = model.object(wheel.object);
            if (!made.visual)
                kvl::log_err << "[Vehicle] Could not find wheel object " << wheel.object.c_str() << std::endl;
        }
        _wheels.push_back(made);
    }
}

void Vehicle::collect_inputs(std::vector<kvl::Animatable*>& list) const {
    list.push_back(PhysicsDummyAnimatable::instance());
    list.push_back(_body->object());
}

void Vehicle::collect_driven(std::vector<kvl::Object3D*>& list) const {
    for (const Wheel& wheel : _wheels)
        if (wheel.visual)
            list.push_back(wheel.visual);
}

std::unique_ptr<Vehicle> create_vehicle(const VehicleInfoInterface& info, SceneModel& model) {
    if (!(static_cast<unsigned int>(info.type_id()) == VehicleInfo::TYPE_ID))
        kvl::throw_check_failure(vehicle_detail::SOURCE, __LINE__,
                                 "(unsigned int)info.type_id() == VehicleInfo::TYPE_ID", std::string());
    return std::make_unique<Vehicle>(static_cast<const VehicleInfo&>(info), model);
}
