#pragma once
// A unit's sounds: one sound object per sound and source object, made by
// the application's sound world on its first play, following its object.
// Each names the unit as the occluder its occlusion rays ignore, so the
// unit's own bodies do not muffle it.
#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound.h"

#include <memory>
#include <vector>

namespace kvl {
class Object3D;
class ScriptReferenceBase;
} // namespace kvl

class UnitSounds {
public:
    explicit UnitSounds(kvl::ScriptReferenceBase* unit) : _unit(unit) {}

    // Plays the sound from the object; false when there is no sound world
    // or it has no such sound.
    bool play(kvl::idstring sound, kvl::Object3D* source);
    // Sets the control of every instance the unit plays of the sound; false
    // when the unit never made that sound.
    bool set_parameter(kvl::idstring sound, kvl::idstring parameter, float value);

private:
    struct Entry {
        kvl::idstring sound;
        kvl::Object3D* source;
        std::unique_ptr<kvl::Sound> object;
    };
    kvl::Sound* sound_for(kvl::idstring sound, kvl::Object3D* source);

    kvl::ScriptReferenceBase* _unit;
    std::vector<Entry> _entries;
};
