// The script methods of the composite instance classes: the instance
// methods, and the sequence's "playing_instances".
#include "openal/instances/composite/crossfade_instance.h"
#include "openal/instances/instance_script_methods.h"
#include "openal/instances/composite/parametric_instance.h"
#include "openal/instances/composite/sequence_instance.h"

namespace openal {

namespace {

int script_playing_instances(lua_State* L) {
    ChildList& children = instance_script::self<SequenceInstance>(L, "playing_instances").playing_instances();
    lua_createtable(L, static_cast<int>(children.size()), 0);
    int index = 1;
    children.each_live([L, &index](kvl::SoundInstance& child) {
        child.push(L);
        lua_rawseti(L, -2, index++);
    });
    return 1;
}

} // namespace

void SequenceInstance::register_script_methods(kvl::script::ClassBinding<SequenceInstance>& binding) {
    add_script_methods(binding);
    binding.function("playing_instances", kvl::lua_guarded<script_playing_instances>);
}

void CrossfadeInstance::register_script_methods(kvl::script::ClassBinding<CrossfadeInstance>& binding) {
    add_script_methods(binding);
}

void ParametricInstance::register_script_methods(kvl::script::ClassBinding<ParametricInstance>& binding) {
    add_script_methods(binding);
}

} // namespace openal
