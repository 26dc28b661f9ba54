#include "korvelx/controllers/animation_types.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/controllers/animation_data.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/skin_bones.h"

namespace kvl {

void register_animation_types(ObjectFactory& factory) {
    factory.register_type(Animatable::TYPE_ID, &create_persistent<Animatable>);
    factory.register_type(AnimationData::TYPE_ID, &create_persistent<AnimationData>);
    factory.register_type(SkinBones::TYPE_ID, &create_persistent<SkinBones>);
}

} // namespace kvl
