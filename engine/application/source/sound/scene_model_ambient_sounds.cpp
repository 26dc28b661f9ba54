#include "sound/scene_model_ambient_sounds.h"

#include "korvelx/media/sound_world.h"
#include "korvelx/utility/log.h"

std::unique_ptr<kvl::Sound> make_ambient_sound(SceneModel& model, kvl::idstring source, kvl::idstring cue,
                                               kvl::idstring bank) {
    kvl::SoundWorld* world = kvl::SoundWorld::instance();
    std::unique_ptr<kvl::Sound> sound(world ? world->make_bank(bank, cue) : nullptr);
    if (!sound) {
        kvl::log_err << "[SceneModel] Could not make ambient sound " << cue << " " << bank << std::endl;
        return nullptr;
    }
    sound->set_output(model.object(source));
    sound->set_ambient(true);
    sound->play(nullptr, 1, 0);
    return sound;
}
