#include "openal/instances/instance_factory.h"

#include "openal/banks/sound_definition.h"
#include "openal/banks/wave.h"
#include "openal/instances/composite/crossfade_instance.h"
#include "openal/instances/composite/parametric_instance.h"
#include "openal/instances/composite/sequence_instance.h"
#include "openal/instances/queue_instance.h"
#include "openal/instances/silent_instance.h"
#include "openal/instances/wave_instance.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/scene/object3d.h"

#include <limits>
#include <vector>

namespace openal {

namespace {

// Maps may lead to maps; a data loop must not hang the game.
constexpr int max_map_depth = 32;

Instance* make_kind(const InstanceContext& context, Variation& variation) {
    if (variation.silent) return new SilentInstance(context);
    if (variation.wave) {
        if (variation.wave->stream()) return new QueueInstance(context, variation.wave);
        return new WaveInstance(context, variation.wave);
    }
    if (variation.sequence) return new SequenceInstance(context, variation.sequence.get());
    if (variation.crossfade) return new CrossfadeInstance(context, variation.crossfade.get());
    if (variation.parametric) return new ParametricInstance(context, variation.parametric.get());
    if (variation.queue) return new QueueInstance(context, variation.queue.get());
    return nullptr;
}

// The distance in metres to the nearest listener, by the world's rules.
float map_distance(World& world, SoundObject& sound) {
    if (!sound.is_positioned()) return 0.0f;
    if (!world.listener_set().has_listeners()) return std::numeric_limits<float>::max();
    return world.distance(sound) * 0.01f;
}

} // namespace

Instance* create_instance(World* world, SoundObject* sound, SoundDefinition* requested, SoundDefinition* definition,
                          Source* source, const PlayOptions& options) {
    PlayOptions carried = options;
    std::vector<SoundDefinition*> maps;
    for (int depth = 0; depth < max_map_depth && definition; ++depth) {
        float gain = carried.gain;
        float pitch = carried.pitch;
        Variation* variation = definition->choose_variation(gain, pitch);
        if (!variation) return nullptr;

        InstanceContext context;
        context.world = world;
        context.sound_handle.set(sound);
        context.sound = sound;
        context.requested = requested;
        context.definition = definition;
        context.owner = variation->owner;
        context.source = source;
        context.created_at = world->time();
        context.options = carried;
        context.options.gain = gain;
        context.options.pitch = pitch;

        SoundDefinition* next = nullptr;
        if (variation->silent || variation->wave || variation->sequence || variation->crossfade || variation->queue ||
            variation->parametric) {
            Instance* made = make_kind(context, *variation);
            if (!made) return nullptr;
            for (SoundDefinition* map : maps) map->prime_when_played();
            definition->prime_when_played();
            return made;
        }
        if (variation->distance_map) {
            next = variation->distance_map->choose(map_distance(*world, *sound));
        } else if (variation->parameter_map) {
            ListenerSet& listeners = world->listener_set();
            if (!listeners.has_listeners()) return nullptr;
            const Listener& nearest = listeners.nearest(sound->transform().translation());
            next = variation->parameter_map->choose(nearest.parameters, carried.parameters);
        } else {
            return nullptr;
        }
        if (!next) return nullptr;
        maps.push_back(definition);
        carried.gain = gain;
        carried.pitch = pitch;
        definition = next;
    }
    return nullptr;
}

} // namespace openal
