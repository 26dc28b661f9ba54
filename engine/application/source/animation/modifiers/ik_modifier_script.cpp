// The script class "IKModifierInstance": setters that steer the targets of
// the instance's positioner and rotator.
#include "animation/modifiers/ik_modifier.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/method_stub.h"

namespace animation {

void IKModifierInstance::set_target_position(const kvl::ScriptVector3& position) {
    if (_positioner)
        _positioner->set_target_position(position);
}

void IKModifierInstance::set_target_rotation(const kvl::ScriptGQuat& rotation) {
    if (_rotator)
        _rotator->set_target_rotation(rotation);
}

void IKModifierInstance::set_target_axis(int axis, const kvl::ScriptVector3& direction) {
    if (_rotator)
        _rotator->set_target_axis(axis, direction);
}

void IKModifierInstance::set_target_look_at(int axis, const kvl::ScriptVector3& point) {
    if (_rotator)
        _rotator->set_target_look_at(axis, point);
}

void IKModifierInstance::set_object(kvl::Object3D* object) {
    if (_positioner)
        _positioner->set_object(object);
    if (_rotator)
        _rotator->set_object(object);
}

} // namespace animation

void animation::IKModifierInstance::register_script_methods(
    kvl::script::ClassBinding<IKModifierInstance>& binding) {
    binding.method<&IKModifierInstance::set_target_position>("set_target_position");
    binding.method<&IKModifierInstance::set_target_rotation>("set_target_rotation");
    binding.method<&IKModifierInstance::set_target_x>("set_target_x");
    binding.method<&IKModifierInstance::set_target_y>("set_target_y");
    binding.method<&IKModifierInstance::set_target_z>("set_target_z");
    binding.method<&IKModifierInstance::set_target_x_look_at>("set_target_x_look_at");
    binding.method<&IKModifierInstance::set_target_y_look_at>("set_target_y_look_at");
    binding.method<&IKModifierInstance::set_target_z_look_at>("set_target_z_look_at");
    binding.method<&IKModifierInstance::set_object>("set_object");
}
