#pragma once
// Internal event listeners as an effect file declares them: "effect_spawn",
// "effect_spawn_once_drag" and "play_sound" elements inside an atom, each
// bound to a particle event by its "event" parameter. Here only what loading
// needs: the kinds and their parameters, read once and then only read.
#include "korvelx/collections/idstring.h"

#include <memory>
#include <set>

namespace kvl {
class Node;
}

namespace effects_tng {

class EffectManager;

// Effect names by their text, so that loads run in the same order every run.
using EffectNames = std::set<kvl::idstring, kvl::IdstringTextLess>;

class InternalListener {
public:
    virtual ~InternalListener() = default;
    // Reads the listener's parameters; a listener that spawns an effect adds
    // its name to referenced, so the effect loads with the definition.
    virtual void configure(const kvl::Node& node, EffectManager& manager, EffectNames& referenced) = 0;

    // A new listener for an element of that tag, or null for other tags.
    static std::unique_ptr<InternalListener> create(kvl::idstring tag);
};

// Spawns its effect where a particle raised the event.
class EffectSpawnListener : public InternalListener {
public:
    void configure(const kvl::Node& node, EffectManager& manager, EffectNames& referenced) override;
    kvl::idstring effect() const { return _effect; }

private:
    kvl::idstring _effect;
};

// Spawns its effect once per particle and then drags it along.
class EffectSpawnOnceDragListener : public EffectSpawnListener {};

class PlaySoundListener : public InternalListener {
public:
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
