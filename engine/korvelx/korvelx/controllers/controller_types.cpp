#include "korvelx/controllers/controller_types.h"

#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/objects/object_factory.h"

namespace kvl {

namespace {

template <class T>
void add(ObjectFactory& factory) {
    factory.register_type(T::TYPE_ID, &create_persistent<T>);
}

} // namespace

void register_controller_types(ObjectFactory& factory) {
    add<ConstFloatController>(factory);
    add<StepFloatController>(factory);
    add<LinearFloatController>(factory);
    add<BezierFloatController>(factory);
    add<ConstVector3Controller>(factory);
    add<StepVector3Controller>(factory);
    add<LinearVector3Controller>(factory);
    add<BezierVector3Controller>(factory);
    add<ConstRotationController>(factory);
    add<QuatStepRotationController>(factory);
    add<QuatLinearRotationController>(factory);
    add<QuatBezRotationController>(factory);
}

} // namespace kvl
