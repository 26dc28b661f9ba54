#include "physics/constraints/vehicle_interface.h"

#include "korvelx/scene/object3d.h"

void VehicleInterface::collect_dependents(std::vector<kvl::Animatable*>& after) const {
    std::vector<kvl::Object3D*> driven;
    collect_driven(driven);
    after.insert(after.end(), driven.begin(), driven.end());
}
