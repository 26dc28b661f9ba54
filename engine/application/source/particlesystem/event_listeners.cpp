#include "particlesystem/event_listeners.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

namespace effects_tng {

std::unique_ptr<InternalListener> InternalListener::create(kvl::idstring tag) {
    static const kvl::idstring effect_spawn("effect_spawn"), once_drag("effect_spawn_once_drag"),
        play_sound("play_sound");
    if (tag == effect_spawn)
        return std::make_unique<EffectSpawnListener>();
    if (tag == once_drag)
        return std::make_unique<EffectSpawnOnceDragListener>();
    if (tag == play_sound)
        return std::make_unique<PlaySoundListener>();
    return nullptr;
}

void EffectSpawnListener::configure(const kvl::Node& node, EffectManager&, EffectNames& referenced) {
    static const kvl::idstring effect("effect");
    const bool had = node.get_parameter(effect, _effect);
    KVL_CHECK_MSG(had, "Missing effect for effect spawn handler");
    referenced.insert(_effect);
}

void PlaySoundListener::configure(const kvl::Node& node, EffectManager&, EffectNames&) {
    static const kvl::idstring bank("bank"), cue("cue"), once_then_drag("once_then_drag"), ambient("ambient");
    node.get_parameter(bank, _bank);
    bool had = node.get_parameter(cue, _cue);
    KVL_CHECK_MSG(had, "Missing cue for play sound handler");
    had = node.get_parameter(once_then_drag, _once_then_drag);
    KVL_CHECK_MSG(had, "Missing drag flag for play sound handler");
    node.get_parameter(ambient, _ambient);
}

} // namespace effects_tng
