// The "show_sound" debug view of the world.
#include "openal/world/world.h"

#include "openal/banks/sound_definition.h"
#include "openal/objects/sound_object.h"
#include "openal/world/ambient_instance.h"

#include "korvelx/drawing/line_object3d.h"

namespace openal {

namespace {

constexpr float AMBIENT_SHOWN_WITHIN = 5000.0f;
constexpr uint32_t AMBIENT_COLOUR = 0xFFFFFF00;
constexpr int32_t SPHERE_SEGMENTS = 20;
constexpr int32_t SPHERE_RINGS = 2;

} // namespace

void World::debug_render() {
    if (!_debug_lines || !_show_sound || !*_show_sound) return;
    for (const auto& [instance, same] : _instance_map)
        if (auto* drawn = dynamic_cast<WorldInstance*>(instance)) drawn->debug_draw(*_debug_lines);
    if (!_listeners.has_listeners()) return;
    for (const auto& entry : _ambient) {
        SoundObject& sound = *entry->sound_object();
        if (!sound.is_positioned() || distance(sound) > AMBIENT_SHOWN_WITHIN) continue;
        _debug_lines->add_sphere(sound.transform().translation(), 100.0f * entry->definition()->source.zero_distance,
                                 AMBIENT_COLOUR, SPHERE_SEGMENTS, SPHERE_RINGS);
    }
}

} // namespace openal
