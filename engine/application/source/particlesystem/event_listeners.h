#pragma once
// Internal event listeners as an effect file declares them: "effect_spawn",
// "effect_spawn_once_drag" and "play_sound" elements inside an atom, each
// bound to a particle event by its "event" parameter. The listener holds the
// parameters, read once; each running atom has one instance per listener,
// which keeps the per-particle-slot state and reacts to the events on the
// main thread.
#include "particlesystem/simulators.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace kvl {
class Node;
class Sound;
} // namespace kvl

namespace effects_tng {

class EffectManager;

// Effect names by their text, so that loads run in the same order every run.
using EffectNames = std::set<kvl::idstring, kvl::IdstringTextLess>;

// One running atom's side of a listener. Made when the atom is made, on the
// set's thread; attach and on_event run there and on the main thread only
// while the set is idle; destroyed on the main thread.
class InternalListenerInstance {
public:
    virtual ~InternalListenerInstance() = default;
    // Once, with the atom's particle capacity.
    virtual void attach(int32_t) {}
    // Main thread: one event of the listener's name.
    virtual void on_event(const ParticleEvent& event) = 0;
};

class InternalListener {
public:
    virtual ~InternalListener() = default;
    // The state of one atom; spawns and kills go through the manager.
    virtual std::unique_ptr<InternalListenerInstance> create_instance(EffectManager& manager) const = 0;
    // Reads the listener's parameters; a listener that spawns an effect adds
    // its name to referenced, so the effect loads with the definition.
    virtual void configure(const kvl::Node& node, EffectManager& manager, EffectNames& referenced) = 0;

    // A new listener for an element of that tag, or null for other tags.
    static std::unique_ptr<InternalListener> create(kvl::idstring tag);
};

// Spawns its effect where a particle raised the event.
class EffectSpawnListener : public InternalListener {
public:
    std::unique_ptr<InternalListenerInstance> create_instance(EffectManager& manager) const override;
    void configure(const kvl::Node& node, EffectManager& manager, EffectNames& referenced) override;
    kvl::idstring effect() const { return _effect; }

private:
    kvl::idstring _effect;
};

// Spawns its effect once per particle and then drags it along.
// Spawns its effect once per particle slot and then drags it along; the
// effects still held fade out when the atom ends.
class EffectSpawnOnceDragListener : public EffectSpawnListener {
public:
    std::unique_ptr<InternalListenerInstance> create_instance(EffectManager& manager) const override;
};

// Plays its cue where a particle raised the event: once and then only
// moved with "once_then_drag", else started again at every event.
class PlaySoundListener : public InternalListener {
public:
    std::unique_ptr<InternalListenerInstance> create_instance(EffectManager& manager) const override;
    void configure(const kvl::Node& node, EffectManager& manager, EffectNames& referenced) override;
    kvl::idstring bank() const { return _bank; }
    kvl::idstring cue() const { return _cue; }
    bool ambient() const { return _ambient; }
    bool once_then_drag() const { return _once_then_drag; }

private:
    kvl::idstring _bank;
    kvl::idstring _cue;
    bool _ambient = false;
    bool _once_then_drag = false;
};

} // namespace effects_tng
