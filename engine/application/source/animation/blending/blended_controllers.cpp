#include "animation/blending/blended_controllers.h"

#include "animation/blending/animation_blender.h"

namespace animation {

template <class Interface>
bool BlendedController<Interface>::entry_changed() const {
    return _blender->pose()[static_cast<size_t>(_index)].changed != 0;
}

template class BlendedController<kvl::Vector3Controller>;
template class BlendedController<kvl::RotationController>;

void BlendedVector3Controller::evaluate(const float& time, kvl::Vector3& value) {
    (void)time;
    if (entry_changed())
        value = _blender->bone_position(_index);
}

void BlendedRotationController::evaluate(const float& time, kvl::GQuat& value) {
    (void)time;
    if (entry_changed())
        value = _blender->bone_rotation(_index);
}

void BlendedRotationController::evaluate_matrix(const float& time, kvl::Matrix4& matrix) {
    (void)time;
    if (entry_changed())
        matrix = _blender->bone_rotation(_index).to_matrix();
}

} // namespace animation
