#include "sound/unit_sounds.h"

#include "openal/objects/sound_object.h"

#include "korvelx/media/sound_world.h"

kvl::Sound* UnitSounds::sound_for(kvl::idstring sound, kvl::Object3D* source) {
    for (const Entry& each : _entries)
        if (each.sound == sound && each.source == source) return each.object.get();
    kvl::SoundWorld* world = kvl::SoundWorld::instance();
    std::unique_ptr<kvl::Sound> made(world ? world->make(sound) : nullptr);
    if (!made) return nullptr;
    made->set_output(source);
    if (auto* object = dynamic_cast<openal::SoundObject*>(made.get())) object->set_ignored_unit(_unit);
    _entries.push_back(Entry{sound, source, std::move(made)});
    return _entries.back().object.get();
}

bool UnitSounds::play(kvl::idstring sound, kvl::Object3D* source) {
    kvl::Sound* object = sound_for(sound, source);
    if (object) object->play(nullptr, 1, 0);
    return object != nullptr;
}

bool UnitSounds::set_parameter(kvl::idstring sound, kvl::idstring parameter, float value) {
    bool made = false;
    for (const Entry& each : _entries)
        if (each.sound == sound) {
            each.object->set_control(parameter, value, kvl::Sound::all_instances());
            made = true;
        }
    return made;
}
