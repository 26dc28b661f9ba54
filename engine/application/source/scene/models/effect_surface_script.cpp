// The script classes "EffectSurfaceParameters" and "EffectSurface": the
// parameter methods, each accepting anything and answering nothing.
#include "scene/models/effect_surface.h"

namespace {
namespace effect_surface_stubs {

int nothing(lua_State*) { return 0; }

} // namespace effect_surface_stubs
} // namespace

template <class T>
void EffectSurfaceParameters::register_parameter_methods(kvl::script::ClassBinding<T>& binding) {
    static const char* const methods[] = {
        "variation", "set_variation", "spawnrate", "set_spawnrate", "align_culling_object_to_world",
        "set_align_culling_object_to_world", "spawn_dist", "set_spawn_dist", "dist_size_x", "set_dist_size_x",
        "distance_clip", "set_distance_clip", "far_distance_clip", "set_far_distance_clip", "near_distance_clip",
        "set_near_distance_clip", "set_effect", "sound_surface", "set_sound_surface", "disable_culling",
        "set_disable_culling", "active", "set_active", "parent", "set_parent", "fade_out", "stop_fade"};
    for (const char* name : methods)
        binding.function(name, effect_surface_stubs::nothing);
}

void EffectSurfaceParameters::register_script_methods(kvl::script::ClassBinding<EffectSurfaceParameters>& binding) {
    register_parameter_methods(binding);
}

// Scripts see the interface's methods on the surface itself.
void EffectSurface::register_script_methods(kvl::script::ClassBinding<EffectSurface>& binding) {
    register_parameter_methods(binding);
}
