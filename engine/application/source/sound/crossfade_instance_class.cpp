#include "sound_instance_classes.h"

#include "openal/instances/composite/crossfade_instance.h"

#include "korvelx/script/binding/reference_class.h"

void kvl::script::bind_crossfade_instance_class(lua_State* L) {
    bind_reference_class<openal::CrossfadeInstance>(L);
}
