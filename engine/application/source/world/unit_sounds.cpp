// The sounds a unit's keys play: one object of the sound world per cue and
// source, following the source object, so that later keys can steer the
// instances it started.
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/media/sound_world.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"

kvl::Sound* Unit::key_sound(kvl::idstring cue, kvl::idstring source, kvl::Object3D* output) {
    for (const KeySound& kept : _key_sounds)
        if (kept.cue == cue && kept.source == source)
            return kept.sound.get();
    kvl::SoundWorld* world = kvl::SoundWorld::instance();
    std::unique_ptr<kvl::Sound> sound(world ? world->make(cue) : nullptr);
    if (!sound)
        return nullptr;
    sound->set_output(output);
    // The unit's own bodies do not muffle its sounds.
    if (kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current())
        kvl::script::with_stack_restored(interpreter->state(), [&] {
            lua_State* L = interpreter->state();
            push(L);
            sound->set_property(kvl::idstring("ignore_occluder"), L, lua_gettop(L));
        });
    _key_sounds.push_back({cue, source, std::move(sound)});
    return _key_sounds.back().sound.get();
}

namespace {

void play_key_sound(kvl::Sound* sound) {
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (sound == nullptr || interpreter == nullptr)
        return;
    lua_State* L = interpreter->state();
    const int top = lua_gettop(L);
    sound->play(L, top + 1, top);
    lua_settop(L, top);
}

} // namespace

void Unit::play_sound(kvl::idstring sound) {
    if (kvl::SoundWorld::instance() == nullptr) {
        kvl::log_err << "[Unit] No sound system to play " << sound << " on " << name() << std::endl;
        return;
    }
    play_key_sound(key_sound(sound, kvl::idstring(), scene_model() ? scene_model()->root() : nullptr));
}

void Unit::play_sound_from(kvl::idstring sound, kvl::idstring source) {
    if (kvl::SoundWorld::instance() == nullptr) {
        kvl::log_err << "[Unit] No sound system to play " << sound << " from " << source << " on " << name()
                     << std::endl;
        return;
    }
    kvl::Object3D* object = scene_model() ? scene_model()->object(source) : nullptr;
    if (object != nullptr)
        play_key_sound(key_sound(sound, source, object));
}

void Unit::set_sound_parameter(kvl::idstring sound, kvl::idstring parameter, float value) {
    if (kvl::SoundWorld::instance() == nullptr) {
        kvl::log_err << "[Unit] No sound system to set " << parameter << " of " << sound << " to " << value << " on "
                     << name() << std::endl;
        return;
    }
    for (const KeySound& kept : _key_sounds)
        if (kept.cue == sound)
            kept.sound->set_control(parameter, value, kvl::Sound::all_instances());
}
