#pragma once
// The sounds effects start: an atom's cue and the "play_sound" listener's,
// made by the application's sound world and placed where the effect is.
// Main thread only, as the sound world is.
#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound.h"
#include "korvelx/media/sound_world.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <memory>

namespace effects_tng {

// A sound object of the cue, by bank and cue when a bank is named; null
// without a sound world or when it has no such cue.
inline std::unique_ptr<kvl::Sound> make_effect_sound(kvl::idstring bank, kvl::idstring cue) {
    kvl::SoundWorld* world = kvl::SoundWorld::instance();
    if (!world)
        return nullptr;
    return std::unique_ptr<kvl::Sound>(bank.empty() ? world->make(cue) : world->make_bank(bank, cue));
}

// The transform of rotation rows 0 to 2 placed at the position.
inline kvl::Matrix4 placed_transform(const kvl::Matrix4& rotation, const float position[3]) {
    kvl::Matrix4 transform = rotation;
    transform.m[3][0] = position[0];
    transform.m[3][1] = position[1];
    transform.m[3][2] = position[2];
    transform.m[3][3] = 1.0f;
    return transform;
}

// Places the sound, sets its ambient flag and, when it is not zero, its
// velocity, and starts it without parameters.
inline void start_effect_sound(kvl::Sound& sound, const kvl::Matrix4& transform, const kvl::Vector3& velocity,
                               bool ambient) {
    sound.set_transform(transform);
    sound.set_ambient(ambient);
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f)
        sound.set_velocity(velocity);
    sound.play(nullptr, 1, 0);
}

} // namespace effects_tng
