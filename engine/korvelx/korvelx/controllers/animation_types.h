#pragma once
// Registers with the object factory the animatable, animation-data and
// skin-bones classes of object and animation files.
namespace kvl {

class ObjectFactory;

void register_animation_types(ObjectFactory& factory);

} // namespace kvl
